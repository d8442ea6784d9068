// The floor for the filter itself: a program that reads its input to the
// end and makes exactly the write calls quillon made on it, same sizes, same
// order, from a buffer filled once. Whatever quillon takes beyond this is the
// cost of formatting; the write calls are charged to both alike.
//
//   floor_replay SIZES < input > output
//
// SIZES lists the byte counts of quillon's writes to standard output, one
// decimal number a line (bench/run.py takes them from strace).
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int WriteAll(const char* p, size_t nLen) {
  while (nLen > 0) {
    ssize_t n = write(1, p, nLen);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    p += n;
    nLen -= (size_t)n;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor_replay SIZES < input > output\n");
    return 2;
  }
  FILE* pSizes = fopen(argv[1], "r");
  if (pSizes == NULL) return 2;
  size_t nCount = 0, nCap = 1024, nMax = 1;
  size_t* aSizes = malloc(nCap * sizeof *aSizes);
  unsigned long long nSize;
  while (aSizes != NULL && fscanf(pSizes, "%llu", &nSize) == 1) {
    if (nCount == nCap) aSizes = realloc(aSizes, (nCap *= 2) * sizeof *aSizes);
    if (aSizes == NULL) break;
    aSizes[nCount++] = (size_t)nSize;
    if (nSize > nMax) nMax = (size_t)nSize;
  }
  fclose(pSizes);
  // The input is read as quillon reads it, in large chunks, and dropped.
  enum { kReadSize = 256 * 1024 };
  char* pBuf = malloc(nMax > kReadSize ? nMax : kReadSize);
  if (aSizes == NULL || pBuf == NULL) return 1;
  for (;;) {
    ssize_t n = read(0, pBuf, kReadSize);
    if (n == 0) break;
    if (n < 0 && errno != EINTR) return 1;
  }
  memset(pBuf, ' ', nMax);
  for (size_t i = 0; i < nCount; ++i) {
    if (!WriteAll(pBuf, aSizes[i])) return 1;
  }
  free(pBuf);
  free(aSizes);
  return 0;
}
