#include "engine/kept_blanks.h"

#include <cstddef>
#include <cstring>

#include "engine/byte_scan.h"
#include "engine/engine.h"

namespace quillon {

namespace {

bool IsHtmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsCssBlank(char c) { return IsHtmlBlank(c); }

// Whether szTag holds "-space" in any case: the vector search for '-' turns
// away nearly every tag before its attributes are read.
bool MayNameWhiteSpace(std::string_view szTag) {
  const char* p = szTag.data();
  const char* pEnd = p + szTag.size();
  for (p = byte_scan::FindAnyOf<'-'>(p, pEnd); pEnd - p >= 6;
       p = byte_scan::FindAnyOf<'-'>(p + 1, pEnd)) {
    if (SameIgnoringAsciiCase(std::string_view(p + 1, 5), "space")) return true;
  }
  return false;
}

std::string_view TrimCss(std::string_view sz) {
  while (!sz.empty() && IsCssBlank(sz.front())) sz.remove_prefix(1);
  while (!sz.empty() && IsCssBlank(sz.back())) sz.remove_suffix(1);
  return sz;
}

// Whether a white-space value keeps blanks: one of its words is a keyword
// that preserves spaces or line breaks.
bool ValueKeepsBlanks(std::string_view szValue) {
  constexpr std::string_view kKeeping[] = {
      "pre",      "pre-wrap",        "pre-line",       "break-spaces",
      "preserve", "preserve-breaks", "preserve-spaces"};
  while (!szValue.empty()) {
    size_t n = 0;
    while (n < szValue.size() && !IsCssBlank(szValue[n]) && szValue[n] != '!') ++n;
    const std::string_view szWord = szValue.substr(0, n);
    for (const std::string_view szKeep : kKeeping) {
      if (SameIgnoringAsciiCase(szWord, szKeep)) return true;
    }
    if (n < szValue.size() && szValue[n] == '!') return false;  // !important
    szValue.remove_prefix(n);
    szValue = TrimCss(szValue);
  }
  return false;
}

// Behind the attribute name at p, which ends at a blank, '/', '>' or '='.
const char* SkipAttributeName(const char* p, const char* pEnd) {
  while (p < pEnd && !IsHtmlBlank(*p) && *p != '/' && *p != '>' && *p != '=') ++p;
  return p;
}

const char* SkipHtmlBlanks(const char* p, const char* pEnd) {
  while (p < pEnd && IsHtmlBlank(*p)) ++p;
  return p;
}

// A value quoted by the byte at p: up to the same quote, or the tag's end
// when none follows. Returns the position behind the quote.
const char* ReadQuotedValue(const char* p, const char* pEnd, std::string_view& szValue) {
  const char* pValue = p + 1;
  const void* pQuote = std::memchr(pValue, *p, static_cast<size_t>(pEnd - pValue));
  const char* pValueEnd = pQuote == nullptr ? pEnd : static_cast<const char*>(pQuote);
  szValue = std::string_view(pValue, static_cast<size_t>(pValueEnd - pValue));
  return pQuote == nullptr ? pEnd : pValueEnd + 1;
}

// Reads what follows an attribute's name at p: blanks, and when an '='
// follows them, the value, quoted or up to a blank or '>'. Sets szValue
// (empty for an attribute without one) and returns where the next attribute
// may begin.
const char* ReadAttributeValue(const char* p, const char* pEnd, std::string_view& szValue) {
  p = SkipHtmlBlanks(p, pEnd);
  if (p == pEnd || *p != '=') return p;
  p = SkipHtmlBlanks(p + 1, pEnd);
  if (p < pEnd && (*p == '"' || *p == '\'')) return ReadQuotedValue(p, pEnd, szValue);
  const char* pValue = p;
  while (p < pEnd && !IsHtmlBlank(*p) && *p != '>') ++p;
  szValue = std::string_view(pValue, static_cast<size_t>(p - pValue));
  return p;
}

}  // namespace

bool FindAttribute(std::string_view szTag, std::string_view szName, std::string_view& szValue) {
  const char* pEnd = szTag.data() + szTag.size();
  const char* p = szTag.data();
  while (p < pEnd && !IsHtmlBlank(*p) && *p != '>') ++p;  // the tag's name
  while (p < pEnd && *p != '>') {
    if (IsHtmlBlank(*p) || *p == '/') {
      ++p;
      continue;
    }
    const char* pName = p;
    p = SkipAttributeName(p + 1, pEnd);
    std::string_view szThisValue;
    const char* pNext = ReadAttributeValue(p, pEnd, szThisValue);
    if (SameIgnoringAsciiCase(std::string_view(pName, static_cast<size_t>(p - pName)), szName)) {
      szValue = szThisValue;
      return true;
    }
    p = pNext;
  }
  return false;
}

bool StyleKeepsBlanks(std::string_view szTag) {
  if (szTag.size() < 20 || !MayNameWhiteSpace(szTag)) return false;  // "<x style=white-space"
  std::string_view szStyle;
  if (!FindAttribute(szTag, "style", szStyle)) return false;
  // Declarations in order: the last one that sets white space wins.
  bool bKeeps = false;
  while (!szStyle.empty()) {
    const size_t nSemi = szStyle.find(';');
    const std::string_view szDecl = szStyle.substr(0, nSemi);
    szStyle = nSemi == std::string_view::npos ? std::string_view() : szStyle.substr(nSemi + 1);
    const size_t nColon = szDecl.find(':');
    if (nColon == std::string_view::npos) continue;
    const std::string_view szProperty = TrimCss(szDecl.substr(0, nColon));
    if (SameIgnoringAsciiCase(szProperty, "white-space") ||
        SameIgnoringAsciiCase(szProperty, "white-space-collapse")) {
      bKeeps = ValueKeepsBlanks(TrimCss(szDecl.substr(nColon + 1)));
    }
  }
  return bKeeps;
}

}  // namespace quillon
