#include "engine/processor.h"

#include "engine/block_move.h"
#include "engine/classifier.h"
#include "engine/close_tag.h"
#include "engine/engine.h"
#include "engine/html_layout.h"
#include "engine/pass.h"
#include "engine/pass_loop.h"
#include "engine/php_region.h"
#include "engine/scanner.h"

namespace quillon {

namespace {

// Whether the block at p is a tag of the indent or line list: read only
// behind a removed region, where the pass has not cut it yet.
bool ListedTagAt(const char* p, const char* pEnd, Context& ctx) {
  Block next;
  GetBlock(p, pEnd, next);
  if (!IsTagName(next.szName)) return false;
  const TagClass nClass = ctx.classifier.Classify(next.szName).nClass;
  return nClass == kClassIndent || nClass == kClassLine;
}

// The specified layout's answers to the pass's questions: blocks cut at every
// '<', tags ended at the first '>' past embedded code, a line break before
// and behind every listed tag (the neutral answers), and the level raised by
// each indenting start tag and lowered by each indenting end tag.
class DefaultLayout : public LayoutBase {
 public:
  DefaultLayout(const char* p, const char* pEnd) : nWholeCheckBudget_(WholeCheckBudget(p, pEnd)) {}

  Classification ReadBlock(Pass& pass, Context& ctx) {
    const char* pAfter = CutPhpBlock(pass.p, pass.pEnd, ctx.st, pass.block);
    pass.p = pAfter != nullptr ? pAfter : GetBlock(pass.p, pass.pEnd, pass.block);
    const std::string_view szName = pass.block.szName;
    if (!IsTagName(szName)) return ctx.classifier.Classify(szName);
    // A tag's name lies in the line.
    const Classification cls =
        ctx.classifier.ClassifyAt(szName.data(), szName.data() + szName.size(), pass.pEnd);
    pass.p = FindTagEnd(pass.p, pass.pEnd);
    pass.block.szText = std::string_view(pass.pBlock, static_cast<size_t>(pass.p - pass.pBlock));
    return cls;
  }
  void AfterRegionEdge(Pass& pass, RegionEdge, Context& ctx) {
    FollowCodeRegion(pass.block, pass.p, pass.pEnd, ctx.st);
  }
  void AfterStartTag(Pass&, bool bIndents, bool bWhole, Context& ctx) {
    if (bIndents && !bWhole) ++ctx.st.indent;
  }
  void BeforeEndTag(Pass&, bool bIndents, Context& ctx) {
    if (bIndents) --ctx.st.indent;
  }
  const char* WholeUpTo(Pass& pass, const char* pClose, Context&) {
    // A closing tag in a PHP string or comment ("<td><?php echo '</td>'")
    // closes nothing: written whole, the element would hide the region's
    // opener and lay its program out as markup.
    if (pCodeOpener_ == nullptr || pCodeOpener_ < pass.p) {
      // Only up to the closing text, and never twice over the same bytes:
      // searched to the line's end, the first whole element of a line paid
      // for all of it (0.6 instructions a byte on real pages). The closing
      // text begins with '<', so an opener before it lies wholly before it.
      const char* pFrom = pass.p < pSearchedTo_ ? pSearchedTo_ : pass.p;
      pCodeOpener_ = pFrom < pClose ? FindPhpOpener(pFrom, pClose) : pClose;
      if (pCodeOpener_ == pClose) {
        pCodeOpener_ = nullptr;
        pSearchedTo_ = pClose;
        return pClose;
      }
    }
    if (pCodeOpener_ >= pClose) return pClose;
    // Nested elements around code would read it once each: past a few
    // times the line's length, they are laid out as not whole.
    const std::ptrdiff_t nWalk = pClose - pCodeOpener_;
    if (nWholeCheckBudget_ < nWalk) return nullptr;
    nWholeCheckBudget_ -= nWalk;
    return ClosingTextInPhp(pCodeOpener_, pClose, pass.pEnd) ? nullptr : pClose;
  }
  void WriteLineStart(const Pass& pass, RegionEdge nEdge, bool, bool bSuppressed, Context& ctx) {
    if (bSuppressed) {
      // A removed region that begins an output line leaves its indentation
      // to what the line goes on with (or EndRemovedLine): written here, it
      // came once more for each line of the region and again before the
      // text behind it, and a second run gave the line one.
      if (ctx.st.line.bMidLine) PutIndent(ctx, ctx.st.indent);
      return;
    }
    // The closing line of a PHP region may begin inside a string or a
    // heredoc's body, whose blanks are the program's.
    if ((ctx.st.szexTag.empty() && !EndedPhpRegion(ctx.st)) || nEdge == kEdgeOpened) {
      PutIndent(ctx, ctx.st.indent);
    } else {
      ctx.out.Put(pass.szLinePrefix);
    }
  }
  void AfterRemovedRegion(Pass& pass, Context& ctx) {
    pass.bLineStart = true;
    if (!ctx.st.line.bMidLine) {
      // Nothing is written on the output line yet: what follows begins it,
      // and its blanks give way to the indentation as a line's first blanks do.
      pass.p = SkipLineStartBlanks(pass.p, pass.pEnd);
    } else if (ListedTagAt(pass.p, pass.pEnd, ctx)) {
      // Behind text on the line, a listed tag is not at a line's start: a
      // second run finds it there, behind that text, and breaks the line.
      pass.bLineStart = false;
    }
  }
  void EndRemovedLine(const Pass& pass, Context& ctx) {
    // A line that only a removed region stood on keeps one indentation, as
    // an empty line does; a last line without a line end keeps none.
    if (!ctx.st.line.bMidLine && SkipLineStartBlanks(pass.p, pass.pEnd) != pass.pEnd) {
      PutIndent(ctx, ctx.st.indent);
    }
  }

