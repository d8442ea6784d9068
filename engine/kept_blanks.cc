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

}  // namespace

bool FindAttribute(std::string_view szTag, std::string_view szName, std::string_view& szValue) {
  const char* p = szTag.data();
  const char* pEnd = p + szTag.size();
  while (p < pEnd && !IsHtmlBlank(*p) && *p != '>') ++p;  // the tag's name
  while (p < pEnd && *p != '>') {
    if (IsHtmlBlank(*p) || *p == '/') {
      ++p;
      continue;
    }
    const char* pName = p++;
    while (p < pEnd && !IsHtmlBlank(*p) && *p != '/' && *p != '>' && *p != '=') ++p;
    const bool bWanted =
        SameIgnoringAsciiCase(std::string_view(pName, static_cast<size_t>(p - pName)), szName);
    const char* q = p;
    while (q < pEnd && IsHtmlBlank(*q)) ++q;
    if (q == pEnd || *q != '=') {
      if (bWanted) {
        szValue = {};
        return true;
      }
      continue;
    }
    for (++q; q < pEnd && IsHtmlBlank(*q);) ++q;
    const char* pValue = q;
    if (q < pEnd && (*q == '"' || *q == '\'')) {
      pValue = q + 1;
      const void* pQuote = std::memchr(pValue, *q, static_cast<size_t>(pEnd - pValue));
      q = pQuote == nullptr ? pEnd : static_cast<const char*>(pQuote);
      p = q == pEnd ? pEnd : q + 1;
    } else {
      while (q < pEnd && !IsHtmlBlank(*q) && *q != '>') ++q;
      p = q;
    }
    if (bWanted) {
      szValue = std::string_view(pValue, static_cast<size_t>(q - pValue));
      return true;
    }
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
