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

}  // namespace

// The html layout's answers to the pass's questions (pass.h says what each
// one asks), and what it remembers between them on a line.
class HtmlLayout : public LayoutBase {
 public:
  // A removed block writes nothing at a line's start, not even indentation:
  // the line start waits for the first thing that is written.
  static constexpr bool kRemovedKeepsLineStart = true;
  // The level a line is written at: the open elements' levels, up to the
  // depth the layout follows element by element (the stack's). Deeper
  // nesting is laid out at that level, so a line grows by at most that many
  // units however deep a page nests: 16,000 nested divs made 256 MB.
  static constexpr int64_t kMaxLevel = HtmlLayoutState::kMaxOpen;

  // For the line [p, pEnd).
  HtmlLayout(const char* p, const char* pEnd)
      : pLineStart_(p), nWholeCheckBudget_(WholeCheckBudget(p, pEnd)) {}

  int64_t LevelOf(const FormatState& st) const {
    return st.indent < kMaxLevel ? st.indent : kMaxLevel;
  }
  void BeginPass(Pass& pass, Context& ctx);
  Classification ReadBlock(Pass& pass, Context& ctx);
  void NoteBlock(Pass& pass, const Classification& cls, bool bInRegion, bool bListed, Context& ctx);
  bool OpenInnerRegion(const Block& block, FormatState& st);
  bool ClosesRegion(std::string_view szexTag, const Block& block) const {
    return ClosesRegionHtml(szexTag, block);
  }
  bool ClosesInnerRegion(FormatState& st);
  RegionKind KindOfOpenRegion(const FormatState& st) const;
  void AfterRegionEdge(Pass& pass, RegionEdge nEdge, Context& ctx);
  bool MayBreakBefore(const Pass& pass, Context& ctx) const;
  bool MayBreakAfter(const Pass& pass, Context& ctx);
  void BeforeStartTag(Pass& pass, Context& ctx);
  void AfterStartTag(Pass& pass, bool bIndents, bool bWhole, Context& ctx);
  void BeforeEndTag(Pass& pass, bool bIndents, Context& ctx);
  const char* WholeUpTo(Pass& pass, const char* pClose, Context& ctx);
  const char* EndOfClosingTag(Pass& pass, const char* pClose, Context& ctx);
  void WriteLineStart(const Pass& pass, RegionEdge nEdge, bool bInRegion, bool bSuppressed,
                      Context& ctx);
  void NoteWritten(Pass& pass, Context& ctx);
  void NoteLineEnd(std::string_view szText, Context& ctx);
  void BeginRemovedRegion(const Pass& pass, Context& ctx);
  void AfterRemovedRegion(Pass& pass, Context& ctx);
  void EndBlock(Pass& pass, Context& ctx);

  // Where the content of a script or style that may move with its start
  // tag begins on the line (block_move.h), or nullptr.
  const char* MovingContent() const { return pMovingContent_; }

 protected:
  // A script or style whose start tag begins its input line and its output
  // line moves with its tag when its content allows: the content behind
  // the tag is read from pMovingContent_ once the line is done.
  void NoteRegionOpener(const Pass& pass, Context& ctx);

  // Of the block: it is the tag of a block-level element (judged before the
  // block changes the nesting), and so was the last block written; a line
  // break beside such a tag shows nothing.
  bool bBoundary_ = false;
  bool bAfterBoundary_ = false;
  // Where the tokenizer stands when the block is a tag left open at the end
  // of the line; a held tag keeps its own until the continuation takes it.
  uint8_t nTagLeft_ = kTagNone;
  // The block is a start tag that opened an element of no layout of its
  // own, which indents if the output line ends behind it.
  bool bMayEndLineOpen_ = false;
  // An element whose blanks may show was open before the block, where a
  // line break the layout added would show too.
  bool bKeepsBlanks_ = false;
  // Where the last refusal of a line break behind a block stood, and where
  // the last removed region inside a line ended: a second run finds the
  // blocks on either side of such a region touching.
  const char* pBreakRefused_ = nullptr;
  const char* pAfterRemoved_ = nullptr;

 private:
  [[gnu::noinline]] void BreakAfterRemovedRegion(Pass& pass, Context& ctx);

