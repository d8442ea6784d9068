// The two promises every formatting check rests on: without removal only
// spaces, tabs and line breaks change; with removal bytes only go away.
#ifndef QUILLON_TESTS_SUPPORT_TEXT_CHECKS_H_
#define QUILLON_TESTS_SUPPORT_TEXT_CHECKS_H_

#include <string>
#include <string_view>

namespace quillon::testing_support {

// The bytes of szText that are not space, tab or line break (a line feed, or
// the CR of a CR LF). Good for subsequence checks; a carriage return that was
// text and now stands before an added line feed is dropped too.
inline std::string StripBlanks(std::string_view szText) {
  std::string szKept;
  szKept.reserve(szText.size());
  for (size_t i = 0; i < szText.size(); ++i) {
    const char c = szText[i];
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (c == '\r' && i + 1 < szText.size() && szText[i + 1] == '\n') continue;
    szKept += c;
  }
  return szKept;
}

// Whether szOut is szIn with only blanks and line breaks changed: spaces, tabs
// and line feeds may come and go, and a carriage return may come with a line
// feed behind it (an added CR LF). A carriage return of the text must stay.
// Carriage returns are counted run by run, so a text CR that now stands
// before an added line end is told apart from an added one.
inline bool OnlyBlanksChanged(std::string_view szIn, std::string_view szOut) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  size_t i = 0, j = 0;
  for (;;) {
    size_t nIn = 0, nOut = 0, nAddable = 0;
    for (; i < szIn.size() && (isBlank(szIn[i]) || szIn[i] == '\r'); ++i) nIn += szIn[i] == '\r';
    for (; j < szOut.size() && (isBlank(szOut[j]) || szOut[j] == '\r'); ++j) {
      if (szOut[j] != '\r') continue;
      ++nOut;
      if (j + 1 < szOut.size() && szOut[j + 1] == '\n') ++nAddable;
    }
    if (nIn > nOut || nIn + nAddable < nOut) return false;
    if (i == szIn.size() || j == szOut.size()) return i == szIn.size() && j == szOut.size();
    if (szIn[i] != szOut[j]) return false;
    ++i;
    ++j;
  }
}

inline bool IsSubsequence(std::string_view szPart, std::string_view szWhole) {
  size_t i = 0;
  for (char c : szWhole) {
    if (i < szPart.size() && szPart[i] == c) ++i;
  }
  return i == szPart.size();
}

}  // namespace quillon::testing_support

#endif  // QUILLON_TESTS_SUPPORT_TEXT_CHECKS_H_
