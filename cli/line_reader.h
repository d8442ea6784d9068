// Whole lines from a byte stream, read in large chunks.
#ifndef QUILLON_CLI_LINE_READER_H_
#define QUILLON_CLI_LINE_READER_H_

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quillon {

class LineReader {
 public:
  // Reads up to nMax bytes into p; returns the count, 0 at the end, -1 on failure.
  using ReadFn = long (*)(void* pContext, char* p, size_t nMax);

  static constexpr size_t kInitialSize = 256 * 1024;

  // Why the lines stopped before the end of the input. A read failure's
  // reason is the read function's to tell; a line that outgrew memory has
  // no system error behind it worth showing.
  enum class Failure { kNone, kRead, kOutOfMemory };

  LineReader(ReadFn pfnRead, void* pContext, size_t nInitialSize = kInitialSize);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Sets szLine to the next line, through its '\n' (the last line of the input
  // may have none). The view stays valid until the next call. Returns false at
  // the end of the input or on a failure.
  // Inline for the common case, a whole line in the buffer: a call per line.
  bool Next(std::string_view& szLine) {
    if (nScan_ < nEnd_) {
      if (const void* pLf = std::memchr(pBuf_ + nScan_, '\n', nEnd_ - nScan_)) {
        const size_t nLineEnd = static_cast<size_t>(static_cast<const char*>(pLf) - pBuf_) + 1;
        szLine = std::string_view(pBuf_ + nStart_, nLineEnd - nStart_);
        nStart_ = nScan_ = nLineEnd;
        return true;
      }
      nScan_ = nEnd_;
    }
    return NextAfterReading(szLine);
  }

  bool Failed() const { return nFailure_ != Failure::kNone; }
  Failure Why() const { return nFailure_; }

 private:
  // Next when the buffer holds no whole line: reads until it does, or until
  // the input ends.
  bool NextAfterReading(std::string_view& szLine);
  // Makes room for at least a quarter of the buffer behind the data held.
  bool MakeRoom();
  // How much the next read may bring: all the room, or on a buffer grown for
  // a long line a step whose pages are backed first.
  size_t ReadSize();

  ReadFn pfnRead_;
  void* pContext_;
  // realloc, not a vector: a long line grows the buffer in place where the
  // allocator can, and new space is neither zeroed nor touched before use.
  // Past large_memory::kFrom the buffer is the engine's memory for long
  // lines, whose pages are cheaper to back and move as they are.
  char* pBuf_;
  size_t nSize_;
  bool bLarge_ = false;
  size_t nStart_ = 0;   // where the next line begins
  size_t nScan_ = 0;    // how far the search for '\n' has looked
  size_t nEnd_ = 0;     // where the data read so far ends
  size_t nBacked_ = 0;  // below this the buffer's pages are known to be backed
  bool bEof_ = false;
  Failure nFailure_ = Failure::kNone;
};

}  // namespace quillon

#endif  // QUILLON_CLI_LINE_READER_H_