 protected:
  // Of the line: where it begins, and where the content of a moving script
  // or style begins on it.
  const char* pLineStart_;
  const char* pMovingContent_ = nullptr;
  // The first region opener the check for whole elements met on the line,
  // and how many more bytes that check may read (WholeCheckBudget).
  const char* pOpener_ = nullptr;
  std::ptrdiff_t nWholeCheckBudget_;
};

void HtmlLayout::NoteRegionOpener(const Pass& pass, Context& ctx) {
  pMovingContent_ = nullptr;
  const bool bStyle = pass.nElement == kElStyleRow;
  if ((pass.nElement != kElScriptRow && !bStyle) || !pass.bLineStart || pass.pBlock != pass.pText ||
      pass.szLinePrefix.data() != pLineStart_ || nTagLeft_ != kTagNone ||
      !ctx.st.html.szOuterTag.empty()) {
    return;
  }
  if (NoteMovingStartTag(pass.block.szText, bStyle, pass.szLinePrefix, LevelOf(ctx.st), ctx.cfg,
                         ctx.st.move)) {
    pMovingContent_ = pass.p;
  }
}

void HtmlLayout::BeginPass(Pass& pass, Context& ctx) {
  // A continuation pass starts behind an added line end, where no block
  // was written yet.
  bBoundary_ = bAfterBoundary_ = bMayEndLineOpen_ = bKeepsBlanks_ = false;
  FormatState& st = ctx.st;
  st.html.bCommentJustOpened = false;
  // Neither case below holds on nearly every line: the test stays in the
  // loop and the work goes out of it.
  if (st.html.nTagState != kTagNone || pass.p == pass.pEnd) {
    BeginUnusualPass(pass, ctx);
  } else if (st.html.nKeepingBlanks > 0 && st.szexTag.empty() && !st.line.bMidLine &&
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
  if (pass.bLineStart && ctx.st.line.bMidLine) pass.bLineStart = false;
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
Classification ReadHtmlBlock(Pass& pass, Context& ctx, uint8_t& nTagLeft) {
  TagState nState;
  pass.p = CutHtmlBlock<kTemplates>(pass, ctx, nState);
  const std::string_view szName = pass.block.szName;
  pass.block.nAttributes = 0;
  if (nState == kTagNone) return ctx.classifier.Classify(szName);
  // A tag's name lies in the line.
  const Classification cls =
      ctx.classifier.ClassifyAt(szName.data(), szName.data() + szName.size(), pass.pEnd);
  nTagLeft = nState;
  pass.p = kTemplates ? FindTagEndTemplated(pass.p, pass.pEnd, nTagLeft, ctx.cfg.nTemplates)
                      : FindTagEndHtml(pass.p, pass.pEnd, nTagLeft, pass.block.nAttributes);
  pass.block.szText = std::string_view(pass.pBlock, static_cast<size_t>(pass.p - pass.pBlock));
  return cls;
}

}  // namespace

Classification HtmlLayout::ReadBlock(Pass& pass, Context& ctx) {
  return ReadHtmlBlock<false>(pass, ctx, nTagLeft_);
}

void HtmlLayout::NoteBlock(Pass& pass, const Classification& cls, bool bInRegion, bool bListed,
                           Context& ctx) {
  FormatState& st = ctx.st;
  bKeepsBlanks_ = st.html.nKeepingBlanks > 0;
  bBoundary_ = !bInRegion && IsBoundary(st, pass.block, pass.nElement);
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
  bMayEndLineOpen_ = st.html.nOpen > nOpenBefore && st.html.nOverflow == 0 && nTagLeft_ == kTagNone;
}

bool HtmlLayout::OpenInnerRegion(const Block& block, FormatState& st) {
  // A browser reads tags inside a <pre>: a "</pre>" in a comment or a
  // textarea there does not end the <pre>, which waits for the inner region
  // to close.
  if (!st.html.szOuterTag.empty() || !RegionHoldsMarkup(st.szexTag)) return false;
  st.html.szOuterTag.swap(st.szexTag);
  st.szexTag.assign(block.szName);
  return true;
}

bool HtmlLayout::ClosesInnerRegion(FormatState& st) {
  if (st.html.szOuterTag.empty()) return false;
  st.szexTag.swap(st.html.szOuterTag);
  st.html.szOuterTag.clear();
  return true;
}

RegionKind HtmlLayout::KindOfOpenRegion(const FormatState& st) const {
  // A region the layout follows inside a <pre> is the <pre>'s text.
  return st.html.szOuterTag.empty() ? KindOfRegion(st.szexTag) : kModeNone;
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
  if (nEdge == kEdgeClosed) pMovingContent_ = nullptr;
  st.html.bCommentJustOpened =
      nEdge == kEdgeOpened && pass.block.szName == kNameComment && st.szexTag == kNameComment;
  // A region's own closer ends an element that was open.
  if (nEdge == kEdgeClosed) bBoundary_ = IsBoundary(st, pass.block, pass.nElement, true);
}

// A line break is added only where the browser shows no difference: where
// white space already stands, or beside the tag of a block-level element.
// Anywhere else the break would be rendered as a space between two things
// that touched ("Next: <a>Intro</a>," would read "Next: Intro ,").
bool HtmlLayout::MayBreakBefore(const Pass& pass, Context&) const {
  if (bKeepsBlanks_) return false;
  return (pass.pBlock > pass.pText && IsHtmlBlank(pass.pBlock[-1])) || bAfterBoundary_ ||
         (bBoundary_ && !OpensTable(pass.block, pass.nElement));
}

bool HtmlLayout::MayBreakAfter(const Pass& pass, Context& ctx) {
  // Inside an element whose white space may show, a line break shows too.
  if (ctx.st.html.nKeepingBlanks > 0) return false;
  if (pass.p < pass.pEnd && IsHtmlBlank(*pass.p)) return true;
  // Behind a tag that leaves the page inside a table but outside its cells,
  // text is moved in front of the table, with a line break added before it.
  const bool bLooseText =
      pass.p < pass.pEnd && *pass.p != '<' && LeavesInTable(pass.block, pass.nElement);
  if ((bBoundary_ && !bLooseText) || BoundaryTagAt(ctx, pass.p, pass.pEnd)) return true;
  pBreakRefused_ = pass.p;
  return false;
}

void HtmlLayout::BeforeStartTag(Pass& pass, Context& ctx) {
  ctx.st.html.nRaiseAtLineEnd = 0;
  CloseImpliedBy(pass.block, pass.nElement, ctx.st);
}

void HtmlLayout::AfterStartTag(Pass& pass, bool bIndents, bool bWhole, Context& ctx) {
  if (!bWhole) OpenElement(pass.block, pass.nElement, bIndents, ctx.st);
}

namespace {

// A start or end tag whose name begins with a letter at pName, inside an
// element KeepWhole checks, read without cutting a block or classifying
// (most tags are such, and this walk was half of the work on a long line of
// nesting). Returns the position behind it, or nullptr where it opens a
// region. Counts the formatting elements it opens and closes in
// nFormatting.
const char* StepOverTag(const char* pName, bool bEndTag, const char* pEnd, Context& ctx,
                        int64_t& nFormatting) {
  const char* pNameEnd = SkipTagName(pName, pEnd);
  const std::string_view szName(pName, static_cast<size_t>(pNameEnd - pName));
  if (!bEndTag && ctx.classifier.MayBeVerbatimHtml(pName[0], szName.size() > 1 ? pName[1] : '\0') &&
      ctx.classifier.Classify(szName).nClass == kClassVerbatim) {
    return nullptr;
  }
  if (NamesFormattingElement(szName)) nFormatting += bEndTag ? -1 : 1;
  if (pNameEnd < pEnd && *pNameEnd == '>') return pNameEnd + 1;  // no attributes: most tags
  uint8_t nState = kTagAttrs;
  return FindTagEndHtml(pNameEnd, pEnd, nState);
}

// The block at q, a '<' inside an element KeepWhole checks, read as the pass
// would read it: returns the position behind it, or nullptr where it opens a
// region. The rest of what may stand there (text, comment and code markers,
// "<!" declarations) never names a formatting element.
const char* StepOverMarkup(const char* q, const char* pEnd, Context& ctx, int64_t& nFormatting) {
  // q < pClose, so q + 1 still lies in the line.
  const bool bEndTag = q[1] == '/';
  const char* pName = q + (bEndTag ? 2 : 1);
  if (pName < pEnd && IsAsciiLetter(*pName)) {
    return StepOverTag(pName, bEndTag, pEnd, ctx, nFormatting);
  }
  Block block;
  TagState nState;
  const char* pAfter = CutBlockHtml(q, pEnd, block, nState);
  if (!block.bClose && !block.szName.empty() &&
      ctx.classifier.Classify(block.szName).nClass == kClassVerbatim) {
    return nullptr;
  }
  if (nState == kTagNone) return pAfter;
  uint8_t nTagState = nState;
  return FindTagEndHtml(pAfter, pEnd, nTagState);
}

// Whether a region opener the last walk met stands between p and pClose.
// Written whole, an element would hide a <pre>, <textarea>, script or
// comment that opens inside it, and the layout would then break lines inside
// that region; the first one met stays known, so an element around it fails
// at once, and the elements inside it in turn.
bool OpenerKnownBefore(const char* p, const char* pClose, const char*& pOpener) {
  if (pOpener != nullptr && pOpener >= p) return pOpener < pClose;
  pOpener = nullptr;
  return false;
}

// Reads the markup between p and the closing text at pClose once, as the
// pass would read it (the pass skips it when the element stays whole), and
// returns pClose when it opens no region, holds the closing text outside
// every tag (<a title="</div>"> closes nothing; nor does <ab</div>, whose
// name runs on over the '<') and leaves no formatting element open, which a
// browser keeps open behind the element, where the pass must see it or it
// would add white space there. A walk that stops at an opener is not
// charged to the budget: the next one starts behind that opener, so
// together they cross the line once.
const char* WalkToClosingText(const char* p, const char* pClose, const char* pEnd, Context& ctx,
                              const char*& pOpener, std::ptrdiff_t& nBudget) {
  int64_t nFormatting = 0;
  const char* q = p;
  while ((q = byte_scan::FindAnyOf<'<'>(q, pClose)) < pClose) {
    const char* pAfter = StepOverMarkup(q, pEnd, ctx, nFormatting);
    if (pAfter == nullptr) {
      pOpener = q;
      return nullptr;
    }
    q = pAfter;
  }
  nBudget -= pClose - p;
  return q > pClose || nFormatting > 0 ? nullptr : pClose;
}

}  // namespace

const char* HtmlLayout::WholeUpTo(Pass& pass, const char* pClose, Context& ctx) {
  if (ctx.cfg.nWidth > 0 && PassesWidth(pass, pClose, ctx)) return nullptr;
  // An end tag's name runs to a blank, '/' or '>': "</p<p>" and "</pa>"
  // close no p, and the element goes on behind them.
  const char* pAfterName = pClose + 2 + pass.block.szName.size();
  if (pAfterName < pass.pEnd && !IsHtmlBlank(*pAfterName) && *pAfterName != '/' &&
      *pAfterName != '>') {
    return nullptr;
  }
  if (OpenerKnownBefore(pass.p, pClose, pOpener_)) return nullptr;
  // The walk is charged to a budget of a few times the line's length.
  if (nWholeCheckBudget_ < pClose - pass.p) return nullptr;
  return WalkToClosingText(pass.p, pClose, pass.pEnd, ctx, pOpener_, nWholeCheckBudget_);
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
  bBoundary_ = IsBoundary(ctx.st, closing, pass.nElement, true);
  return pTagEnd;
}

void HtmlLayout::BeforeEndTag(Pass& pass, bool bIndents, Context& ctx) {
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
      ctx.st.line.bMidLine = true;
    }
  } else if (AnythingFollows(pass.block.szText.data(),
                             pass.block.szText.data() + pass.block.szText.size())) {
    PutIndent(ctx, LevelOf(ctx.st));
  }
}

