// The working state of one pass over a line, shared by the pass
// (pass_loop.h) and the layouts that answer its questions. The pass is
// written once; where the two layouts differ (may a line break go here, how
// does a line start, what does a tag do to the level) it asks its layout,
// chosen once per line: DefaultLayout (processor.cc) or HtmlLayout
// (html_layout.cc), each of which compiles the pass beside its answers. An
// inner header of the engine.
#ifndef QUILLON_ENGINE_PASS_H_
#define QUILLON_ENGINE_PASS_H_

#include <cstdint>
#include <string_view>

#include "engine/classifier.h"
#include "engine/close_tag.h"
#include "engine/engine.h"
#include "engine/html_tokenizer.h"
#include "engine/html_tree.h"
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
  // The html layout: the current block is the tag of a block-level element
  // (judged before the block changes the nesting), and so was the last block
  // written; a line break beside such a tag shows nothing.
  bool bBoundary = false;
  bool bAfterBoundary = false;
  // The html layout: where the tokenizer stands when the block is a tag left
  // open at the end of the line.
  uint8_t nTagLeft = 0;
  // The html layout: the block is a start tag that opened an element of no
  // layout of its own, which indents if the output line ends behind it.
  bool bMayEndLineOpen = false;
  // The html layout: an element whose blanks may show was open before the
  // block, where a line break the layout added would show too.
  bool bKeepsBlanks = false;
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
  // The first region opener the html layout's check for whole elements met
  // on the line.
  const char* pOpener = nullptr;
  // How many more bytes the html layout may read to check that an element
  // may stay whole (a closing text inside a quoted value closes nothing).
  // Set per line to a few times its length: a line built so that the check
  // fails again and again then keeps its elements open instead of taking
  // time quadratic in its length.
  std::ptrdiff_t nWholeCheckBudget = 0;
  // The default layout: the first "<?php" or "<?=" at or behind where its
  // check for whole elements last looked for one, pEnd for none; the
  // checks of a line then look for them across it once.
  const char* pCodeOpener = nullptr;
  // A listed tag the pass has cut, classified and read to its end, then
  // left for a continuation to lay out at the start of a new line. The
  // continuation starts at pBlock and takes the tag as it was read: nothing
  // between the two changes what reading it gives, and reading it again was
  // a sixth of the html layout's work on real pages.
  struct HeldTag {
    const char* pBlock = nullptr;
    const char* pAfter = nullptr;
    Block block;
    Classification cls;
    uint8_t nTagLeft = 0;
  } held = {};
  // Where the line begins, and where the content of a script or style
  // that may move with its start tag begins on it (block_move.h).
  const char* pLineStart = nullptr;
  const char* pMovingContent = nullptr;
};

inline bool AnythingFollows(const char* p, const char* pEnd) {
  return SkipTrailingBlanks(p, pEnd) != pEnd;
}

// A tag head's name, as opposed to a marker's ("--", "?") or none.
inline bool IsTagName(std::string_view szName) {
  return !szName.empty() && szName[0] != '-' && szName[0] != '?';
}

// Writes text of the input. The html layout needs to know whether the output
// line holds anything yet; the test is one byte per block.
inline void PutText(Context& ctx, std::string_view szText) {
  ctx.out.Put(szText);
  if (!szText.empty()) {
    ctx.st.html.bMidLine = szText.back() != '\n';
    // A line end inside an input line is only ever its last byte.
    if (!ctx.st.html.bMidLine) ctx.st.html.nLineStartAt = ctx.out.Written();
  }
}

// An added line end is an append like any other, not a flush: writing at
// every added line end cost more than half the run time of a large page.
inline void PutAddedLineEnd(Context& ctx) {
  ctx.out.Put(ctx.szLineEnd);
  ctx.st.html.bMidLine = false;
  ctx.st.html.nLineStartAt = ctx.out.Written();
  if (ctx.st.html.nRaiseAtLineEnd != 0) NoteTextBehindOpening(ctx.szLineEnd, ctx.st);
}

// The html layout's answers (html_layout.cc). DefaultLayout in processor.cc
// answers the same questions so that the specified layout's bytes come out.
struct HtmlLayout {
  // A removed block writes nothing at a line's start, not even indentation:
  // the line start waits for the first thing that is written.
  static constexpr bool kRemovedKeepsLineStart = true;
  // The level a line is written at: the open elements' levels, up to the
  // depth the layout follows element by element (the stack's). Deeper
  // nesting is laid out at that level, so a line grows by at most that many
  // units however deep a page nests: 16,000 nested divs made 256 MB.
  static constexpr int64_t kMaxLevel = HtmlLayoutState::kMaxOpen;
  static int64_t LevelOf(const FormatState& st) {
    return st.indent < kMaxLevel ? st.indent : kMaxLevel;
  }

  // Before the first block of a pass: the rest of a tag left open on the
  // line before, or the blanks ending a region left open.
  static void BeginPass(Pass& pass, Context& ctx);
  // Cuts the block at pass.p into pass.block, reads a tag on to its end (the
  // block's text is then the whole tag) and returns the block's class;
  // pass.p ends behind the block.
  static Classification ReadBlock(Pass& pass, Context& ctx);
  // Before the block is dispatched: whether it is a block's tag, and what a
  // tag that gets no layout of its own does to the nesting.
  static void NoteBlock(Pass& pass, const Classification& cls, bool bInRegion, bool bListed,
                        Context& ctx);
  // Whether a region opener inside the open region nests in it (a comment or
  // textarea inside a <pre>, whose tags a browser reads).
  static bool NestsRegion(const FormatState& st);
  static bool ClosesRegion(std::string_view szexTag, const Block& block);
  static void AfterRegionEdge(Pass& pass, RegionEdge nEdge, Context& ctx);
  // May a line break go before the listed tag in pass.block, behind the
  // block just handled?
  static bool MayBreakBeforeTag(const Pass& pass);
  static bool MayBreakAfter(const Pass& pass, Context& ctx);
  // A listed start tag, before its indentation is written; then once it is
  // known whether its element stays whole on the line.
  static void EnterStartTag(Pass& pass, Context& ctx);
  static void OpenListed(Pass& pass, bool bIndents, bool bWhole, Context& ctx);
  // Whether the element whose closing tag stands at pClose may stay whole;
  // returns pClose or nullptr.
  static const char* KeepWhole(Pass& pass, const char* pClose, Context& ctx);
  // The end of the closing tag at pClose of an element written whole.
  static const char* EndOfClosingTag(Pass& pass, const char* pClose, Context& ctx);
  // A listed end tag, before its indentation is written.
  static void CloseListed(Pass& pass, bool bIndents, Context& ctx);
  // The start of an output line for the block in pass.block.
  static void WriteLineStart(const Pass& pass, RegionEdge nEdge, bool bInRegion, bool bSuppressed,
                             Context& ctx);
  // After the block's text is written.
  static void NoteWritten(Pass& pass, Context& ctx);
  // A removed region ended with more on the line.
  static void AfterRemovedRegion(Pass& pass);
  // At the end of the block.
  static void EndBlock(Pass& pass, Context& ctx);
};

}  // namespace quillon

#endif  // QUILLON_ENGINE_PASS_H_
