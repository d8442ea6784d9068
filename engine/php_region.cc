#include "engine/php_region.h"

#include <cstring>
#include <string_view>

#include "engine/byte_scan.h"

namespace quillon {

namespace {

// A byte of a PHP name: a letter, a digit, '_' or any byte from 0x80 on.
bool IsLabelByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<uint8_t>(c) >= 0x80;
}

const char* FindLineFeed(const char* p, const char* pEnd) {
  const void* pHit = std::memchr(p, '\n', static_cast<size_t>(pEnd - p));
  return pHit ? static_cast<const char*>(pHit) : pEnd;
}

// At "<<<" (p behind it): the label of a heredoc, LABEL or "LABEL", or of a
// nowdoc, 'LABEL', after spaces and tabs. Returns the position behind it and
// sets szLabel, or returns nullptr when no label stands there and "<<<" is
// PHP's operators.
const char* ReadHeredocLabel(const char* p, const char* pEnd, std::string_view& szLabel) {
  while (p < pEnd && (*p == ' ' || *p == '\t')) ++p;
  const char cQuote = p < pEnd && (*p == '"' || *p == '\'') ? *p : '\0';
  if (cQuote != '\0') ++p;
  const char* pLabel = p;
  if (p == pEnd || !IsLabelByte(*p) || (*p >= '0' && *p <= '9')) return nullptr;
  while (p < pEnd && IsLabelByte(*p)) ++p;
  szLabel = std::string_view(pLabel, static_cast<size_t>(p - pLabel));
  if (cQuote == '\0') return p;
  return p < pEnd && *p == cQuote ? p + 1 : nullptr;
}

// The end of a quoted string's text from p: its closing cQuote, with a
// backslash taking the next byte (a line end included) along. Returns the
// position behind the quote, or pEnd with bOpen left true.
template <char cQuote>
const char* CrossQuoted(const char* p, const char* pEnd, bool& bOpen) {
  for (;;) {
    p = byte_scan::FindAnyOf<cQuote, '\\'>(p, pEnd);
    if (p == pEnd) return pEnd;
    if (*p == cQuote) {
      bOpen = false;
      return p + 1;
    }
    p = pEnd - p >= 2 ? p + 2 : pEnd;
  }
}

// A line of a heredoc's body at p, after its leading spaces and tabs:
// whether it is the closing line, whose label is not followed by a byte of
// a name.
bool ClosesHeredoc(const char* p, const char* pEnd, std::string_view szLabel) {
  if (static_cast<size_t>(pEnd - p) < szLabel.size() ||
      std::memcmp(p, szLabel.data(), szLabel.size()) != 0) {
    return false;
  }
  const char* pAfter = p + szLabel.size();
  return pAfter == pEnd || !IsLabelByte(*pAfter);
}

}  // namespace

bool OpensPhpRegion(const char* p, const char* pEnd) {
  if (p < pEnd && *p == '=') return true;
  return pEnd - p >= 3 && AsciiLower(p[0]) == 'p' && AsciiLower(p[1]) == 'h' &&
         AsciiLower(p[2]) == 'p';
}

