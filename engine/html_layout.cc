#include "engine/html_layout.h"

#include <cstring>
#include <initializer_list>

#include "engine/byte_scan.h"
#include "engine/elements.h"

namespace quillon {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// White space as HTML's tokenizer knows it.
bool IsHtmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The name a browser reads: up to the first '/' (<br/> is br).
std::string_view ElementNameOf(std::string_view szName) {
  const size_t nSlash = szName.find('/');
  return nSlash == std::string_view::npos ? szName : szName.substr(0, nSlash);
}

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

uint32_t FlagsAt(const HtmlLayoutState& h, size_t i) { return ElementFlags(h.open[i].nId); }

// The rows the nesting rules name.
constexpr int kElLiRow = ElementRowOf("li");
constexpr int kElDdRow = ElementRowOf("dd");
constexpr int kElDtRow = ElementRowOf("dt");
constexpr int kElTdRow = ElementRowOf("td");
constexpr int kElThRow = ElementRowOf("th");
constexpr int kElTrRow = ElementRowOf("tr");
constexpr int kElTableRow = ElementRowOf("table");
constexpr int kElHtmlRow = ElementRowOf("html");
constexpr int kElTemplateRow = ElementRowOf("template");
constexpr int kElUlRow = ElementRowOf("ul");
constexpr int kElOlRow = ElementRowOf("ol");
constexpr int kElButtonRow = ElementRowOf("button");
constexpr int kElPRow = ElementRowOf("p");
constexpr int kElHeadRow = ElementRowOf("head");
constexpr int kElOptionRow = ElementRowOf("option");
constexpr int kElOptgroupRow = ElementRowOf("optgroup");
constexpr int kElARow = ElementRowOf("a");
constexpr int kElAddressRow = ElementRowOf("address");
constexpr int kElDivRow = ElementRowOf("div");
constexpr int kElTbodyRow = ElementRowOf("tbody");
constexpr int kElTheadRow = ElementRowOf("thead");
constexpr int kElTfootRow = ElementRowOf("tfoot");
constexpr int kElCaptionRow = ElementRowOf("caption");
constexpr int kElColgroupRow = ElementRowOf("colgroup");
constexpr int kElBodyRow = ElementRowOf("body");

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
  }
  if (bAbove) {
    h.nOpen = i;
  } else {
    std::memmove(&h.open[i], &h.open[i + 1], (h.nOpen - i - 1) * sizeof(h.open[0]));
    --h.nOpen;
  }
}

constexpr size_t kNotFound = static_cast<size_t>(-1);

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
    if ((ElementFlags(nId) & nStopFlags) || holds(nStopIds, nId)) return kNotFound;
  }
  return kNotFound;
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
  const bool bSpecial = (nFlags & kElSpecial) && !(nFlags & kElFormatting);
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

const char* GetBlockHtml(const char* p, const char* pEnd, Block& block) {
  if (*p == '<' && pEnd - p >= 2) {
    const char c = p[1];
    const bool bTag = IsAsciiLetter(c) || c == '!' || c == '?' ||
                      (c == '/' && pEnd - p >= 3 && IsAsciiLetter(p[2]));
    if (!bTag) return CutTextRun(p, p + 1, pEnd, block);
  }
  return GetBlock(p, pEnd, block);
}

TagState TagStateAfterName(const Block& block) {
  return !block.szName.empty() && block.szName[0] == '!' ? kTagBogus : kTagAttrs;
}

