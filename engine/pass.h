// The working state of one pass over a line, and the questions the pass asks
// its layout. The pass (pass_loop.h) is written once; where the layouts
// differ (may a line break go here, how does a line start, what does a tag
// do to the level) it asks the layout, chosen once per line: DefaultLayout
// (processor.cc) or the html layout (html_layout.cc), each of which compiles
// the pass beside its answers. A layout is an object made for the line: it
// owns whatever it remembers between its answers, and the pass holds none of
// it. An inner header of the engine.
#ifndef QUILLON_ENGINE_PASS_H_
#define QUILLON_ENGINE_PASS_H_

#include <cstdint>
#include <string_view>

#include "engine/classifier.h"
#include "engine/close_tag.h"
#include "engine/engine.h"
#include "engine/processor.h"
#include "engine/scanner.h"

namespace quillon {

// What a verbatim-region block did to the open region.
enum RegionEdge { kEdgeNone = 0, kEdgeOpened = 1, kEdgeClosed = 2 };

// The variables of one pass. A continuation pass starts a fresh set at the
// position where the previous pass cut the line.
struct Pass {
  const char* p;  // the scan position
  const char* pEnd;
  // Where the pass's text begins, behind its line prefix.
  const char* pText = nullptr;
  // The blanks the pass began with: written back instead of the computed
  // indentation on lines inside a verbatim region.
  std::string_view szLinePrefix;
  bool bLineStart = true;
  Block block;
  // The block's row in the element table, or -1.
  int nElement = -1;
  // Where the current block begins: a listed tag's element is written from
  // here, and a continuation for the tag starts here.
  const char* pBlock = nullptr;
};

// The dependencies every step of a pass reads or changes.
struct Context {
  const FormatConfig& cfg;
  NameClassifier& classifier;
  FormatState& st;
  Output& out;
  CloseTagIndex& closeTags;
  // The line end the engine adds when it splits this line: the one the line
  // itself ends with, so a CR LF document does not come back with mixed ends.
  std::string_view szLineEnd;
  // A listed tag the pass has cut, classified and read to its end, then
  // left for a continuation to lay out at the start of a new line. The
  // continuation starts at pBlock and takes the tag as it was read: nothing
  // between the two changes what reading it gives, and reading it again was
  // a sixth of the html layout's work on real pages. (What the layout's own
  // reading found, it keeps itself.)
  struct HeldTag {
    const char* pBlock = nullptr;
    const char* pAfter = nullptr;
    Block block;
    Classification cls;
  } held = {};
};

// The line end the engine adds to [p, pEnd): CR LF when the line ends so,
// else LF. A last line without a line end takes the line end of the line
// before it, so a CR LF document that stops without one keeps CR LF.
inline std::string_view LineEndOf(const char* p, const char* pEnd, FormatState& st) {
  if (p < pEnd && pEnd[-1] == '\n') st.bCrLf = pEnd - p >= 2 && pEnd[-2] == '\r';
  return st.bCrLf ? std::string_view("\r\n") : std::string_view("\n");
}

inline bool AnythingFollows(const char* p, const char* pEnd) {
  return SkipTrailingBlanks(p, pEnd) != pEnd;
}

// A tag head's name, as opposed to a marker's ("--", "?") or none.
inline bool IsTagName(std::string_view szName) {
  return !szName.empty() && szName[0] != '-' && szName[0] != '?';
}

// How many bytes of a line [p, pEnd) a layout may read to check that
// elements may stay whole (a closing text inside a quoted value or in code
// closes nothing): a few times its length, so a line built so that the check
// fails again and again keeps its elements open instead of taking time
// quadratic in its length.
inline std::ptrdiff_t WholeCheckBudget(const char* p, const char* pEnd) {
  return 4 * (pEnd - p) + 4096;
}

// Writes text of the input. Whether the output line holds anything yet, and
// where it began, are kept for the layouts (FormatState::line); the test is
// one byte per block.
inline void PutText(Context& ctx, std::string_view szText) {
  ctx.out.Put(szText);
  if (szText.empty()) return;
  ctx.st.line.bMidLine = szText.back() != '\n';
  // A line end inside an input line is only ever its last byte.
  if (!ctx.st.line.bMidLine) ctx.st.line.nStartAt = ctx.out.Written();
}

// Writes the indentation of a line at nLevel.
inline void PutIndent(Context& ctx, int64_t nLevel) {
  putSpace(ctx.out, ctx.cfg.nUnit, nLevel, ctx.cfg.szBase);
}

// The answers a layout that has nothing to say on a question inherits: the
// neutral ones. A layout derives from it and answers the rest; the pass
// calls them on the layout's own type, so each answer is folded into the
// pass. Questions return what the pass needs to go on; the events (Begin,
// Note, Before, After, End) let the layout keep its state and nesting.
struct LayoutBase {
  // A removed block at a line's start leaves the line start for what
  // follows; when true, it writes nothing there, not even indentation.
  static constexpr bool kRemovedKeepsLineStart = false;

