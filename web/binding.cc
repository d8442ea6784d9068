// The playground's way into the engine: plain C functions over byte buffers
// in the WebAssembly heap, so the page's JavaScript passes pointers and
// lengths and never a JavaScript string (those are UTF-16; the engine works
// on bytes in no particular encoding).
//
// Settings arrive as the command line's own words and go through ParseArgs,
// so the page formats exactly as `quillon UNIT INDENT LINE PRE [OPTIONS]`
// would, D forms and option words included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "engine/engine.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define WEB_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define WEB_EXPORT extern "C"
#endif

namespace {

using namespace quillon;

constexpr int kArgsWithoutOptions = 4;

struct WebResult {
  std::string szText;
  // One byte per output line: 1 when the formatter changed it.
  std::vector<uint8_t> changed;
  // The lists as the engine sees them, D forms expanded, for the page to show.
  std::string szLists[3];
};

// A plain loop rather than memchr: output lines are mostly short, and a run
// of indentation can be megabytes long; the compiler turns this loop into
// 16-byte vector compares.
size_t CountLineFeeds(std::string_view sz) {
  size_t n = 0;
  for (const char c : sz) n += c == '\n' ? 1 : 0;
  return n;
}

// Marks the output lines that hold any byte of szSegment, which starts on
// line nFirstLine and holds nLineFeeds line feeds. An empty segment marks the
// line it sits on: something was removed there.
void MarkLines(std::vector<uint8_t>& changed, size_t nFirstLine, size_t nLineFeeds,
               std::string_view szSegment) {
  size_t nLast = nFirstLine + nLineFeeds;
  if (!szSegment.empty() && szSegment.back() == '\n') --nLast;
  if (changed.size() <= nLast) changed.resize(nLast + 1, 0);
  std::memset(changed.data() + nFirstLine, 1, nLast + 1 - nFirstLine);
}

// Marks the output lines of szSegment, which starts on line nFirstLine and
// answers the input szIn, that differ from their input line; all of them
// when the two do not have as many lines.
void MarkChanged(std::vector<uint8_t>& changed, size_t nFirstLine, std::string_view szSegment,
                 std::string_view szIn) {
  const size_t nLineFeeds = CountLineFeeds(szSegment);
  if (nLineFeeds <= 1 || nLineFeeds != CountLineFeeds(szIn)) {
    MarkLines(changed, nFirstLine, nLineFeeds, szSegment);
    return;
  }
  size_t nLine = nFirstLine;
  while (!szSegment.empty()) {
    const size_t nOut = std::min(szSegment.find('\n'), szSegment.size() - 1) + 1;
    const size_t nIn = std::min(szIn.find('\n'), szIn.size() - 1) + 1;
    if (szSegment.substr(0, nOut) != szIn.substr(0, nIn)) {
      MarkLines(changed, nLine, CountLineFeeds(szSegment.substr(0, nOut)),
                szSegment.substr(0, nOut));
    }
    szSegment.remove_prefix(nOut);
    szIn.remove_prefix(std::min(nIn, szIn.size()));
    ++nLine;
  }
}

bool AppendToText(void* pContext, std::string_view szData) {
  static_cast<std::string*>(pContext)->append(szData);
  return true;
}

}  // namespace

// Formats [pIn, pIn + nIn) with the settings of `quillon szUnit szIndent
// szLine szPre [szOptions]` (no options word when szOptions is null). The
// words are zero-terminated, as a command line's are. Returns a result the
// caller frees with qw_free.
WEB_EXPORT WebResult* qw_format(const char* pIn, size_t nIn, const char* szUnit,
                                const char* szIndent, const char* szLine, const char* szPre,
                                const char* szOptions) {
  const char* argv[] = {"quillon", szUnit, szIndent, szLine, szPre, szOptions};
  const int argc = 1 + kArgsWithoutOptions + (szOptions != nullptr ? 1 : 0);
  const FormatConfig cfg = ParseArgs(argc, argv).cfg;

  auto* pResult = new WebResult;
  pResult->szLists[0] = cfg.szIndentTags;
  pResult->szLists[1] = cfg.szLineTags;
  pResult->szLists[2] = cfg.szPreTags;

  FormatRun run(cfg);
  FormatState st;
  std::string& szText = pResult->szText;
  // Output grows the text itself, as a pipe would take it: the writer's own
  // buffer stays small, and nothing is copied twice.
  Output out(AppendToText, &szText);
  // The document goes through line by line, as from a pipe; where each input
  // line's output starts and ends tells which output lines differ from it.
  // The lines of a script block whose start tag moved come out together,
  // with the line that ends the block: they are compared with all the input
  // lines they answer, one by one.
  size_t nOutLine = 0;
  size_t nOutPos = 0;
  const char* pUnanswered = pIn;
  const auto markFrom = [&](const char* pInEnd) {
    out.Flush();
    const std::string_view szSegment = std::string_view(szText).substr(nOutPos);
    const std::string_view szAnswered(pUnanswered, static_cast<size_t>(pInEnd - pUnanswered));
    if (szSegment != szAnswered) MarkChanged(pResult->changed, nOutLine, szSegment, szAnswered);
    nOutLine += CountLineFeeds(szSegment);
    nOutPos = szText.size();
    pUnanswered = pInEnd;
  };
  ForEachLine(std::string_view(pIn, nIn), [&](std::string_view szInLine) {
    Process(szInLine.data(), szInLine.data() + szInLine.size(), run, st, out);
    if (!HoldsLines(st)) markFrom(szInLine.data() + szInLine.size());
  });
  EndDocument(run, st, out);
  if (pUnanswered != pIn + nIn) markFrom(pIn + nIn);
  const size_t nLines = nOutLine + (szText.empty() || szText.back() == '\n' ? 0 : 1);
  pResult->changed.resize(nLines, 0);
  return pResult;
}

WEB_EXPORT const char* qw_text(const WebResult* pResult) { return pResult->szText.data(); }
WEB_EXPORT size_t qw_text_size(const WebResult* pResult) { return pResult->szText.size(); }
WEB_EXPORT const uint8_t* qw_changed(const WebResult* pResult) { return pResult->changed.data(); }
WEB_EXPORT size_t qw_line_count(const WebResult* pResult) { return pResult->changed.size(); }

// The nth list (0 indent, 1 line, 2 pre) as the engine read it, zero-terminated.
WEB_EXPORT const char* qw_list(const WebResult* pResult, int n) {
  return pResult->szLists[n].c_str();
}

WEB_EXPORT void qw_free(WebResult* pResult) { delete pResult; }
