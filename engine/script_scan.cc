// Conventions of this file: the reader stops at every line end, whatever
// its state, because the question it answers is asked of line ends; it
// stays in one state across the calls of one block's lines, and it decides
// "regular expression or division" the way JavaScript's own grammar does in
// practice, from the last significant token. Where that guess can be wrong
// (a '/' behind ')' of an if, behind '}' of an object), the wrong guess
// reads a line break inside a made-up token and keeps the block as it
// stands, which is always safe.
#include "engine/script_scan.h"

#include <cstring>
#include <initializer_list>

namespace quillon {

namespace {

enum : uint8_t {
  kCode = 0,
  kLineComment,
  kBlockComment,
  kString,
  kTemplate,
  kRegex,
  kRegexClass,
};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Bytes of an identifier or a private name: a backslash begins a Unicode
// escape, and bytes of 0x80 and above are letters of other scripts (or the
// spaces they also hold, which no page writes between tokens).
bool IsIdentifierByte(char c) {
  return IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '$' || c == '\\' || c == '#' ||
         static_cast<uint8_t>(c) >= 0x80;
}

bool IsOneOf(std::string_view szWord, std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words) {
    if (w == szWord) return true;
  }
  return false;
}

// Words behind which an expression begins, so that a '/' there begins a
// regular expression.
bool WordBeginsExpression(std::string_view szWord) {
  return IsOneOf(szWord, {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void",
                          "throw", "case", "do", "else", "yield", "await", "extends"});
}

// A line break where blanks at the next line's start would be a token's text.
void BreakInToken(CodeScanState& s) { s.bBreakInToken = true; }

// Behind a backslash inside a string, template or regular expression: the
// escaped byte. A line end escaped in a string continues the string on the
// next line; in a template or a regular expression the line end is part of it
// either way.
const char* SkipEscape(const char* p, const char* pEnd, CodeScanState& s) {
  if (p == pEnd) return p;
  if (*p == '\n' || *p == '\r') {
    BreakInToken(s);
    return pEnd;
  }
  return p + 1;
}

// The script reader in code (outside strings and comments), at the byte p.
const char* ScanScriptCode(const char* p, const char* pEnd, CodeScanState& s) {
  const char c = *p;
  if (c == '\n') {
    s.bLineStart = true;
    return p + 1;
  }
  if (IsBlankByte(c)) return p + 1;
  const bool bClassic = s.nLanguage == static_cast<uint8_t>(CodeLanguage::kScript);
  const std::ptrdiff_t nRoom = pEnd - p;
  if (c == '/' && nRoom >= 2 && p[1] == '/') {
    s.nState = kLineComment;
    return p + 2;
  }
  if (c == '/' && nRoom >= 2 && p[1] == '*') {
    s.nState = kBlockComment;
    return p + 2;
  }
  // HTML's comment markers are line comments in a classic script, "-->"
  // only where a line begins.
  if (bClassic && c == '<' && nRoom >= 4 && std::memcmp(p, "<!--", 4) == 0) {
    s.nState = kLineComment;
    return p + 4;
  }
  if (bClassic && s.bLineStart && c == '-' && nRoom >= 3 && p[1] == '-' && p[2] == '>') {
    s.nState = kLineComment;
    return p + 3;
  }
  s.bLineStart = false;
  const bool bAfterDot = s.bAfterDot;
  const bool bAfterControlWord = s.bAfterControlWord;
  s.bAfterDot = false;
  s.bAfterControlWord = false;
  if (c == '/') {
    if (s.bRegexAllowed) {
      s.nState = kRegex;
    } else {
      s.bRegexAllowed = true;  // a division: an operand follows
    }
    return p + 1;
  }
  if (c == '"' || c == '\'') {
    s.nState = kString;
    s.cQuote = c;
    return p + 1;
  }
  if (c == '`') {
    s.nState = kTemplate;
    return p + 1;
  }
  if (IsDigit(c) || (c == '.' && nRoom >= 2 && IsDigit(p[1]))) {
    const char* q = p + 1;
    while (q < pEnd && (IsIdentifierByte(*q) || *q == '.')) ++q;
    s.bRegexAllowed = false;
    return q;
  }
  if (IsIdentifierByte(c)) {
    const char* q = p + 1;
    while (q < pEnd && IsIdentifierByte(*q)) ++q;
    const std::string_view szWord(p, static_cast<size_t>(q - p));
    // A keyword behind a '.' is a property's name: a value, as any name is.
    s.bRegexAllowed = !bAfterDot && WordBeginsExpression(szWord);
    s.bAfterControlWord = !bAfterDot && IsOneOf(szWord, {"if", "while", "for", "with"});
    return q;
  }
  switch (c) {
    case '(':
      if (s.nParens < CodeScanState::kMaxNesting) {
        const uint32_t nBit = uint32_t{1} << s.nParens;
        s.nControlParens =
            bAfterControlWord ? (s.nControlParens | nBit) : (s.nControlParens & ~nBit);
      }
      ++s.nParens;
      s.bRegexAllowed = true;
      return p + 1;
    case ')':
      // Behind "if (...)" a statement begins; behind any other ')' a value
      // ends.
      if (s.nParens > 0) --s.nParens;
      s.bRegexAllowed =
          s.nParens < CodeScanState::kMaxNesting && (s.nControlParens >> s.nParens & 1u) != 0;
      return p + 1;
    case ']':
      s.bRegexAllowed = false;
      return p + 1;
    case '{':
      if (s.nTemplates > 0) ++s.nBracesIn[s.nTemplates - 1];
      s.bRegexAllowed = true;
      return p + 1;
    case '}':
      if (s.nTemplates > 0) {
        uint32_t& nBraces = s.nBracesIn[s.nTemplates - 1];
        if (nBraces == 0) {
          // The substitution ends: back in the template's text.
          --s.nTemplates;
          s.nState = kTemplate;
          return p + 1;
        }
        --nBraces;
      }
      // Mostly the end of a block, behind which a statement begins.
      s.bRegexAllowed = true;
      return p + 1;
    case '.':
      s.bAfterDot = true;
      s.bRegexAllowed = true;
      return p + 1;
    case '?':
      if (nRoom >= 2 && p[1] == '.' && !(nRoom >= 3 && IsDigit(p[2]))) {
        s.bAfterDot = true;
        s.bRegexAllowed = true;
        return p + 2;
      }
      break;
    case '+':
    case '-':
      // "a++ / 2": behind an increment a value has ended.
      if (nRoom >= 2 && p[1] == c) {
        s.bRegexAllowed = false;
        return p + 2;
      }
      break;
    default:
      break;
  }
  s.bRegexAllowed = true;
  return p + 1;
}

// The script reader in any state but code. Returns where it stopped.
const char* ScanScriptToken(const char* p, const char* pEnd, CodeScanState& s) {
  switch (s.nState) {
    case kLineComment: {
      const void* pLf = std::memchr(p, '\n', static_cast<size_t>(pEnd - p));
      if (pLf == nullptr) return pEnd;
      s.nState = kCode;
      return static_cast<const char*>(pLf);
    }
    case kBlockComment:
      for (; p < pEnd; ++p) {
        // A comment holding a line end counts as one: "-->" may follow it.
        if (*p == '\n') s.bLineStart = true;
        if (*p == '*' && pEnd - p >= 2 && p[1] == '/') {
          s.nState = kCode;
          return p + 2;
        }
      }
      return pEnd;
    case kString:
      for (; p < pEnd; ++p) {
        if (*p == '\\') return SkipEscape(p + 1, pEnd, s);
        if (*p == s.cQuote) {
          s.nState = kCode;
          s.bRegexAllowed = false;
          return p + 1;
        }
        // A string the line ends is not JavaScript; its reading is not
        // followed.
        if (*p == '\n') {
          BreakInToken(s);
          return pEnd;
        }
      }
      return pEnd;
    case kTemplate:
      for (; p < pEnd; ++p) {
        if (*p == '\\') return SkipEscape(p + 1, pEnd, s);
        if (*p == '`') {
          s.nState = kCode;
          s.bRegexAllowed = false;
          return p + 1;
        }
        if (*p == '$' && pEnd - p >= 2 && p[1] == '{') {
          if (s.nTemplates == CodeScanState::kMaxNesting) {
            BreakInToken(s);
            return pEnd;
          }
          s.nBracesIn[s.nTemplates++] = 0;
          s.nState = kCode;
          s.bRegexAllowed = true;
          return p + 2;
        }
        if (*p == '\n') {
          BreakInToken(s);
          return pEnd;
        }
      }
      return pEnd;
    default:  // kRegex, kRegexClass
      for (; p < pEnd; ++p) {
        if (*p == '\\') return SkipEscape(p + 1, pEnd, s);
        if (*p == '\n') {
          BreakInToken(s);
          return pEnd;
        }
        if (s.nState == kRegexClass) {
          if (*p == ']') s.nState = kRegex;
        } else if (*p == '[') {
          s.nState = kRegexClass;
        } else if (*p == '/') {
          // The flags behind it read as a name, which ends a value.
          s.nState = kCode;
          s.bRegexAllowed = false;
          return p + 1;
        }
      }
      return pEnd;
  }
}

// The style reader: only strings hold blanks that count; comments are
// crossed so that a quote in one begins nothing.
const char* ScanStyle(const char* p, const char* pEnd, CodeScanState& s) {
  switch (s.nState) {
    case kBlockComment:
      for (; p < pEnd; ++p) {
        if (*p == '*' && pEnd - p >= 2 && p[1] == '/') {
          s.nState = kCode;
          return p + 2;
        }
      }
      return pEnd;
    case kString:
      for (; p < pEnd; ++p) {
        if (*p == '\\') return SkipEscape(p + 1, pEnd, s);
        if (*p == s.cQuote) {
          s.nState = kCode;
          return p + 1;
        }
        // A line end ends a string as a faulty one; the reading of what
        // follows is not followed.
        if (*p == '\n') {
          BreakInToken(s);
          return pEnd;
        }
      }
      return pEnd;
    default:
      if (*p == '/' && pEnd - p >= 2 && p[1] == '*') {
        s.nState = kBlockComment;
        return p + 2;
      }
      if (*p == '"' || *p == '\'') {
        s.nState = kString;
        s.cQuote = *p;
        return p + 1;
      }
      // An escaped quote begins no string; an escaped line end is nothing
      // special outside one.
      if (*p == '\\' && pEnd - p >= 2 && p[1] != '\n') return p + 2;
      return p + 1;
  }
}

}  // namespace

