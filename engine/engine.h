// The formatting engine's public face: the run settings, the state that
// carries over from line to line, the output writer, and Process.
//
// The engine never builds a tree. It cuts each line into blocks (tag heads,
// comment and code markers, text runs) and decides block by block, so a
// document of any size streams through in memory bounded by its longest line.
// Input is bytes in no particular encoding; a zero byte is ordinary text.
#ifndef QUILLON_ENGINE_ENGINE_H_
#define QUILLON_ENGINE_ENGINE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quillon {

// The indentation unit that means one tab per level: the code of the letter t,
// which is what the command line's first character gives for "t".
inline constexpr int kUnitTab = 116;

// Bits of FormatConfig::nRemove.
inline constexpr int kRemoveComments = 1;
inline constexpr int kRemoveCode = 2;

// The kinds of region a block can belong to: none, a comment or embedded code.
// Their values are the FormatConfig::nRemove bits that delete them.
enum RegionKind { kModeNone = 0, kModeComment = 1, kModeCode = 2 };

// The default tag lists: what a list argument that begins with "D" stands
// for, and the lists tests and fuzzers format with unless they need others.
inline constexpr std::string_view kDefaultIndentTags = "tr,td,div,ol,ul,li";
inline constexpr std::string_view kDefaultLineTags =
    "html,head,body,title,meta,table,link,map,select";
inline constexpr std::string_view kDefaultPreTags = "pre,script,style";

// Only ASCII letters change case, in tag names as in the command line's
// words: std::tolower consults the locale and is undefined for the negative
// chars that bytes of 0x80 and above become.
[[nodiscard]] constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether szA and szB are the same name but for the case of ASCII letters.
[[nodiscard]] inline bool SameIgnoringAsciiCase(std::string_view szA, std::string_view szB) {
  if (szA.size() != szB.size()) return false;
  for (size_t i = 0; i < szA.size(); ++i) {
    if (AsciiLower(szA[i]) != AsciiLower(szB[i])) return false;
  }
  return true;
}

// The three tag lists of the settings.
enum class TagList { kIndent, kLine, kPre };

// The list a list argument stands for. A leading capital D stands for the
// default list followed directly by the rest of the argument ("D,b,i",
// "Dspan"); a leading capital H for HTML's own set for that list, made for
// the html layout, followed likewise ("H,my-card"): for indenting, the
// elements that hold content (sections, lists and items, tables and their
// parts, forms, p, headings, dt, dd, ...); for lines of their own, the
// elements without content and options; kept as written, every
// element whose content must not change. Anything else is the list itself.
[[nodiscard]] std::string ExpandTagList(std::string_view szArg, TagList nList);

// Calls onItem(szItem) for each comma-separated item of szList in order, as
// written (an empty list is one empty item, "a," ends with one), until
// onItem returns true; returns whether one did. Every list a setting takes
// (tag lists, extensions, the fifth argument's words) is cut by it.
template <class OnItem>
bool AnyListItem(std::string_view szList, OnItem&& onItem) {
  for (;;) {
    const size_t nComma = szList.find(',');
    if (onItem(szList.substr(0, nComma))) return true;
    if (nComma == std::string_view::npos) return false;
    szList.remove_prefix(nComma + 1);
  }
}

// The template languages whose blocks can count as levels in the html
// layout (engine/templates.cc holds their tables).
enum TemplateDialect {
  kTemplatesNone = 0,
  kTemplatesDjango,
  kTemplatesJinja,
  kTemplatesTwig,
  kTemplatesNunjucks,
  kTemplatesHandlebars,  // Mustache too
  kTemplatesGo,
};

// The dialect a name stands for: "django", "jinja", "twig", "nunjucks",
// "handlebars", "mustache", "go" or "none", in any case; -1 for any other.
[[nodiscard]] int TemplateDialectFromName(std::string_view szName);
// The dialect a file name's extension (without the dot, any case) stands
// for: jinja, j2, njk, twig, hbs, handlebars, mustache, gohtml, tmpl;
// kTemplatesNone for any other.
[[nodiscard]] int TemplateDialectForExtension(std::string_view szExt);

