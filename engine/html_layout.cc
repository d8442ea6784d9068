#include "engine/html_layout.h"

#include <cstring>
#include <initializer_list>

#include "engine/block_move.h"
#include "engine/byte_scan.h"
#include "engine/elements.h"
#include "engine/kept_blanks.h"
#include "engine/line_breaks.h"
#include "engine/pass.h"
#include "engine/pass_loop.h"
#include "engine/php_region.h"
#include "engine/processor.h"
#include "engine/templates.h"

namespace quillon {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// White space as HTML's tokenizer knows it.
bool IsHtmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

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

// Whether the tag szTag (from its "<" on) carries the attribute "hidden".
bool HasHiddenAttribute(std::string_view szTag) {
  std::string_view szValue;
  return MayHoldHidden(szTag) && FindAttribute(szTag, "hidden", szValue);
}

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
constexpr int kElScriptRow = ElementRowOf("script");
constexpr int kElStyleRow = ElementRowOf("style");
constexpr int kElBrRow = ElementRowOf("br");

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

namespace {

// The bytes that end an attribute's name (kStopsName) or a value without
// quotes (kStopsValue), and '<', where embedded code may begin: every other
// byte leaves the tokenizer where it stands.
constexpr uint8_t kStopsName = 1, kStopsValue = 2;
struct TagByteTable {
  uint8_t nStops[256] = {};
  constexpr TagByteTable() {
    for (const char c : {' ', '\t', '\n', '\r', '\f', '>', '<'}) {
      nStops[static_cast<uint8_t>(c)] = kStopsName | kStopsValue;
    }
    nStops[static_cast<uint8_t>('=')] = kStopsName;
    nStops[static_cast<uint8_t>('/')] = kStopsName;
  }
};
constexpr TagByteTable kTagBytes;

// Between attributes: blanks, the bytes that may begin a name as pages
// write it, and the rest ('>', '<', '=', '/' and quotes), which the full
// reading takes.
enum : uint8_t { kAttrName = 0, kAttrBlank, kAttrOther };
struct AttrByteTable {
  uint8_t nClass[256] = {};
  constexpr AttrByteTable() {
    for (const char c : {' ', '\t', '\n', '\r', '\f'}) nClass[static_cast<uint8_t>(c)] = kAttrBlank;
    for (const char c : {'>', '<', '=', '/', '"', '\''})
      nClass[static_cast<uint8_t>(c)] = kAttrOther;
  }
};
constexpr AttrByteTable kAttrBytes;

// Crosses the bytes of a name or an unquoted value that leave the state as
// it is; names and values are most of a tag outside its quotes.
const char* SkipInert(const char* p, const char* pEnd, uint8_t nStop) {
  while (p < pEnd && (kTagBytes.nStops[static_cast<uint8_t>(*p)] & nStop) == 0) ++p;
  return p;
}

// Crosses attributes as pages mostly write them, blanks and then a name
// with or without ="value" or ='value', and stops where the tokenizer's
// full reading must go on: at '>', at the end of the line, or at any other
// byte, with nState as the tokenizer has it there. Most of a tag's bytes
// then cost a table load or a vector step rather than a turn of the loop.
const char* CrossCommonAttributes(const char* p, const char* pEnd, uint8_t& nState) {
  for (;;) {
    while (p < pEnd && kAttrBytes.nClass[static_cast<uint8_t>(*p)] == kAttrBlank) ++p;
    if (p == pEnd || kAttrBytes.nClass[static_cast<uint8_t>(*p)] != kAttrName) return p;
    const char* q = SkipInert(p + 1, pEnd, kStopsName);
    if (pEnd - q < 2 || *q != '=' || (q[1] != '"' && q[1] != '\'')) {
      nState = kTagAttrName;
      return q;
    }
    const char* pQuote = q[1] == '"' ? byte_scan::FindAnyOf<'"', '<'>(q + 2, pEnd)
                                     : byte_scan::FindAnyOf<'\'', '<'>(q + 2, pEnd);
    if (pQuote == pEnd || *pQuote == '<') {
      // "<?" may stand in the value: the full reading decides.
      nState = q[1] == '"' ? kTagDoubleQuoted : kTagSingleQuoted;
      return q + 2;
    }
    p = pQuote + 1;
  }
}

}  // namespace

const char* FindTagEndHtml(const char* p, const char* pEnd, uint8_t& nState) {
  if (nState == kTagAttrs) {
    p = CrossCommonAttributes(p, pEnd, nState);
    if (nState == kTagAttrs && p < pEnd && *p == '>') {
      nState = kTagNone;
      return p + 1;
    }
  }
  while (p < pEnd) {
    const char c = *p;
    if (c == '<' && pEnd - p >= 2 && p[1] == '?' && nState != kTagBogus) {
      // Embedded code holds quotes and '>' of its own: a template's
      // <?= $a["x"] ?> stands for one value, wherever it stands.
      p = EndOfEmbeddedCode(p, pEnd);
      if (p == nullptr) return pEnd;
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
        // Between attributes, blanks leave the state as it is.
        nState = kTagAttrs;
        p = byte_scan::SkipAllOf<' ', '\t', '\n', '\r', '\f'>(q + 1, pEnd);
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
        ++p;
        if (nState == kTagAttrName) {
          p = SkipInert(p, pEnd, kStopsName);
          // name="value": straight into the quotes, as '=' and a quote
          // behind it would take the tokenizer.
          if (pEnd - p >= 2 && *p == '=' && (p[1] == '"' || p[1] == '\'')) {
            nState = p[1] == '"' ? kTagDoubleQuoted : kTagSingleQuoted;
            p += 2;
          }
        } else if (nState == kTagUnquoted) {
          p = SkipInert(p, pEnd, kStopsValue);
        }
        continue;
    }
    ++p;
  }
  return pEnd;
}

namespace {

// Whether szOpen ("</" or "<") and szName in any case stand at p, followed
// by a blank, '/', '>' or the line's end.
bool TagOfNameAt(const char* p, const char* pEnd, std::string_view szOpen,
                 std::string_view szName) {
  const size_t nLen = szOpen.size() + szName.size();
  if (static_cast<size_t>(pEnd - p) < nLen || std::memcmp(p, szOpen.data(), szOpen.size()) != 0 ||
      !SameIgnoringAsciiCase(std::string_view(p + szOpen.size(), szName.size()), szName)) {
    return false;
  }
  const char* pAfter = p + nLen;
  return pAfter == pEnd || IsHtmlBlank(*pAfter) || *pAfter == '/' || *pAfter == '>';
}

// Returns where the end tag that ends a script stands in [p, pEnd), or pEnd,
// reading the script's content as a browser does: inside "<!--" a
// "<script" starts a stretch where "</script>" does not end the script, up
// to the next "</script>" or "-->". nState carries from line to line.
const char* FindScriptEnd(const char* p, const char* pEnd, uint8_t& nState) {
  constexpr uint8_t kPlain = 0, kEscaped = 1, kDoubleEscaped = 2;
  for (const char* q = p; q < pEnd;) {
    q = byte_scan::FindAnyOf<'<', '-'>(q, pEnd);
    if (q == pEnd) break;
    if (*q == '-') {
      if (nState != kPlain && pEnd - q >= 3 && q[1] == '-' && q[2] == '>') {
        nState = kPlain;
        q += 3;
      } else {
        ++q;
      }
      continue;
    }
    if (nState == kPlain && pEnd - q >= 4 && std::memcmp(q, "<!--", 4) == 0) {
      nState = q + 4 < pEnd && q[4] == '>' ? kPlain : kEscaped;
      q += 4;
      continue;
    }
    if (TagOfNameAt(q, pEnd, "</", "script")) {
      if (nState != kDoubleEscaped) return q;
      nState = kEscaped;
      q += 8;
      continue;
    }
    if (nState == kEscaped && TagOfNameAt(q, pEnd, "<", "script")) {
      nState = kDoubleEscaped;
      q += 7;
      continue;
    }
    ++q;
  }
  return pEnd;
}

}  // namespace

bool RegionHoldsMarkup(std::string_view szexTag, int nElement) {
  return szexTag != kNameComment && szexTag != kNameCode &&
         (ElementFlags(nElement) & kElRawText) == 0;
}

bool RegionHoldsMarkup(std::string_view szexTag) {
  return RegionHoldsMarkup(szexTag, FindElement(szexTag));
}

const char* CutRawRegion(const char* p, const char* pEnd, std::string_view szexTag,
                         uint8_t& nScriptState, Block& block) {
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
  if (SameIgnoringAsciiCase(szName, "script")) {
    const char* q = FindScriptEnd(p, pEnd, nScriptState);
    if (q == pEnd) return text(pEnd, {});
    if (q > pStart) return text(q, {});
    return GetBlock(q, pEnd, block);
  }
  for (const char* q = p; q < pEnd;) {
    const void* pHit = std::memchr(q, '<', static_cast<size_t>(pEnd - q));
    if (pHit == nullptr) break;
    q = static_cast<const char*>(pHit);
    if (TagOfNameAt(q, pEnd, "</", szName)) {
      if (q > pStart) return text(q, {});
      return GetBlock(q, pEnd, block);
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

namespace {

// Whether the block is a tag of a block-level element, as a browser would
// take it at this point of the page: white space beside it starts or ends a
// line box and is never rendered. bKnownOpen: the block is the closing tag of
// an element that is known to be open.
bool IsBoundary(const FormatState& st, const Block& block, int nElement, bool bKnownOpen = false) {
  if (!IsTagName(block.szName) || st.html.nActiveFormatting > 0) return false;
  // Inside svg or math a block's edges are no place for white space: math's
  // <mi>x</mi> draws a lone letter in italics, and with blanks beside it in
  // an HTML block within, upright.
  if (st.html.nForeign > 0) return false;
  // White space between the head's elements stays in the head, which shows
  // nothing, until the page's first text.
  if ((ElementFlags(nElement) & kElHeadContent) && OpenCount(st, kElHeadRow) > 0 &&
      !st.html.bTextSeen) {
    return true;
  }
  const uint32_t nFlags = ElementFlags(nElement);
  if (!(nFlags & kElBlock)) return false;
  // A hidden element is not laid out, as a block or otherwise.
  if (!block.bClose && HasHiddenAttribute(block.szText)) return false;
  // A table part is a block only inside a table: elsewhere a browser drops
  // its tags. html, head and body are blocks only before the page's text.
  if ((nFlags & kElTablePart) && OpenCount(st, kElTableRow) == 0) return false;
  if ((nFlags & kElFrame) && st.html.bTextSeen) return false;
  if (!block.bClose) return true;
  // A plain text browser goes on behind </li>, </td> and the like on the same
  // line; any other closing tag with nothing to close is dropped, and tells
  // nothing about white space, but for </p>, which makes an empty p.
  if (nFlags & kElOpeningOnly) return false;
  if (bKnownOpen) return !HasHiddenAttribute(block.szText);
  if (nFlags & kElClosesAlone) return true;
  const HtmlLayoutState& h = st.html;
  if (h.nOverflow > 0) return nElement >= 0 && h.nOpenOf[nElement] > 0;
  const size_t i = FindEndTarget(h, ElementOf(block.szName, nElement, false));
  return i != kNotFound && !h.open[i].bHidden;
}

// Text a page leaves loose inside a table, outside its cells, is moved in
// front of the table by a browser, where a line break added before the
// table would stand between it and what came before.
bool OpensTable(const Block& block, int nElement) {
  return nElement == kElTableRow && !block.bClose;
}

// Whether the tag leaves a browser reading a table's structure, where text
// is loose: a table, section or row opened, or a cell or row closed.
bool LeavesInTable(const Block& block, int nElement) {
  const int n = nElement;
  if (!block.bClose) {
    return n == kElTableRow || n == kElTbodyRow || n == kElTheadRow || n == kElTfootRow ||
           n == kElTrRow;
  }
  return n == kElTdRow || n == kElThRow || n == kElTrRow || n == kElTbodyRow || n == kElTheadRow ||
         n == kElTfootRow || n == kElCaptionRow;
}

// Whether the block that begins at p is a tag of a block-level element.
bool BoundaryTagAt(Context& ctx, const char* p, const char* pEnd) {
  if (p >= pEnd || *p != '<') return false;
  Block next;
  GetBlockHtml(p, pEnd, next);
  const int nElement = ctx.classifier.Classify(next.szName).nElement;
  return !OpensTable(next, nElement) && IsBoundary(ctx.st, next, nElement);
}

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

// HtmlLayout::CutBlock, and TemplateLayout's with a template dialect.
template <bool kTemplates>
const char* CutHtmlBlock(Pass& pass, Context& ctx) {
  // A removed region that swallowed a line end leaves the output inside a
  // line: what follows it continues that line.
  HtmlLayoutState& h = ctx.st.html;
  if (pass.bLineStart && h.bMidLine) pass.bLineStart = false;
  const bool bCommentJustOpened = h.bCommentJustOpened;
  h.bCommentJustOpened = false;
  if (const char* pAfter = CutPhpBlock(pass.p, pass.pEnd, ctx.st, pass.block)) return pAfter;
  if (!h.bRawRegion) {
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
  return CutRawRegion(pass.p, pass.pEnd, ctx.st.szexTag, h.nScriptState, pass.block);
}

}  // namespace

const char* HtmlLayout::CutBlock(Pass& pass, Context& ctx) {
  return CutHtmlBlock<false>(pass, ctx);
}

const char* HtmlLayout::CompleteTag(Pass& pass, Context&) {
  pass.nTagLeft = TagStateAfterName(pass.block);
  return FindTagEndHtml(pass.p, pass.pEnd, pass.nTagLeft);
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
  static const char* CutBlock(Pass& pass, Context& ctx) { return CutHtmlBlock<true>(pass, ctx); }
  // A construct inside a tag is crossed whole.
  static const char* CompleteTag(Pass& pass, Context& ctx) {
    pass.nTagLeft = TagStateAfterName(pass.block);
    return FindTagEndTemplated(pass.p, pass.pEnd, pass.nTagLeft, ctx.cfg.nTemplates);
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
