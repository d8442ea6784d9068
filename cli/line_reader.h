// Whole lines from a byte stream, read in large chunks.
#ifndef QUILLON_CLI_LINE_READER_H_
#define QUILLON_CLI_LINE_READER_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace quillon {

class LineReader {
 public:
  // Reads up to nMax bytes into p; returns the count, 0 at the end, -1 on failure.
  using ReadFn = long (*)(void* pContext, char* p, size_t nMax);

  static constexpr size_t kInitialSize = 256 * 1024;

  LineReader(ReadFn pfnRead, void* pContext, size_t nInitialSize = kInitialSize);

  // Sets szLine to the next line, through its '\n' (the last line of the input
  // may have none). The view stays valid until the next call. Returns false at
  // the end of the input or on a read failure.
  bool Next(std::string_view& szLine);

  bool Failed() const { return bFailed_; }

 private:
  // Makes room for at least a quarter of the buffer behind the data held.
  bool MakeRoom();

  ReadFn pfnRead_;
  void* pContext_;
  // realloc, not a vector: a long line grows the buffer in place where the
  // allocator can, and new space is neither zeroed nor touched before use.
  std::unique_ptr<char, decltype(&std::free)> buf_;
  size_t nSize_;
  size_t nStart_ = 0;  // where the next line begins
  size_t nScan_ = 0;   // how far the search for '\n' has looked
  size_t nEnd_ = 0;    // where the data read so far ends
  bool bEof_ = false;
  bool bFailed_ = false;
};

}  // namespace quillon

#endif  // QUILLON_CLI_LINE_READER_H_
