// The pass itself, written once as templates over a layout (pass.h). Each
// layout's translation unit instantiates it beside its own answers, so that
// the compiler folds those answers, most of them a few instructions, into
// the loop: called across translation units they cost the html layout a
// tenth of its time on real pages. An inner header of the engine.
#ifndef QUILLON_ENGINE_PASS_LOOP_H_
#define QUILLON_ENGINE_PASS_LOOP_H_

#include <string_view>

#include "engine/classifier.h"
#include "engine/close_tag.h"
#include "engine/engine.h"
#include "engine/pass.h"
#include "engine/processor.h"
#include "engine/scanner.h"

namespace quillon {

// An added line end is an append like any other, not a flush: writing at
// every added line end cost more than half the run time of a large page.
template <class Layout>
void PutAddedLineEnd(Layout& lay, Context& ctx) {
  ctx.out.Put(ctx.szLineEnd);
  ctx.st.line.bMidLine = false;
  ctx.st.line.nStartAt = ctx.out.Written();
  lay.NoteLineEnd(ctx.szLineEnd, ctx);
}

// Writes the carriage returns and line feeds of [p, pEnd) and drops its
// spaces and tabs: the end of a line that holds nothing more than those.
template <class Layout>
void PutLineEndOnly(Layout& lay, Context& ctx, const char* p, const char* pEnd) {
  lay.NoteLineEnd(std::string_view(p, static_cast<size_t>(pEnd - p)), ctx);
  for (; p < pEnd; ++p) {
    if (*p == '\r' || *p == '\n') PutText(ctx, std::string_view(p, 1));
  }
}

// The region edge step for a verbatim-class block. Sets nClosedKind to the
// kind of the region a closer ended.
template <class Layout>
RegionEdge StepRegionEdge(Layout& lay, const Block& block, FormatState& st,
                          RegionKind& nClosedKind) {
  if (!block.bClose) {
    // Regions do not nest, unless the layout follows one inside another.
    if (st.szexTag.empty()) {
      st.szexTag.assign(block.szName);
    } else {
      lay.OpenInnerRegion(block, st);
    }
    return kEdgeOpened;
  }
  if (!lay.ClosesRegion(st.szexTag, block)) return kEdgeNone;
  if (lay.ClosesInnerRegion(st)) return kEdgeNone;
  nClosedKind = KindOfRegion(st.szexTag);
  st.szexTag.clear();
  return kEdgeClosed;
}

// The tag layout for a listed tag while no region is open. Returns the
// position where a continuation pass must start, or nullptr to go on to the
// tail with whatever is left in pass.block.szText.
template <class Layout>
const char* LayOutTag(Layout& lay, Pass& pass, const Classification& cls, Context& ctx) {
  FormatState& st = ctx.st;
  const bool bIndents = cls.nClass == kClassIndent;
  if (!pass.bLineStart) {
    if (lay.MayBreakBefore(pass, ctx)) {
      // The tag is handled again by the continuation, at the start of a line.
      PutAddedLineEnd(lay, ctx);
      ctx.held = {pass.pBlock, pass.p, pass.block, cls};
      return pass.pBlock;
    }
    // The tag stays where it stands: it still changes the level and may keep
    // its element whole, but writes no indentation.
  }
  const bool bIndent = pass.bLineStart;
  pass.bLineStart = false;
  if (!pass.block.bClose) {
    lay.BeforeStartTag(pass, ctx);
    if (bIndent) PutIndent(ctx, lay.LevelOf(st));
    const char* pClose = ctx.closeTags.Find(pass.p, pass.block.szName);
    if (pClose != nullptr) pClose = lay.WholeUpTo(pass, pClose, ctx);
    lay.AfterStartTag(pass, bIndents, pClose != nullptr, ctx);
    if (pClose != nullptr) {
      // The element closes on this line: it stays whole, exactly as written.
      pass.p = lay.EndOfClosingTag(pass, pClose, ctx);
      PutText(ctx, std::string_view(pass.pBlock, static_cast<size_t>(pass.p - pass.pBlock)));
      pass.block.szText = {};
    }
  } else {
    lay.BeforeEndTag(pass, bIndents, ctx);
    if (bIndent) PutIndent(ctx, lay.LevelOf(st));
  }
  if (!AnythingFollows(pass.p, pass.pEnd)) return nullptr;
  if (!lay.MayBreakAfter(pass, ctx)) return nullptr;
  PutText(ctx, pass.block.szText);
  PutAddedLineEnd(lay, ctx);
  return pass.p;
}

// Writes a block with the indentation its place calls for, unless it belongs
// to a region that is being removed. bInRegion: a region was open before the
// block, so it is that region's content, closer or an opener inside it.
template <class Layout>
void WriteBlockTail(Layout& lay, Pass& pass, RegionEdge nEdge, RegionKind nClosedKind,
                    bool bInRegion, Context& ctx) {
  const FormatState& st = ctx.st;
  // Removal follows the region a block belongs to: the open one, or the one it
  // has just closed. A stray "-->" in text, or a comment inside <pre>, is then
  // ordinary text of its surroundings and is never deleted.
  // Most runs remove nothing, and then the region's kind is not asked for:
  // the html layout's answer took 0.4 instructions a byte on real pages.
  const bool bSuppressed =
      ctx.cfg.nRemove != 0 &&
      (ctx.cfg.nRemove & (nEdge == kEdgeClosed ? nClosedKind : lay.KindOfOpenRegion(st))) != 0;
  if (pass.bLineStart) {
    lay.WriteLineStart(pass, nEdge, bInRegion, bSuppressed, ctx);
  } else if (bSuppressed && !bInRegion) {
    lay.BeginRemovedRegion(pass, ctx);
  }
  if (!bSuppressed) {
    PutText(ctx, pass.block.szText);
    lay.NoteWritten(pass, ctx);
  }
  if (!bSuppressed || !Layout::kRemovedKeepsLineStart) pass.bLineStart = false;
  if (nEdge == kEdgeClosed) {
    if (!AnythingFollows(pass.p, pass.pEnd)) {
      // The line ends with the region. Indentation written here would be
      // kept as text by the next run and grow by a level every time, so the
      // line ends right behind the closer.
      if (bSuppressed) lay.EndRemovedLine(pass, ctx);
      PutLineEndOnly(lay, ctx, pass.p, pass.pEnd);
      pass.p = pass.pEnd;
      return;
    }
    if (bSuppressed) {
      // Nothing of the region is left to end a line behind.
      lay.AfterRemovedRegion(pass, ctx);
      return;
    }
    if (!lay.MayBreakAfter(pass, ctx)) return;
    PutAddedLineEnd(lay, ctx);
    // What follows starts a line, so its blanks give way to the indentation
    // as at the start of any line; kept, they would be gone after a second
    // run, and the output would not be settled.
    pass.p = SkipLineStartBlanks(pass.p, pass.pEnd);
    pass.bLineStart = true;
  }
}

// The block at pass.p, cut, classified and, for a tag, read to its end by
// the layout (pass.p ends behind it), unless the pass has read it already.
template <class Layout>
Classification ReadBlock(Layout& lay, Pass& pass, Context& ctx) {
  if (pass.p == ctx.held.pBlock) {
    // The layout's own cut would also clear what it clears before a block;
    // behind the added line end that is nothing.
    pass.block = ctx.held.block;
    pass.p = ctx.held.pAfter;
    ctx.held.pBlock = nullptr;
    return ctx.held.cls;
  }
  return lay.ReadBlock(pass, ctx);
}

// Runs one pass from p. Returns the position where the next pass must start,
// or nullptr when this pass reached the end of the line.
template <class Layout>
const char* RunPass(Layout& lay, const char* p, const char* pEnd, Context& ctx) {
  FormatState& st = ctx.st;
  Pass pass;
  pass.pEnd = pEnd;
  pass.p = SkipLineStartBlanks(p, pEnd);
  pass.pText = pass.p;
  pass.szLinePrefix = std::string_view(p, static_cast<size_t>(pass.p - p));
  lay.BeginPass(pass, ctx);
  while (pass.p < pEnd) {
    pass.pBlock = pass.p;
    const Classification cls = ReadBlock(lay, pass, ctx);
    pass.nElement = cls.nElement;

    const bool bInRegion = !st.szexTag.empty();
    const bool bListed = cls.nClass == kClassIndent || cls.nClass == kClassLine;
    lay.NoteBlock(pass, cls, bInRegion, bListed, ctx);
    RegionEdge nEdge = kEdgeNone;
    RegionKind nClosedKind = kModeNone;
    if (cls.nClass == kClassVerbatim) {
      nEdge = StepRegionEdge(lay, pass.block, st, nClosedKind);
      lay.AfterRegionEdge(pass, nEdge, ctx);
    } else if (bListed && !bInRegion) {
      if (const char* pNext = LayOutTag(lay, pass, cls, ctx)) return pNext;
    }
    WriteBlockTail(lay, pass, nEdge, nClosedKind, bInRegion, ctx);
    lay.EndBlock(pass, ctx);
  }
  return nullptr;
}

template <class Layout>
void RunPasses(Layout& lay, const char* p, const char* pEnd, Context& ctx) {
  // Each continuation starts where the previous pass cut the line and the
  // previous pass writes nothing more, so the passes run one after another:
  // a line of a million listed tags needs no deeper stack than a line of one.
  while (p != nullptr) p = RunPass(lay, p, pEnd, ctx);
}

}  // namespace quillon

#endif  // QUILLON_ENGINE_PASS_LOOP_H_
