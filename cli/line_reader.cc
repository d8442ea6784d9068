#include "cli/line_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cli/platform.h"
#include "engine/engine.h"

namespace quillon {

LineReader::LineReader(ReadFn pfnRead, void* pContext, size_t nInitialSize)
    : pfnRead_(pfnRead),
      pContext_(pContext),
      pBuf_(static_cast<char*>(std::malloc(nInitialSize < 16 ? 16 : nInitialSize))),
      nSize_(nInitialSize < 16 ? 16 : nInitialSize) {
  if (pBuf_ == nullptr) throw std::bad_alloc();
}

LineReader::~LineReader() {
  if (bLarge_) {
    large_memory::Release(pBuf_, nSize_);
  } else {
    std::free(pBuf_);
  }
}

bool LineReader::NextInTail(std::string_view& szLine) {
  if (nScan_ < nEnd_) {
    if (const void* pLf = std::memchr(pBuf_ + nScan_, '\n', nEnd_ - nScan_)) {
      const size_t nLineEnd = static_cast<size_t>(static_cast<const char*>(pLf) - pBuf_) + 1;
      szLine = std::string_view(pBuf_ + nStart_, nLineEnd - nStart_);
      nStart_ = nScan_ = nLineEnd;
      return true;
    }
    nScan_ = nEnd_;
  }
  return false;
}

bool LineReader::NextAfterReading(std::string_view& szLine) {
  for (;;) {
    if (NextHeld(szLine)) return true;
    if (bEof_ || Failed()) {
      if (Failed() || nStart_ == nEnd_) return false;
      szLine = std::string_view(pBuf_ + nStart_, nEnd_ - nStart_);
      nStart_ = nScan_ = nEnd_;
      return true;
    }
    if (!MakeRoom()) return false;
    const long n = pfnRead_(pContext_, pBuf_ + nEnd_, ReadSize());
    if (n < 0) {
      nFailure_ = Failure::kRead;
    } else if (n == 0) {
      bEof_ = true;
    } else {
      nEnd_ += static_cast<size_t>(n);
    }
  }
}

bool LineReader::MakeRoom() {
  // Moving the partial line to the front costs at most what the next read
  // brings in, and growing by half when it fills three quarters keeps every
  // read large: reading stays linear, and a line of L bytes needs at most
  // about 2L of buffer.
  if (nStart_ > 0) {
    std::memmove(pBuf_, pBuf_ + nStart_, nEnd_ - nStart_);
    nEnd_ -= nStart_;
    nScan_ -= nStart_;
    nStart_ = 0;
  }
  if (nEnd_ <= nSize_ / 4 * 3) return true;
  const size_t nNewSize = nSize_ + nSize_ / 2;
  char* pGrown = nullptr;
  if (bLarge_) {
    pGrown = static_cast<char*>(large_memory::Grow(pBuf_, nSize_, nNewSize));
  } else if (nNewSize >= large_memory::kFrom) {
    pGrown = static_cast<char*>(large_memory::Allocate(nNewSize));
    if (pGrown != nullptr) {
      std::memcpy(pGrown, pBuf_, nEnd_);
      std::free(pBuf_);
      bLarge_ = true;
    }
  } else {
    pGrown = static_cast<char*>(std::realloc(pBuf_, nNewSize));
  }
  if (pGrown == nullptr) {
    nFailure_ = Failure::kOutOfMemory;
    return false;
  }
  if (pGrown != pBuf_) nBacked_ = std::min(nBacked_, nEnd_);
  pBuf_ = pGrown;
  nSize_ = nNewSize;
  return true;
}

size_t LineReader::ReadSize() {
  // A line of megabytes is read into pages it touches first. Where a page
  // fault is dear (a virtual machine: an 8 MB line took a third of its time
  // in them) backing a step's pages in one call before the read is cheaper,
  // and a step at a time backs no more than the line uses.
  constexpr size_t kStep = 1024 * 1024;
  const size_t nRoom = nSize_ - nEnd_;
  if (nRoom <= kStep) return nRoom;
  if (nBacked_ < nEnd_ + kStep) {
    const size_t nFrom = std::max(nBacked_, nEnd_);
    platform::PrefaultForWriting(pBuf_ + nFrom, nEnd_ + kStep - nFrom);
    nBacked_ = nEnd_ + kStep;
  }
  return kStep;
}

}  // namespace quillon
