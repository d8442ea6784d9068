#include <algorithm>

#include "engine/engine.h"

namespace quillon {

size_t Output::MakeRoom(size_t nMore) {
  if (bFailed_) return 0;
  if (pfnSink_ != nullptr) {
    if (!Flush()) return 0;
    if (pBuf_ == nullptr) {
      pBuf_ = std::make_unique<char[]>(kFlushSize);
      pWrite_ = pBuf_.get();
      pLimit_ = pWrite_ + kFlushSize;
    }
    return static_cast<size_t>(pLimit_ - pWrite_);
  }
  const auto nLen = static_cast<size_t>(pWrite_ - pBuf_.get());
  const auto nCap = static_cast<size_t>(pLimit_ - pBuf_.get());
  size_t nNewCap = std::max<size_t>(nCap * 2, kFlushSize);
  while (nNewCap - nLen < nMore) nNewCap *= 2;
  auto pGrown = std::make_unique<char[]>(nNewCap);
  if (nLen > 0) std::memcpy(pGrown.get(), pBuf_.get(), nLen);
  pBuf_ = std::move(pGrown);
  pWrite_ = pBuf_.get() + nLen;
  pLimit_ = pBuf_.get() + nNewCap;
  return nNewCap - nLen;
}

void Output::PutSlow(std::string_view szText) {
  if (MakeRoom(szText.size()) < szText.size()) {
    // A stretch longer than the buffer goes to the sink as it is, uncopied.
    nFlushed_ += szText.size();
    if (!bFailed_) bFailed_ = !pfnSink_(pContext_, szText);
    return;
  }
  std::memcpy(pWrite_, szText.data(), szText.size());
  pWrite_ += szText.size();
}

void Output::PutRepeatedSlow(char c, uint64_t nCount) {
  // A level in the millions asks for megabytes of blanks on one line; they go
  // out in pieces so the buffer never holds more than kFlushSize of them.
  while (nCount > 0) {
    auto nRoom = static_cast<size_t>(pLimit_ - pWrite_);
    if (nRoom == 0 && (nRoom = MakeRoom(std::min<uint64_t>(nCount, kFlushSize))) == 0) return;
    const size_t nChunk = static_cast<size_t>(std::min<uint64_t>(nCount, nRoom));
    std::memset(pWrite_, c, nChunk);
    pWrite_ += nChunk;
    nCount -= nChunk;
  }
}

bool Output::Flush() {
  if (bFailed_) return false;
  const auto nLen = static_cast<size_t>(pWrite_ - pBuf_.get());
  if (pfnSink_ == nullptr || nLen == 0) return true;
  bFailed_ = !pfnSink_(pContext_, std::string_view(pBuf_.get(), nLen));
  nFlushed_ += nLen;
  pWrite_ = pBuf_.get();
  return !bFailed_;
}

}  // namespace quillon
