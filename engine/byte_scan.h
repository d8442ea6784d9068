// Crossing a line 16 bytes at a time, for the searches that run once per tag
// or per text run. The engine's vector code lives here and nowhere else.
//
// Why not memchr: the hits stand a few bytes apart (a tag every dozen bytes
// on a minified page), so a library call per hit costs more than the bytes it
// crosses, and memchr finds one byte where a text run ends at the first of
// two ('<' or '>'; two memchr calls would each overshoot the other's hit, and
// a line of "a>b>c>..." would be rescanned to its end for every run).
// Measured with callgrind: finding the line's '<' with an inline vector loop
// instead of memchr per hit took an 8 MB line with four listed names from
// 261M to 113M instructions, and the closing-tag walk that skips all but the
// tags starting with the name's first byte took a minified 20 MB page from
// 71.3M to 40.3M; and the blanks that begin the lines of a formatted page,
// crossed 16 at a time, went from 5.2% to 3.5% of its instructions. Without
// SSE2 every search is the plain byte loop.
#ifndef QUILLON_ENGINE_BYTE_SCAN_H_
#define QUILLON_ENGINE_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon::byte_scan {

// The bytes one vector step looks at.
inline constexpr std::ptrdiff_t kWidth = 16;

#if defined(__SSE2__)
// 16 bytes, or 16 per-byte answers (0xFF for yes).
using Lanes = __m128i;

// The 16 bytes at p; p need not be aligned, and all 16 must be readable.
inline Lanes Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline Lanes Equal(Lanes v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
inline Lanes Or(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
inline Lanes And(Lanes a, Lanes b) { return _mm_and_si128(a, b); }
// Bit i set when answer i is yes.
inline unsigned Hits(Lanes m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

// Answer i is yes when byte i of v is one of kBytes.
template <char c, char... kMore>
inline Lanes EqualAny(Lanes v) {
  if constexpr (sizeof...(kMore) == 0) {
    return Equal(v, c);
  } else {
    return Or(Equal(v, c), EqualAny<kMore...>(v));
  }
}
#endif

#if defined(__SSE2__)
// CrossBlocks for a search that began at pFrom <= p, whose bytes in
// [pFrom, p) have been crossed without a hit.
template <class FnHits>
inline bool CrossBlocksFrom(const char* pFrom, const char*& p, const char* pStop, FnHits fnHits) {
  if (pStop - pFrom < kWidth) return false;
  while (pStop - p > kWidth) {
    const unsigned nHits = fnHits(p);
    if (nHits != 0) {
      p += __builtin_ctz(nHits);
      return true;
    }
    p += kWidth;
  }
  // The last bytes, up to 16, in one step that ends at pStop rather than a
  // byte at a time: a text run or a search that ends with the line spent
  // about as much on them as on all the steps before. What the step reads
  // again before p lies in [pFrom, p), where nothing was a hit.
  const char* q = pStop - kWidth;
  const unsigned nHits = fnHits(q);
  if (nHits != 0) {
    p = q + __builtin_ctz(nHits);
    return true;
  }
  p = pStop;
  return false;
}
#endif

// Calls fnHits(q) for q = p, p + 16, ... while 16 bytes from q still lie
// before pStop, and then once for the 16 bytes that end at pStop; fnHits
// returns a mask whose bit i is set when q + i is a hit. Returns true with p
// at the first hit, or false with p at the first position the steps did not
// cross, from where the caller's byte loop goes on: pStop, or p itself when
// [p, pStop) is shorter than 16 bytes. Without SSE2 it leaves p and returns
// false. (The flag saves the byte loop a test of the hit: a call per tag is
// the common case.)
template <class FnHits>
inline bool CrossBlocks(const char*& p, const char* pStop, FnHits fnHits) {
#if defined(__SSE2__)
  return CrossBlocksFrom(p, p, pStop, fnHits);
#else
  (void)p;
  (void)pStop;
  (void)fnHits;
  return false;
#endif
}

// CrossBlocks four steps at a time, for a search whose hits stand far apart
// (a marker, the tags of one name): the loop leaves once per 64 bytes, a
// branch the processor cannot foresee taken a quarter as often. The last
// steps, up to four, are CrossBlocks'.
template <class FnHits>
inline bool CrossBlocksWide(const char*& p, const char* pStop, FnHits fnHits) {
#if defined(__SSE2__)
  const char* pFrom = p;
  for (; pStop - p >= 4 * kWidth; p += 4 * kWidth) {
    const uint64_t nHits = uint64_t{fnHits(p)} | uint64_t{fnHits(p + kWidth)} << kWidth |
                           uint64_t{fnHits(p + 2 * kWidth)} << (2 * kWidth) |
                           uint64_t{fnHits(p + 3 * kWidth)} << (3 * kWidth);
    if (nHits != 0) {
      p += __builtin_ctzll(nHits);
      return true;
    }
  }
  return CrossBlocksFrom(pFrom, p, pStop, fnHits);
#else
  return CrossBlocks(p, pStop, fnHits);
#endif
}

// Returns the first position in [p, pEnd) whose byte is one of kBytes, or pEnd.
template <char... kBytes>
inline const char* FindAnyOf(const char* p, const char* pEnd) {
#if defined(__SSE2__)
  if (CrossBlocks(p, pEnd, [](const char* q) { return Hits(EqualAny<kBytes...>(Load(q))); })) {
    return p;
  }
#endif
  while (p < pEnd && !((*p == kBytes) || ...)) ++p;
  return p;
}

// Calls fnVisit(q) for every q in [p, pEnd) whose byte is c, in order. A
// search per hit restarts its vector steps at every hit; on a line with a
// '<' every dozen bytes this walks each step's hits off one mask instead.
template <char c, class FnVisit>
inline void ForEachOf(const char* p, const char* pEnd, FnVisit fnVisit) {
#if defined(__SSE2__)
  // Four steps' hits in one mask: the loop over them leaves, a branch the
  // processor cannot foresee, once per 64 bytes rather than per 16.
  for (; pEnd - p >= 4 * kWidth; p += 4 * kWidth) {
    uint64_t nHits = uint64_t{Hits(Equal(Load(p), c))} |
                     uint64_t{Hits(Equal(Load(p + kWidth), c))} << kWidth |
                     uint64_t{Hits(Equal(Load(p + 2 * kWidth), c))} << (2 * kWidth) |
                     uint64_t{Hits(Equal(Load(p + 3 * kWidth), c))} << (3 * kWidth);
    for (; nHits != 0; nHits &= nHits - 1) fnVisit(p + __builtin_ctzll(nHits));
  }
  for (; pEnd - p >= kWidth; p += kWidth) {
    for (unsigned nHits = Hits(Equal(Load(p), c)); nHits != 0; nHits &= nHits - 1) {
      fnVisit(p + __builtin_ctz(nHits));
    }
  }
#endif
  for (; p < pEnd; ++p) {
    if (*p == c) fnVisit(p);
  }
}

// Returns the first position in [p, pEnd) whose byte is none of kBytes, or
// pEnd.
template <char... kBytes>
inline const char* SkipAllOf(const char* p, const char* pEnd) {
#if defined(__SSE2__)
  constexpr unsigned kAllLanes = (1u << kWidth) - 1;
  if (CrossBlocks(p, pEnd,
                  [](const char* q) { return ~Hits(EqualAny<kBytes...>(Load(q))) & kAllLanes; })) {
    return p;
  }
#endif
  while (p < pEnd && ((*p == kBytes) || ...)) ++p;
  return p;
}

}  // namespace quillon::byte_scan

#endif  // QUILLON_ENGINE_BYTE_SCAN_H_