// The run settings, built once from the command line and read by every pass.
struct FormatConfig {
  int nUnit = 2;             // kUnitTab, or spaces per level (zero or negative: none)
  int nRemove = 0;           // kRemoveComments | kRemoveCode
  std::string szIndentTags;  // tags that indent what follows them
  std::string szLineTags;    // tags that get lines of their own
  std::string szPreTags;     // tags whose content keeps its own layout
  // The html layout: whole-name lists and the rules that keep what a browser
  // renders unchanged. Off by default, so editors' tool entries keep their
  // output.
  bool bHtml = false;
  // The html layout's width, in bytes of an output line, indentation
  // included; 0 for none. An element that the layout would keep whole on
  // its line is laid out like any other element instead when writing it
  // whole would take the line past the width: its content then goes on lines
  // of its own wherever a line break shows nothing (beside the tags of
  // blocks). Text and inline markup are never broken, so lines can still be
  // longer. The classic layout ignores it.
  int nWidth = 0;
  // The template dialect (TemplateDialect) whose blocks the html layout
  // indents as levels, and whose constructs it never changes or splits;
  // kTemplatesNone: a page is markup alone, as before.
  int nTemplates = 0;
  // The blanks that begin the first input line: every computed indentation
  // starts from them, so a selection indented inside a larger file stays put.
  // A FormatRun sets it in its own copy from each document's first line.
  std::string szBase;
};

class NameClassifier;  // engine/classifier.h
struct FormatState;
class Output;

// What a run derives from its settings once: the class of each tag name met,
// remembered, so a page's few distinct names cost three list searches each
// instead of three per tag. It holds its own copy of the settings. One
// serves every document a thread formats, one document at a time, each with
// a fresh FormatState: the first line Process sees with a fresh state sets
// the base (FormatConfig::szBase) for that document.
class FormatRun {
 public:
  explicit FormatRun(const FormatConfig& cfg);
  ~FormatRun();
  FormatRun(const FormatRun&) = delete;
  FormatRun& operator=(const FormatRun&) = delete;

  // Takes cfg for the documents that follow. The memo of names is kept when
  // the lists and the layout are those it was made for: files of one folder
  // mostly share their settings.
  void Configure(const FormatConfig& cfg);

  const FormatConfig& Config() const { return cfg_; }
  NameClassifier& Classifier() { return *pClassifier_; }

 private:
  friend const char* Process(const char* p, const char* pEnd, FormatRun& run, FormatState& st,
                             Output& out);
  // The base of the document whose first line this is.
  void BeginDocument(std::string_view szFirstLine);

  FormatConfig cfg_;
  std::unique_ptr<NameClassifier> pClassifier_;
};

// The html layout's memory of the page, inside FormatState. Callers never
// read it; it is here so that a FormatState is one plain value.
struct HtmlLayoutState {
  // One open element: its row in the element table (or -1 with nKey, a hash
  // of the lowered name, for names HTML does not define) and whether it
  // raises the level.
  struct OpenElement {
    uint64_t nKey = 0;
    int16_t nId = -1;
    bool bIndents = false;
    // Opened with the hidden attribute: not laid out at all, so its tags
    // are no block's edges.
    bool bHidden = false;
    // A code-like element, or one whose style attribute keeps white space:
    // the blanks of a line inside it may show.
    bool bKeepsBlanks = false;
    // svg's or math's own element (svg and math included), read by their
    // rules: no HTML scope, no implied end; and an integration point opened
    // inside one, where HTML goes on and an end tag's search stops.
    bool bForeign = false;
    bool bIntegration = false;
  };
  // Deeper nesting than this is not followed element by element: past it a
  // start tag that indents raises the level and an end tag of that class
  // lowers it again, as in the other layout, so memory stays bounded.
  static constexpr size_t kMaxOpen = 256;
  // Room for every row of the element table (elements.h; elements.cc checks
  // that it fits), with some to spare for rows to come.
  static constexpr size_t kKnownElements = 160;

