// The generator behind gen_nested and bench/engine_bench.cc; see
// nested_line.h.
//
// The line is a sequence of top-level pieces:
// - div and li opening tags that are never closed, and ul and td closing tags
//   that were never opened. The two balance around a level of kLevelTarget,
//   so the re-indented output grows in proportion to the input: a line of
//   only unclosed tags would ask for indentation quadratic in its length, and
//   the time would go to writing blanks.
// - Elements, nested up to kMaxDepth deep, mostly small but some of 64 KiB
//   and a few of up to 1 MiB, so the closing tag of an opening one can be a
//   megabyte away. Inside, a few elements lose their closing tag; never one
//   of the outer element's own name, which would leave that element open.
// - Text and inline tags (b, br, p, a, span, em, img): "<br" also starts
//   like "<b", and "<p>" is never closed.
// On 8 MiB that is about 3,300 unclosed div/li and as many stray closings at
// the top, about 51,000 of each of the four tag names in all, and a closing
// tag that is 1 KiB or more away for one opening tag in ten.
#include "nested_line.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum {
  kMaxDepth = 400,
  kLevelTarget = 64,
};

static const char* const kNestTags[] = {"div", "ul", "li", "td"};
enum { kDiv = 0, kUl = 1, kLi = 2, kTd = 3 };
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

static int PutInline(Sink* pSink) {
  return PutStr(pSink, kInlineSnippets[Below(sizeof kInlineSnippets / sizeof *kInlineSnippets)]);
}

static int PutOpen(Sink* pSink, int nTag) {
  char szTag[64];
  if (Below(3) == 0) {
    snprintf(szTag, sizeof szTag, "<%s class=\"c%u\">", kNestTags[nTag], Below(1000));
  } else {
    snprintf(szTag, sizeof szTag, "<%s>", kNestTags[nTag]);
  }
  return PutStr(pSink, szTag);
}

static int PutClose(Sink* pSink, int nTag) {
  char szTag[16];
  snprintf(szTag, sizeof szTag, "</%s>", kNestTags[nTag]);
  return PutStr(pSink, szTag);
}

// Heavy-tailed: most elements are a line of a page, a few are whole pages.
static size_t ElementSize(void) {
  uint32_t nRoll = Below(10000);
  if (nRoll < 9000) return 1 + Below(100);
  if (nRoll < 9950) return 1 + Below(2048);
  if (nRoll < 9998) return 1 + Below(64 * 1024);
  return 1 + Below(1024 * 1024);
}

// One element of about nTarget bytes, closed at the end.
static int PutElement(Sink* pSink, size_t nTarget) {
  int aStack[kMaxDepth];
  int nDepth = 0;
  const size_t nStart = pSink->nLen;
  aStack[nDepth++] = (int)Below(4);
  int bRoom = PutOpen(pSink, aStack[0]);
  while (bRoom && nDepth > 0) {
    const int bGrow = pSink->nLen - nStart < nTarget;
    const uint32_t nRoll = Below(1000);
    if (nRoll < (bGrow ? 400u : 100u) && nDepth < kMaxDepth) {
      aStack[nDepth] = (int)Below(4);
      bRoom = PutOpen(pSink, aStack[nDepth++]);
    } else if (nRoll < 600) {
      bRoom = PutWords(pSink);
    } else if (nRoll < 700) {
      bRoom = PutInline(pSink);
    } else if (nRoll < 705 && nDepth > 1 && aStack[nDepth - 1] != aStack[0]) {
      --nDepth;  // this one never gets its closing tag
    } else if (nDepth > 1 || !bGrow) {
      bRoom = PutClose(pSink, aStack[--nDepth]);
    }
  }
  return bRoom;
}

void GenerateNestedLine(char* p, size_t nLen, uint64_t nSeed, int bLines) {
  Sink sink = {0};
  sink.p = p;
  sink.nCap = nLen;
  sink.bLines = bLines;
  g_nState = nSeed != 0 ? nSeed : kNestedDefaultSeed;  // xorshift never leaves zero
  if (nLen == 0) return;

  // Only unclosed div and li and stray ul and td change the level at the top:
  // a stray closing tag of a name that is left open somewhere before it would
  // pair up with that opening instead.
  int nLevel = 0;
  int bRoom = 1;
  while (bRoom) {
    const uint32_t nRoll = Below(1000);
    if (nRoll < 300) {
      if ((int)Below(2 * kLevelTarget) >= nLevel) {
        bRoom = PutOpen(&sink, Below(2) ? kDiv : kLi);
        ++nLevel;
      } else {
        bRoom = PutClose(&sink, Below(2) ? kUl : kTd);
        --nLevel;
      }
    } else if (nRoll < 700) {
      bRoom = PutElement(&sink, ElementSize());
    } else if (nRoll < 850) {
      bRoom = PutWords(&sink);
    } else {
      bRoom = PutInline(&sink);
    }
  }
}
