#include "engine/processor.h"

#include <cstring>

#include "engine/classifier.h"
#include "engine/close_tag.h"
#include "engine/elements.h"
#include "engine/engine.h"
#include "engine/html_layout.h"
#include "engine/scanner.h"

namespace quillon {

namespace {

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
  // (IsBoundary, judged before the block is counted), and so was the last
  // block written; a line break beside such a tag shows nothing.
  bool bBoundary = false;
  bool bAfterBoundary = false;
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
  // The html layout's search for region openers on the line (FirstOpenerFrom):
  // the first one found, and how far the line is known to hold none.
  const char* pOpener = nullptr;
  const char* pOpenerScanned = nullptr;
};

bool AnythingFollows(const char* p, const char* pEnd) {
  return SkipTrailingBlanks(p, pEnd) != pEnd;
}

// The line end the engine adds to [p, pEnd): CR LF when the line ends so,
// else LF. A last line without a line end takes the line end of the line
// before it, so a CR LF document that stops without one keeps CR LF.
std::string_view LineEndOf(const char* p, const char* pEnd, FormatState& st) {
  if (p < pEnd && pEnd[-1] == '\n') st.bCrLf = pEnd - p >= 2 && pEnd[-2] == '\r';
  return st.bCrLf ? std::string_view("\r\n") : std::string_view("\n");
}

// Writes text of the input. The html layout needs to know whether the output
// line holds anything yet; the test is one byte per block.
void PutText(Context& ctx, std::string_view szText) {
  ctx.out.Put(szText);
  if (!szText.empty()) ctx.st.html.bMidLine = szText.back() != '\n';
}

void PutAddedLineEnd(Context& ctx) {
  ctx.out.PutLineEnd(ctx.szLineEnd);
  ctx.st.html.bMidLine = false;
}

// Writes the carriage returns and line feeds of [p, pEnd) and drops its
// spaces and tabs: the end of a line that holds nothing more than those.
void PutLineEndOnly(Context& ctx, const char* p, const char* pEnd) {
  for (; p < pEnd; ++p) {
    if (*p == '\r' || *p == '\n') PutText(ctx, std::string_view(p, 1));
  }
}

// White space as HTML knows it: the bytes a browser collapses into one space.
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsTagName(std::string_view szName) {
  return !szName.empty() && szName[0] != '-' && szName[0] != '?';
}

// Whether the block is a tag of a block-level element (LookUpBlock), as a
// browser would take it at this point of the page. bKnownOpen: the block is
// the closing tag of an element that is known to be open.
bool IsBoundary(const FormatState& st, const Block& block, int nElement, bool bKnownOpen = false) {
  if (!IsTagName(block.szName)) return false;
  static const int nTable = FindElement("table");
  static const int nHead = FindElement("head");
  // White space between the head's elements stays in the head, which shows
  // nothing, until the page's first text.
  if ((ElementFlags(nElement) & kElHeadContent) && OpenCount(st, nHead) > 0 &&
      !st.html.bTextSeen) {
    return true;
  }
  const BlockInfo info = BlockInfoOf(nElement);
  if (info.nIndex < 0) return false;
  if (info.bTablePart && OpenCount(st, nTable) == 0) return false;
  if (info.bFrame && st.html.bTextSeen) return false;
  if (!block.bClose) return true;
  return !info.bOpeningOnly && (bKnownOpen || info.bClosesAlone || EndTagMatches(block, nElement, st));
}

// Whether the block that begins at p is a tag of a block-level element.
bool BoundaryTagAt(Context& ctx, const char* p, const char* pEnd) {
  if (p >= pEnd || *p != '<') return false;
  Block next;
  GetBlockHtml(p, pEnd, next);
  return IsBoundary(ctx.st, next, ctx.classifier.Classify(next.szName).nElement);
}

// Returns the first region opener (<!--, <?, or the opening tag of a verbatim
// element) that starts in [p, pEnd), or nullptr. The pass only moves forward,
// so the answer is kept and the line is crossed once in all.
const char* FirstOpenerFrom(Context& ctx, const char* p, const char* pEnd) {
  if (ctx.pOpener != nullptr && ctx.pOpener >= p) return ctx.pOpener;
  const char* q = ctx.pOpenerScanned != nullptr && ctx.pOpenerScanned > p ? ctx.pOpenerScanned : p;
  while (q < pEnd) {
    const void* pHit = std::memchr(q, '<', static_cast<size_t>(pEnd - q));
    if (pHit == nullptr) break;
    q = static_cast<const char*>(pHit);
    Block block;
    GetBlockHtml(q, pEnd, block);
    if (!block.bClose && !block.szName.empty() &&
        ctx.classifier.Classify(block.szName).nClass == kClassVerbatim) {
      ctx.pOpener = ctx.pOpenerScanned = q;
      return q;
    }
    ++q;
  }
  ctx.pOpener = nullptr;
  ctx.pOpenerScanned = pEnd;
  return nullptr;
}

// Notes whether szText, text outside any region, shows anything.
void NoteText(std::string_view szText, FormatState& st) {
  for (char c : szText) {
    if (!IsHtmlSpace(c)) {
      st.html.bTextSeen = true;
      return;
    }
  }
}

// The html layout adds a line break only where the browser shows no
// difference: where white space already stands, or beside the tag of a
// block-level element. Anywhere else the break would be rendered as a space
// between two things that touched ("Next: <a>Intro</a>," would read
// "Next: Intro ,").
bool BreakBeforeTagIsInvisible(const Pass& pass) {
  return (pass.pBlock > pass.pText && IsHtmlSpace(pass.pBlock[-1])) || pass.bAfterBoundary ||
         pass.bBoundary;
}

// After the block in pass.block, at pass.p.
bool BreakAfterIsInvisible(const Pass& pass, Context& ctx) {
  return pass.bBoundary || (pass.p < pass.pEnd && IsHtmlSpace(*pass.p)) ||
         BoundaryTagAt(ctx, pass.p, pass.pEnd);
}

// The region edge step for a verbatim-class block. Sets nClosedKind to the
// kind of the region a closer ended. The html layout closes a region where a
// browser does, whatever the case of the closing tag.
RegionEdge StepRegionEdgeOf(const Block& block, bool bHtml, FormatState& st,
                            RegionKind& nClosedKind) {
  if (!block.bClose) {
    // Regions do not nest: an opener inside an open region only marks the edge.
    // A browser does read tags inside a <pre>, though, so the html layout
    // follows one region opened inside it: a "</pre>" in a comment or a
    // textarea there does not end the <pre>.
    if (st.szexTag.empty()) {
      st.szexTag.assign(block.szName);
    } else if (bHtml && st.html.szOuterTag.empty() && RegionHoldsMarkup(st.szexTag)) {
      st.html.szOuterTag.swap(st.szexTag);
      st.szexTag.assign(block.szName);
    }
    return kEdgeOpened;
  }
  if (bHtml ? !ClosesRegionHtml(st.szexTag, block) : st.szexTag != block.szName) {
    return kEdgeNone;
  }
  if (!st.html.szOuterTag.empty()) {
    st.szexTag.swap(st.html.szOuterTag);
    st.html.szOuterTag.clear();
    return kEdgeNone;
  }
  nClosedKind = KindOfRegion(st.szexTag);
  st.szexTag.clear();
  return kEdgeClosed;
}

// The html layout: the end of the closing tag at pClose that keeps an element
// whole, read as a browser reads it. A closing tag left open at the end of
// the line is continued on the next.
const char* EndOfClosingTag(const char* pClose, const Pass& pass, Context& ctx) {
  uint8_t nState = kTagAttrs;
  const char* pAfterName = pClose + 2 + pass.block.szName.size();
  const char* pTagEnd = FindTagEndHtml(pAfterName, pass.pEnd, nState);
  ctx.st.html.nTagState = nState;
  return pTagEnd;
}

// StepRegionEdgeOf, noting for the html layout whether the region left open
// holds markup, which it asks at every block inside.
RegionEdge StepRegionEdge(const Block& block, bool bHtml, FormatState& st,
                          RegionKind& nClosedKind) {
  const RegionEdge nEdge = StepRegionEdgeOf(block, bHtml, st, nClosedKind);
  if (bHtml) st.html.bRawRegion = !st.szexTag.empty() && !RegionHoldsMarkup(st.szexTag);
  return nEdge;
}

// The tag layout for a listed tag while no region is open. Returns the
// position where a continuation pass must start, or nullptr to go on to the
// tail with whatever is left in pass.block.szText.
const char* LayOutTag(Pass& pass, TagClass nClass, Context& ctx) {
  FormatState& st = ctx.st;
  const bool bHtml = ctx.cfg.bHtml;
  const bool bIndents = nClass == kClassIndent;
  if (!pass.bLineStart) {
    if (!bHtml || BreakBeforeTagIsInvisible(pass)) {
      // The tag is handled again by the continuation, at the start of a line.
      PutAddedLineEnd(ctx);
      return pass.pBlock;
    }
    // The html layout keeps the tag where it stands: it still changes the
    // level and may keep its element whole, but writes no indentation.
  }
  const bool bIndent = pass.bLineStart;
  if (!pass.block.bClose) {
    if (bHtml) CloseImpliedBy(pass.block, pass.nElement, st);
    if (bIndent) putSpace(ctx.out, ctx.cfg.nUnit, st.indent, ctx.cfg.szBase);
    if (bIndents && !bHtml) ++st.indent;
    pass.bLineStart = false;
    const char* pClose = ctx.closeTags.Find(pass.p, pass.block.szName);
    if (bHtml && pClose != nullptr) {
      // Written whole, an element would hide a <pre>, <textarea>, script or
      // comment that opens inside it, and the layout would then break lines
      // inside that region.
      const char* pOpener = FirstOpenerFrom(ctx, pass.p, pass.pEnd);
      if (pOpener != nullptr && pOpener < pClose) pClose = nullptr;
    }
    if (bHtml && pClose == nullptr) OpenElement(pass.block, pass.nElement, bIndents, st);
    if (pClose != nullptr) {
      // The element closes on this line: it stays whole, exactly as written.
      if (bIndents && !bHtml) --st.indent;
      pass.p = bHtml ? EndOfClosingTag(pClose, pass, ctx) : FindTagEnd(pClose, pass.pEnd);
      PutText(ctx, std::string_view(pass.pBlock, static_cast<size_t>(pass.p - pass.pBlock)));
      pass.block.szText = {};
      if (bHtml) {
        // What now stands before the scan position is the closing tag.
        Block closing = pass.block;
        closing.bClose = true;
        pass.bBoundary = IsBoundary(st, closing, pass.nElement, true);
      }
    }
  } else {
    if (bHtml) {
      CloseElement(pass.block, pass.nElement, bIndents, st);
    } else if (bIndents) {
      --st.indent;
    }
    if (bIndent) putSpace(ctx.out, ctx.cfg.nUnit, st.indent, ctx.cfg.szBase);
    pass.bLineStart = false;
  }
  if (!AnythingFollows(pass.p, pass.pEnd)) return nullptr;
  if (bHtml && !BreakAfterIsInvisible(pass, ctx)) return nullptr;
  PutText(ctx, pass.block.szText);
  PutAddedLineEnd(ctx);
  return pass.p;
}

// The html layout's start of an output line. Inside a region, and on the
// line of the region's own closer, the line's blanks are content (of a <pre>,
// a <textarea>, a script) and stay. A line of blanks alone stays empty. A
// removed block writes nothing, not even indentation: the line start waits
// for the first thing that is written.
void WriteLineStartHtml(const Pass& pass, bool bInRegion, bool bSuppressed, Context& ctx) {
  if (bSuppressed) return;
  if (bInRegion) {
    PutText(ctx, pass.szLinePrefix);
  } else if (AnythingFollows(pass.block.szText.data(),
                             pass.block.szText.data() + pass.block.szText.size())) {
    putSpace(ctx.out, ctx.cfg.nUnit, ctx.st.indent, ctx.cfg.szBase);
  }
}

// Writes a block with the indentation its place calls for, unless it belongs
// to a region that is being removed. bInRegion: a region was open before the
// block, so it is that region's content, closer or an opener inside it.
void WriteBlockTail(Pass& pass, RegionEdge nEdge, RegionKind nClosedKind, bool bInRegion,
                    Context& ctx) {
  const FormatState& st = ctx.st;
  const bool bHtml = ctx.cfg.bHtml;
  // Removal follows the region a block belongs to: the open one, or the one it
  // has just closed. A stray "-->" in text, or a comment inside <pre>, is then
  // ordinary text of its surroundings and is never deleted.
  // A region the html layout follows inside a <pre> is the <pre>'s text.
  const RegionKind nKind = nEdge == kEdgeClosed ? nClosedKind
                           : st.szexTag.empty() || !st.html.szOuterTag.empty()
                               ? kModeNone
                               : KindOfRegion(st.szexTag);
  const bool bSuppressed = (ctx.cfg.nRemove & nKind) != 0;
  if (pass.bLineStart) {
    if (bHtml) {
      WriteLineStartHtml(pass, bInRegion, bSuppressed, ctx);
    } else if (st.szexTag.empty() || bSuppressed || nEdge == kEdgeOpened) {
      putSpace(ctx.out, ctx.cfg.nUnit, st.indent, ctx.cfg.szBase);
    } else {
      ctx.out.Put(pass.szLinePrefix);
    }
  }
  if (!bSuppressed) {
    PutText(ctx, pass.block.szText);
    pass.bAfterBoundary = pass.bBoundary;
    if (bHtml && !st.html.bTextSeen && pass.block.szName.empty() && st.szexTag.empty()) {
      NoteText(pass.block.szText, ctx.st);
    }
  }
  if (!bHtml || !bSuppressed) pass.bLineStart = false;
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
      // Nothing of the region is left to end a line behind. The html layout
      // goes on where it stood, so no blank appears where the removed text
      // touched its neighbours; by default the rest starts at the indentation.
      if (bHtml && !pass.bLineStart) return;
      pass.bLineStart = true;
      if (bHtml) pass.p = SkipLineStartBlanks(pass.p, pass.pEnd);
      return;
    }
    if (bHtml && !BreakAfterIsInvisible(pass, ctx)) return;
    PutAddedLineEnd(ctx);
    // What follows starts a line, so its blanks give way to the indentation
    // as at the start of any line; kept, they would be gone after a second
    // run, and the output would not be settled.
    pass.p = SkipLineStartBlanks(pass.p, pass.pEnd);
    pass.bLineStart = true;
  }
}

