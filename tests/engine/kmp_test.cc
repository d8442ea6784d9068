/*
 * Checks a substring matcher that is fed one byte at a time and answers true on the byte that
 * completes an occurrence. A helper turns those answers into start offsets, which a table compares
 * for overlapping, missing and binary needles.
 */
#include "engine/kmp.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillon {
namespace {

using namespace std::string_view_literals;

// Where each occurrence of szNeedle in szText starts, as the matcher reports
// them byte by byte.
std::vector<size_t> Occurrences(std::string_view szNeedle, std::string_view szText) {
  std::vector<size_t> nStarts;
  KmpMatcher matcher(szNeedle);
  for (size_t i = 0; i < szText.size(); ++i) {
    // The match shows at its last byte, hence the step back by the needle's length: "aa" in "aaaa"
    // completes at i = 1, 2 and 3, giving 0, 1 and 2.
    if (matcher.Step(szText[i])) nStarts.push_back(i + 1 - szNeedle.size());
  }
  return nStarts;
}

TEST(KmpMatcherTest, EveryOccurrenceOverlappingOnesIncluded) {
  const struct {
    const char* szName;
    std::string_view szNeedle;
    std::string_view szText;
    std::vector<size_t> nWant;
  } kCases[] = {
      {"one byte", "a", "banana", {1, 3, 5}},
      {"a run overlaps itself", "aa", "aaaa", {0, 1, 2}},
      {"a period of two", "abab", "abababab", {0, 2, 4}},
      {"closing texts whose name holds '<'", "</a</a", "</a</a</a", {0, 3}},
      {"a mismatch falls back, not to the start", "aab", "aaab", {1}},
      {"none", "abc", "ababab", {}},
      {"needle longer than the text", "abcd", "abc", {}},
      {"zero bytes are ordinary", "\0a"sv, "a\0a\0a"sv, {1, 3}},
      {"bytes of 0x80 and above", "\xC3\xA9", "caf\xC3\xA9\xC3\xA9", {3, 5}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(c.nWant, Occurrences(c.szNeedle, c.szText));
  }
}

}  // namespace
}  // namespace quillon
