// Writes one line of exactly BYTES bytes (plus its line feed) of deeply and
// irregularly nested div/ul/li/td markup.
//
//   gen_nested BYTES [SEED] [lines]
//
// The output depends only on BYTES and SEED (fixed default), never on the
// machine. With "lines", text runs break into lines of about 80 bytes, giving
// a multi-line page for machines without HTML docs.
//
// What the line holds and why: nested_line.h and nested_line.c.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nested_line.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: gen_nested BYTES [SEED] [lines]\n");
    return 2;
  }
  const size_t nLen = strtoull(argv[1], NULL, 10);
  const uint64_t nSeed = argc > 2 ? strtoull(argv[2], NULL, 10) : kNestedDefaultSeed;
  const int bLines = argc > 3 && strcmp(argv[3], "lines") == 0;
  char* p = malloc(nLen + 1);
  if (nLen == 0 || !p) return 1;
  GenerateNestedLine(p, nLen, nSeed, bLines);
  p[nLen] = '\n';
  int bFailed = fwrite(p, 1, nLen + 1, stdout) != nLen + 1;
  free(p);
  if (fflush(stdout) != 0 || bFailed) return 1;
  return 0;
}
