// A line filter at its cheapest, reading and writing as quillon does:
// standard input read in large chunks, each line end found with memchr, each
// line appended to a 64 KiB buffer that goes to write() when full. Every
// byte is looked at once and copied once, so this is the floor for the work
// a streaming formatter does per byte, where floor_copy (getline + fwrite)
// is the floor for a filter written the usual way.
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kOutSize = 64 * 1024, kFirstSize = 256 * 1024 };

static char szOut[kOutSize];
static size_t nOut = 0;

static int WriteAll(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t nDone = write(1, p, n);
    if (nDone < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    p += nDone;
    n -= (size_t)nDone;
  }
  return 1;
}

static int Flush(void) {
  const int bOk = WriteAll(szOut, nOut);
  nOut = 0;
  return bOk;
}

static int Put(const char* p, size_t n) {
  if (n > kOutSize - nOut) {
    if (!Flush()) return 0;
    // A line longer than the buffer goes out as it is.
    if (n > kOutSize) return WriteAll(p, n);
  }
  memcpy(szOut + nOut, p, n);
  nOut += n;
  return 1;
}

int main(void) {
  size_t nCap = kFirstSize;
  char* pBuf = malloc(nCap);
  // The line being read begins at nStart; up to nScan it holds no '\n'.
  size_t nStart = 0, nScan = 0, nEnd = 0;
  if (pBuf == NULL) return 1;
  for (;;) {
    const ssize_t nRead = read(0, pBuf + nEnd, nCap - nEnd);
    if (nRead < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (nRead == 0) break;
    nEnd += (size_t)nRead;
    const char* pLf;
    while ((pLf = memchr(pBuf + nScan, '\n', nEnd - nScan)) != NULL) {
      const size_t nLineEnd = (size_t)(pLf - pBuf) + 1;
      if (!Put(pBuf + nStart, nLineEnd - nStart)) return 1;
      nStart = nScan = nLineEnd;
    }
    nScan = nEnd;
    // The partial line moves to the front; a line that fills the buffer
    // grows it, so reading stays linear.
    memmove(pBuf, pBuf + nStart, nEnd - nStart);
    nEnd -= nStart;
    nScan -= nStart;
    nStart = 0;
    if (nEnd > nCap / 4 * 3) {
      nCap *= 2;
      char* pGrown = realloc(pBuf, nCap);
      if (pGrown == NULL) return 1;
      pBuf = pGrown;
    }
  }
  if (!Put(pBuf + nStart, nEnd - nStart) || !Flush()) return 1;
  free(pBuf);
  return 0;
}
