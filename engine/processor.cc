#include "engine/processor.h"

#include <cstring>

#include "engine/classifier.h"
#include "engine/close_tag.h"
#include "engine/engine.h"
#include "engine/pass.h"
#include "engine/scanner.h"

namespace quillon {

namespace {

// The line end the engine adds to [p, pEnd): CR LF when the line ends so,
// else LF. A last line without a line end takes the line end of the line
// before it, so a CR LF document that stops without one keeps CR LF.
std::string_view LineEndOf(const char* p, const char* pEnd, FormatState& st) {
  if (p < pEnd && pEnd[-1] == '\n') st.bCrLf = pEnd - p >= 2 && pEnd[-2] == '\r';
  return st.bCrLf ? std::string_view("\r\n") : std::string_view("\n");
}

// Writes the carriage returns and line feeds of [p, pEnd) and drops its
// spaces and tabs: the end of a line that holds nothing more than those.
void PutLineEndOnly(Context& ctx, const char* p, const char* pEnd) {
  // The html layout may be waiting for this line end (html_layout.h).
  if (ctx.st.html.nRaiseAtLineEnd != 0) {
    NoteTextBehindOpening(std::string_view(p, static_cast<size_t>(pEnd - p)), ctx.st);
  }
  for (; p < pEnd; ++p) {
    if (*p == '\r' || *p == '\n') PutText(ctx, std::string_view(p, 1));
  }
}

// The specified layout's answers to the pass's questions: blocks cut at every
// '<', tags ended at the first '>' past embedded code, a line break before
// and behind every listed tag, and the level raised by each indenting start
// tag and lowered by each indenting end tag.
struct DefaultLayout {
  static constexpr bool kRemovedKeepsLineStart = false;

