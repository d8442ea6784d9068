// Checks that CloseTagIndex answers as the plain pairing loop does, through
// the window and through the index, for a fuzzed line and name. The format
// fuzzer reaches the index only on lines longer than the window, which it
// seldom builds with many closing tags in them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/close_tag.h"

namespace {

using namespace quillon;

// The plain loop costs the length of the line for each position asked;
// asking at every position of a long line would make each input quadratic.
constexpr size_t kMaxQueries = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzedDataProvider fdp(pData, nSize);
  const std::string szName = fdp.ConsumeRandomLengthString(8);
  // Process asks only for the names of listed tags, which are never empty.
  if (szName.empty()) return 0;
  const std::string szRest = fdp.ConsumeRemainingBytesAsString();
  const size_t nLen = szRest.size();
  std::unique_ptr<char[]> pLine(new char[nLen]);
  std::memcpy(pLine.get(), szRest.data(), nLen);
  const char* p = pLine.get();
  const char* pEnd = p + nLen;

  CloseTagIndex index(p, pEnd);
  auto check = [&](size_t nFrom) {
    const char* pWant = FindCloseTag(p + nFrom, pEnd, szName);
    if (index.Find(p + nFrom, szName) != pWant) std::abort();
    if (index.FindIndexed(p + nFrom, szName) != pWant) std::abort();
  };
  // In increasing order, as the passes over a line ask.
  for (size_t nFrom = 0; nFrom < nLen; nFrom += nLen / kMaxQueries + 1) check(nFrom);
  check(nLen);
  return 0;
}