const char* FindTagEndHtml(const char* p, const char* pEnd, uint8_t& nState) {
  while (p < pEnd) {
    const char c = *p;
    if (c == '<' && pEnd - p >= 2 && p[1] == '?' && nState != kTagBogus) {
      // Embedded code holds quotes and '>' of its own: a template's
      // <?= $a["x"] ?> stands for one value, wherever it stands.
      const char* pClose = FindText(p + 1, pEnd, "?>");
      if (pClose == nullptr) return pEnd;
      p = pClose + 2;
      continue;
    }
    switch (nState) {
      case kTagBogus:
        if (c == '>') {
          nState = kTagNone;
          return p + 1;
        }
        break;
      case kTagDoubleQuoted:
      case kTagSingleQuoted: {
        // Values are long next to the bytes around them: cross them in bulk.
        const char* q = nState == kTagDoubleQuoted ? byte_scan::FindAnyOf<'"', '<'>(p, pEnd)
                                                   : byte_scan::FindAnyOf<'\'', '<'>(p, pEnd);
        if (q == pEnd) return pEnd;
        if (*q == '<') {
          if (pEnd - q >= 2 && q[1] == '?') {
            p = q;
            continue;
          }
          p = q + 1;
          continue;
        }
        nState = kTagAttrs;
        p = q + 1;
        continue;
      }
      default:
        if (c == '>' && nState != kTagDoubleQuoted && nState != kTagSingleQuoted) {
          nState = kTagNone;
          return p + 1;
        }
        if (IsHtmlBlank(c)) {
          if (nState == kTagAttrName) nState = kTagAfterName;
          if (nState == kTagUnquoted) nState = kTagAttrs;
        } else if (nState == kTagBeforeValue) {
          nState = c == '"' ? kTagDoubleQuoted : c == '\'' ? kTagSingleQuoted : kTagUnquoted;
        } else if (nState == kTagUnquoted) {
          // Quotes inside an unquoted value are part of it.
        } else if (c == '=' && (nState == kTagAttrName || nState == kTagAfterName)) {
          nState = kTagBeforeValue;
        } else if (c == '/') {
          nState = kTagAttrs;
        } else if (nState != kTagAttrName) {
          // Anything else, a quote or "=" included, begins a name.
          nState = kTagAttrName;
        }
        break;
    }
    ++p;
  }
  return pEnd;
}

bool RegionHoldsMarkup(std::string_view szexTag) {
  return szexTag != kNameComment && szexTag != kNameCode &&
         (ElementFlags(FindElement(szexTag)) & kElRawText) == 0;
}

const char* CutRawRegion(const char* p, const char* pEnd, std::string_view szexTag, Block& block) {
  const char* pStart = p;
  const auto text = [&](const char* pStop, std::string_view szName) {
    block = {std::string_view(pStart, static_cast<size_t>(pStop - pStart)), szName,
             !szName.empty()};
    return pStop;
  };
  if (szexTag == kNameComment || szexTag == kNameCode) {
    // The run ends behind the region's closer, which makes it the closing
    // marker, as a text run ending in "-->" or "?>" is by default.
    const bool bComment = szexTag == kNameComment;
    for (const char* q = p; q < pEnd;) {
      const void* pHit = std::memchr(q, '>', static_cast<size_t>(pEnd - q));
      if (pHit == nullptr) break;
      q = static_cast<const char*>(pHit);
      const std::ptrdiff_t nBefore = q - pStart;
      if (bComment ? (nBefore >= 2 && q[-1] == '-' && q[-2] == '-') ||
                         (nBefore >= 3 && q[-1] == '!' && q[-2] == '-' && q[-3] == '-')
                   : nBefore >= 1 && q[-1] == '?') {
        return text(q + 1, szexTag);
      }
      ++q;
    }
    return text(pEnd, {});
  }
  const std::string_view szName = ElementNameOf(szexTag);
  if (SameIgnoringAsciiCase(szName, "plaintext")) return text(pEnd, {});
  for (const char* q = p; q < pEnd;) {
    const void* pHit = std::memchr(q, '<', static_cast<size_t>(pEnd - q));
    if (pHit == nullptr) break;
    q = static_cast<const char*>(pHit);
    const size_t nRoom = static_cast<size_t>(pEnd - q);
    if (nRoom >= 2 + szName.size() && q[1] == '/' &&
        SameIgnoringAsciiCase(std::string_view(q + 2, szName.size()), szName)) {
      const char* pAfter = q + 2 + szName.size();
      if (pAfter == pEnd || IsHtmlBlank(*pAfter) || *pAfter == '/' || *pAfter == '>') {
        if (q > pStart) return text(q, {});
        return GetBlock(q, pEnd, block);
      }
    }
    ++q;
  }
  return text(pEnd, {});
}

bool ClosesRegionHtml(std::string_view szexTag, const Block& block) {
  return SameIgnoringAsciiCase(ElementNameOf(szexTag), ElementNameOf(block.szName));
}

