// A stand-in for standard input that hands its bytes out in pieces, so the
// readers can be tested on every way the bytes may arrive.
#ifndef QUILLON_TESTS_SUPPORT_CHUNKED_SOURCE_H_
#define QUILLON_TESTS_SUPPORT_CHUNKED_SOURCE_H_

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quillon::testing_support {

// Hands out szData in pieces of at most nPiece bytes, then fails if bFail.
struct Source {
  std::string_view szData;
  size_t nPiece;
  bool bFail = false;

  static long Read(void* pContext, char* p, size_t nMax) {
    auto* pSource = static_cast<Source*>(pContext);
    if (pSource->szData.empty()) return pSource->bFail ? -1 : 0;
    const size_t n = std::min({nMax, pSource->nPiece, pSource->szData.size()});
    std::memcpy(p, pSource->szData.data(), n);
    pSource->szData.remove_prefix(n);
    return static_cast<long>(n);
  }
};

}  // namespace quillon::testing_support

#endif  // QUILLON_TESTS_SUPPORT_CHUNKED_SOURCE_H_
