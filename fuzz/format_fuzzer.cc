// Formats fuzzed documents under fuzzed settings and checks what the engine
// promises about any bytes: it changes only blanks and line breaks, removal
// only deletes, a line that ends in CR LF gets only CR LF line ends, and
// without removal the output is settled (formatting it again changes nothing).
//
// Input layout (FuzzedDataProvider takes integers from the end and strings
// from the front): the last byte chooses the unit, the one before it the
// removal bits, the next the html layout (odd: on), with the html layout a
// byte for the template dialect and one for the width (0: none, else 1-63
// columns, narrow enough to break most lines), and then one byte for
// each of the indent, line and pre lists, the default (odd) or a short list
// cut from the front (one that begins with D or H is expanded as the command
// line expands it); whatever is left of the front is the document. With the
// html layout the level is checked against the elements held open.
// tools/fuzz_seeds.py writes the seeds in fuzz/corpus in this layout: change
// it there too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "tests/support/text_checks.h"

namespace {

using namespace quillon;
using testing_support::IsSubsequence;
using testing_support::OnlyBlanksChanged;
using testing_support::StripBlanks;

// Units beyond this range only scale the blanks. A level climbs by one per
// output line, so the output grows with the square of the input: a wide
// unit would spend the run writing spaces.
constexpr int kMinUnit = -4;
constexpr int kMaxUnit = 8;
constexpr size_t kMaxListSize = 16;
constexpr int kMaxWidth = 63;

std::string ChooseList(FuzzedDataProvider& fdp, std::string_view szDefault, TagList nList) {
  if (fdp.ConsumeBool()) return std::string(szDefault);
  // A list of one's own that begins with D or H stands for a default or
  // HTML's own set, as on the command line.
  return ExpandTagList(fdp.ConsumeRandomLengthString(kMaxListSize), nList);
}

// Whether every line feed in szText has a carriage return before it.
bool AllLineEndsCrLf(std::string_view szText) {
  for (size_t i = szText.find('\n'); i != std::string_view::npos; i = szText.find('\n', i + 1)) {
    if (i == 0 || szText[i - 1] != '\r') return false;
  }
  return true;
}

// Formats szDoc as the command line does: line by line, with fresh state and
// the first line's blanks as the base. Each line is copied to a heap block of
// exactly its size, so a read past pEnd, even into the next line, is caught.
// Aborts when a line that ends in CR LF comes out with a bare line feed.
std::string FormatByLines(std::string_view szDoc, const FormatConfig& cfg) {
  FormatRun run(cfg);
  FormatState st;
  Output out;
  ForEachLine(szDoc, [&](std::string_view szLine) {
    const size_t nLen = szLine.size();
    std::unique_ptr<char[]> pLine(new char[nLen]);
    std::memcpy(pLine.get(), szLine.data(), nLen);
    const size_t nBefore = out.Text().size();
    // Lines held from before (a script block whose start tag moved) come
    // out with this one, each with its own line end.
    const bool bHeldBefore = HoldsLines(st);
    Process(pLine.get(), pLine.get() + nLen, run, st, out);
    const bool bCrLf = nLen >= 2 && szLine[nLen - 2] == '\r' && szLine[nLen - 1] == '\n';
    if (bCrLf && !bHeldBefore && !AllLineEndsCrLf(out.Text().substr(nBefore))) std::abort();
    // The html layout's level counts elements a browser holds open, and
    // template blocks: never below zero, never more than are open.
    const HtmlLayoutState& h = st.html;
    const TemplateState& t = st.tmpl;
    if (cfg.bHtml && (st.indent < 0 || st.indent > static_cast<int64_t>(h.nOpen + t.nOpen) +
                                                       h.nOverflow + t.nOverflow)) {
      std::abort();
    }
  });
  EndDocument(run, st, out);
  return std::string(out.Text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzedDataProvider fdp(pData, nSize);
  FormatConfig cfg;
  const int nUnit = fdp.ConsumeIntegralInRange<int>(kMinUnit, kMaxUnit + 1);
  cfg.nUnit = nUnit > kMaxUnit ? kUnitTab : nUnit;
  cfg.nRemove = fdp.ConsumeIntegralInRange<int>(0, kRemoveComments | kRemoveCode);
  cfg.bHtml = fdp.ConsumeBool();
  // Template levels belong to the html layout.
  cfg.nTemplates = cfg.bHtml ? fdp.ConsumeIntegralInRange<int>(kTemplatesNone, kTemplatesGo) : 0;
  cfg.nWidth = cfg.bHtml ? fdp.ConsumeIntegralInRange<int>(0, kMaxWidth) : 0;
  cfg.szIndentTags = ChooseList(fdp, kDefaultIndentTags, TagList::kIndent);
  cfg.szLineTags = ChooseList(fdp, kDefaultLineTags, TagList::kLine);
  cfg.szPreTags = ChooseList(fdp, kDefaultPreTags, TagList::kPre);
  const std::string szDoc = fdp.ConsumeRemainingBytesAsString();

  const std::string szOut = FormatByLines(szDoc, cfg);

  if (cfg.nRemove == 0 ? !OnlyBlanksChanged(szDoc, szOut)
                       : !IsSubsequence(StripBlanks(szOut), StripBlanks(szDoc))) {
    std::abort();
  }
  // Settling holds for the units a person would choose, and for a first line
  // without blanks: with a base, levels below 0 may shift it by design.
  const bool bUsualUnit = cfg.nUnit == kUnitTab || (cfg.nUnit >= 0 && cfg.nUnit <= 9);
  const bool bNoBase = szDoc.empty() || (szDoc[0] != ' ' && szDoc[0] != '\t');
  if (cfg.nRemove == 0 && bUsualUnit && bNoBase && FormatByLines(szOut, cfg) != szOut) {
    std::abort();
  }
  return 0;
}
