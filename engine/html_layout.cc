#include "engine/html_layout.h"

#include "engine/block_move.h"
#include "engine/byte_scan.h"
#include "engine/elements.h"
#include "engine/html_tokenizer.h"
#include "engine/html_tree.h"
#include "engine/kept_blanks.h"
#include "engine/line_breaks.h"
#include "engine/pass.h"
#include "engine/pass_loop.h"
#include "engine/php_region.h"
#include "engine/processor.h"
#include "engine/raw_text.h"
#include "engine/templates.h"

namespace quillon {

namespace {

// Notes whether szText, text outside any region, shows anything.
void NoteText(std::string_view szText, FormatState& st) {
  for (char c : szText) {
    if (!IsHtmlBlank(c)) {
      st.html.bTextSeen = true;
      return;
    }
  }
}

// A line that begins inside a tag left open on the line before (an
// attribute value over several lines) is written as it stands up to the end
// of that tag, since its blanks are part of the value.
void WriteRestOfOpenTag(Pass& pass, Context& ctx) {
  const char* pTagEnd =
      ctx.cfg.nTemplates != 0
          ? FindTagEndTemplated(pass.p, pass.pEnd, ctx.st.html.nTagState, ctx.cfg.nTemplates)
          : FindTagEndHtml(pass.p, pass.pEnd, ctx.st.html.nTagState);
  PutText(ctx, pass.szLinePrefix);
  PutText(ctx, std::string_view(pass.p, static_cast<size_t>(pTagEnd - pass.p)));
  pass.p = pTagEnd;
  pass.bLineStart = false;
}

// A line that begins inside a tag, or holds nothing but blanks.
[[gnu::noinline]] void BeginUnusualPass(Pass& pass, Context& ctx) {
  const FormatState& st = ctx.st;
  if (st.html.nTagState != kTagNone) {
    WriteRestOfOpenTag(pass, ctx);
  } else if (!st.szexTag.empty() && (ctx.cfg.nRemove & KindOfRegion(st.szexTag)) == 0) {
    // The last line of a region left open, blanks alone and no line end:
    // they are the region's text.
    PutText(ctx, pass.szLinePrefix);
  }
}

// A script or style whose start tag begins its input line and its output
// line moves with its tag when its content allows (engine/block_move.h):
// the content behind the tag is read from pMovingContent once the line is
// done.
void NoteRegionOpener(const Pass& pass, Context& ctx) {
  ctx.pMovingContent = nullptr;
  const bool bStyle = pass.nElement == kElStyleRow;
  if ((pass.nElement != kElScriptRow && !bStyle) || !pass.bLineStart || pass.pBlock != pass.pText ||
      pass.szLinePrefix.data() != ctx.pLineStart || pass.nTagLeft != kTagNone ||
      !ctx.st.html.szOuterTag.empty()) {
    return;
  }
  if (NoteMovingStartTag(pass.block.szText, bStyle, pass.szLinePrefix, HtmlLayout::LevelOf(ctx.st),
                         ctx.cfg, ctx.st.move)) {
    ctx.pMovingContent = pass.p;
  }
}

}  // namespace

void HtmlLayout::BeginPass(Pass& pass, Context& ctx) {
  FormatState& st = ctx.st;
  st.html.bCommentJustOpened = false;
  // Neither case below holds on nearly every line: the test stays in the
  // loop and the work goes out of it.
  if (st.html.nTagState != kTagNone || pass.p == pass.pEnd) {
    BeginUnusualPass(pass, ctx);
  } else if (st.html.nKeepingBlanks > 0 && st.szexTag.empty() && !st.html.bMidLine &&
             AnythingFollows(pass.p, pass.pEnd)) {
    // The line begins inside an element whose blanks a stylesheet may show
    // (code { white-space: pre-wrap } is common on generated pages): they
    // are its text, and stay as written, the element's end tag with them.
    PutText(ctx, pass.szLinePrefix);
    pass.bLineStart = false;
  }
}

namespace {

// The blocks of a PHP region, of a raw-text region, and with a template
// dialect outside the page's regions.
template <bool kTemplates>
[[gnu::noinline]] const char* CutUnusualBlock(Pass& pass, Context& ctx, bool bCommentJustOpened) {
  if (const char* pAfter = CutPhpBlock(pass.p, pass.pEnd, ctx.st, pass.block)) return pAfter;
  if (!ctx.st.html.bRawRegion) {
    // Template constructs are blocks of their own outside the page's regions.
    if (kTemplates && ctx.st.szexTag.empty()) return CutTemplateBlock(pass, ctx);
    return GetBlockHtml(pass.p, pass.pEnd, pass.block);
  }
  if (bCommentJustOpened) {
    // "<!-->" and "<!--->" end where they begin.
    const std::ptrdiff_t nRoom = pass.pEnd - pass.p;
    const size_t nClose = nRoom >= 1 && pass.p[0] == '>'                       ? 1
                          : nRoom >= 2 && pass.p[0] == '-' && pass.p[1] == '>' ? 2
                                                                               : 0;
    if (nClose > 0) {
      pass.block = {std::string_view(pass.p, nClose), kNameComment, true};
      return pass.p + nClose;
    }
  }
  return CutRawRegion(pass.p, pass.pEnd, ctx.st.szexTag, ctx.st.html.nScriptState, pass.block);
}

// Cuts the block at pass.p and returns the position behind it; nState as
// CutBlockHtml sets it.
template <bool kTemplates>
const char* CutHtmlBlock(Pass& pass, Context& ctx, TagState& nState) {
  // A removed region that swallowed a line end leaves the output inside a
  // line: what follows it continues that line.
  HtmlLayoutState& h = ctx.st.html;
  if (pass.bLineStart && h.bMidLine) pass.bLineStart = false;
  const bool bCommentJustOpened = h.bCommentJustOpened;
  h.bCommentJustOpened = false;
  if (!h.bRawRegion && ctx.st.php.nMode == kPhpNone && !(kTemplates && ctx.st.szexTag.empty())) {
    return CutBlockHtml(pass.p, pass.pEnd, pass.block, nState);
  }
  const char* pAfter = CutUnusualBlock<kTemplates>(pass, ctx, bCommentJustOpened);
  nState = IsTagName(pass.block.szName) ? TagStateAfterName(pass.block) : kTagNone;
  return pAfter;
}

// HtmlLayout::ReadBlock, and TemplateLayout's with a template dialect: the
// tag is cut, named, classified and read to its end here, once.
template <bool kTemplates>
Classification ReadHtmlBlock(Pass& pass, Context& ctx) {
  TagState nState;
  pass.p = CutHtmlBlock<kTemplates>(pass, ctx, nState);
  const std::string_view szName = pass.block.szName;
  if (nState == kTagNone) return ctx.classifier.Classify(szName);
  // A tag's name lies in the line.
  const Classification cls =
      ctx.classifier.ClassifyAt(szName.data(), szName.data() + szName.size(), pass.pEnd);
  pass.nTagLeft = nState;
  pass.p = kTemplates ? FindTagEndTemplated(pass.p, pass.pEnd, pass.nTagLeft, ctx.cfg.nTemplates)
                      : FindTagEndHtml(pass.p, pass.pEnd, pass.nTagLeft);
  pass.block.szText = std::string_view(pass.pBlock, static_cast<size_t>(pass.p - pass.pBlock));
  return cls;
}

}  // namespace

Classification HtmlLayout::ReadBlock(Pass& pass, Context& ctx) {
  return ReadHtmlBlock<false>(pass, ctx);
}

void HtmlLayout::NoteBlock(Pass& pass, const Classification& cls, bool bInRegion, bool bListed,
                           Context& ctx) {
  FormatState& st = ctx.st;
  pass.bKeepsBlanks = st.html.nKeepingBlanks > 0;
  pass.bBoundary = !bInRegion && IsBoundary(st, pass.block, pass.nElement);
  if (bInRegion || bListed || !IsTagName(pass.block.szName)) return;
  // A tag that gets no layout of its own changes the nesting before it is
  // written, so a line that begins with it is indented for the level it
  // leaves. A region's opener closes what its start closes, but its content
  // is not followed.
  if (pass.block.bClose) {
    if (cls.nClass != kClassVerbatim) CloseElement(pass.block, cls.nElement, false, st);
    return;
  }
  CloseImpliedBy(pass.block, cls.nElement, st);
  if (cls.nClass == kClassVerbatim) return;
  const size_t nOpenBefore = st.html.nOpen;
  OpenElement(pass.block, cls.nElement, false, st);
  // An author who ends the line behind a start tag lays its element out as a
  // block (an <a> around an image, a <label> around a field), whatever the
  // element's kind, and its content indents. Whether the line ends there is
  // known only once what follows is written: a line break the layout adds
  // counts as the page's own, and a removed comment as nothing, so that a
  // second run finds the same. Past the stack, an end tag of a class that
  // does not indent would not lower the level again.
  pass.bMayEndLineOpen =
      st.html.nOpen > nOpenBefore && st.html.nOverflow == 0 && pass.nTagLeft == kTagNone;
}

bool HtmlLayout::NestsRegion(const FormatState& st) {
  // A browser reads tags inside a <pre>: a "</pre>" in a comment or a
  // textarea there does not end the <pre>.
  return st.html.szOuterTag.empty() && RegionHoldsMarkup(st.szexTag);
}

bool HtmlLayout::ClosesRegion(std::string_view szexTag, const Block& block) {
  return ClosesRegionHtml(szexTag, block);
}

void HtmlLayout::AfterRegionEdge(Pass& pass, RegionEdge nEdge, Context& ctx) {
  FormatState& st = ctx.st;
  if (st.szexTag.empty()) {
    st.html.bRawRegion = false;
  } else if (st.szexTag == pass.block.szName) {
    // The block opened the region: the classifier has found its element
    // already, where a search of the table by name cost a tenth of the
    // region's own work.
    st.html.bRawRegion = !RegionHoldsMarkup(st.szexTag, pass.nElement);
  } else {
    st.html.bRawRegion = !RegionHoldsMarkup(st.szexTag);
  }
  if (nEdge != kEdgeNone) st.html.nScriptState = 0;
  FollowCodeRegion(pass.block, pass.p, pass.pEnd, st);
  if (nEdge == kEdgeOpened) NoteRegionOpener(pass, ctx);
  if (nEdge == kEdgeClosed) ctx.pMovingContent = nullptr;
  st.html.bCommentJustOpened =
      nEdge == kEdgeOpened && pass.block.szName == kNameComment && st.szexTag == kNameComment;
  // A region's own closer ends an element that was open.
  if (nEdge == kEdgeClosed) pass.bBoundary = IsBoundary(st, pass.block, pass.nElement, true);
}

// A line break is added only where the browser shows no difference: where
// white space already stands, or beside the tag of a block-level element.
// Anywhere else the break would be rendered as a space between two things
// that touched ("Next: <a>Intro</a>," would read "Next: Intro ,").
bool HtmlLayout::MayBreakBeforeTag(const Pass& pass) {
  if (pass.bKeepsBlanks) return false;
  return (pass.pBlock > pass.pText && IsHtmlBlank(pass.pBlock[-1])) || pass.bAfterBoundary ||
         (pass.bBoundary && !OpensTable(pass.block, pass.nElement));
}

bool HtmlLayout::MayBreakAfter(const Pass& pass, Context& ctx) {
  // Inside an element whose white space may show, a line break shows too.
  if (ctx.st.html.nKeepingBlanks > 0) return false;
  if (pass.p < pass.pEnd && IsHtmlBlank(*pass.p)) return true;
  // Behind a tag that leaves the page inside a table but outside its cells,
  // text is moved in front of the table, with a line break added before it.
  const bool bLooseText =
      pass.p < pass.pEnd && *pass.p != '<' && LeavesInTable(pass.block, pass.nElement);
  return (pass.bBoundary && !bLooseText) || BoundaryTagAt(ctx, pass.p, pass.pEnd);
}

void HtmlLayout::EnterStartTag(Pass& pass, Context& ctx) {
  ctx.st.html.nRaiseAtLineEnd = 0;
  CloseImpliedBy(pass.block, pass.nElement, ctx.st);
}

void HtmlLayout::OpenListed(Pass& pass, bool bIndents, bool bWhole, Context& ctx) {
  if (!bWhole) OpenElement(pass.block, pass.nElement, bIndents, ctx.st);
}

const char* HtmlLayout::KeepWhole(Pass& pass, const char* pClose, Context& ctx) {
  if (ctx.cfg.nWidth > 0 && PassesWidth(pass, pClose, ctx)) return nullptr;
  // An end tag's name runs to a blank, '/' or '>': "</p<p>" and "</pa>"
  // close no p, and the element goes on behind them.
  const char* pAfterName = pClose + 2 + pass.block.szName.size();
  if (pAfterName < pass.pEnd && !IsHtmlBlank(*pAfterName) && *pAfterName != '/' &&
      *pAfterName != '>') {
    return nullptr;
  }
  // Written whole, an element would hide a <pre>, <textarea>, script or
  // comment that opens inside it, and the layout would then break lines
  // inside that region. The first one the walk below met stays known, so an
  // element around it fails at once, and the elements inside it in turn.
  if (ctx.pOpener != nullptr && ctx.pOpener >= pass.p) {
    if (ctx.pOpener < pClose) return nullptr;
  } else {
    ctx.pOpener = nullptr;
  }
  // The closing text may stand inside a quoted value of a tag in between
  // (<a title="</div>">), where it closes nothing. The tags in between are
  // read once, as the pass would read them; the pass skips them when the
  // element stays whole. A walk that stops at an opener is not counted: the
  // next such walk starts behind that opener, so together they cross the
  // line once.
  if (ctx.nWholeCheckBudget < pClose - pass.p) return nullptr;
  const auto walked = [&](const char* pResult) {
    ctx.nWholeCheckBudget -= pClose - pass.p;
    return pResult;
  };
  int64_t nFormatting = 0;
  for (const char* q = pass.p; (q = byte_scan::FindAnyOf<'<'>(q, pClose)) < pClose;) {
    // Most are start and end tags, read here without cutting a block or
    // classifying: this walk was half of the work on a long line of nesting.
    // q + 1 <= pClose, which holds "</".
    const bool bEndTag = q[1] == '/';
    const char* pName = q + (bEndTag ? 2 : 1);
    if (pName < pass.pEnd && IsAsciiLetter(*pName)) {
      const char* pNameEnd = SkipTagName(pName, pass.pEnd);
      const std::string_view szName(pName, static_cast<size_t>(pNameEnd - pName));
      if (!bEndTag &&
          ctx.classifier.MayBeVerbatimHtml(pName[0], szName.size() > 1 ? pName[1] : '\0') &&
          ctx.classifier.Classify(szName).nClass == kClassVerbatim) {
        ctx.pOpener = q;
        return nullptr;
      }
      if (pNameEnd < pass.pEnd && *pNameEnd == '>') {
        q = pNameEnd + 1;  // no attributes: most tags of a page
      } else {
        uint8_t nState = kTagAttrs;
        q = FindTagEndHtml(pNameEnd, pass.pEnd, nState);
      }
      // A name runs on over a '<', so the closing text may be inside the tag
      // (<ab</div>) as well as inside a quoted value.
      if (q > pClose) return walked(nullptr);
      if (NamesFormattingElement(szName)) nFormatting += bEndTag ? -1 : 1;
      continue;
    }
    // The rest: text, comment and code markers, and "<!" declarations, whose
    // names never name a formatting element.
    Block block;
    const char* pAfter = GetBlockHtml(q, pass.pEnd, block);
    if (!block.bClose && !block.szName.empty() &&
        ctx.classifier.Classify(block.szName).nClass == kClassVerbatim) {
      ctx.pOpener = q;
      return nullptr;
    }
    if (!IsTagName(block.szName)) {
      q = pAfter;
      continue;
    }
    uint8_t nState = TagStateAfterName(block);
    q = FindTagEndHtml(pAfter, pass.pEnd, nState);
    if (q > pClose) return walked(nullptr);
  }
  // A formatting element left open inside stays open in a browser behind the
  // element: the pass must see it, or it would add white space there.
  return walked(nFormatting > 0 ? nullptr : pClose);
}

const char* HtmlLayout::EndOfClosingTag(Pass& pass, const char* pClose, Context& ctx) {
  // The closing tag is read as a browser reads it; one left open at the end
  // of the line continues on the next.
  uint8_t nState = kTagAttrs;
  const char* pAfterName = pClose + 2 + pass.block.szName.size();
  const char* pTagEnd = FindTagEndHtml(pAfterName, pass.pEnd, nState);
  ctx.st.html.nTagState = nState;
  // What now stands before the scan position is the closing tag.
  Block closing = pass.block;
  closing.bClose = true;
  pass.bBoundary = IsBoundary(ctx.st, closing, pass.nElement, true);
  return pTagEnd;
}

void HtmlLayout::CloseListed(Pass& pass, bool bIndents, Context& ctx) {
  ctx.st.html.nRaiseAtLineEnd = 0;
  CloseElement(pass.block, pass.nElement, bIndents, ctx.st);
}

void HtmlLayout::WriteLineStart(const Pass& pass, RegionEdge, bool bInRegion, bool bSuppressed,
                                Context& ctx) {
  // Inside a region, and on the line of the region's own closer, the line's
  // blanks are content (of a <pre>, a <textarea>, a script) and stay. A line
  // of blanks alone stays empty. A removed block writes nothing.
  if (bSuppressed) return;
  if (bInRegion) {
    if (ctx.st.move.nShift == 0) {
      PutText(ctx, pass.szLinePrefix);
    } else {
      PutContentLinePrefix(
          pass.szLinePrefix,
          std::string_view(pass.pText, static_cast<size_t>(pass.pEnd - pass.pText)), ctx.st.move,
          ctx.out);
      ctx.st.html.bMidLine = true;
    }
  } else if (AnythingFollows(pass.block.szText.data(),
                             pass.block.szText.data() + pass.block.szText.size())) {
    putSpace(ctx.out, ctx.cfg.nUnit, LevelOf(ctx.st), ctx.cfg.szBase);
  }
}

void HtmlLayout::NoteWritten(Pass& pass, Context& ctx) {
  pass.bAfterBoundary = pass.bBoundary;
  if (ctx.st.html.nRaiseAtLineEnd != 0) NoteTextBehindOpening(pass.block.szText, ctx.st);
  const FormatState& st = ctx.st;
  if (!st.html.bTextSeen && pass.block.szName.empty() && st.szexTag.empty()) {
    NoteText(pass.block.szText, ctx.st);
  }
}

void HtmlLayout::AfterRemovedRegion(Pass& pass) {
  // The layout goes on where it stood, so no blank appears where the removed
  // text touched its neighbours.
  if (!pass.bLineStart) return;
  pass.p = SkipLineStartBlanks(pass.p, pass.pEnd);
}

void HtmlLayout::EndBlock(Pass& pass, Context& ctx) {
  if (pass.bMayEndLineOpen) {
    // Armed behind the tag's own text, which is not blank.
    pass.bMayEndLineOpen = false;
    ctx.st.html.nRaiseAtLineEnd = ctx.st.html.nOpen;
  }
  if (pass.nTagLeft == kTagNone) return;
  ctx.st.html.nTagState = pass.nTagLeft;
  pass.nTagLeft = kTagNone;
}

// Everything the pass calls in this file is folded into it: the calls, a
// few instructions of work each, were a tenth of the html layout's
// instructions on real pages (callgrind: 117.0M -> 105.5M on 4 MiB).
namespace {

// The html layout with a template dialect (engine/templates.h): a pass of
// its own, so that pages without one pay nothing for it (a test per block
// and per tag was 1.3% of the html layout's instructions on real pages).
struct TemplateLayout : HtmlLayout {
  static void BeginPass(Pass& pass, Context& ctx) {
    BeginTemplatePass(pass, ctx);
    HtmlLayout::BeginPass(pass, ctx);
  }
  // A construct inside a tag is crossed whole.
  static Classification ReadBlock(Pass& pass, Context& ctx) {
    return ReadHtmlBlock<true>(pass, ctx);
  }
  static const char* KeepWhole(Pass& pass, const char* pClose, Context& ctx) {
    // Within the same budget as the rest of the check.
    if (ctx.nWholeCheckBudget < pClose - pass.p) return nullptr;
    if (!TemplatesAllowWhole(pass.p, pClose, pass.pEnd, ctx.cfg.nTemplates)) {
      ctx.nWholeCheckBudget -= pClose - pass.p;
      return nullptr;
    }
    return HtmlLayout::KeepWhole(pass, pClose, ctx);
  }
};

}  // namespace

[[gnu::flatten]] void RunHtmlPasses(const char* p, const char* pEnd, Context& ctx) {
  if (ctx.cfg.nTemplates != 0) {
    RunPasses<TemplateLayout>(p, pEnd, ctx);
  } else {
    RunPasses<HtmlLayout>(p, pEnd, ctx);
  }
}

}  // namespace quillon