void HtmlLayout::NoteWritten(Pass& pass, Context& ctx) {
  bAfterBoundary_ = bBoundary_;
  if (ctx.st.html.nRaiseAtLineEnd != 0) NoteTextBehindOpening(pass.block.szText, ctx.st);
  const FormatState& st = ctx.st;
  if (!st.html.bTextSeen && pass.block.szName.empty() && st.szexTag.empty()) {
    NoteText(pass.block.szText, ctx.st);
  }
}

void HtmlLayout::NoteLineEnd(std::string_view szText, Context& ctx) {
  // A line end may be what an element of no list waits for to indent.
  if (ctx.st.html.nRaiseAtLineEnd != 0) NoteTextBehindOpening(szText, ctx.st);
}

void HtmlLayout::BeginRemovedRegion(const Pass& pass, Context& ctx) {
  // A region that touches an earlier removed one, or begins a line behind
  // one that swallowed the line end, keeps what that one noted.
  if (pass.pBlock == pAfterRemoved_ || pass.pBlock == pass.pText) return;
  ctx.st.line.bBlankBeforeRemoved = IsHtmlBlank(pass.pBlock[-1]) || bAfterBoundary_;
  ctx.st.line.bBreakBeforeRemoved = pass.pBlock == pBreakRefused_;
}