void CloseImpliedBy(const Block& block, int nId, FormatState& st) {
  HtmlLayoutState& h = st.html;
  if (h.nOverflow > 0 || h.nOpen == 0 || block.szName.empty() || block.szName[0] == '!') return;
  const uint32_t nFlags = ElementFlags(nId);
  if (IsNamed(h, h.nOpen - 1, kElHeadRow) && !(nFlags & kElHeadContent))
    RemoveFrom(st, h.nOpen - 1, true);
  if (nId < 0) return;
  if (nId == kElLiRow) {
    CloseFrom(st, FindOpen(h, {kElLiRow}, kElSpecial, {}, {kElAddressRow, kElDivRow, kElPRow}));
  } else if (nId == kElDdRow || nId == kElDtRow) {
    CloseFrom(
        st, FindOpen(h, {kElDdRow, kElDtRow}, kElSpecial, {}, {kElAddressRow, kElDivRow, kElPRow}));
  } else if (nId == kElTrRow) {
    CloseFrom(st, FindOpen(h, {kElTdRow, kElThRow}, kElScope));
    CloseFrom(st, FindOpen(h, {kElTrRow}, kElScope));
  } else if (nId == kElTdRow || nId == kElThRow) {
    CloseFrom(st, FindOpen(h, {kElTdRow, kElThRow}, kElScope));
  } else if (nId == kElTheadRow || nId == kElTbodyRow || nId == kElTfootRow ||
             nId == kElCaptionRow || nId == kElColgroupRow) {
    // A new part of a table ends every part still open inside it.
    const size_t nTable = FindOpen(h, {kElTableRow}, 0);
    if (nTable != kNotFound && nTable + 1 < h.nOpen) RemoveFrom(st, nTable + 1, true);
  } else if (nId == kElOptionRow || nId == kElOptgroupRow) {
    if (h.nOpen > 0 && IsNamed(h, h.nOpen - 1, kElOptionRow)) RemoveFrom(st, h.nOpen - 1, true);
    if (nId == kElOptgroupRow && h.nOpen > 0 && IsNamed(h, h.nOpen - 1, kElOptgroupRow)) {
      RemoveFrom(st, h.nOpen - 1, true);
    }
  } else if (nId == kElARow) {
    // A link inside a link ends the outer one.
    const size_t i = FindOpen(h, {kElARow}, kElScope);
    if (i != kNotFound) RemoveFrom(st, i, !HasSpecialAbove(h, i));
  }
  if (nFlags & kElClosesP) CloseFrom(st, FindOpen(h, {kElPRow}, kElScope, {kElButtonRow}));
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
  if (bSelfClosed && h.nForeign > 0) return;
  // A second <html> or <body> adds its attributes to the first.
  if ((e.nId == kElHtmlRow || e.nId == kElBodyRow) && h.nOpenOf[e.nId] > 0) {
    return;
  }
  CountOpen(h, e.nId, 1);
  if (bIndents) ++st.indent;
  if (h.nOpen < HtmlLayoutState::kMaxOpen && h.nOverflow == 0) {
    h.open[h.nOpen++] = e;
    return;
  }
  ++h.nOverflow;
  if (bIndents) ++h.nOverflowIndents;
}

void CloseElement(const Block& block, int nId, bool bIndents, FormatState& st) {
  HtmlLayoutState& h = st.html;
  const HtmlLayoutState::OpenElement e = ElementOf(block.szName, nId, false);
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
  const size_t i = FindEndTarget(h, e);
  if (i == kNotFound) return;
  const bool bFormatting = (ElementFlags(e.nId) & kElFormatting) != 0;
  RemoveFrom(st, i, !(bFormatting && HasSpecialAbove(h, i)));
}

bool EndTagMatches(const Block& block, int nId, const FormatState& st) {
  const HtmlLayoutState& h = st.html;
  if (h.nOverflow > 0) return nId >= 0 && h.nOpenOf[nId] > 0;
  return FindEndTarget(h, ElementOf(block.szName, nId, false)) != kNotFound;
}

int64_t OpenCount(const FormatState& st, int nId) { return nId < 0 ? 0 : st.html.nOpenOf[nId]; }

}  // namespace quillon
