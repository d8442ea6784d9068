#include "cli/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/chunked_source.h"

namespace quillon {
namespace {

using namespace std::string_literals;

using testing_support::Source;

std::vector<std::string> ReadAll(std::string_view szData, size_t nPiece, size_t nBuffer) {
  Source source{szData, nPiece};
  LineReader reader(Source::Read, &source, nBuffer);
  std::vector<std::string> lines;
  std::string_view szLine;
  while (reader.Next(szLine)) lines.emplace_back(szLine);
  EXPECT_FALSE(reader.Failed());
  return lines;
}

TEST(LineReaderTest, SameLinesHoweverTheInputArrives) {
  std::string szLong(300000, 'x');
  const std::string szData = "a\n\nb\0c\r\n"s + szLong + "\n" + szLong + "tail";
  const std::vector<std::string> want = {"a\n", "\n", "b\0c\r\n"s, szLong + "\n",
                                         szLong + "tail"};
  const size_t kPieces[] = {1, 7, 4096, szData.size()};
  const size_t kBuffers[] = {16, 1000, LineReader::kInitialSize};
  for (size_t nPiece : kPieces) {
    for (size_t nBuffer : kBuffers) {
      SCOPED_TRACE(testing::Message() << nPiece << " " << nBuffer);
      EXPECT_EQ(want, ReadAll(szData, nPiece, nBuffer));
    }
  }
}

// A buffer grown past a megabyte is read a step at a time, its pages backed
// ahead of each step; the steps must join up whatever the writer's pieces.
// Such a buffer also grows by moving its pages: bytes that differ from their
// neighbours show any that land in the wrong place.
TEST(LineReaderTest, LinesOfMegabytesAcrossReadSteps) {
  std::string szHuge(3 * 1024 * 1024 + 17, 'y');
  for (size_t i = 0; i < szHuge.size(); ++i) szHuge[i] = static_cast<char>('!' + (i * 131 + i / 4093) % 90);
  const std::string szData = "a\n" + szHuge + "\nb\n" + szHuge;
  const std::vector<std::string> want = {"a\n", szHuge + "\n", "b\n", szHuge};
  for (size_t nPiece : {size_t{65536}, size_t{1000003}, szData.size()}) {
    SCOPED_TRACE(nPiece);
    EXPECT_EQ(want, ReadAll(szData, nPiece, LineReader::kInitialSize));
  }
}

// Line feeds are found 64 bytes at a time and handed out one by one: lines
// of every length around that step, starting anywhere in it, must come out
// whole and in order, whether taken one by one or in a loop over what the
// buffer holds that stops now and then and goes on.
TEST(LineReaderTest, LinesAcrossTheSearchStep) {
  std::string szData;
  std::vector<std::string> want;
  for (size_t n = 0; n < 700; ++n) {
    std::string szLine(n * 37 % 131, static_cast<char>('a' + n % 26));
    szLine += '\n';
    if (n % 5 == 0) szLine += '\n';  // an empty line behind it
    szData += szLine;
    want.push_back(szLine.substr(0, szLine.find('\n') + 1));
    if (n % 5 == 0) want.emplace_back("\n");
  }
  szData += "no line feed";
  want.emplace_back("no line feed");
  for (size_t nPiece : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{4096}, szData.size()}) {
    for (size_t nBuffer : {size_t{16}, size_t{100}, size_t{1000}, LineReader::kInitialSize}) {
      SCOPED_TRACE(testing::Message() << nPiece << " " << nBuffer);
      EXPECT_EQ(want, ReadAll(szData, nPiece, nBuffer));
      Source source{szData, nPiece};
      LineReader reader(Source::Read, &source, nBuffer);
      std::vector<std::string> lines;
      std::string_view szLine;
      for (;;) {
        reader.ForEachHeld([&](std::string_view szHeld) {
          lines.emplace_back(szHeld);
          return lines.size() % 7 != 0;
        });
        if (!reader.Next(szLine)) break;
        lines.emplace_back(szLine);
      }
      EXPECT_EQ(want, lines);
    }
  }
}

TEST(LineReaderTest, EmptyInputAndLoneLineFeed) {
  EXPECT_TRUE(ReadAll("", 10, 16).empty());
  EXPECT_EQ(std::vector<std::string>{"\n"}, ReadAll("\n", 10, 16));
}

TEST(LineReaderTest, ReadFailureIsReported) {
  Source source{"a\nb", 100, true};
  LineReader reader(Source::Read, &source, 16);
  std::string_view szLine;
  ASSERT_TRUE(reader.Next(szLine));
  EXPECT_EQ("a\n", szLine);
  EXPECT_FALSE(reader.Next(szLine));
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(LineReader::Failure::kRead, reader.Why());
}

}  // namespace
}  // namespace quillon
