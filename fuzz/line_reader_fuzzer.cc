// Feeds fuzzed input to LineReader through reads of fuzzed sizes, some of
// them failing, from a buffer that starts tiny, and checks that the lines
// handed out are the input cut after each line feed, with nothing lost,
// doubled or reordered however the reads fall.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/line_reader.h"

namespace {

using namespace quillon;

struct Source {
  FuzzedDataProvider* pFdp;
  std::string_view szData;  // what is left to hand out
  bool bFail;               // whether a read fails once szData is used up
};

long ReadChunk(void* pContext, char* p, size_t nMax) {
  auto& src = *static_cast<Source*>(pContext);
  if (nMax == 0) std::abort();  // the reader must always leave room
  if (src.szData.empty()) return src.bFail ? -1 : 0;
  const size_t nWant = src.pFdp->ConsumeIntegralInRange<size_t>(1, 64);
  const size_t n = std::min({nWant, nMax, src.szData.size()});
  std::memcpy(p, src.szData.data(), n);
  src.szData.remove_prefix(n);
  return static_cast<long>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzedDataProvider fdp(pData, nSize);
  const size_t nInitial = fdp.ConsumeIntegralInRange<size_t>(0, 64);
  const bool bFail = fdp.ConsumeBool();
  const std::string szInput = fdp.ConsumeRandomLengthString(nSize);
  Source src{&fdp, szInput, bFail};

  LineReader reader(ReadChunk, &src, nInitial);
  std::string szJoined;
  std::string_view szLine;
  while (reader.Next(szLine)) {
    // Every line but the input's last ends at its only line feed.
    const void* pLf = std::memchr(szLine.data(), '\n', szLine.size());
    if (szLine.empty()) std::abort();
    if (pLf != nullptr && pLf != &szLine.back()) std::abort();
    if (pLf == nullptr && szJoined.size() + szLine.size() != szInput.size()) std::abort();
    szJoined.append(szLine);
  }
  if (reader.Failed() != bFail) std::abort();
  // A failed read may strand a partial last line, never a whole one.
  if (szInput.compare(0, szJoined.size(), szJoined) != 0) std::abort();
  if (!bFail && szJoined != szInput) std::abort();
  if (bFail && std::memchr(szInput.data() + szJoined.size(), '\n',
                           szInput.size() - szJoined.size()) != nullptr) {
    std::abort();
  }
  return 0;
}