void HtmlLayout::AfterRemovedRegion(Pass& pass, Context& ctx) {
  // The layout goes on where it stood, so no blank appears where the removed
  // text touched its neighbours.
  if (pass.bLineStart) {
    pass.p = SkipLineStartBlanks(pass.p, pass.pEnd);
    return;
  }
  BreakAfterRemovedRegion(pass, ctx);
}

void HtmlLayout::BreakAfterRemovedRegion(Pass& pass, Context& ctx) {
  // A second run finds the blocks on either side of the region touching. A
  // line break may go before the next one where a blank or a block's tag
  // stood before the region (a region's closer never ends in a blank, so
  // MayBreakBefore learns it from this)...
  pAfterRemoved_ = pass.p;
  bAfterBoundary_ = ctx.st.line.bBlankBeforeRemoved;
  // ...and behind the one before, if it refused one for want of a blank or
  // a block's tag behind it, which now stands there.
  if (!ctx.st.line.bBreakBeforeRemoved || ctx.st.html.nKeepingBlanks > 0 ||
      !(IsHtmlBlank(*pass.p) || BoundaryTagAt(ctx, pass.p, pass.pEnd))) {
    return;
  }
  PutAddedLineEnd(*this, ctx);
  pass.p = SkipLineStartBlanks(pass.p, pass.pEnd);
  pass.bLineStart = true;
}