void BeginCodeScan(CodeLanguage nLanguage, CodeScanState& s) {
  s = CodeScanState{};
  s.nLanguage = static_cast<uint8_t>(nLanguage);
}

void ScanCode(const char* p, const char* pEnd, CodeScanState& s) {
  const bool bStyle = s.nLanguage == static_cast<uint8_t>(CodeLanguage::kStyle);
  while (p < pEnd && !s.bBreakInToken) {
    if (bStyle) {
      p = ScanStyle(p, pEnd, s);
    } else {
      p = s.nState == kCode ? ScanScriptCode(p, pEnd, s) : ScanScriptToken(p, pEnd, s);
    }
  }
}

namespace {

// Returns the value of the first attribute named szName (in any case) of the
// start tag szTag, read as the tokenizer reads attributes, and sets bFound.
std::string_view AttributeValue(std::string_view szTag, std::string_view szName, bool& bFound) {
  bFound = false;
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  const char* p = szTag.data();
  const char* pEnd = p + szTag.size();
  while (p < pEnd && !blank(*p) && *p != '>') ++p;  // the tag's name
  while (p < pEnd && *p != '>') {
    if (blank(*p) || *p == '/') {
      ++p;
      continue;
    }
    const char* pName = p++;
    while (p < pEnd && !blank(*p) && *p != '/' && *p != '>' && *p != '=') ++p;
    const bool bThis =
        SameIgnoringAsciiCase(std::string_view(pName, static_cast<size_t>(p - pName)), szName);
    const char* q = p;
    while (q < pEnd && blank(*q)) ++q;
    std::string_view szValue;
    if (q < pEnd && *q == '=') {
      for (++q; q < pEnd && blank(*q);) ++q;
      if (q < pEnd && (*q == '"' || *q == '\'')) {
        const void* pQuote = std::memchr(q + 1, *q, static_cast<size_t>(pEnd - q - 1));
        const char* pValueEnd = pQuote == nullptr ? pEnd : static_cast<const char*>(pQuote);
        szValue = std::string_view(q + 1, static_cast<size_t>(pValueEnd - q - 1));
        p = pQuote == nullptr ? pEnd : pValueEnd + 1;
      } else {
        p = q;
        while (p < pEnd && !blank(*p) && *p != '>') ++p;
        szValue = std::string_view(q, static_cast<size_t>(p - q));
      }
    }
    if (bThis) {
      bFound = true;
      return szValue;
    }
  }
  return {};
}

std::string_view TrimAsciiBlanks(std::string_view sz) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  while (!sz.empty() && blank(sz.front())) sz.remove_prefix(1);
  while (!sz.empty() && blank(sz.back())) sz.remove_suffix(1);
  return sz;
}

