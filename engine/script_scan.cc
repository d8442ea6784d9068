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

#include "engine/byte_scan.h"
#include "engine/kept_blanks.h"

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

// Whether [p, pEnd), which is not empty, begins with the two bytes c0 c1.
bool BeginsWith(const char* p, const char* pEnd, char c0, char c1) {
  return p[0] == c0 && pEnd - p >= 2 && p[1] == c1;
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

// A line end inside a token that does not hold one (a string, a regular
// expression): the code is faulty there, and what follows is not read.
const char* StopAtLineEnd(const char* pEnd, CodeScanState& s) {
  BreakInToken(s);
  return pEnd;
}

// --- what script and style read alike ---

// Inside a block comment, up to its "*/". A comment holding a line end counts
// as a line end: a script's "-->" may follow it.
const char* ScanBlockComment(const char* p, const char* pEnd, CodeScanState& s) {
  for (; p < pEnd; ++p) {
    if (*p == '\n') s.bLineStart = true;
    if (*p == '*' && BeginsWith(p, pEnd, '*', '/')) {
      s.nState = kCode;
      return p + 2;
    }
  }
  return pEnd;
}

// Inside a string, up to its closing quote, which a value ends (no regular
// expression follows it). JavaScript and CSS alike end a string at a line end
// that no backslash escapes, as a faulty one.
const char* ScanString(const char* p, const char* pEnd, CodeScanState& s) {
  for (; p < pEnd; ++p) {
    if (*p == '\\') return SkipEscape(p + 1, pEnd, s);
    if (*p == s.cQuote) {
      s.nState = kCode;
      s.bRegexAllowed = false;
      return p + 1;
    }
    if (*p == '\n') return StopAtLineEnd(pEnd, s);
  }
  return pEnd;
}

// A string opened by the quote at p.
const char* BeginString(const char* p, CodeScanState& s) {
  s.nState = kString;
  s.cQuote = *p;
  return p + 1;
}

// --- the script reader ---

// The length of HTML's comment marker at p, "<!--" anywhere or "-->" where
// a line begins, which a classic script reads as a line comment; 0 for none.
size_t HtmlCommentMarkerAt(const char* p, const char* pEnd, const CodeScanState& s) {
  if (s.nLanguage != static_cast<uint8_t>(CodeLanguage::kScript)) return 0;
  if (*p == '<' && pEnd - p >= 4 && std::memcmp(p, "<!--", 4) == 0) return 4;
  if (s.bLineStart && *p == '-' && pEnd - p >= 3 && std::memcmp(p, "-->", 3) == 0) return 3;
  return 0;
}

// A comment opener at p: "//", "/*", or an HTML comment marker. Returns the
// position behind it, or nullptr.
const char* BeginScriptComment(const char* p, const char* pEnd, CodeScanState& s) {
  if (*p == '/') {
    if (pEnd - p < 2 || (p[1] != '/' && p[1] != '*')) return nullptr;
    s.nState = p[1] == '/' ? kLineComment : kBlockComment;
    return p + 2;
  }
  const size_t nMarker = HtmlCommentMarkerAt(p, pEnd, s);
  if (nMarker == 0) return nullptr;
  s.nState = kLineComment;
  return p + nMarker;
}

// A token that holds text at p: a string, a template literal, or a regular
// expression where an operand may stand. Returns the position behind its
// opener, or nullptr.
const char* BeginScriptLiteral(const char* p, CodeScanState& s) {
  switch (*p) {
    case '"':
    case '\'':
      return BeginString(p, s);
    case '`':
      s.nState = kTemplate;
      return p + 1;
    case '/':
      if (!s.bRegexAllowed) return nullptr;  // a division
      s.nState = kRegex;
      return p + 1;
    default:
      return nullptr;
  }
}

// A number at p: a value. Its digits, letters and dots are crossed together
// (1e3, 0x1F, 1.5, 10n).
const char* ScanNumber(const char* p, const char* pEnd, CodeScanState& s) {
  const char* q = p + 1;
  while (q < pEnd && (IsIdentifierByte(*q) || *q == '.')) ++q;
  s.bRegexAllowed = false;
  return q;
}

// A name at p: a value, or a keyword behind which an expression or a
// control word's condition begins. A keyword behind a '.' is a property's
// name: a value, as any name is.
const char* ScanName(const char* p, const char* pEnd, bool bAfterDot, CodeScanState& s) {
  const char* q = p + 1;
  while (q < pEnd && IsIdentifierByte(*q)) ++q;
  const std::string_view szWord(p, static_cast<size_t>(q - p));
  s.bRegexAllowed = !bAfterDot && WordBeginsExpression(szWord);
  s.bAfterControlWord = !bAfterDot && IsOneOf(szWord, {"if", "while", "for", "with"});
  return q;
}

// '(' notes whether it opened behind a control word, so that its ')' knows
// whether a statement or an operator follows.
void OpenParen(bool bAfterControlWord, CodeScanState& s) {
  if (s.nParens < CodeScanState::kMaxNesting) {
    const uint32_t nBit = uint32_t{1} << s.nParens;
    s.nControlParens = bAfterControlWord ? (s.nControlParens | nBit) : (s.nControlParens & ~nBit);
  }
  ++s.nParens;
  s.bRegexAllowed = true;
}

// Behind "if (...)" a statement begins; behind any other ')' a value ends.
void CloseParen(CodeScanState& s) {
  if (s.nParens > 0) --s.nParens;
  s.bRegexAllowed =
      s.nParens < CodeScanState::kMaxNesting && (s.nControlParens >> s.nParens & 1u) != 0;
}

// '}' ends a template literal's substitution that has no brace of its own
// open (back in the template's text), or else mostly a block, behind which a
// statement begins.
void CloseBrace(CodeScanState& s) {
  if (s.nTemplates > 0) {
    uint32_t& nBraces = s.nBracesIn[s.nTemplates - 1];
    if (nBraces == 0) {
      --s.nTemplates;
      s.nState = kTemplate;
      return;
    }
    --nBraces;
  }
  s.bRegexAllowed = true;
}

// "?." (but not "?.5", a conditional before a number) reads a property, as '.'.
bool IsOptionalChain(const char* p, const char* pEnd) {
  return BeginsWith(p, pEnd, '?', '.') && !(pEnd - p >= 3 && IsDigit(p[2]));
}

// Punctuation at p, and what may follow it: an operand (a '/' there begins a
// regular expression) behind operators and openers, an operator behind what
// ends a value.
const char* ScanPunctuator(const char* p, const char* pEnd, bool bAfterControlWord,
                           CodeScanState& s) {
  const char c = *p;
  switch (c) {
    case '(':
      OpenParen(bAfterControlWord, s);
      return p + 1;
    case ')':
      CloseParen(s);
      return p + 1;
    case '}':
      CloseBrace(s);
      return p + 1;
    case ']':
      s.bRegexAllowed = false;
      return p + 1;
    case '{':
      if (s.nTemplates > 0) ++s.nBracesIn[s.nTemplates - 1];
      break;
    case '.':
      s.bAfterDot = true;
      break;
    case '?':
      if (!IsOptionalChain(p, pEnd)) break;
      s.bAfterDot = true;
      s.bRegexAllowed = true;
      return p + 2;
    case '+':
    case '-':
      // "a++ / 2": behind an increment a value has ended.
      if (!BeginsWith(p, pEnd, c, c)) break;
      s.bRegexAllowed = false;
      return p + 2;
    default:
      break;
  }
  s.bRegexAllowed = true;
  return p + 1;
}

// The script reader in code (outside strings and comments), at the byte p:
// a dispatch on the byte that begins the next token.
const char* ScanScriptCode(const char* p, const char* pEnd, CodeScanState& s) {
  const char c = *p;
  if (c == '\n') {
    s.bLineStart = true;
    return p + 1;
  }
  if (IsBlankByte(c)) return p + 1;
  if (const char* pAfter = BeginScriptComment(p, pEnd, s)) return pAfter;
  s.bLineStart = false;
  const bool bAfterDot = s.bAfterDot;
  const bool bAfterControlWord = s.bAfterControlWord;
  s.bAfterDot = false;
  s.bAfterControlWord = false;
  if (const char* pAfter = BeginScriptLiteral(p, s)) return pAfter;
  if (IsDigit(c) || (c == '.' && pEnd - p >= 2 && IsDigit(p[1]))) return ScanNumber(p, pEnd, s);
  if (IsIdentifierByte(c)) return ScanName(p, pEnd, bAfterDot, s);
  return ScanPunctuator(p, pEnd, bAfterControlWord, s);
}

const char* ScanLineComment(const char* p, const char* pEnd, CodeScanState& s) {
  const void* pLf = std::memchr(p, '\n', static_cast<size_t>(pEnd - p));
  if (pLf == nullptr) return pEnd;
  s.nState = kCode;
  return static_cast<const char*>(pLf);
}

// Inside a template literal: its text holds line ends, and "${" opens a
// substitution, code up to its own '}'.
const char* ScanTemplate(const char* p, const char* pEnd, CodeScanState& s) {
  for (; p < pEnd; ++p) {
    if (*p == '\\') return SkipEscape(p + 1, pEnd, s);
    if (*p == '`') {
      s.nState = kCode;
      s.bRegexAllowed = false;
      return p + 1;
    }
    if (*p == '\n') return StopAtLineEnd(pEnd, s);
    if (!BeginsWith(p, pEnd, '$', '{')) continue;
    if (s.nTemplates == CodeScanState::kMaxNesting) return StopAtLineEnd(pEnd, s);
    s.nBracesIn[s.nTemplates++] = 0;
    s.nState = kCode;
    s.bRegexAllowed = true;
    return p + 2;
  }
  return pEnd;
}

// Inside a regular expression, up to the '/' that ends it outside a class
// ([...], where '/' is a byte like any other).
const char* ScanRegex(const char* p, const char* pEnd, CodeScanState& s) {
  for (; p < pEnd; ++p) {
    if (*p == '\\') return SkipEscape(p + 1, pEnd, s);
    if (*p == '\n') return StopAtLineEnd(pEnd, s);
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

// The script reader inside a token (any state but code).
const char* ScanScriptToken(const char* p, const char* pEnd, CodeScanState& s) {
  switch (s.nState) {
    case kLineComment:
      return ScanLineComment(p, pEnd, s);
    case kBlockComment:
      return ScanBlockComment(p, pEnd, s);
    case kString:
      return ScanString(p, pEnd, s);
    case kTemplate:
      return ScanTemplate(p, pEnd, s);
    default:  // kRegex, kRegexClass
      return ScanRegex(p, pEnd, s);
  }
}

// Code is read a token at a time and the rest a token's text at a time, so
// the test for code comes first.
const char* ScanScript(const char* p, const char* pEnd, CodeScanState& s) {
  return s.nState == kCode ? ScanScriptCode(p, pEnd, s) : ScanScriptToken(p, pEnd, s);
}

// --- the style reader ---

// Only strings hold blanks that count; comments are crossed so that a quote
// in one begins nothing.
const char* ScanStyle(const char* p, const char* pEnd, CodeScanState& s) {
  if (s.nState == kBlockComment) return ScanBlockComment(p, pEnd, s);
  if (s.nState == kString) return ScanString(p, pEnd, s);
  // Only these bytes begin anything: the rest of a rule is crossed in bulk
  // (a byte at a time, style content cost about 20 instructions a byte).
  p = byte_scan::FindAnyOf<'/', '"', '\'', '\\'>(p, pEnd);
  if (p == pEnd) return pEnd;
  if (BeginsWith(p, pEnd, '/', '*')) {
    s.nState = kBlockComment;
    return p + 2;
  }
  if (*p == '"' || *p == '\'') return BeginString(p, s);
  // An escaped quote begins no string; an escaped line end is nothing
  // special outside one.
  if (*p == '\\' && pEnd - p >= 2 && p[1] != '\n') return p + 2;
  return p + 1;
}

}  // namespace

void BeginCodeScan(CodeLanguage nLanguage, CodeScanState& s) {
  s = CodeScanState{};
  s.nLanguage = static_cast<uint8_t>(nLanguage);
}

void ScanCode(const char* p, const char* pEnd, CodeScanState& s) {
  const bool bStyle = s.nLanguage == static_cast<uint8_t>(CodeLanguage::kStyle);
  while (p < pEnd && !s.bBreakInToken) {
    p = bStyle ? ScanStyle(p, pEnd, s) : ScanScript(p, pEnd, s);
  }
}

namespace {

// HTML's white space, which a type is trimmed of.
constexpr std::string_view kHtmlBlanks = " \t\n\r\f";

std::string_view TrimBlanksAtEnd(std::string_view sz) {
  const size_t nLast = sz.find_last_not_of(kHtmlBlanks);
  return nLast == std::string_view::npos ? std::string_view() : sz.substr(0, nLast + 1);
}

std::string_view TrimBlanks(std::string_view sz) {
  const size_t nFirst = sz.find_first_not_of(kHtmlBlanks);
  return nFirst == std::string_view::npos ? std::string_view() : TrimBlanksAtEnd(sz.substr(nFirst));
}

bool IsOneOfIgnoringCase(std::string_view szWord, std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words) {
    if (SameIgnoringAsciiCase(szWord, w)) return true;
  }
  return false;
}

bool StartsWithIgnoringCase(std::string_view sz, std::string_view szPrefix) {
  return sz.size() >= szPrefix.size() &&
         SameIgnoringAsciiCase(sz.substr(0, szPrefix.size()), szPrefix);
}

// The JavaScript MIME types are these subtypes of text/, and the first four
// of application/ as well.
bool IsJavaScriptTextSubtype(std::string_view szSubtype) {
  return IsOneOfIgnoringCase(
      szSubtype, {"ecmascript", "javascript", "x-ecmascript", "x-javascript", "javascript1.0",
                  "javascript1.1", "javascript1.2", "javascript1.3", "javascript1.4",
                  "javascript1.5", "jscript", "livescript"});
}

bool IsJavaScriptMimeType(std::string_view szType) {
  constexpr std::string_view kText = "text/";
  constexpr std::string_view kApplication = "application/";
  if (StartsWithIgnoringCase(szType, kText)) {
    return IsJavaScriptTextSubtype(szType.substr(kText.size()));
  }
  return StartsWithIgnoringCase(szType, kApplication) &&
         IsOneOfIgnoringCase(szType.substr(kApplication.size()),
                             {"ecmascript", "javascript", "x-ecmascript", "x-javascript"});
}

// A script whose type attribute is missing or empty: a language attribute
// names the type "text/" and its value, of which only the end can be blank.
CodeLanguage LanguageOfUntypedScript(std::string_view szTag) {
  std::string_view szLanguage;
  if (!FindAttribute(szTag, "language", szLanguage) || szLanguage.empty()) {
    return CodeLanguage::kScript;
  }
  if (szLanguage.find('&') != std::string_view::npos) return CodeLanguage::kOther;
  return IsJavaScriptTextSubtype(TrimBlanksAtEnd(szLanguage)) ? CodeLanguage::kScript
                                                              : CodeLanguage::kOther;
}

}  // namespace

CodeLanguage LanguageOfStartTag(std::string_view szTag, bool bStyle) {
  std::string_view szType;
  const bool bTyped = FindAttribute(szTag, "type", szType) && !szType.empty();
  // A character reference would have to be decoded to know the type.
  if (szType.find('&') != std::string_view::npos) return CodeLanguage::kOther;
  if (bStyle) {
    return !bTyped || SameIgnoringAsciiCase(szType, "text/css") ? CodeLanguage::kStyle
                                                                : CodeLanguage::kOther;
  }
  if (!bTyped) return LanguageOfUntypedScript(szTag);
  szType = TrimBlanks(szType);
  if (IsJavaScriptMimeType(szType)) return CodeLanguage::kScript;
  return SameIgnoringAsciiCase(szType, "module") ? CodeLanguage::kModule : CodeLanguage::kOther;
}

}  // namespace quillon
