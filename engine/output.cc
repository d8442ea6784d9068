#include <algorithm>

#include "engine/engine.h"

namespace quillon {

void Output::Put(std::string_view szText) {
  if (bFailed_) return;
  if (pfnSink_ != nullptr && buf_.size() + szText.size() > kFlushSize) {
    if (!Flush()) return;
    // A stretch longer than the buffer goes out as it is, uncopied.
    if (szText.size() > kFlushSize) {
      bFailed_ = !pfnSink_(pContext_, szText);
      return;
    }
  }
  buf_.append(szText);
}

void Output::PutRepeated(char c, uint64_t nCount) {
  // A level in the millions asks for megabytes of blanks on one line; they go
  // out in pieces so the buffer never holds more than kFlushSize of them.
  while (nCount > 0 && !bFailed_) {
    const size_t nChunk = static_cast<size_t>(std::min<uint64_t>(nCount, kFlushSize));
    if (pfnSink_ != nullptr && buf_.size() + nChunk > kFlushSize && !Flush()) return;
    buf_.append(nChunk, c);
    nCount -= nChunk;
  }
}

void Output::PutLineEnd() {
  if (bFailed_) return;
  buf_.push_back('\n');
  if (pfnSink_ != nullptr) Flush();
}

bool Output::Flush() {
  if (bFailed_) return false;
  if (pfnSink_ == nullptr || buf_.empty()) return true;
  bFailed_ = !pfnSink_(pContext_, buf_);
  buf_.clear();
  return !bFailed_;
}

}  // namespace quillon