// The html layout: a line that begins inside a tag left open on the line
// before (an attribute value over several lines) is written as it stands up
// to the end of that tag, since its blanks are part of the value.
void WriteRestOfOpenTag(Pass& pass, Context& ctx) {
  const char* pTagEnd = FindTagEndHtml(pass.p, pass.pEnd, ctx.st.html.nTagState);
  PutText(ctx, pass.szLinePrefix);
  PutText(ctx, std::string_view(pass.p, static_cast<size_t>(pTagEnd - pass.p)));
  pass.p = pTagEnd;
  pass.bLineStart = false;
}

// The html layout's nesting for a tag that gets no layout of its own: what
// its start closes, the element it opens, or what its end tag closes. It
// happens before the tag is written, so a line that begins with it is
// indented for the level it leaves. A region's opener closes what its start
// closes, but its content is not followed.
void FollowNesting(const Block& block, const Classification& cls, FormatState& st) {
  if (block.bClose) {
    if (cls.nClass != kClassVerbatim) CloseElement(block, cls.nElement, false, st);
    return;
  }
  CloseImpliedBy(block, cls.nElement, st);
  if (cls.nClass != kClassVerbatim) OpenElement(block, cls.nElement, false, st);
}

// Runs one pass from p. Returns the position where the next pass must start,
// or nullptr when this pass reached the end of the line.
const char* RunPass(const char* p, const char* pEnd, Context& ctx) {
  FormatState& st = ctx.st;
  const bool bHtml = ctx.cfg.bHtml;
  Pass pass;
  pass.pEnd = pEnd;
  pass.p = SkipLineStartBlanks(p, pEnd);
  pass.pText = pass.p;
  pass.szLinePrefix = std::string_view(p, static_cast<size_t>(pass.p - p));
  if (bHtml && st.html.nTagState != kTagNone) {
    WriteRestOfOpenTag(pass, ctx);
  } else if (bHtml && pass.p == pEnd && !st.szexTag.empty() &&
             (ctx.cfg.nRemove & KindOfRegion(st.szexTag)) == 0) {
    // The last line of a region left open, blanks alone and no line end:
    // they are the region's text.
    PutText(ctx, pass.szLinePrefix);
  }
  while (pass.p < pEnd) {
    // A removed region that swallowed a line end leaves the output inside a
    // line: what follows it continues that line.
    if (bHtml && pass.bLineStart && st.html.bMidLine) pass.bLineStart = false;
    pass.pBlock = pass.p;
    if (!bHtml) {
      pass.p = GetBlock(pass.p, pEnd, pass.block);
    } else if (st.html.bRawRegion) {
      pass.p = CutRawRegion(pass.p, pEnd, st.szexTag, pass.block);
    } else {
      pass.p = GetBlockHtml(pass.p, pEnd, pass.block);
    }
    const Classification cls = ctx.classifier.Classify(pass.block.szName);
    pass.nElement = cls.nElement;

    const std::string_view szName = pass.block.szName;
    uint8_t nTagLeft = kTagNone;
    if (IsTagName(szName)) {
      if (bHtml) {
        nTagLeft = TagStateAfterName(pass.block);
        pass.p = FindTagEndHtml(pass.p, pEnd, nTagLeft);
      } else {
        pass.p = FindTagEnd(pass.p, pEnd);
      }
      pass.block.szText =
          std::string_view(pass.pBlock, static_cast<size_t>(pass.p - pass.pBlock));
    }

    const bool bInRegion = !st.szexTag.empty();
    if (bHtml) pass.bBoundary = !bInRegion && IsBoundary(st, pass.block, pass.nElement);
    RegionEdge nEdge = kEdgeNone;
    RegionKind nClosedKind = kModeNone;
    const bool bListed = cls.nClass == kClassIndent || cls.nClass == kClassLine;
    if (bHtml && !bInRegion && IsTagName(szName) && !bListed) FollowNesting(pass.block, cls, st);
    if (cls.nClass == kClassVerbatim) {
      nEdge = StepRegionEdge(pass.block, bHtml, st, nClosedKind);
      // A region's own closer ends an element that was open.
      if (bHtml && nEdge == kEdgeClosed) {
        pass.bBoundary = IsBoundary(st, pass.block, pass.nElement, true);
      }
    } else if (bListed && !bInRegion) {
      if (const char* pNext = LayOutTag(pass, cls.nClass, ctx)) return pNext;
    }
    WriteBlockTail(pass, nEdge, nClosedKind, bInRegion, ctx);
    if (bHtml && nTagLeft != kTagNone) st.html.nTagState = nTagLeft;
  }
  return nullptr;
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
  CloseTagIndex closeTags(p, pEnd);
  Context ctx{run.Config(), run.Classifier(), st, out, closeTags, LineEndOf(p, pEnd, st)};
  // Each continuation starts where the previous pass cut the line and the
  // previous pass writes nothing more, so the passes run one after another:
  // a line of a million listed tags needs no deeper stack than a line of one.
  while (p != nullptr) p = RunPass(p, pEnd, ctx);
  return pEnd;
}

std::string_view BaseFromFirstLine(std::string_view szFirstLine) {
  const char* p = szFirstLine.data();
  const char* pEnd = p + szFirstLine.size();
  return std::string_view(p, static_cast<size_t>(SkipLineStartBlanks(p, pEnd) - p));
}

std::string FormatDocument(std::string_view szDoc, FormatConfig cfg) {
  const char* p = szDoc.data();
  const char* pEnd = p + szDoc.size();
  cfg.szBase = BaseFromFirstLine(szDoc);
  FormatRun run(cfg);
  FormatState st;
  Output out;
  while (p < pEnd) {
    const void* pLf = std::memchr(p, '\n', static_cast<size_t>(pEnd - p));
    const char* pLineEnd = pLf ? static_cast<const char*>(pLf) + 1 : pEnd;
    Process(p, pLineEnd, run, st, out);
    p = pLineEnd;
  }
  return std::string(out.Text());
}

}  // namespace quillon