  static void BeginPass(Pass&, Context&) {}
  static const char* CutBlock(Pass& pass, Context&) { return GetBlock(pass.p, pass.pEnd, pass.block); }
  static const char* CompleteTag(Pass& pass, Context&) { return FindTagEnd(pass.p, pass.pEnd); }
  static void NoteBlock(Pass&, const Classification&, bool, bool, Context&) {}
  static bool NestsRegion(const FormatState&) { return false; }
  static bool ClosesRegion(std::string_view szexTag, const Block& block) {
    return szexTag == block.szName;
  }
  static void AfterRegionEdge(Pass&, RegionEdge, Context&) {}
  static bool MayBreakBeforeTag(const Pass&) { return true; }
  static bool MayBreakAfter(const Pass&, Context&) { return true; }
  static void EnterStartTag(Pass&, Context&) {}
  static void OpenListed(Pass&, bool bIndents, bool bWhole, Context& ctx) {
    if (bIndents && !bWhole) ++ctx.st.indent;
  }
  static const char* KeepWhole(Pass&, const char* pClose, Context&) { return pClose; }
  static const char* EndOfClosingTag(Pass& pass, const char* pClose, Context&) {
    return FindTagEnd(pClose, pass.pEnd);
  }
  static void CloseListed(Pass&, bool bIndents, Context& ctx) {
    if (bIndents) --ctx.st.indent;
  }
  static void WriteLineStart(const Pass& pass, RegionEdge nEdge, bool, bool bSuppressed,
                             Context& ctx) {
    if (ctx.st.szexTag.empty() || bSuppressed || nEdge == kEdgeOpened) {
      putSpace(ctx.out, ctx.cfg.nUnit, ctx.st.indent, ctx.cfg.szBase);
    } else {
      ctx.out.Put(pass.szLinePrefix);
    }
  }
  static void NoteWritten(Pass&, Context&) {}
  static void AfterRemovedRegion(Pass& pass) { pass.bLineStart = true; }
  static void EndBlock(Pass&, Context&) {}
};

// The region edge step for a verbatim-class block. Sets nClosedKind to the
// kind of the region a closer ended.
template <class Layout>
RegionEdge StepRegionEdge(const Block& block, FormatState& st, RegionKind& nClosedKind) {
  if (!block.bClose) {
    // Regions do not nest, but where the layout follows one region inside
    // another, the outer one waits for the inner one to close.
    if (st.szexTag.empty()) {
      st.szexTag.assign(block.szName);
    } else if (Layout::NestsRegion(st)) {
      st.html.szOuterTag.swap(st.szexTag);
      st.szexTag.assign(block.szName);
    }
    return kEdgeOpened;
  }
  if (!Layout::ClosesRegion(st.szexTag, block)) return kEdgeNone;
  if (!st.html.szOuterTag.empty()) {
    st.szexTag.swap(st.html.szOuterTag);
    st.html.szOuterTag.clear();
    return kEdgeNone;
  }
  nClosedKind = KindOfRegion(st.szexTag);
  st.szexTag.clear();
  return kEdgeClosed;
}

// The tag layout for a listed tag while no region is open. Returns the
// position where a continuation pass must start, or nullptr to go on to the
// tail with whatever is left in pass.block.szText.
template <class Layout>
const char* LayOutTag(Pass& pass, const Classification& cls, Context& ctx) {
  FormatState& st = ctx.st;
  const bool bIndents = cls.nClass == kClassIndent;
  if (!pass.bLineStart) {
    if (Layout::MayBreakBeforeTag(pass)) {
      // The tag is handled again by the continuation, at the start of a line.
      PutAddedLineEnd(ctx);
      ctx.held = {pass.pBlock, pass.p, pass.block, cls, pass.nTagLeft};
      return pass.pBlock;
    }
    // The tag stays where it stands: it still changes the level and may keep
    // its element whole, but writes no indentation.
  }
  const bool bIndent = pass.bLineStart;
  pass.bLineStart = false;
  if (!pass.block.bClose) {
    Layout::EnterStartTag(pass, ctx);
    if (bIndent) putSpace(ctx.out, ctx.cfg.nUnit, st.indent, ctx.cfg.szBase);
    const char* pClose = ctx.closeTags.Find(pass.p, pass.block.szName);
    if (pClose != nullptr) pClose = Layout::KeepWhole(pass, pClose, ctx);
    Layout::OpenListed(pass, bIndents, pClose != nullptr, ctx);
    if (pClose != nullptr) {
      // The element closes on this line: it stays whole, exactly as written.
      pass.p = Layout::EndOfClosingTag(pass, pClose, ctx);
      PutText(ctx, std::string_view(pass.pBlock, static_cast<size_t>(pass.p - pass.pBlock)));
      pass.block.szText = {};
    }
  } else {
    Layout::CloseListed(pass, bIndents, ctx);
    if (bIndent) putSpace(ctx.out, ctx.cfg.nUnit, st.indent, ctx.cfg.szBase);
  }
  if (!AnythingFollows(pass.p, pass.pEnd)) return nullptr;
  if (!Layout::MayBreakAfter(pass, ctx)) return nullptr;
  PutText(ctx, pass.block.szText);
  PutAddedLineEnd(ctx);
  return pass.p;
}

// Writes a block with the indentation its place calls for, unless it belongs
// to a region that is being removed. bInRegion: a region was open before the
// block, so it is that region's content, closer or an opener inside it.
template <class Layout>
void WriteBlockTail(Pass& pass, RegionEdge nEdge, RegionKind nClosedKind, bool bInRegion,
                    Context& ctx) {
  const FormatState& st = ctx.st;
  // Removal follows the region a block belongs to: the open one, or the one it
  // has just closed. A stray "-->" in text, or a comment inside <pre>, is then
  // ordinary text of its surroundings and is never deleted.
  // A region the html layout follows inside a <pre> is the <pre>'s text.
  const RegionKind nKind = nEdge == kEdgeClosed ? nClosedKind
                           : st.szexTag.empty() || !st.html.szOuterTag.empty()
                               ? kModeNone
                               : KindOfRegion(st.szexTag);
  const bool bSuppressed = (ctx.cfg.nRemove & nKind) != 0;
  if (pass.bLineStart) Layout::WriteLineStart(pass, nEdge, bInRegion, bSuppressed, ctx);
  if (!bSuppressed) {
    PutText(ctx, pass.block.szText);
    Layout::NoteWritten(pass, ctx);
  }
  if (!bSuppressed || !Layout::kRemovedKeepsLineStart) pass.bLineStart = false;
  if (nEdge == kEdgeClosed) {
    if (!AnythingFollows(pass.p, pass.pEnd)) {
      // The line ends with the region. Indentation written here would be
      // kept as text by the next run and grow by a level every time, so the
      // line ends right behind the closer.
      PutLineEndOnly(ctx, pass.p, pass.pEnd);
      pass.p = pass.pEnd;
      return;
    }
    if (bSuppressed) {
      // Nothing of the region is left to end a line behind.
      Layout::AfterRemovedRegion(pass);
      return;
    }
    if (!Layout::MayBreakAfter(pass, ctx)) return;
    PutAddedLineEnd(ctx);
    // What follows starts a line, so its blanks give way to the indentation
    // as at the start of any line; kept, they would be gone after a second
    // run, and the output would not be settled.
    pass.p = SkipLineStartBlanks(pass.p, pass.pEnd);
    pass.bLineStart = true;
  }
}

// Cuts the block at pass.p, reads a tag head on to the tag's end, and
// returns the block's class; pass.p ends behind the block.
template <class Layout>
Classification ReadBlock(Pass& pass, Context& ctx) {
  if (pass.p == ctx.held.pBlock) {
    // The layout's own cut would also clear what it clears before a block;
    // behind the added line end that is nothing.
    pass.block = ctx.held.block;
    pass.p = ctx.held.pAfter;
    pass.nTagLeft = ctx.held.nTagLeft;
    ctx.held.pBlock = nullptr;
    return ctx.held.cls;
  }
  pass.p = Layout::CutBlock(pass, ctx);
  const Classification cls = ctx.classifier.Classify(pass.block.szName);
  if (IsTagName(pass.block.szName)) {
    pass.p = Layout::CompleteTag(pass, ctx);
    pass.block.szText = std::string_view(pass.pBlock, static_cast<size_t>(pass.p - pass.pBlock));
  }
  return cls;
}

// Runs one pass from p. Returns the position where the next pass must start,
// or nullptr when this pass reached the end of the line.
template <class Layout>
const char* RunPass(const char* p, const char* pEnd, Context& ctx) {
  FormatState& st = ctx.st;
  Pass pass;
  pass.pEnd = pEnd;
  pass.p = SkipLineStartBlanks(p, pEnd);
  pass.pText = pass.p;
  pass.szLinePrefix = std::string_view(p, static_cast<size_t>(pass.p - p));
  Layout::BeginPass(pass, ctx);
  while (pass.p < pEnd) {
    pass.pBlock = pass.p;
    const Classification cls = ReadBlock<Layout>(pass, ctx);
    pass.nElement = cls.nElement;

    const bool bInRegion = !st.szexTag.empty();
    const bool bListed = cls.nClass == kClassIndent || cls.nClass == kClassLine;
    Layout::NoteBlock(pass, cls, bInRegion, bListed, ctx);
    RegionEdge nEdge = kEdgeNone;
    RegionKind nClosedKind = kModeNone;
    if (cls.nClass == kClassVerbatim) {
      nEdge = StepRegionEdge<Layout>(pass.block, st, nClosedKind);
      Layout::AfterRegionEdge(pass, nEdge, ctx);
    } else if (bListed && !bInRegion) {
      if (const char* pNext = LayOutTag<Layout>(pass, cls, ctx)) return pNext;
    }
    WriteBlockTail<Layout>(pass, nEdge, nClosedKind, bInRegion, ctx);
    Layout::EndBlock(pass, ctx);
  }
  return nullptr;
}

template <class Layout>
void RunPasses(const char* p, const char* pEnd, Context& ctx) {
  // Each continuation starts where the previous pass cut the line and the
  // previous pass writes nothing more, so the passes run one after another:
  // a line of a million listed tags needs no deeper stack than a line of one.
  while (p != nullptr) p = RunPass<Layout>(p, pEnd, ctx);
}

}  // namespace

RegionKind KindOfRegion(std::string_view szexTag) {
  if (szexTag == kNameComment) return kModeComment;
  if (szexTag == kNameCode) return kModeCode;
  return kModeNone;
}

void putSpace(Output& out, int nUnit, int64_t nLevel, std::string_view szBase) {
  const int64_t nBase = static_cast<int64_t>(szBase.size());
  if (nLevel >= 0) {
    out.Put(szBase);
    if (nUnit == kUnitTab) {
      out.PutRepeated('\t', static_cast<uint64_t>(nLevel));
    } else if (nUnit > 0) {
      out.PutRepeated(' ', static_cast<uint64_t>(nLevel) * static_cast<uint64_t>(nUnit));
    }
    return;
  }
  // Below level 0 only the base's length counts; a negative unit then gives
  // spaces, as the product of two negatives does.
  const bool bTabs = nUnit == kUnitTab;
  const int64_t nCount = bTabs ? nBase + nLevel : nBase + nLevel * nUnit;
  if (nCount > 0) out.PutRepeated(bTabs ? '\t' : ' ', static_cast<uint64_t>(nCount));
}

const char* Process(const char* p, const char* pEnd, FormatRun& run, FormatState& st, Output& out) {
  if (!st.bStarted) {
    run.BeginDocument(std::string_view(p, static_cast<size_t>(pEnd - p)));
    st.bStarted = true;
  }
  CloseTagIndex closeTags(p, pEnd);
  Context ctx{run.Config(), run.Classifier(), st, out, closeTags, LineEndOf(p, pEnd, st)};
  ctx.nWholeCheckBudget = 4 * (pEnd - p) + 4096;
  if (ctx.cfg.bHtml) {
    RunPasses<HtmlLayout>(p, pEnd, ctx);
  } else {
    RunPasses<DefaultLayout>(p, pEnd, ctx);
  }
  return pEnd;
}

std::string_view BaseFromFirstLine(std::string_view szFirstLine) {
  const char* p = szFirstLine.data();
  const char* pEnd = p + szFirstLine.size();
  return std::string_view(p, static_cast<size_t>(SkipLineStartBlanks(p, pEnd) - p));
}

void FormatText(std::string_view szText, FormatRun& run, FormatState& st, Output& out) {
  ForEachLine(szText, [&](std::string_view szLine) {
    Process(szLine.data(), szLine.data() + szLine.size(), run, st, out);
  });
}

std::string FormatDocument(std::string_view szDoc, FormatRun& run) {
  FormatState st;
  Output out;
  FormatText(szDoc, run, st, out);
  return std::string(out.Text());
}

std::string FormatDocument(std::string_view szDoc, const FormatConfig& cfg) {
  FormatRun run(cfg);
  return FormatDocument(szDoc, run);
}

}  // namespace quillon