  OpenElement open[kMaxOpen];
  size_t nOpen = 0;
  // Past kMaxOpen: how many elements are open beyond the stack, and how many
  // of those indent.
  int64_t nOverflow = 0;
  int64_t nOverflowIndents = 0;
  // The nesting went past the stack once: since then nOpenOf may count an
  // element that is no longer open.
  bool bCountsApproximate = false;
  // How many elements of each row of the element table are open, stack and
  // overflow together; and of those, svg and math ("<x/>" closes itself
  // inside them).
  int64_t nOpenOf[kKnownElements] = {};
  int64_t nForeign = 0;
  // Formatting elements (b, i, a, font, ...) a browser still holds open, by
  // row, and in all: while any is, a browser puts white space added beside a
  // block into a new copy of it, so no line break goes where none stood.
  int32_t nActiveOf[kKnownElements] = {};
  int64_t nActiveFormatting = 0;
  // How many stacked elements keep their blanks (OpenElement::bKeepsBlanks):
  // while any is open, a line keeps its leading blanks and the layout adds
  // no line break.
  int64_t nKeepingBlanks = 0;
  // Where the tokenizer stands in a script's content: 0 plain, 1 inside
  // "<!--" (escaped), 2 inside a "<script" within that (double escaped),
  // where "</script>" does not end the script.
  uint8_t nScriptState = 0;
  // The comment region was opened by the block just before: "<!-->" and
  // "<!--->" are whole comments.
  bool bCommentJustOpened = false;

  // The <pre> (or other element whose tags a browser reads) around the open
  // region, while one is open inside it.
  std::string szOuterTag;
  // The open region holds no markup (a comment, code, script, textarea, ...):
  // only its own closer ends it.
  bool bRawRegion = false;
  // Where the tokenizer stands when the last line ended inside a tag (0: it
  // did not), so the next line begins in that tag's attributes.
  uint8_t nTagState = 0;
  // Text outside tags and regions has been written: the page's frame (html,
  // head, body) is behind.
  bool bTextSeen = false;
  // The stack position + 1 of an element that gets no layout of its own and
  // whose start tag has nothing but blanks behind it on the output line so
  // far; 0 for none. Should the line end there, the element indents.
  size_t nRaiseAtLineEnd = 0;
};

// How a PHP region is being read, inside FormatState (engine/php_region.h).
// Callers never read it.
struct PhpReadState {
  uint8_t nMode = 0;  // a PhpMode
  // The label that ends the heredoc or nowdoc being read, as written.
  std::string szLabel;
};

// How far the reading of a script's or style's content has come
// (engine/script_scan.h), carried from line to line. Callers never read it.
struct CodeScanState {
  // Template literals nest inside their own substitutions, and parentheses
  // inside each other; deeper than this the content is not moved.
  static constexpr int kMaxNesting = 32;
  uint8_t nLanguage = 0;  // CodeLanguage
  uint8_t nState = 0;     // where the reader stands: code, a comment, a string...
  char cQuote = 0;
  // A line break stood inside a token that holds blanks (a template literal,
  // a continued string, a regular expression): the next line's blanks are
  // that token's text.
  bool bBreakInToken = false;
  // A '/' here begins a regular expression, not a division.
  bool bRegexAllowed = true;
  // Only blanks and comments since the last line break ("-->" is a comment
  // there), behind a '.' (a keyword there names a property), behind if,
  // while, for or with (whose ')' a regular expression may follow).
  bool bLineStart = true;
  bool bAfterDot = false;
  bool bAfterControlWord = false;
  int nTemplates = 0;  // open substitutions ("${") of template literals
  uint32_t nBracesIn[kMaxNesting] = {};
  int nParens = 0;
  uint32_t nControlParens = 0;  // bit i: paren i opened behind a control word
};

// A script or style block whose lines may move with its start tag, read
// while its lines are held, and the shift decided for them. Callers never
// read it.
struct MovingBlockState {
  // Lines are held while this is set: the start tag moved, and whether the
  // block may move with it is known only at its end.
  bool bHolding = false;
  // The lines held, each with its line end.
  std::string szHeld;
  CodeScanState scan;
  // The tokenizer's state inside the script (HtmlLayoutState::nScriptState)
  // behind the lines held, read ahead of the pass.
  uint8_t nScriptState = 0;
  // The blanks the held lines begin with: tabs, spaces, or both.
  bool bTabs = false;
  bool bSpaces = false;
  // How the start tag moved: its line's blanks before and after, counted.
  int64_t nOldTabs = 0, nOldSpaces = 0, nNewTabs = 0, nNewSpaces = 0;
  // While the held lines are written: what each line's blanks gain (or lose,
  // below zero), and in which character.
  int64_t nShift = 0;
  char cShift = ' ';
};

