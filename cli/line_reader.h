// Whole lines from a byte stream, read in large chunks.
#ifndef QUILLON_CLI_LINE_READER_H_
#define QUILLON_CLI_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/byte_scan.h"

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
  bool Next(std::string_view& szLine) { return NextHeld(szLine) || NextAfterReading(szLine); }

  // Next for a line the buffer holds whole; false, having read nothing, when
  // there is none. Inline: a call per line. The line feeds of 64 bytes are
  // found at once and handed out one by one: a page's lines are a few dozen
  // bytes, and a memchr call for each cost more than the bytes it crossed.
  bool NextHeld(std::string_view& szLine) {
    for (;;) {
      if (nFeeds_ != 0) {
        const size_t nLineEnd = nScan_ - kBlock + static_cast<size_t>(__builtin_ctzll(nFeeds_)) + 1;
        nFeeds_ &= nFeeds_ - 1;
        szLine = std::string_view(pBuf_ + nStart_, nLineEnd - nStart_);
        nStart_ = nLineEnd;
        return true;
      }
      if (nEnd_ - nScan_ < kBlock) return NextInTail(szLine);
      nFeeds_ = LineFeedsIn(pBuf_ + nScan_);
      nScan_ = nFeeds_ != 0 ? nScan_ + kBlock : FindLineFeed(pBuf_, nScan_ + kBlock, nEnd_);
    }
  }
  // Calls onLine(szLine) for each line the buffer holds whole, in order,
  // as NextHeld would give them, until there is none or onLine returns
  // false. The reader's place is kept in registers across the calls: a
  // loop of NextHeld stores and reloads it around every line.
  template <class OnLine>
  void ForEachHeld(OnLine&& onLine) {
    const char* const pBuf = pBuf_;
    const size_t nEnd = nEnd_;
    size_t nStart = nStart_;
    size_t nScan = nScan_;
    uint64_t nFeeds = nFeeds_;
    bool bGoOn = true;
    while (bGoOn) {
      if (nFeeds == 0) {
        if (nEnd - nScan < kBlock) break;
        nFeeds = LineFeedsIn(pBuf + nScan);
        nScan = nFeeds != 0 ? nScan + kBlock : FindLineFeed(pBuf, nScan + kBlock, nEnd);
        continue;
      }
      const size_t nLineEnd = nScan - kBlock + static_cast<size_t>(__builtin_ctzll(nFeeds)) + 1;
      nFeeds &= nFeeds - 1;
      const std::string_view szLine(pBuf + nStart, nLineEnd - nStart);
      nStart = nLineEnd;
      bGoOn = onLine(szLine);
    }
    nStart_ = nStart;
    nScan_ = nScan;
    nFeeds_ = nFeeds;
  }
  // Next when NextHeld has said no: reads until the buffer holds a whole
  // line, or until the input ends. Reading moves what the buffer holds.
  bool NextAfterReading(std::string_view& szLine);

  // What the buffer holds: the lines handed out since the last
  // NextAfterReading, and the input read behind them. It stays where it is,
  // unchanged, until the next NextAfterReading, so a writer may keep
  // pointers into it until then.
  std::string_view Held() const { return std::string_view(pBuf_, nEnd_); }

  bool Failed() const { return nFailure_ != Failure::kNone; }
  Failure Why() const { return nFailure_; }

 private:
  static constexpr size_t kBlock = 64;

  // Bit i set when p[i] is a line feed, for the 64 bytes at p. Without SSE2
  // a byte loop.
  static uint64_t LineFeedsIn(const char* p) {
#if defined(__SSE2__)
    using byte_scan::Equal;
    using byte_scan::Hits;
    using byte_scan::Load;
    return uint64_t{Hits(Equal(Load(p), '\n'))} | uint64_t{Hits(Equal(Load(p + 16), '\n'))} << 16 |
           uint64_t{Hits(Equal(Load(p + 32), '\n'))} << 32 |
           uint64_t{Hits(Equal(Load(p + 48), '\n'))} << 48;
#else
    uint64_t nFeeds = 0;
    for (size_t i = 0; i < kBlock; ++i) nFeeds |= uint64_t{p[i] == '\n'} << i;
    return nFeeds;
#endif
  }
  // Where the first line feed in [nFrom, nEnd) stands, or nEnd: behind a
  // block without one the line is long, and memchr crosses the rest of it
  // faster than blocks of 64 bytes do.
  static size_t FindLineFeed(const char* pBuf, size_t nFrom, size_t nEnd) {
    const void* pLf = std::memchr(pBuf + nFrom, '\n', nEnd - nFrom);
    return pLf != nullptr ? static_cast<size_t>(static_cast<const char*>(pLf) - pBuf) : nEnd;
  }
  // NextHeld within the last bytes read, fewer than a block.
  bool NextInTail(std::string_view& szLine);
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
  size_t nStart_ = 0;  // where the next line begins
  size_t nScan_ = 0;   // how far the search for '\n' has looked
  // The line feeds not yet handed out in the block that ends at nScan_.
  uint64_t nFeeds_ = 0;
  size_t nEnd_ = 0;     // where the data read so far ends
  size_t nBacked_ = 0;  // below this the buffer's pages are known to be backed
  bool bEof_ = false;
  Failure nFailure_ = Failure::kNone;
};

}  // namespace quillon

#endif  // QUILLON_CLI_LINE_READER_H_
