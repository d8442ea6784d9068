#include <algorithm>
#include <cstdint>

#include "engine/engine.h"

namespace quillon {

size_t Output::MakeRoom(size_t nMore) {
  if (bFailed_) return 0;
  if (pfnSink_ != nullptr) {
    if (!Flush()) return 0;
    if (pBuf_ == nullptr) {
      pBuf_ = std::make_unique<char[]>(kFlushSize);
      pWrite_ = pBuf_.get();
      pLimit_ = pBufEnd_ = pWrite_ + kFlushSize;
    }
    return static_cast<size_t>(pLimit_ - pWrite_);
  }
  const auto nLen = static_cast<size_t>(pWrite_ - pBuf_.get());
  const auto nCap = static_cast<size_t>(pBufEnd_ - pBuf_.get());
  size_t nNewCap = std::max<size_t>(nCap * 2, kFlushSize);
  while (nNewCap - nLen < nMore) nNewCap *= 2;
  auto pGrown = std::make_unique<char[]>(nNewCap);
  if (nLen > 0) std::memcpy(pGrown.get(), pBuf_.get(), nLen);
  pBuf_ = std::move(pGrown);
  pWrite_ = pBuf_.get() + nLen;
  pLimit_ = pBufEnd_ = pBuf_.get() + nNewCap;
  return nNewCap - nLen;
}

void Output::CopyLongOrShortRun(size_t nLen) {
  if (nLen < 16) {
    CopyIn(pWrite_, pRun_, nLen);
    pWrite_ += nLen;
    return;
  }
  // In pieces: past a few KiB the C library's memcpy copies with one string
  // instruction, which callgrind counts once per byte, so that a page laid
  // out already seemed to cost an instruction a byte more than it did. In
  // pieces below that it takes its vector loop, which is as fast.
  constexpr size_t kPiece = 2048;
  const char* p = pRun_;
  for (; pRunEnd_ - p > static_cast<std::ptrdiff_t>(kPiece); p += kPiece) {
    std::memcpy(pWrite_, p, kPiece);
    pWrite_ += kPiece;
  }
  const auto nRest = static_cast<size_t>(pRunEnd_ - p);
  std::memcpy(pWrite_, p, nRest);
  pWrite_ += nRest;
}

void Output::PutApart(std::string_view szText) {
  if (pRunEnd_ != nullptr) {
    const char* p = szText.data();
    const size_t nLen = szText.size();
    // The bytes the input holds next, put from elsewhere (the base of the
    // indentation, a line end), go on with the run just the same.
    if (nLen <= static_cast<size_t>(pRunLimit_ - pRunEnd_) && *p == *pRunEnd_ &&
        std::memcmp(p, pRunEnd_, nLen) == 0) {
      pRunEnd_ += nLen;
      return;
    }
    EndRun();
    if (nLen <= static_cast<size_t>(pLimit_ - pWrite_)) {
      CopyIn(pWrite_, p, nLen);
      pWrite_ += nLen;
      return;
    }
  }
  PutSlow(szText);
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
  if (pRunEnd_ != nullptr) EndRun();
  if (bFailed_) return false;
  const auto nLen = static_cast<size_t>(pWrite_ - pBuf_.get());
  if (pfnSink_ == nullptr || nLen == 0) return true;
  bFailed_ = !pfnSink_(pContext_, std::string_view(pBuf_.get(), nLen));
  nFlushed_ += nLen;
  pWrite_ = pBuf_.get();
  return !bFailed_;
}

}  // namespace quillon