const char* ReadPhp(const char* p, const char* pEnd, PhpReadState& php) {
  uint8_t& nMode = php.nMode;
  while (p < pEnd) {
    switch (nMode) {
      case kPhpSingleQuoted:
      case kPhpDoubleQuoted:
      case kPhpBackticks: {
        bool bOpen = true;
        p = nMode == kPhpSingleQuoted   ? CrossQuoted<'\''>(p, pEnd, bOpen)
            : nMode == kPhpDoubleQuoted ? CrossQuoted<'"'>(p, pEnd, bOpen)
                                        : CrossQuoted<'`'>(p, pEnd, bOpen);
        if (!bOpen) nMode = kPhpCode;
        continue;
      }
      case kPhpBlockComment:
        for (;;) {
          p = byte_scan::FindAnyOf<'*'>(p, pEnd);
          if (p == pEnd) break;
          ++p;
          if (p < pEnd && *p == '/') {
            nMode = kPhpCode;
            ++p;
            break;
          }
        }
        continue;
      case kPhpLineComment:
        // As in PHP, a comment of one line ends at "?>" as well, which ends
        // the region with it.
        p = byte_scan::FindAnyOf<'\r', '\n', '?'>(p, pEnd);
        if (p == pEnd) continue;
        if (*p != '?') {
          nMode = kPhpCode;
        } else if (pEnd - p >= 2 && p[1] == '>') {
          nMode = kPhpEnded;
          return p + 2;
        }
        ++p;
        continue;
      case kPhpHeredocHead:
        // The body begins on the next line.
        p = FindLineFeed(p, pEnd);
        if (p < pEnd) {
          nMode = kPhpHeredocBody;
          ++p;
        }
        continue;
      case kPhpHeredocBody: {
        const char* q = p;
        while (q < pEnd && (*q == ' ' || *q == '\t')) ++q;
        if (ClosesHeredoc(q, pEnd, php.szLabel)) {
          nMode = kPhpCode;
          p = q + php.szLabel.size();
          continue;
        }
        p = FindLineFeed(q, pEnd);
        if (p < pEnd) ++p;
        continue;
      }
      default:
        break;
    }
    // Code: only these bytes may change the reading.
    p = byte_scan::FindAnyOf<'\'', '"', '`', '/', '#', '<', '?'>(p, pEnd);
    if (p == pEnd) break;
    const char c = *p++;
    const char cNext = p < pEnd ? *p : '\0';
    if (c == '\'') {
      nMode = kPhpSingleQuoted;
    } else if (c == '"') {
      nMode = kPhpDoubleQuoted;
    } else if (c == '`') {
      nMode = kPhpBackticks;
    } else if (c == '/') {
      if (cNext == '*') {
        nMode = kPhpBlockComment;
        ++p;
      } else if (cNext == '/') {
        nMode = kPhpLineComment;
        ++p;
      }
    } else if (c == '#') {
      // "#[" begins an attribute, which is code.
      if (cNext != '[') nMode = kPhpLineComment;
    } else if (c == '<') {
      std::string_view szLabel;
      const char* pLabelEnd = nullptr;
      if (pEnd - p >= 2 && p[0] == '<' && p[1] == '<') {
        pLabelEnd = ReadHeredocLabel(p + 2, pEnd, szLabel);
      }
      if (pLabelEnd != nullptr) {
        php.szLabel.assign(szLabel);
        nMode = kPhpHeredocHead;
        p = pLabelEnd;
      }
    } else if (cNext == '>') {  // c == '?'
      nMode = kPhpEnded;
      return p + 1;
    }
  }
  return pEnd;
}

const char* EndOfEmbeddedCode(const char* pOpen, const char* pEnd) {
  const char* p = pOpen + 2;
  if (OpensPhpRegion(p, pEnd)) {
    // Within the line a heredoc never ends: its body begins on the next.
    PhpReadState php;
    php.nMode = kPhpCode;
    p = ReadPhp(p, pEnd, php);
    return php.nMode == kPhpEnded ? p : nullptr;
  }
  // "<?>" shares its '?' with the closer.
  const char* pClose = FindText(pOpen + 1, pEnd, "?>");
  return pClose == nullptr ? nullptr : pClose + 2;
}

const char* FindPhpOpener(const char* p, const char* pEnd) {
  for (; (p = FindText(p, pEnd, "<?")) != nullptr; p += 2) {
    if (OpensPhpRegion(p + 2, pEnd)) return p;
  }
  return pEnd;
}

bool ClosingTextInPhp(const char* pOpener, const char* pClose, const char* pEnd) {
  for (const char* p = pOpener; (p = FindPhpOpener(p, pClose)) < pClose;) {
    PhpReadState php;
    php.nMode = kPhpCode;
    p = ReadPhp(p + 2, pEnd, php);
    if (php.nMode != kPhpEnded || p > pClose) return true;
  }
  return false;
}

void FollowCodeRegion(const Block& block, const char* p, const char* pEnd, FormatState& st) {
  uint8_t& nMode = st.php.nMode;
  if (st.szexTag != kNameCode) {
    // A region that is not PHP has closed; one that is left kPhpEnded for
    // the line start of its closer.
    if (nMode == kPhpOther) nMode = kPhpNone;
    return;
  }
  // A "<?" inside a code region that is not PHP opens nothing.
  if (block.szName != kNameCode || block.bClose || (nMode != kPhpNone && nMode != kPhpEnded)) {
    return;
  }
  nMode = OpensPhpRegion(p, pEnd) ? kPhpCode : kPhpOther;
}

}  // namespace quillon