bool IsJavaScriptMimeType(std::string_view szType) {
  for (const std::string_view szKnown :
       {"application/ecmascript", "application/javascript", "application/x-ecmascript",
        "application/x-javascript", "text/ecmascript", "text/javascript", "text/javascript1.0",
        "text/javascript1.1", "text/javascript1.2", "text/javascript1.3", "text/javascript1.4",
        "text/javascript1.5", "text/jscript", "text/livescript", "text/x-ecmascript",
        "text/x-javascript"}) {
    if (SameIgnoringAsciiCase(szType, szKnown)) return true;
  }
  return false;
}

}  // namespace

CodeLanguage LanguageOfStartTag(std::string_view szTag, bool bStyle) {
  bool bFound = false;
  std::string_view szType = AttributeValue(szTag, "type", bFound);
  // A character reference would have to be decoded to know the type.
  if (szType.find('&') != std::string_view::npos) return CodeLanguage::kOther;
  if (bStyle) {
    return !bFound || szType.empty() || SameIgnoringAsciiCase(szType, "text/css")
               ? CodeLanguage::kStyle
               : CodeLanguage::kOther;
  }
  if (!bFound || szType.empty()) {
    // Without a type, a language attribute names one: "text/" and its value.
    bool bLanguage = false;
    const std::string_view szLanguage = AttributeValue(szTag, "language", bLanguage);
    if (!bLanguage || szLanguage.empty()) return CodeLanguage::kScript;
    if (szLanguage.find('&') != std::string_view::npos) return CodeLanguage::kOther;
    // "text/" and the value, trimmed: only its end can be blank.
    std::string_view szSubtype = szLanguage;
    while (!szSubtype.empty() && TrimAsciiBlanks(szSubtype.substr(szSubtype.size() - 1)).empty())
      szSubtype.remove_suffix(1);
    for (const std::string_view szKnown :
         {"ecmascript", "javascript", "javascript1.0", "javascript1.1", "javascript1.2",
          "javascript1.3", "javascript1.4", "javascript1.5", "jscript", "livescript",
          "x-ecmascript", "x-javascript"}) {
      if (SameIgnoringAsciiCase(szSubtype, szKnown)) return CodeLanguage::kScript;
    }
    return CodeLanguage::kOther;
  }
  szType = TrimAsciiBlanks(szType);
  if (IsJavaScriptMimeType(szType)) return CodeLanguage::kScript;
  if (SameIgnoringAsciiCase(szType, "module")) return CodeLanguage::kModule;
  return CodeLanguage::kOther;
}

}  // namespace quillon