// The html layout's memory of the template blocks open, with a dialect
// (FormatConfig::nTemplates). Callers never read it.
struct TemplateState {
  // One open block: the key its closer carries (0 for Go's "end", which
  // closes whatever is open), the level it was opened at, and how many
  // elements were open then, so that its else can drop what the branch
  // before opened.
  struct OpenBlock {
    uint64_t nCloseKey = 0;
    int64_t nLevel = 0;
    uint32_t nElements = 0;
    bool bTakesMiddles = false;
  };
  // As for elements: deeper nesting is counted, not kept.
  static constexpr size_t kMaxOpen = 256;
  OpenBlock open[kMaxOpen];
  size_t nOpen = 0;
  int64_t nOverflow = 0;
  // A construct left open at the end of a line: which closer it waits for
  // (templates.cc), 0 for none. The lines up to it are written as they
  // stand.
  uint8_t nGoesOn = 0;
  // Inside a raw block ({% raw %}, {% verbatim %}, {{{{raw}}}}): the key of
  // its closer; 0 for none. Its lines are written as they stand.
  uint64_t nRawKey = 0;
  // What the construct being written took off the level for its own line
  // (a middle or a closer stands at its opener's level), given back behind
  // it.
  int64_t nLiftBehind = 0;
};

// Where the output stands in its line, as the pass writes it; the layouts
// read it.
struct OutputLineState {
  // The output line holds text already: a removed comment can swallow a line
  // end, and what follows it must not be indented as a new line.
  bool bMidLine = false;
  // Output::Written() where the current output line began: the width
  // measures an output line from there.
  uint64_t nStartAt = 0;
  // Of the text written before a removed region that began inside the
  // line, which a region of several lines carries to its closer's line: a
  // line break may go behind it (it ends in a blank or a block's tag); its
  // last block refused a line break behind it. A second run finds what
  // follows the region touching that text.
  bool bBlankBeforeRemoved = false;
  bool bBreakBeforeRemoved = false;
};

// What one pass leaves for the next line. Nothing here is reset between
// lines; a fresh FormatState starts a fresh document.
struct FormatState {
  // The document's first line has been formatted, and its blanks are the
  // run's base.
  bool bStarted = false;
  // Signed and wide: a page can close more tags than it opened, and a single
  // line can open hundreds of millions of them.
  int64_t indent = 0;
  // The name of the open verbatim region as written ("pre", "PRE", "--" for a
  // comment, "?" for embedded code); empty when none is open. Regions do not
  // nest.
  std::string szexTag;
  // The last line that had a line end ended in CR LF: a line end added to a
  // last line that has none matches it.
  bool bCrLf = false;
  OutputLineState line;
  HtmlLayoutState html;
  PhpReadState php;
  MovingBlockState move;
  TemplateState tmpl;
};

// The one writer of a run. Blocks append to a buffer, and a line end the
// engine adds is just another append. The caller decides when the buffer goes
// to the sink (Flush): the command line hands it over whenever its next read
// would wait for input, so a reader on the other end of a pipe sees every
// line that is complete, while a document that is all there goes out in a few
// large writes. The buffer is also handed over when it passes kFlushSize, so
// memory stays bounded on long stretches.
//
// A page laid out already comes back as it went in: each line's indentation
// is the one it had, and its blocks follow one another in the input. While
// the caller vouches for the input (BeginSource), such output is not copied
// block by block. Where a line's indentation is the one the input line
// begins with, the Output starts a run of the input there instead of writing
// blanks, and each block or indentation that goes on from the run's end, in
// the input, lengthens it by a comparison and an addition. The run is copied
// in one piece when anything else is put, at a flush or at EndSource: where
// the blocks would have been, and stopping where the buffer would have
// filled, so the sink receives the same bytes in the same writes.
class Output {
 public:
  // Receives each flushed stretch; returns false on failure. A null sink keeps
  // everything in the buffer (tests, fuzzing).
  using Sink = bool (*)(void* pContext, std::string_view szData);

  static constexpr size_t kFlushSize = 64 * 1024;

  Output() = default;
  Output(Sink pfnSink, void* pContext) : pfnSink_(pfnSink), pContext_(pContext) {}

