#include <algorithm>

#include "engine/engine.h"

namespace quillon {

size_t Output::MakeRoom(size_t nMore) {
  if (bFailed_) return 0;
  if (pfnSink_ != nullptr) {
    if (!Flush()) return 0;
    if (nCap_ == 0) {
      pBuf_ = std::make_unique<char[]>(kFlushSize);
      nCap_ = kFlushSize;
    }
    return nCap_ - nLen_;
  }
  size_t nNewCap = std::max<size_t>(nCap_ * 2, kFlushSize);
  while (nNewCap - nLen_ < nMore) nNewCap *= 2;
  auto pGrown = std::make_unique<char[]>(nNewCap);
  if (nLen_ > 0) std::memcpy(pGrown.get(), pBuf_.get(), nLen_);
  pBuf_ = std::move(pGrown);
  nCap_ = nNewCap;
  return nCap_ - nLen_;
}

void Output::PutSlow(std::string_view szText) {
  if (MakeRoom(szText.size()) < szText.size()) {
    // A stretch longer than the buffer goes to the sink as it is, uncopied.
    nFlushed_ += szText.size();
    if (!bFailed_) bFailed_ = !pfnSink_(pContext_, szText);
    return;
  }
  std::memcpy(pBuf_.get() + nLen_, szText.data(), szText.size());
  nLen_ += szText.size();
}

void Output::PutRepeatedSlow(char c, uint64_t nCount) {
  // A level in the millions asks for megabytes of blanks on one line; they go
  // out in pieces so the buffer never holds more than kFlushSize of them.
  while (nCount > 0) {
    size_t nRoom = nCap_ - nLen_;
    if (nRoom == 0 && (nRoom = MakeRoom(std::min<uint64_t>(nCount, kFlushSize))) == 0) return;
    const size_t nChunk = static_cast<size_t>(std::min<uint64_t>(nCount, nRoom));
    std::memset(pBuf_.get() + nLen_, c, nChunk);
    nLen_ += nChunk;
    nCount -= nChunk;
  }
}

bool Output::Flush() {
  if (bFailed_) return false;
  if (pfnSink_ == nullptr || nLen_ == 0) return true;
  bFailed_ = !pfnSink_(pContext_, std::string_view(pBuf_.get(), nLen_));
  nFlushed_ += nLen_;
  nLen_ = 0;
  return !bFailed_;
}

}  // namespace quillon
