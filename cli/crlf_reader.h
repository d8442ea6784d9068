// Standard input as the Windows C runtime's text mode reads it, less its one
// fault. Text mode turns each CR LF into LF, but it also takes a Ctrl-Z byte
// for the end of the input, and a document that holds one loses everything
// after it. So standard input is opened in binary mode and this reader does
// the CR LF half itself. It is plain C++ and builds everywhere, so the native
// tests cover it.
#ifndef QUILLON_CLI_CRLF_READER_H_
#define QUILLON_CLI_CRLF_READER_H_

#include <cstddef>

#include "cli/line_reader.h"

namespace quillon {

class CrLfReader {
 public:
  CrLfReader(LineReader::ReadFn pfnRead, void* pContext) : pfnRead_(pfnRead), pContext_(pContext) {}

  // Reads through pfnRead into p, up to nMax bytes, with each CR LF turned
  // into LF; a lone CR and every other byte pass unchanged. Returns the count,
  // 0 at the end of the input, -1 when pfnRead fails. The bytes come out the
  // same however the input is cut into reads: a CR that ends one read is held
  // back until the next shows what follows it.
  long Read(char* p, size_t nMax);

 private:
  static constexpr int kNoByte = -1;

  // Delivers the held byte alone, when one byte is all there is room for.
  long ReadIntoOneByte(char* p);

  LineReader::ReadFn pfnRead_;
  void* pContext_;
  // A byte read but not yet delivered: a CR waiting for its follower, or, only
  // after a read of one byte, the follower itself.
  int nHeld_ = kNoByte;
};

}  // namespace quillon

#endif  // QUILLON_CLI_CRLF_READER_H_
