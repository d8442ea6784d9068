// A line copy that hands every line to the kernel with its own write(2), as a
// filter must when each line end is a flush someone reading the pipe waits
// for. Run on a formatter's own output, it makes the same number of write
// calls as the formatter did, so what is left of the formatter's time beyond
// this floor is its own work.
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int WriteAll(const char* p, size_t nLen) {
  while (nLen > 0) {
    ssize_t nDone = write(STDOUT_FILENO, p, nLen);
    if (nDone < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += nDone;
    nLen -= (size_t)nDone;
  }
  return 0;
}

int main(void) {
  char* pLine = NULL;
  size_t nCap = 0;
  ssize_t nLen;
  while ((nLen = getline(&pLine, &nCap, stdin)) > 0) {
    if (WriteAll(pLine, (size_t)nLen) != 0) return 1;
  }
  int bReadFailed = ferror(stdin);
  free(pLine);
  return bReadFailed ? 1 : 0;
}
