#include "engine/raw_text.h"

#include <cstring>

#include "engine/byte_scan.h"
#include "engine/elements.h"
#include "engine/engine.h"
#include "engine/html_tokenizer.h"

namespace quillon {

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

// Where a script's content stands among the tokenizer's escapes
// (HtmlLayoutState::nScriptState).
enum : uint8_t {
  kScriptPlain = 0,
  kScriptEscaped,        // behind "<!--"
  kScriptDoubleEscaped,  // behind "<!--" and then "<script"
};

// A '-' at q: "-->" ends either escape. Returns where reading goes on.
const char* StepScriptDash(const char* q, const char* pEnd, uint8_t& nState) {
  if (nState == kScriptPlain || pEnd - q < 3 || q[1] != '-' || q[2] != '>') return q + 1;
  nState = kScriptPlain;
  return q + 3;
}

// A '<' at q: "<!--" escapes ("<!-->" is a whole comment and does not), a
// "<script" inside the escape doubles it, and "</script" ends a double
// escape, or else the script. Returns where reading goes on, or nullptr
// where the script's end tag stands.
const char* StepScriptAngle(const char* q, const char* pEnd, uint8_t& nState) {
  if (nState == kScriptPlain && pEnd - q >= 4 && std::memcmp(q, "<!--", 4) == 0) {
    nState = q + 4 < pEnd && q[4] == '>' ? kScriptPlain : kScriptEscaped;
    return q + 4;
  }
  if (TagOfNameAt(q, pEnd, "</", "script")) {
    if (nState != kScriptDoubleEscaped) return nullptr;
    nState = kScriptEscaped;
    return q + 8;
  }
  if (nState == kScriptEscaped && TagOfNameAt(q, pEnd, "<", "script")) {
    nState = kScriptDoubleEscaped;
    return q + 7;
  }
  return q + 1;
}

// Returns where the end tag that ends a script stands in [p, pEnd), or pEnd,
// reading the script's content as a browser does: inside "<!--" a
// "<script" starts a stretch where "</script>" does not end the script, up
// to the next "</script>" or "-->". nState carries from line to line.
const char* FindScriptEnd(const char* p, const char* pEnd, uint8_t& nState) {
  for (const char* q = p; q < pEnd;) {
    q = byte_scan::FindAnyOf<'<', '-'>(q, pEnd);
    if (q == pEnd) break;
    const char* pNext =
        *q == '-' ? StepScriptDash(q, pEnd, nState) : StepScriptAngle(q, pEnd, nState);
    if (pNext == nullptr) return q;
    q = pNext;
  }
  return pEnd;
}

// Whether the '>' at q, with nBefore bytes of the run before it, ends a
// comment ("-->" or "--!>") or, for code, "?>".
bool EndsMarkerRegion(const char* q, std::ptrdiff_t nBefore, bool bComment) {
  if (!bComment) return nBefore >= 1 && q[-1] == '?';
  return (nBefore >= 2 && q[-1] == '-' && q[-2] == '-') ||
         (nBefore >= 3 && q[-1] == '!' && q[-2] == '-' && q[-3] == '-');
}

// Behind the closer of a comment or code region in [p, pEnd), or nullptr.
const char* FindMarkerRegionEnd(const char* p, const char* pEnd, bool bComment) {
  for (const char* q = p; q < pEnd; ++q) {
    const void* pHit = std::memchr(q, '>', static_cast<size_t>(pEnd - q));
    if (pHit == nullptr) return nullptr;
    q = static_cast<const char*>(pHit);
    if (EndsMarkerRegion(q, q - p, bComment)) return q + 1;
  }
  return nullptr;
}

// Where the end tag of the element szName stands in [p, pEnd), or pEnd.
const char* FindEndTagOf(const char* p, const char* pEnd, std::string_view szName) {
  for (const char* q = p; q < pEnd; ++q) {
    const void* pHit = std::memchr(q, '<', static_cast<size_t>(pEnd - q));
    if (pHit == nullptr) return pEnd;
    q = static_cast<const char*>(pHit);
    if (TagOfNameAt(q, pEnd, "</", szName)) return q;
  }
  return pEnd;
}

// [p, pStop) as one block: text, or with szName the closing marker.
const char* CutRawText(const char* p, const char* pStop, std::string_view szName, Block& block) {
  block = {std::string_view(p, static_cast<size_t>(pStop - p)), szName, !szName.empty()};
  return pStop;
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
  if (szexTag == kNameComment || szexTag == kNameCode) {
    // The run ends behind the region's closer, which makes it the closing
    // marker, as a text run ending in "-->" or "?>" is by default.
    const char* pAfter = FindMarkerRegionEnd(p, pEnd, szexTag == kNameComment);
    return pAfter == nullptr ? CutRawText(p, pEnd, {}, block)
                             : CutRawText(p, pAfter, szexTag, block);
  }
  const std::string_view szName = ElementNameOf(szexTag);
  const char* pClose = SameIgnoringAsciiCase(szName, "plaintext") ? pEnd
                       : SameIgnoringAsciiCase(szName, "script")
                           ? FindScriptEnd(p, pEnd, nScriptState)
                           : FindEndTagOf(p, pEnd, szName);
  // The text before the end tag, or the end tag's head when it comes first.
  if (pClose > p || pClose == pEnd) return CutRawText(p, pClose, {}, block);
  return GetBlock(pClose, pEnd, block);
}

bool ClosesRegionHtml(std::string_view szexTag, const Block& block) {
  return SameIgnoringAsciiCase(ElementNameOf(szexTag), ElementNameOf(block.szName));
}

}  // namespace quillon
