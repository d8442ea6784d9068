#include "cli/crlf_reader.h"

#include <cstring>

namespace quillon {

namespace {

// Turns each CR LF in [p, p + nLen) into LF, in place; returns the new length.
// Moves whole runs between CR LFs, so a document without them costs one scan.
size_t JoinCrLf(char* p, size_t nLen) {
  const char* pEnd = p + nLen;
  const char* pRun = p;  // first byte not yet moved to its place
  const char* pScan = p;
  char* pOut = p;
  while (const void* pHit = std::memchr(pScan, '\r', static_cast<size_t>(pEnd - pScan))) {
    const char* pCr = static_cast<const char*>(pHit);
    pScan = pCr + 1;
    if (pScan == pEnd || *pScan != '\n') continue;
    const size_t nRun = static_cast<size_t>(pCr - pRun);
    if (pOut != pRun) std::memmove(pOut, pRun, nRun);
    pOut += nRun;
    pRun = pScan;  // the LF begins the next run
  }
  const size_t nRun = static_cast<size_t>(pEnd - pRun);
  if (pOut != pRun) std::memmove(pOut, pRun, nRun);
  return static_cast<size_t>(pOut + nRun - p);
}

}  // namespace

long CrLfReader::Read(char* p, size_t nMax) {
  if (nMax == 0) return 0;
  for (;;) {
    size_t nLen = 0;
    if (nHeld_ != kNoByte) {
      p[nLen++] = static_cast<char>(nHeld_);
      nHeld_ = kNoByte;
    }
    if (nLen == nMax) return ReadIntoOneByte(p);
    const long n = pfnRead_(pContext_, p + nLen, nMax - nLen);
    if (n < 0) {
      if (nLen > 0) nHeld_ = static_cast<unsigned char>(p[0]);
      return -1;
    }
    // At the end of the input a held CR has no follower: it stays a CR.
    if (n == 0) return static_cast<long>(nLen);
    nLen = JoinCrLf(p, nLen + static_cast<size_t>(n));
    if (p[nLen - 1] == '\r') {
      nHeld_ = '\r';
      --nLen;
    }
    // Nothing left when the read brought only a CR: read on for its follower.
    if (nLen > 0) return static_cast<long>(nLen);
  }
}

long CrLfReader::ReadIntoOneByte(char* p) {
  if (p[0] != '\r') return 1;
  char c;
  const long n = pfnRead_(pContext_, &c, 1);
  if (n < 0) {
    nHeld_ = '\r';
    return -1;
  }
  if (n > 0) {
    if (c == '\n') {
      p[0] = '\n';
    } else {
      nHeld_ = static_cast<unsigned char>(c);
    }
  }
  return 1;
}

}  // namespace quillon
