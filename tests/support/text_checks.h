// The two promises every formatting check rests on: without removal only
// spaces, tabs and line feeds change; with removal bytes only go away.
#ifndef QUILLON_TESTS_SUPPORT_TEXT_CHECKS_H_
#define QUILLON_TESTS_SUPPORT_TEXT_CHECKS_H_

#include <string>
#include <string_view>

namespace quillon::testing_support {

// The bytes of szText that are not space, tab or line feed.
inline std::string StripBlanks(std::string_view szText) {
  std::string szKept;
  szKept.reserve(szText.size());
  for (char c : szText) {
    if (c != ' ' && c != '\t' && c != '\n') szKept += c;
  }
  return szKept;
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
