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

}  // namespace quillon