  // Appending is most of what the engine does per block, so the common cases
  // are inline: a copy of the few bytes most blocks are, or while a run
  // lasts (no room is left for copies then), a block that goes on from it.
  // Everything else is out of line.
  void Put(std::string_view szText) {
    const char* p = szText.data();
    const size_t nLen = szText.size();
    if (nLen <= static_cast<size_t>(pLimit_ - pWrite_)) {
      CopyIn(pWrite_, p, nLen);
      pWrite_ += nLen;
    } else if (p == pRunEnd_ && nLen <= static_cast<size_t>(pRunLimit_ - pRunEnd_)) {
      pRunEnd_ += nLen;
    } else {
      PutApart(szText);
    }
  }
  // Appends nCount copies of c, in bounded chunks. Indentation is most of
  // what this writes, a few dozen blanks at a time: where the input holds
  // the same blanks next, they join its run; otherwise short runs are stored
  // 16 at a time in place, which took the blanks of a formatted page from 8%
  // of its instructions (a library memset per line) to about 1%.
  void PutRepeated(char c, uint64_t nCount) {
    if (pRunEnd_ != nullptr || pLineStart_ != nullptr) {
      if (JoinRun(c, nCount)) return;
    }
    if (nCount <= kShortRun && pLimit_ - pWrite_ >= static_cast<std::ptrdiff_t>(kShortRun + 16)) {
      char szChunk[16];
      std::memset(szChunk, c, sizeof szChunk);
      char* p = pWrite_;
      for (uint64_t i = 0; i < nCount; i += 16) std::memcpy(p + i, szChunk, sizeof szChunk);
      pWrite_ += nCount;
    } else {
      PutRepeatedSlow(c, nCount);
    }
  }
  // Hands over whatever is buffered. Returns false once any write has failed.
  bool Flush();

  // The bytes of [p, pEnd) stay as they are, where they are, until
  // EndSource: output may take runs of them, copied later. One source at a
  // time; without one, everything is copied as it is put.
  void BeginSource(const char* p, const char* pEnd) {
    pSource_ = p;
    nSourceLen_ = static_cast<size_t>(pEnd - p);
  }
  // Copies in what is still held of the source, which the caller may then
  // change or free.
  void EndSource() {
    if (pRunEnd_ != nullptr) EndRun();
    pSource_ = pLineStart_ = nullptr;
    nSourceLen_ = 0;
  }
  // The input line about to be formatted begins at p: if its first
  // indentation is the one p holds, a run starts there. After a line whose
  // indentation changed, the next few lines are not looked at: on a page
  // being laid out anew that look failed on every line, and cost a fifth of
  // what the runs save on a page laid out already.
  void BeginLine(const char* p) {
    if (nLinesUnseen_ == 0) {
      pLineStart_ = p;
    } else {
      --nLinesUnseen_;
    }
  }

  // How many bytes were appended since the Output was made, flushed or not.
  uint64_t Written() const {
    return nFlushed_ + static_cast<uint64_t>(pWrite_ - pBuf_.get()) +
           static_cast<uint64_t>(pRunEnd_ - pRun_);
  }
  // The first failure sticks: later output is dropped, and the caller reports it.
  bool Failed() const { return bFailed_; }
  // Everything written so far, when there is no sink.
  std::string_view Text() {
    if (pRunEnd_ != nullptr) EndRun();
    return std::string_view(pBuf_.get(), static_cast<size_t>(pWrite_ - pBuf_.get()));
  }

 private:
  static constexpr uint64_t kShortRun = 256;
  static constexpr size_t kInlineRun = 256;
  static constexpr int kLinesUnseen = 64;

  // memcpy of nLen bytes; most blocks are a few bytes, for which a call
  // costs more than the copy.
  static void CopyIn(char* pTo, const char* pFrom, size_t nLen) {
    if (nLen >= 8 && nLen <= 16) {
      uint64_t nHead, nTail;
      std::memcpy(&nHead, pFrom, 8);
      std::memcpy(&nTail, pFrom + nLen - 8, 8);
      std::memcpy(pTo, &nHead, 8);
      std::memcpy(pTo + nLen - 8, &nTail, 8);
    } else if (nLen >= 4 && nLen < 8) {
      uint32_t nHead, nTail;
      std::memcpy(&nHead, pFrom, 4);
      std::memcpy(&nTail, pFrom + nLen - 4, 4);
      std::memcpy(pTo, &nHead, 4);
      std::memcpy(pTo + nLen - 4, &nTail, 4);
    } else if (nLen < 4) {
      for (size_t i = 0; i < nLen; ++i) pTo[i] = pFrom[i];
    } else {
      std::memcpy(pTo, pFrom, nLen);
    }
  }

