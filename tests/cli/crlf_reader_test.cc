#include "cli/crlf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/support/chunked_source.h"

namespace quillon {
namespace {

using namespace std::string_literals;

using testing_support::Source;

// Reads everything through a CrLfReader, asking for at most nMax bytes a call.
std::string ReadAll(std::string_view szData, size_t nPiece, size_t nMax) {
  Source source{szData, nPiece};
  CrLfReader reader(Source::Read, &source);
  std::string szOut;
  std::string szBuf(nMax, '#');
  for (;;) {
    const long n = reader.Read(szBuf.data(), nMax);
    EXPECT_LE(0, n);
    EXPECT_LE(n, static_cast<long>(nMax));
    if (n <= 0) return szOut;
    szOut.append(szBuf.data(), static_cast<size_t>(n));
  }
}

TEST(CrLfReaderTest, JoinsCrLfHoweverTheInputArrives) {
  struct Case {
    const char* szName;
    std::string szIn;
    std::string szWant;
  };
  const Case kCases[] = {
      {"CR LF lines", "<div>\r\nx\r\n", "<div>\nx\n"},
      {"lone CR stays", "a\rb\r", "a\rb\r"},
      {"CRs before a LF", "a\r\r\r\nb", "a\r\r\nb"},
      {"CR LF CR LF", "\r\n\r\n", "\n\n"},
      {"LF CR is not a pair", "\n\r", "\n\r"},
      {"Ctrl-Z and zero bytes are text", "a\x1A\r\nb\0c\r\n"s, "a\x1A\nb\0c\n"s},
      {"only a CR", "\r", "\r"},
      {"empty", "", ""},
  };
  // Each piece and buffer size cuts some case between a CR and its LF.
  const size_t kPieces[] = {1, 2, 3, 5, 1000};
  const size_t kMaxes[] = {1, 2, 3, 4, 1000};
  for (const Case& c : kCases) {
    for (size_t nPiece : kPieces) {
      for (size_t nMax : kMaxes) {
        SCOPED_TRACE(testing::Message() << c.szName << ", pieces " << nPiece << ", max " << nMax);
        EXPECT_EQ(c.szWant, ReadAll(c.szIn, nPiece, nMax));
      }
    }
  }
}

TEST(CrLfReaderTest, ReadFailureIsReportedAfterTheDataBeforeIt) {
  Source source{"ab\r", 100, true};
  CrLfReader reader(Source::Read, &source);
  char buf[16];
  ASSERT_EQ(2, reader.Read(buf, sizeof buf));
  EXPECT_EQ("ab", std::string_view(buf, 2));
  EXPECT_EQ(-1, reader.Read(buf, sizeof buf));
}

}  // namespace
}  // namespace quillon
