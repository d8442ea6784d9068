// Writes one line of exactly BYTES bytes (plus its line feed) of deeply and
// irregularly nested div/ul/li/td markup, the worst case for a formatter that
// looks for each opening tag's closing tag on the rest of the line: outer
// elements close far away or never, some closing tags are simply missing, a
// few close an outer element early, and same-name nesting makes every
// closing-tag search step over nested openings.
//
//   gen_nested BYTES [SEED] [lines]
//
// The output depends only on BYTES and SEED (fixed default), never on the
// machine. With "lines", text runs are broken into lines of about 80 bytes,
// giving an ordinary multi-line document for machines without HTML docs.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kMaxDepth = 512, kDefaultSeed = 20261215 };

static const char* const kNestTags[] = {"div", "ul", "li", "td"};
// Tags that are not nested: plain inline tags and line tags, some of which
// ("p", "b") are never closed, and "br", whose name starts like "b".
static const char* const kInlineSnippets[] = {
    "<span>x</span>",
    "<em>note</em>",
    "<b>bold</b>",
    "<br>",
    "<p>",
    "<a href=\"#k\">link</a>",
    "<img src=\"i.png\" alt=\"\">",
};
static const char kWordChars[] = "abcdefghijklmnopqrstuvwxyz";

static uint64_t g_nState;  // xorshift64*: small, fast and the same everywhere

static uint32_t Next(void) {
  g_nState ^= g_nState >> 12;
  g_nState ^= g_nState << 25;
  g_nState ^= g_nState >> 27;
  return (uint32_t)((g_nState * 0x2545F4914F6CDD1DULL) >> 32);
}

static uint32_t Below(uint32_t n) { return Next() % n; }

typedef struct {
  char* p;
  size_t nLen, nCap, nSinceBreak;
  int bLines;
} Sink;

// Appends as much of the text as fits; returns 0 once the line is full.
static int Put(Sink* pSink, const char* szText, size_t nLen) {
  size_t nRoom = pSink->nCap - pSink->nLen;
  if (nLen > nRoom) nLen = nRoom;
  memcpy(pSink->p + pSink->nLen, szText, nLen);
  pSink->nLen += nLen;
  pSink->nSinceBreak += nLen;
  return pSink->nLen < pSink->nCap;
}

static int PutStr(Sink* pSink, const char* szText) { return Put(pSink, szText, strlen(szText)); }

static int PutWords(Sink* pSink) {
  char szBuf[64];
  size_t nLen = 1 + Below(40);
  for (size_t i = 0; i < nLen; ++i) szBuf[i] = Below(6) == 0 ? ' ' : kWordChars[Below(26)];
  if (pSink->bLines && pSink->nSinceBreak > 80) {
    szBuf[nLen++] = '\n';
    pSink->nSinceBreak = 0;
  }
  return Put(pSink, szBuf, nLen);
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: gen_nested BYTES [SEED] [lines]\n");
    return 2;
  }
  Sink sink = {0};
  sink.nCap = strtoull(argv[1], NULL, 10);
  g_nState = argc > 2 ? strtoull(argv[2], NULL, 10) : kDefaultSeed;
  if (g_nState == 0) g_nState = kDefaultSeed;  // xorshift never leaves zero
  sink.bLines = argc > 3 && strcmp(argv[3], "lines") == 0;
  sink.p = malloc(sink.nCap + 1);
  if (sink.nCap == 0 || !sink.p) return 1;

  int aStack[kMaxDepth];
  int nDepth = 0;
  char szTag[64];
  int bRoom = 1;
  while (bRoom) {
    // Per mille. Opens slightly outnumber closes and drops, so the depth
    // wanders up to a few hundred (mean about 60 on 8 MiB); about one opening
    // tag in six never finds its closing tag on the line, and the rest close
    // anywhere from the next tag to tens of kilobytes later.
    uint32_t nRoll = Below(1000);
    if (nRoll < 330 && nDepth < kMaxDepth) {
      int nTag = (int)Below(4);
      aStack[nDepth++] = nTag;
      if (Below(3) == 0) {
        snprintf(szTag, sizeof szTag, "<%s class=\"c%u\">", kNestTags[nTag], Below(1000));
      } else {
        snprintf(szTag, sizeof szTag, "<%s>", kNestTags[nTag]);
      }
      bRoom = PutStr(&sink, szTag);
    } else if (nRoll < 560) {
      bRoom = PutWords(&sink);
    } else if (nRoll < 835 && nDepth > 0) {
      snprintf(szTag, sizeof szTag, "</%s>", kNestTags[aStack[--nDepth]]);
      bRoom = PutStr(&sink, szTag);
    } else if (nRoll < 862 && nDepth > 0) {
      --nDepth;  // this element never gets its closing tag
    } else if (nRoll < 863 && nDepth > 0) {
      // Close an outer element early; everything opened inside it stays open.
      nDepth = (int)Below((uint32_t)nDepth);
      snprintf(szTag, sizeof szTag, "</%s>", kNestTags[aStack[nDepth]]);
      bRoom = PutStr(&sink, szTag);
    } else {
      bRoom =
          PutStr(&sink, kInlineSnippets[Below(sizeof kInlineSnippets / sizeof *kInlineSnippets)]);
    }
  }
  sink.p[sink.nLen++] = '\n';
  int bFailed = fwrite(sink.p, 1, sink.nLen, stdout) != sink.nLen;
  free(sink.p);
  if (fflush(stdout) != 0 || bFailed) return 1;
  return 0;
}
