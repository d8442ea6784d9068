#include "engine/scanner.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/byte_scan.h"
#include "engine/php_region.h"

namespace quillon {

namespace {

const char* FindByte(const char* p, const char* pEnd, char c) {
  if (p >= pEnd) return pEnd;
  const void* pHit = std::memchr(p, c, static_cast<size_t>(pEnd - p));
  return pHit ? static_cast<const char*>(pHit) : pEnd;
}

}  // namespace

const char* SkipBlankRun(const char* p, const char* pEnd) {
  // The lines of a page that is already formatted begin with dozens of
  // blanks: crossed a byte at a time they took 5.2% of such a page's
  // instructions, with runs of 16 and more crossed 16 at a time 3.5%.
  return byte_scan::SkipAllOf<' ', '\t'>(p, pEnd);
}

const char* FindAngle(const char* p, const char* pEnd) {
  // A text run ends at the first '<' or '>', whichever comes first. Two
  // memchr calls would each overshoot the other's hit (a line of "a>b>c>..."
  // rescans to its end for every run), so both bytes are tested in one sweep.
  return byte_scan::FindAnyOf<'<', '>'>(p, pEnd);
}

const char* FindText(const char* p, const char* pEnd, std::string_view szNeedle) {
  const size_t nLen = szNeedle.size();
  if (nLen == 0) return p < pEnd ? p : nullptr;
  if (pEnd - p < static_cast<std::ptrdiff_t>(nLen)) return nullptr;
  const char* pLastStart = pEnd - nLen + 1;
  if (nLen == 1) {
    p = FindByte(p, pLastStart, szNeedle[0]);
    return p == pLastStart ? nullptr : p;
  }
  // The needles are markers ("<?", "?>", a template closer) whose first two
  // bytes rarely stand together: comparing both 16 positions at a time
  // skips the '<' of every tag, where memchr for the first byte stopped at
  // each one (the search for PHP openers behind every whole element was a
  // sixteenth of the default layout's work on real pages).
  const char c0 = szNeedle[0];
  const char c1 = szNeedle[1];
  const auto restMatches = [&](const char* q) {
    return nLen == 2 || std::memcmp(q + 2, szNeedle.data() + 2, nLen - 2) == 0;
  };
#if defined(__SSE2__)
  // Each step reads the 16 bytes at q and the one behind them.
  const char* pStop = pEnd - 1;
  for (const char* q = p;; p = q + 1, q = p) {
    const bool bHit = byte_scan::CrossBlocksWide(q, pStop, [c0, c1](const char* r) {
      using namespace byte_scan;
      return Hits(And(Equal(Load(r), c0), Equal(Load(r + 1), c1)));
    });
    if (!bHit) {
      p = q;
      break;
    }
    if (q >= pLastStart) return nullptr;
    if (restMatches(q)) return q;
  }
#endif
  for (; p < pLastStart; ++p) {
    if (p[0] == c0 && p[1] == c1 && restMatches(p)) return p;
  }
  return nullptr;
}

const char* CutTextRun(const char* pStart, const char* p, const char* pEnd, Block& block) {
  // A text run stops in front of a '<' and just behind a '>', and a run
  // that ends in "-->" or "?>" closes a comment or code region.
  p = FindAngle(p, pEnd);
  block.szName = {};
  block.bClose = false;
  if (p < pEnd && *p == '>') {
    ++p;
    const size_t nLen = static_cast<size_t>(p - pStart);
    if (nLen >= 3 && p[-2] == '-' && p[-3] == '-') {
      block.szName = kNameComment;
      block.bClose = true;
    } else if (nLen >= 2 && p[-2] == '?') {
      block.szName = kNameCode;
      block.bClose = true;
    }
  }
  block.szText = std::string_view(pStart, static_cast<size_t>(p - pStart));
  return p;
}

const char* FindTagEndAfter(const char* p, const char* pEnd) {
  // Embedded code may hold '>' of its own ("<?=$a->b?>"), so a tag ends at the
  // first '>' that no "<?" before it has pushed further: behind the "?>" of
  // each such snippet. One sweep over '<' and '>' finds both the end and the
  // openers, so a tag costs time linear in its length.
  for (const char* q = p;;) {
    q = FindAngle(q, pEnd);
    if (q == pEnd) return pEnd;
    if (*q == '>') return q + 1;
    if (q + 1 < pEnd && q[1] == '?') {
      // PHP code is read as PHP reads it, so a "?>" in its strings ends
      // nothing.
      q = EndOfEmbeddedCode(q, pEnd);
      if (q == nullptr) return pEnd;
    } else {
      ++q;
    }
  }
}

}  // namespace quillon
