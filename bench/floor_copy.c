// The cheapest line filter there is: read a line, hand it to stdio, repeat.
// A formatter that streams line by line cannot beat this, so its time on the
// same input is the floor the benchmark divides by.
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char* pLine = NULL;
  size_t nCap = 0;
  ssize_t nLen;
  // getline, not fgets: it returns the length, so zero bytes are copied too.
  while ((nLen = getline(&pLine, &nCap, stdin)) > 0) {
    if (fwrite(pLine, 1, (size_t)nLen, stdout) != (size_t)nLen) return 1;
  }
  int bReadFailed = ferror(stdin);
  free(pLine);
  if (fflush(stdout) != 0 || fclose(stdout) != 0) return 1;
  return bReadFailed ? 1 : 0;
}
