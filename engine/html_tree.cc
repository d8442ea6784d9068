#include "engine/html_tree.h"

#include <cstring>
#include <initializer_list>

#include "engine/byte_scan.h"
#include "engine/elements.h"
#include "engine/html_tokenizer.h"
#include "engine/kept_blanks.h"

namespace quillon {

namespace {

// Whether szTag holds "dd" in any case, as "hidden" does: the vector search
// for the letter turns nearly every tag away before it is read attribute by
// attribute, which was asked of every block tag two or three times.
bool MayHoldHidden(std::string_view szTag) {
  if (szTag.size() < 8) return false;  // "<x hidden" is the shortest
  const char* p = szTag.data();
  const char* pLast = p + szTag.size() - 1;
  for (p = byte_scan::FindAnyOf<'d', 'D'>(p, pLast); p < pLast;
       p = byte_scan::FindAnyOf<'d', 'D'>(p + 1, pLast)) {
    if ((p[1] | 0x20) == 'd') return true;
  }
  return false;
}


}  // namespace

// Whether the tag szTag (from its "<" on) carries the attribute "hidden".
bool HasHiddenAttribute(std::string_view szTag) {
  std::string_view szValue;
  return MayHoldHidden(szTag) && FindAttribute(szTag, "hidden", szValue);
}

namespace {

// The key of a name HTML does not define (custom elements, typos): a hash of
// its lowered bytes, so that <My-Card> and </my-card> pair up.
uint64_t KeyOf(std::string_view szName) {
  uint64_t nHash = 0xcbf29ce484222325u ^ szName.size();
  for (const char c : szName)
    nHash = (nHash ^ static_cast<uint8_t>(AsciiLower(c))) * 0x100000001b3u;
  return nHash;
}

HtmlLayoutState::OpenElement ElementOf(std::string_view szName, int nId, bool bIndents) {
  HtmlLayoutState::OpenElement e;
  e.nId = static_cast<int16_t>(nId);
  e.nKey = nId < 0 ? KeyOf(ElementNameOf(szName)) : 0;
  e.bIndents = bIndents;
  return e;
}

bool SameElement(const HtmlLayoutState::OpenElement& a, const HtmlLayoutState::OpenElement& b) {
  return a.nId == b.nId && a.nKey == b.nKey;
}

// The flags of the stack's entry i as the rules see it: an element of svg
// or math content has none of HTML's, an integration point bounds searches.
uint32_t FlagsAt(const HtmlLayoutState& h, size_t i) {
  const HtmlLayoutState::OpenElement& e = h.open[i];
  if (e.bIntegration) return kElScope | kElSpecial;
  return e.bForeign ? 0 : ElementFlags(e.nId);
}

// Whether the current node is svg's or math's own: the tags that follow are
// read by their rules.
bool InForeignContent(const HtmlLayoutState& h) {
  return h.nOverflow == 0 && h.nOpen > 0 && h.open[h.nOpen - 1].bForeign;
}

bool IsNamed(const HtmlLayoutState& h, size_t i, int nId) { return h.open[i].nId == nId; }

void CountOpen(HtmlLayoutState& h, int nId, int64_t nDelta) {
  if (nId < 0) return;
  h.nOpenOf[nId] += nDelta;
  if (ElementFlags(nId) & kElForeign) h.nForeign += nDelta;
}

// Removes the stack's entry i, and with it every entry above it when
// bAbove (an end tag closes what was opened inside its element).
void RemoveFrom(FormatState& st, size_t i, bool bAbove) {
  HtmlLayoutState& h = st.html;
  const size_t nStop = bAbove ? h.nOpen : i + 1;
  for (size_t j = i; j < nStop; ++j) {
    CountOpen(h, h.open[j].nId, -1);
    if (h.open[j].bIndents) --st.indent;
    if (h.open[j].bKeepsBlanks) --h.nKeepingBlanks;
  }
  if (bAbove) {
    h.nOpen = i;
  } else {
    std::memmove(&h.open[i], &h.open[i + 1], (h.nOpen - i - 1) * sizeof(h.open[0]));
    --h.nOpen;
  }
}

constexpr size_t kNotFound = static_cast<size_t>(-1);

// Whether an element of row nId may be on the stack. The counts say so
// exactly until the nesting has once gone past the stack: an end tag there
// takes one off its name's count, which may have been a stacked element's.
bool MayBeOpen(const HtmlLayoutState& h, int nId) {
  return h.nOpenOf[nId] > 0 || h.bCountsApproximate;
}

// Searches the stack from the top for an element named by one of szNames,
// not looking past an element with any of nStopFlags (unless it is named
// too) nor past one named in szStopNames. Returns its index or kNotFound.
size_t FindOpen(const HtmlLayoutState& h, std::initializer_list<int> nIds, uint32_t nStopFlags,
                std::initializer_list<int> nStopIds = {},
                std::initializer_list<int> nPassIds = {}) {
  const auto holds = [](std::initializer_list<int> ids, int nId) {
    for (const int n : ids) {
      if (n == nId) return true;
    }
    return false;
  };
  for (size_t i = h.nOpen; i-- > 0;) {
    const int nId = h.open[i].nId;
    if (holds(nIds, nId)) return i;
    if (holds(nPassIds, nId)) continue;
    if ((FlagsAt(h, i) & nStopFlags) || holds(nStopIds, nId)) return kNotFound;
  }
  return kNotFound;
}

// Closes the svg and math elements above the nearest HTML element or
// integration point, as a tag that breaks out of their content does.
void PopForeignContent(FormatState& st) {
  HtmlLayoutState& h = st.html;
  size_t i = h.nOpen;
  while (i > 0 && h.open[i - 1].bForeign) --i;
  if (i < h.nOpen) RemoveFrom(st, i, true);
}

void CloseFrom(FormatState& st, size_t i) {
  if (i != kNotFound) RemoveFrom(st, i, true);
}

// Where a browser's search for the element an end tag closes ends: the
// index of the element, or kNotFound when the tag is dropped.
size_t FindEndTarget(const HtmlLayoutState& h, const HtmlLayoutState::OpenElement& e) {
  const int nId = e.nId;
  const uint32_t nFlags = ElementFlags(nId);
  // The search looks through the scope a browser gives the name: a table's
  // tags look through its cells up to the table, li stops at a list, p at a
  // button, other blocks at a table or cell; any other name stops at the
  // first element a browser treats specially.
  const bool bTablePart = nId == kElTableRow || nId == kElTbodyRow || nId == kElTheadRow ||
                          nId == kElTfootRow || nId == kElTrRow || nId == kElTdRow ||
                          nId == kElThRow || nId == kElCaptionRow || nId == kElColgroupRow;
  // A formatting element's end tag finds it past blocks opened inside it
  // (the adoption agency), up to a scope.
  const bool bSpecial = (nFlags & (kElSpecial | kElFormatting)) != 0;
  // An element HTML defines is found only where one is open.
  if (nId >= 0 && !MayBeOpen(h, nId)) return kNotFound;
  for (size_t i = h.nOpen; i-- > 0;) {
    if (SameElement(h.open[i], e)) return i;
    if (bTablePart) {
      if (IsNamed(h, i, kElTableRow) || IsNamed(h, i, kElHtmlRow) ||
          IsNamed(h, i, kElTemplateRow)) {
        return kNotFound;
      }
      continue;
    }
    const uint32_t nHere = FlagsAt(h, i);
    if (nHere & (bSpecial ? kElScope : kElSpecial | kElScope)) return kNotFound;
    if (nId == kElLiRow && (IsNamed(h, i, kElUlRow) || IsNamed(h, i, kElOlRow))) return kNotFound;
    if (nId == kElPRow && IsNamed(h, i, kElButtonRow)) return kNotFound;
  }
  return kNotFound;
}

// Whether a formatting element's end tag at stack index i leaves the blocks
// opened inside it open: a browser then ends only the formatting element.
bool HasSpecialAbove(const HtmlLayoutState& h, size_t i) {
  for (size_t j = i + 1; j < h.nOpen; ++j) {
    if (FlagsAt(h, j) & kElSpecial) return true;
  }
  return false;
}

}  // namespace

void CloseImpliedBy(const Block& block, int nId, FormatState& st) {
  HtmlLayoutState& h = st.html;
  if (h.nOverflow > 0 || h.nOpen == 0 || block.szName.empty() || block.szName[0] == '!') return;
  const uint32_t nFlags = ElementFlags(nId);
  if (IsNamed(h, h.nOpen - 1, kElHeadRow) && !(nFlags & kElHeadContent))
    RemoveFrom(st, h.nOpen - 1, true);
  if (InForeignContent(h)) {
    // Inside svg or math a start tag opens their own element, but for the
    // HTML ones that end that content: those close it first.
    if (!(nFlags & kElBreaksOut)) return;
    PopForeignContent(st);
    if (h.nOpen == 0) return;
  }
  if (nId < 0) return;
  // Every search below looks for an element that is open: the counts answer
  // "none is" without walking the stack, and most tags of a page stop there.
  const auto anyOpen = [&h](int nA, int nB = -1) {
    return MayBeOpen(h, nA) || (nB >= 0 && MayBeOpen(h, nB));
  };
  if (nId == kElLiRow) {
    if (anyOpen(kElLiRow)) {
      CloseFrom(st, FindOpen(h, {kElLiRow}, kElSpecial, {}, {kElAddressRow, kElDivRow, kElPRow}));
    }
  } else if (nId == kElDdRow || nId == kElDtRow) {
    if (anyOpen(kElDdRow, kElDtRow)) {
      CloseFrom(st, FindOpen(h, {kElDdRow, kElDtRow}, kElSpecial, {},
                             {kElAddressRow, kElDivRow, kElPRow}));
    }
  } else if (nId == kElTrRow) {
    if (anyOpen(kElTdRow, kElThRow)) CloseFrom(st, FindOpen(h, {kElTdRow, kElThRow}, kElScope));
    if (anyOpen(kElTrRow)) CloseFrom(st, FindOpen(h, {kElTrRow}, kElScope));
  } else if (nId == kElTdRow || nId == kElThRow) {
    if (anyOpen(kElTdRow, kElThRow)) CloseFrom(st, FindOpen(h, {kElTdRow, kElThRow}, kElScope));
  } else if (nId == kElTheadRow || nId == kElTbodyRow || nId == kElTfootRow ||
             nId == kElCaptionRow || nId == kElColgroupRow) {
    // A new part of a table ends every part still open inside it.
    const size_t nTable = anyOpen(kElTableRow) ? FindOpen(h, {kElTableRow}, 0) : kNotFound;
    if (nTable != kNotFound && nTable + 1 < h.nOpen) RemoveFrom(st, nTable + 1, true);
  } else if (nId == kElOptionRow || nId == kElOptgroupRow) {
    if (h.nOpen > 0 && IsNamed(h, h.nOpen - 1, kElOptionRow)) RemoveFrom(st, h.nOpen - 1, true);
    if (nId == kElOptgroupRow && h.nOpen > 0 && IsNamed(h, h.nOpen - 1, kElOptgroupRow)) {
      RemoveFrom(st, h.nOpen - 1, true);
    }
  } else if (nId == kElARow && anyOpen(kElARow)) {
    // A link inside a link ends the outer one.
    const size_t i = FindOpen(h, {kElARow}, kElScope);
    if (i != kNotFound) RemoveFrom(st, i, !HasSpecialAbove(h, i));
  }
  if ((nFlags & kElClosesP) && anyOpen(kElPRow)) {
    CloseFrom(st, FindOpen(h, {kElPRow}, kElScope, {kElButtonRow}));
  }
  if ((nFlags & kElHeading) && h.nOpen > 0 && (FlagsAt(h, h.nOpen - 1) & kElHeading)) {
    RemoveFrom(st, h.nOpen - 1, true);
  }
}

void OpenElement(const Block& block, int nId, bool bIndents, FormatState& st) {
  HtmlLayoutState& h = st.html;
  if (block.szName.empty() || block.szName[0] == '!') return;
  const HtmlLayoutState::OpenElement e = ElementOf(block.szName, nId, bIndents);
  const uint32_t nFlags = ElementFlags(e.nId);
  if (nFlags & kElVoid) return;
  const bool bSelfClosed =
      block.szText.size() >= 2 && block.szText.substr(block.szText.size() - 2) == "/>";
  const bool bInForeign = h.nOverflow > 0 ? h.nForeign > 0 : InForeignContent(h);
  const bool bForeign = bInForeign || (nFlags & kElForeign);
  if (bSelfClosed && bForeign) return;
  // A browser drops the parts of a table that stand outside one.
  if (!bInForeign &&
      (e.nId == kElTdRow || e.nId == kElThRow || e.nId == kElTrRow || e.nId == kElTbodyRow ||
       e.nId == kElTheadRow || e.nId == kElTfootRow || e.nId == kElCaptionRow ||
       e.nId == kElColgroupRow) &&
      h.nOpenOf[kElTableRow] == 0) {
    return;
  }
  if ((nFlags & kElFormatting) && !bInForeign) {
    // A link inside a link ends the outer one, here too.
    if (e.nId == kElARow && h.nActiveOf[kElARow] > 0) {
      --h.nActiveOf[kElARow];
      --h.nActiveFormatting;
    }
    ++h.nActiveOf[e.nId];
    ++h.nActiveFormatting;
  }
  // A second <html> or <body> adds its attributes to the first.
  if ((e.nId == kElHtmlRow || e.nId == kElBodyRow) && h.nOpenOf[e.nId] > 0) {
    return;
  }
  CountOpen(h, e.nId, 1);
  if (bIndents) ++st.indent;
  if (h.nOpen < HtmlLayoutState::kMaxOpen && h.nOverflow == 0) {
    h.open[h.nOpen] = e;
    h.open[h.nOpen].bHidden = (nFlags & kElBlock) && HasHiddenAttribute(block.szText);
    const bool bKeepsBlanks = (nFlags & kElKeepsBlanks) || StyleKeepsBlanks(block.szText);
    h.open[h.nOpen].bIntegration = bInForeign && (nFlags & kElIntegration);
    h.open[h.nOpen].bForeign = bForeign && !h.open[h.nOpen].bIntegration;
    h.open[h.nOpen++].bKeepsBlanks = bKeepsBlanks;
    h.nKeepingBlanks += bKeepsBlanks;
    return;
  }
  ++h.nOverflow;
  h.bCountsApproximate = true;
  if (bIndents) ++h.nOverflowIndents;
}

void CloseElement(const Block& block, int nId, bool bIndents, FormatState& st) {
  HtmlLayoutState& h = st.html;
  const HtmlLayoutState::OpenElement e = ElementOf(block.szName, nId, false);
  const bool bFormatting = (ElementFlags(nId) & kElFormatting) != 0;
  if (bFormatting && h.nActiveOf[nId] > 0) {
    --h.nActiveOf[nId];
    --h.nActiveFormatting;
  }
  if (h.nOverflow > 0) {
    // Beyond the stack only counts are kept: an end tag closes one element
    // opened there, and lowers the level if its class indents.
    --h.nOverflow;
    CountOpen(h, e.nId, e.nId >= 0 && h.nOpenOf[e.nId] > 0 ? -1 : 0);
    if (bIndents && h.nOverflowIndents > 0) {
      --h.nOverflowIndents;
      --st.indent;
    }
    return;
  }
  if ((ElementFlags(e.nId) & kElBreaksOut) && (e.nId == kElPRow || e.nId == kElBrRow) &&
      InForeignContent(h)) {
    PopForeignContent(st);
  }
  const size_t i = FindEndTarget(h, e);
  if (i == kNotFound) return;
  // Across blocks opened inside it, a browser ends the formatting element
  // and keeps the blocks open (Chromium moves a copy of it into the
  // innermost, which ends with that block).
  RemoveFrom(st, i, !(bFormatting && HasSpecialAbove(h, i)));
}

void CloseElementsFrom(size_t nDepth, FormatState& st) {
  if (nDepth < st.html.nOpen) RemoveFrom(st, nDepth, true);
}

int64_t OpenCount(const FormatState& st, int nId) { return nId < 0 ? 0 : st.html.nOpenOf[nId]; }

void NoteTextBehindOpening(std::string_view szText, FormatState& st) {
  HtmlLayoutState& h = st.html;
  for (const char c : szText) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f') continue;
    // Only blanks, suppressed blocks and added line ends came between, none
    // of which opens or closes an element, so the element is still the one
    // at that position.
    if (c == '\n' && h.nRaiseAtLineEnd <= h.nOpen && h.nOverflow == 0 &&
        !h.open[h.nRaiseAtLineEnd - 1].bIndents) {
      h.open[h.nRaiseAtLineEnd - 1].bIndents = true;
      ++st.indent;
    }
    h.nRaiseAtLineEnd = 0;
    return;
  }
}

bool EndTagClosesShownElement(const HtmlLayoutState& h, const Block& block, int nElement) {
  const size_t i = FindEndTarget(h, ElementOf(block.szName, nElement, false));
  return i != kNotFound && !h.open[i].bHidden;
}

}  // namespace quillon