void HtmlLayout::EndBlock(Pass&, Context& ctx) {
  if (bMayEndLineOpen_) {
    // Armed behind the tag's own text, which is not blank.
    bMayEndLineOpen_ = false;
    ctx.st.html.nRaiseAtLineEnd = ctx.st.html.nOpen;
  }
  if (nTagLeft_ == kTagNone) return;
  ctx.st.html.nTagState = nTagLeft_;
  nTagLeft_ = kTagNone;
}

// Everything the pass calls in this file is folded into it: the calls, a
// few instructions of work each, were a tenth of the html layout's
// instructions on real pages (callgrind: 117.0M -> 105.5M on 4 MiB).
namespace {

// The html layout with a template dialect (engine/templates.h): a pass of
// its own, so that pages without one pay nothing for it (a test per block
// and per tag was 1.3% of the html layout's instructions on real pages).
class TemplateLayout : public HtmlLayout {
 public:
  using HtmlLayout::HtmlLayout;

  void BeginPass(Pass& pass, Context& ctx) {
    BeginTemplatePass(pass, ctx);
    HtmlLayout::BeginPass(pass, ctx);
  }
  // A construct inside a tag is crossed whole.
  Classification ReadBlock(Pass& pass, Context& ctx) {
    return ReadHtmlBlock<true>(pass, ctx, nTagLeft_);
  }
  const char* WholeUpTo(Pass& pass, const char* pClose, Context& ctx) {
    // Within the same budget as the rest of the check.
    if (nWholeCheckBudget_ < pClose - pass.p) return nullptr;
    if (!TemplatesAllowWhole(pass.p, pClose, pass.pEnd, ctx.cfg.nTemplates)) {
      nWholeCheckBudget_ -= pClose - pass.p;
      return nullptr;
    }
    return HtmlLayout::WholeUpTo(pass, pClose, ctx);
  }
};

}  // namespace

[[gnu::flatten]] const char* RunHtmlPasses(const char* p, const char* pEnd, Context& ctx) {
  if (ctx.cfg.nTemplates != 0) {
    TemplateLayout lay(p, pEnd);
    RunPasses(lay, p, pEnd, ctx);
    return ctx.st.szexTag.empty() ? nullptr : lay.MovingContent();
  }
  HtmlLayout lay(p, pEnd);
  RunPasses(lay, p, pEnd, ctx);
  return ctx.st.szexTag.empty() ? nullptr : lay.MovingContent();
}

}  // namespace quillon
