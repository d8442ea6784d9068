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

bool IsLabelStart(char c) { return IsLabelByte(c) && !(c >= '0' && c <= '9'); }

// The quote of a quoted label at p: '"' (a heredoc) or '\'' (a nowdoc), or
// '\0' when the label is bare.
char LabelQuoteAt(const char* p, const char* pEnd) {
  return p < pEnd && (*p == '"' || *p == '\'') ? *p : '\0';
}

const char* SkipSpacesAndTabs(const char* p, const char* pEnd) {
  while (p < pEnd && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

// At "<<<" (p behind it): the label of a heredoc, LABEL or "LABEL", or of a
// nowdoc, 'LABEL', after spaces and tabs: a name, which does not begin with a
// digit. Returns the position behind it and sets szLabel, or returns nullptr
// when no label stands there and "<<<" is PHP's operators.
const char* ReadHeredocLabel(const char* p, const char* pEnd, std::string_view& szLabel) {
  p = SkipSpacesAndTabs(p, pEnd);
  const char cQuote = LabelQuoteAt(p, pEnd);
  if (cQuote != '\0') ++p;
  if (p == pEnd || !IsLabelStart(*p)) return nullptr;
  const char* pLabel = p;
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

// Inside a string: up to its closing quote, or the line's end.
const char* ReadPhpString(const char* p, const char* pEnd, uint8_t& nMode) {
  bool bOpen = true;
  p = nMode == kPhpSingleQuoted   ? CrossQuoted<'\''>(p, pEnd, bOpen)
      : nMode == kPhpDoubleQuoted ? CrossQuoted<'"'>(p, pEnd, bOpen)
                                  : CrossQuoted<'`'>(p, pEnd, bOpen);
  if (!bOpen) nMode = kPhpCode;
  return p;
}

// Inside a block comment: up to its "*/", or the line's end.
const char* ReadPhpBlockComment(const char* p, const char* pEnd, uint8_t& nMode) {
  for (;;) {
    p = byte_scan::FindAnyOf<'*'>(p, pEnd);
    if (p == pEnd) return pEnd;
    ++p;
    if (p < pEnd && *p == '/') {
      nMode = kPhpCode;
      return p + 1;
    }
  }
}

// Inside a comment of one line, which as in PHP ends at "?>" as well, and
// ends the region with it.
const char* ReadPhpLineComment(const char* p, const char* pEnd, uint8_t& nMode) {
  p = byte_scan::FindAnyOf<'\r', '\n', '?'>(p, pEnd);
  if (p == pEnd) return pEnd;
  if (*p != '?') {
    nMode = kPhpCode;
  } else if (pEnd - p >= 2 && p[1] == '>') {
    nMode = kPhpEnded;
    return p + 2;
  }
  return p + 1;
}

// Behind a heredoc's label: its body begins on the next line.
const char* ReadPhpHeredocHead(const char* p, const char* pEnd, uint8_t& nMode) {
  p = FindLineFeed(p, pEnd);
  if (p == pEnd) return pEnd;
  nMode = kPhpHeredocBody;
  return p + 1;
}

// At the start of a line of a heredoc's body: the closing label ends it
// (back in code behind the label), any other line is crossed whole.
const char* ReadPhpHeredocLine(const char* p, const char* pEnd, PhpReadState& php) {
  const char* q = SkipSpacesAndTabs(p, pEnd);
  if (ClosesHeredoc(q, pEnd, php.szLabel)) {
    php.nMode = kPhpCode;
    return q + php.szLabel.size();
  }
  p = FindLineFeed(q, pEnd);
  return p < pEnd ? p + 1 : p;
}

// At "<" in code (p behind it): "<<<" and a label open a heredoc or a
// nowdoc; anything else is an operator.
const char* BeginHeredoc(const char* p, const char* pEnd, PhpReadState& php) {
  if (pEnd - p < 2 || p[0] != '<' || p[1] != '<') return p;
  std::string_view szLabel;
  const char* pLabelEnd = ReadHeredocLabel(p + 2, pEnd, szLabel);
  if (pLabelEnd == nullptr) return p;
  php.szLabel.assign(szLabel);
  php.nMode = kPhpHeredocHead;
  return pLabelEnd;
}

// In code: up to the next byte that may change the reading, and what it
// begins: a string, a comment, a heredoc, or with "?>" the region's end.
const char* ReadPhpCode(const char* p, const char* pEnd, PhpReadState& php) {
  p = byte_scan::FindAnyOf<'\'', '"', '`', '/', '#', '<', '?'>(p, pEnd);
  if (p == pEnd) return pEnd;
  const char c = *p++;
  const char cNext = p < pEnd ? *p : '\0';
  switch (c) {
    case '\'':
      php.nMode = kPhpSingleQuoted;
      return p;
    case '"':
      php.nMode = kPhpDoubleQuoted;
      return p;
    case '`':
      php.nMode = kPhpBackticks;
      return p;
    case '/':
      if (cNext != '*' && cNext != '/') return p;  // a division
      php.nMode = cNext == '*' ? kPhpBlockComment : kPhpLineComment;
      return p + 1;
    case '#':
      // "#[" begins an attribute, which is code.
      if (cNext != '[') php.nMode = kPhpLineComment;
      return p;
    case '<':
      return BeginHeredoc(p, pEnd, php);
    default:  // '?'
      if (cNext != '>') return p;
      php.nMode = kPhpEnded;
      return p + 1;
  }
}

// Reads on from p in the mode php stands in, up to where that mode ends
// (or the line does): a dispatch on the mode.
const char* ReadPhpStretch(const char* p, const char* pEnd, PhpReadState& php) {
  switch (php.nMode) {
    case kPhpSingleQuoted:
    case kPhpDoubleQuoted:
    case kPhpBackticks:
      return ReadPhpString(p, pEnd, php.nMode);
    case kPhpBlockComment:
      return ReadPhpBlockComment(p, pEnd, php.nMode);
    case kPhpLineComment:
      return ReadPhpLineComment(p, pEnd, php.nMode);
    case kPhpHeredocHead:
      return ReadPhpHeredocHead(p, pEnd, php.nMode);
    case kPhpHeredocBody:
      return ReadPhpHeredocLine(p, pEnd, php);
    default:  // kPhpCode
      return ReadPhpCode(p, pEnd, php);
  }
}

// Whether the "<?" that ends just before p opens a PHP region: "php" in any
// case, or "=", follows it.
bool OpensPhpRegion(const char* p, const char* pEnd) {
  if (p < pEnd && *p == '=') return true;
  return pEnd - p >= 3 && AsciiLower(p[0]) == 'p' && AsciiLower(p[1]) == 'h' &&
         AsciiLower(p[2]) == 'p';
}

}  // namespace

const char* ReadPhp(const char* p, const char* pEnd, PhpReadState& php) {
  while (p < pEnd) {
    p = ReadPhpStretch(p, pEnd, php);
    if (php.nMode == kPhpEnded) return p;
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