  // Whether the nLen bytes at p are all c; reads only those bytes. A word
  // at a time: an indentation is rarely shorter than one.
  static bool IsRunOf(const char* p, char c, uint64_t nLen) {
    const uint64_t nAll = 0x0101010101010101u * static_cast<unsigned char>(c);
    if (nLen >= 8) {
      uint64_t nWord;
      for (uint64_t i = 0; i + 8 < nLen; i += 8) {
        std::memcpy(&nWord, p + i, 8);
        if (nWord != nAll) return false;
      }
      std::memcpy(&nWord, p + nLen - 8, 8);
      return nWord == nAll;
    }
    if (nLen >= 4) {
      uint32_t nHead, nTail;
      std::memcpy(&nHead, p, 4);
      std::memcpy(&nTail, p + nLen - 4, 4);
      return nHead == static_cast<uint32_t>(nAll) && nTail == static_cast<uint32_t>(nAll);
    }
    for (uint64_t i = 0; i < nLen; ++i) {
      if (p[i] != c) return false;
    }
    return true;
  }

  // PutRepeated's blanks, where the input holds them next: behind the run,
  // or at the start of the line, which starts a run. Returns whether they
  // were taken; if not, no run is left and the caller writes them.
  bool JoinRun(char c, uint64_t nCount) {
    if (pRunEnd_ != nullptr) {
      if (nCount <= static_cast<uint64_t>(pRunLimit_ - pRunEnd_) && IsRunOf(pRunEnd_, c, nCount)) {
        pRunEnd_ += nCount;
        return true;
      }
      EndRun();
      pLineStart_ = nullptr;
      return false;
    }
    const char* p = pLineStart_;
    // Only the line's first indentation: the ones behind the line ends the
    // engine adds stand where the input has none.
    pLineStart_ = nullptr;
    const uintptr_t nAt = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(pSource_);
    const auto nRoom = static_cast<size_t>(pLimit_ - pWrite_);
    if (nAt > nSourceLen_ || nCount > nSourceLen_ - nAt || nCount > nRoom ||
        !IsRunOf(p, c, nCount)) {
      nLinesUnseen_ = kLinesUnseen;
      return false;
    }
    pRun_ = p;
    pRunEnd_ = p + nCount;
    pRunLimit_ = p + std::min<size_t>(nRoom, nSourceLen_ - nAt);
    // No room for copies while the run lasts: whatever does not go on from
    // it takes the slow way, which copies the run first.
    pLimit_ = pWrite_;
    return true;
  }
  // Copies the run in and ends it, giving back the room for copies. It
  // fits: the run stops where the buffer would fill, and nothing else goes
  // into the buffer while it lasts. Most runs are a line or a few, copied
  // inline 16 bytes at a time.
  void EndRun() {
    const auto nLen = static_cast<size_t>(pRunEnd_ - pRun_);
    if (nLen >= 16 && nLen <= kInlineRun) {
      size_t i = 0;
      for (; i + 32 < nLen; i += 32) {
        std::memcpy(pWrite_ + i, pRun_ + i, 16);
        std::memcpy(pWrite_ + i + 16, pRun_ + i + 16, 16);
      }
      if (i + 16 < nLen) std::memcpy(pWrite_ + i, pRun_ + i, 16);
      std::memcpy(pWrite_ + nLen - 16, pRunEnd_ - 16, 16);
      pWrite_ += nLen;
    } else {
      CopyLongOrShortRun(nLen);
    }
    pRun_ = pRunEnd_ = pRunLimit_ = nullptr;
    pLimit_ = pBufEnd_;
  }
  void CopyLongOrShortRun(size_t nLen);
  // Put when the text neither fits in the room for copies nor goes on from
  // the run.
  void PutApart(std::string_view szText);
  void PutSlow(std::string_view szText);
  void PutRepeatedSlow(char c, uint64_t nCount);
  // Makes room for nMore bytes: flushes to the sink, or grows without one.
  // Returns the room there is, which with a sink can be less than nMore.
  size_t MakeRoom(size_t nMore);