 private:
  // The first "<?php" or "<?=" the check for whole elements found, or
  // nullptr; and where its search for them stopped, behind bytes that hold
  // none. The checks of a line start where they stand, further along the
  // line each time, so together they look across it once.
  const char* pCodeOpener_ = nullptr;
  const char* pSearchedTo_ = nullptr;
  std::ptrdiff_t nWholeCheckBudget_;
};

}  // namespace

RegionKind KindOfRegion(std::string_view szexTag) {
  if (szexTag == kNameComment) return kModeComment;
  if (szexTag == kNameCode) return kModeCode;
  return kModeNone;
}

namespace {

// The passes over one line with the default layout's answers, folded into
// one function with the line's setup as the html layout's are into
// RunHtmlPasses.
[[gnu::flatten, gnu::noinline]] void RunDefaultPasses(const char* p, const char* pEnd,
                                                      FormatRun& run, FormatState& st,
                                                      Output& out) {
  CloseTagIndex closeTags(p, pEnd);
  Context ctx{run.Config(), run.Classifier(), st, out, closeTags, LineEndOf(p, pEnd, st)};
  DefaultLayout lay(p, pEnd);
  RunPasses(lay, p, pEnd, ctx);
}

// The passes over one line. With bMayHold, a line on which the content of a
// script or style that may move with its start tag begins starts holding
// the lines that follow (block_move.h). Returns pEnd. Kept apart from the
// functions the passes are folded into, which save and restore every
// register on entry: two such entries a line were more than half an
// instruction a byte on real pages, and one function for setup and passes
// costs the html layout's loop more in registers than it saves. (Measured
// with callgrind, each layout's way.)
inline const char* FormatLine(const char* p, const char* pEnd, FormatRun& run, FormatState& st,
                              Output& out, bool bMayHold) {
  if (!run.Config().bHtml) {
    RunDefaultPasses(p, pEnd, run, st, out);
    return pEnd;
  }
  CloseTagIndex closeTags(p, pEnd);
  Context ctx{run.Config(), run.Classifier(), st, out, closeTags, LineEndOf(p, pEnd, st)};
  const char* pMovingContent = RunHtmlPasses(p, pEnd, ctx);
  if (bMayHold && pMovingContent != nullptr) [[unlikely]] {
    BeginHolding(pMovingContent, pEnd, st, st.move);
  }
  return pEnd;
}

// Writes the lines a moving block held, with the shift decided for them.
void WriteHeldLines(FormatRun& run, FormatState& st, Output& out) {
  std::string szHeld;
  szHeld.swap(st.move.szHeld);
  ForEachLine(szHeld, [&](std::string_view szLine) {
    FormatLine(szLine.data(), szLine.data() + szLine.size(), run, st, out, false);
  });
  // The buffer is kept for the next block.
  szHeld.clear();
  szHeld.swap(st.move.szHeld);
}

// Process while a moving block holds lines.
[[gnu::noinline]] const char* ProcessHolding(const char* p, const char* pEnd, FormatRun& run,
                                             FormatState& st, Output& out) {
  if (HoldLine(p, pEnd, run.Config(), st)) return pEnd;
  WriteHeldLines(run, st, out);
  FormatLine(p, pEnd, run, st, out, false);
  st.move.nShift = 0;
  return pEnd;
}

}  // namespace

const char* Process(const char* p, const char* pEnd, FormatRun& run, FormatState& st, Output& out) {
  if (!st.bStarted) [[unlikely]] {
    run.BeginDocument(std::string_view(p, static_cast<size_t>(pEnd - p)));
    st.bStarted = true;
    // The output may hold documents formatted before this one.
    st.line.nStartAt = out.Written();
  }
  out.BeginLine(p);
  // A call per line: the common case goes straight on to the passes.
  if (st.move.bHolding) return ProcessHolding(p, pEnd, run, st, out);
  return FormatLine(p, pEnd, run, st, out, true);
}

void EndDocument(FormatRun& run, FormatState& st, Output& out) {
  if (!st.move.bHolding) return;
  // The block never ended: its lines stay as they stood.
  st.move.bHolding = false;
  st.move.nShift = 0;
  WriteHeldLines(run, st, out);
}

std::string_view BaseFromFirstLine(std::string_view szFirstLine) {
  const char* p = szFirstLine.data();
  const char* pEnd = p + szFirstLine.size();
  return std::string_view(p, static_cast<size_t>(SkipLineStartBlanks(p, pEnd) - p));
}

void FormatText(std::string_view szText, FormatRun& run, FormatState& st, Output& out) {
  // The text stays put throughout: the output may take runs of it, across
  // its lines, uncopied.
  out.BeginSource(szText.data(), szText.data() + szText.size());
  ForEachLine(szText, [&](std::string_view szLine) {
    Process(szLine.data(), szLine.data() + szLine.size(), run, st, out);
  });
  out.EndSource();
}

std::string FormatDocument(std::string_view szDoc, FormatRun& run) {
  FormatState st;
  Output out;
  FormatText(szDoc, run, st, out);
  EndDocument(run, st, out);
  return std::string(out.Text());
}

std::string FormatDocument(std::string_view szDoc, const FormatConfig& cfg) {
  FormatRun run(cfg);
  return FormatDocument(szDoc, run);
}

}  // namespace quillon