  // The level a line is written at.
  int64_t LevelOf(const FormatState& st) const { return st.indent; }

  // Before the first block of a pass.
  void BeginPass(Pass&, Context&) {}
  // Before the block read by ReadBlock (each layout reads its own) is
  // dispatched. bInRegion: a region was open before it; bListed: its class
  // gets a line of its own.
  void NoteBlock(Pass&, const Classification&, bool /*bInRegion*/, bool /*bListed*/, Context&) {}

  // A region opener while a region is open (regions do not nest): the
  // layout may follow the inner one (a comment inside a <pre>, whose tags a
  // browser reads). Returns whether it did.
  bool OpenInnerRegion(const Block&, FormatState&) { return false; }
  // Whether the region closer `block` closes the open region szexTag.
  bool ClosesRegion(std::string_view szexTag, const Block& block) const {
    return szexTag == block.szName;
  }
  // Whether the closer of the open region returns to an outer one the
  // layout follows, rather than leaving the region.
  bool ClosesInnerRegion(FormatState&) { return false; }
  // The kind of the region a block belongs to, while one is open: what
  // removal follows.
  RegionKind KindOfOpenRegion(const FormatState& st) const { return KindOfRegion(st.szexTag); }
  // After a region edge step, whatever it did.
  void AfterRegionEdge(Pass&, RegionEdge, Context&) {}

  // May a line break go before the listed tag in pass.block, behind the
  // block written before it; may one go behind the block just written?
  bool MayBreakBefore(const Pass&, Context&) { return true; }
  bool MayBreakAfter(const Pass&, Context&) { return true; }

  // A listed start tag: before its indentation is written, and once it is
  // known whether its element stays whole on the line. bIndents: its class
  // indents.
  void BeforeStartTag(Pass&, Context&) {}
  void AfterStartTag(Pass&, bool /*bIndents*/, bool /*bWhole*/, Context&) {}
  // A listed end tag, before its indentation is written.
  void BeforeEndTag(Pass&, bool /*bIndents*/, Context&) {}
  // The element of the start tag in pass.block, whose closing text stands
  // at pClose on the line: returns pClose when it stays whole, exactly as
  // written, or nullptr.
  const char* WholeUpTo(Pass&, const char* pClose, Context&) { return pClose; }
  // The end of the closing tag at pClose of an element written whole.
  const char* EndOfClosingTag(Pass& pass, const char* pClose, Context&) {
    return FindTagEnd(pClose, pass.pEnd);
  }

  // The start of an output line for the block in pass.block. bSuppressed:
  // the block belongs to a region being removed.
  void WriteLineStart(const Pass&, RegionEdge, bool /*bInRegion*/, bool bSuppressed, Context& ctx) {
    if (!bSuppressed) PutIndent(ctx, ctx.st.indent);
  }
  // After the block's text is written; after a line end is written, the
  // pass's own or one of the input's (szText); after a removed region that
  // ended with more on the line; at the end of the block.
  void NoteWritten(Pass&, Context&) {}
  void NoteLineEnd(std::string_view /*szText*/, Context&) {}
  // A removed region opened inside an output line, at the block's start.
  void BeginRemovedRegion(const Pass&, Context&) {}
  void AfterRemovedRegion(Pass&, Context&) {}
  // A removed region whose closer ends the line, before its line end.
  void EndRemovedLine(const Pass&, Context&) {}
  void EndBlock(Pass&, Context&) {}
};

}  // namespace quillon

#endif  // QUILLON_ENGINE_PASS_H_