  std::unique_ptr<char[]> pBuf_;
  // Where the next byte goes, how far copies may go (the buffer's end, or
  // pWrite_ while a run lasts), and the buffer's end.
  char* pWrite_ = nullptr;
  char* pLimit_ = nullptr;
  char* pBufEnd_ = nullptr;
  // The run of the source put and not yet copied, all null for none, and how
  // far it may grow: to the source's end, or until copying it would fill the
  // buffer.
  const char* pRun_ = nullptr;
  const char* pRunEnd_ = nullptr;
  const char* pRunLimit_ = nullptr;
  const char* pSource_ = nullptr;
  size_t nSourceLen_ = 0;
  // Where the input line being formatted begins, until its first
  // indentation is put; null otherwise.
  const char* pLineStart_ = nullptr;
  int nLinesUnseen_ = 0;
  uint64_t nFlushed_ = 0;
  Sink pfnSink_ = nullptr;
  void* pContext_ = nullptr;
  bool bFailed_ = false;
};

// Memory for what a line of megabytes needs: the line itself, which the
// caller holds, and the engine's index of its tags. Where the first touch of
// a page is dear (a virtual machine: about 12 us for each 4 KiB page here,
// so 8 fresh MB took 26 ms to fill and formatting them less than that),
// these blocks are whole 2 MiB stretches from a 2 MiB boundary, asking for
// 2 MiB pages: the same 8 MB then fill in under a millisecond. Elsewhere
// they are the C allocator's. Allocate and Grow return nullptr when memory
// runs out (Grow then leaves p as it was); Release takes the size last
// asked for.
namespace large_memory {
// Below this a block would round up to more than four times its size.
inline constexpr size_t kFrom = size_t{512} << 10;
[[nodiscard]] void* Allocate(size_t nBytes);
// Keeps the first nOld bytes; on Linux by moving their pages, not copying.
[[nodiscard]] void* Grow(void* p, size_t nOld, size_t nNew);
void Release(void* p, size_t nBytes) noexcept;
}  // namespace large_memory

// Returns the base of a document: the spaces and tabs that begin its first
// line. Every indentation computed for it starts from them
// (FormatConfig::szBase), so a selection indented inside a larger file stays
// put. The view points into szFirstLine.
[[nodiscard]] std::string_view BaseFromFirstLine(std::string_view szFirstLine);

// Formats one whole input line [p, pEnd) (with its line feed, if it has one)
// with the settings of run and writes the result to out. Returns pEnd. With a
// fresh st the line is a document's first, and sets its base.
const char* Process(const char* p, const char* pEnd, FormatRun& run, FormatState& st, Output& out);

// Ends the document Process has been given line by line: writes what it
// still holds. In the html layout the lines of a script or style whose start
// tag moved are held until its end tag, which decides whether they move with
// it; a document that stops inside such a block gets them as they stood.
// Call it once after the last line, before the output's last Flush.
void EndDocument(FormatRun& run, FormatState& st, Output& out);

// Whether Process holds lines it has been given (a script or style block
// whose start tag moved, in the html layout): their output comes with a
// later line's, or with EndDocument.
[[nodiscard]] inline bool HoldsLines(const FormatState& st) { return st.move.bHolding; }

// Calls onLine(szLine) for each line of szText in order, each with its line
// feed (the last may have none): the lines Process takes, cut as the reader
// of a pipe cuts them.
template <class OnLine>
void ForEachLine(std::string_view szText, OnLine&& onLine) {
  const char* p = szText.data();
  const char* pEnd = p + szText.size();
  while (p < pEnd) {
    const void* pLf = std::memchr(p, '\n', static_cast<size_t>(pEnd - p));
    const char* pLineEnd = pLf ? static_cast<const char*>(pLf) + 1 : pEnd;
    onLine(std::string_view(p, static_cast<size_t>(pLineEnd - p)));
    p = pLineEnd;
  }
}

// Formats the lines of szText, held in memory, one after another into out,
// as Process formats them from a pipe.
void FormatText(std::string_view szText, FormatRun& run, FormatState& st, Output& out);

// A whole document held in memory, formatted with run (which may have
// formatted others before), or with a run made for cfg; fresh state either
// way. For tests, embedders and standard input read whole.
std::string FormatDocument(std::string_view szDoc, FormatRun& run);
std::string FormatDocument(std::string_view szDoc, const FormatConfig& cfg);

}  // namespace quillon

#endif  // QUILLON_ENGINE_ENGINE_H_
