#include "engine/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillon {
namespace {

using namespace std::string_view_literals;

TEST(SkipLineStartBlanksTest, RunsOfEveryLengthAroundTheVectorWidth) {
  // Runs shorter than 16 bytes are crossed a byte at a time, longer ones 16
  // at a time and then by the byte: every length and every stopping byte
  // must land on the first byte that is not a space or tab.
  for (size_t nLen = 0; nLen <= 50; ++nLen) {
    for (const std::string_view szAfter : {"x"sv, "\r\n"sv, "\0"sv, "\v"sv, ""sv}) {
      std::string szLine;
      for (size_t i = 0; i < nLen; ++i) szLine += (i % 7 == 3) ? '\t' : ' ';
      szLine.append(szAfter);
      SCOPED_TRACE(testing::Message() << nLen << " blanks then " << testing::PrintToString(szAfter));
      const char* pEnd = szLine.data() + szLine.size();
      EXPECT_EQ(szLine.data() + nLen, SkipLineStartBlanks(szLine.data(), pEnd));
    }
  }
}

// Cuts a whole line into blocks, described as "text|name|close" each.
std::vector<std::string> Cut(std::string_view szLine) {
  std::vector<std::string> blocks;
  Block block;
  const char* p = szLine.data();
  const char* pEnd = p + szLine.size();
  while (p < pEnd) {
    p = GetBlock(p, pEnd, block);
    blocks.push_back(std::string(block.szText) + "|" + std::string(block.szName) + "|" +
                     (block.bClose ? "1" : "0"));
  }
  return blocks;
}

TEST(GetBlockTest, CutsLines) {
  struct Case {
    std::string_view szLine;
    std::vector<std::string> blocks;
  };
  const Case kCases[] = {
      {"x", {"x||0"}},
      {"<", {"<||0"}},
      {"<td class=a>", {"<td|td|0", " class=a>||0"}},
      {"</TD >", {"</TD|TD|1", " >||0"}},
      {"<!-- x -->", {"<!--|--|0", " x -->|--|1"}},
      {"<!---->", {"<!--|--|0", "-->|--|1"}},
      {"<!-->", {"<!--|--|0", ">||0"}},
      {"<!--->", {"<!--|--|0", "->||0"}},
      {"<?php echo 1; ?>", {"<?|?|0", "php echo 1; ?>|?|1"}},
      {"a > b", {"a >||0", " b||0"}},
      {"?>", {"?>|?|1"}},
      {"<br/>", {"<br/|br/|0", ">||0"}},
      {"<a,b>", {"<a,b|a,b|0", ">||0"}},
      {"< x", {"<||0", " x||0"}},
      {"<>", {"<||0", ">||0"}},
      {"</ x", {"</||1", " x||0"}},
      {"<-->", {"<--|--|0", ">||0"}},
      {"</-->x", {"</--|--|1", ">||0", "x||0"}},
      {"a\n", {"a\n||0"}},
      {"a\0<b\0>"sv, {std::string("a\0|", 3) + "|0", std::string("<b\0|b\0|0", 8), ">||0"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szLine);
    EXPECT_EQ(c.blocks, Cut(c.szLine));
  }
}

TEST(GetBlockTest, TextRunStopsAtFirstAngleInLongRuns) {
  // Runs longer than one vector step, with the angle at every offset.
  for (size_t nPad = 0; nPad < 40; ++nPad) {
    const std::string szLine = std::string(nPad + 1, 'a') + "><b";
    Block block;
    const char* p = GetBlock(szLine.data(), szLine.data() + szLine.size(), block);
    EXPECT_EQ(szLine.substr(0, nPad + 2), block.szText);
    EXPECT_EQ(szLine.data() + nPad + 2, p);
  }
}

TEST(FindTagEndTest, Cases) {
  struct Case {
    const char* szName;
    std::string_view szRest;  // what follows a tag's name
    std::string_view szTagEnd;  // the part of it that belongs to the tag
  };
  const Case kCases[] = {
      {"plain", " class=a>x", " class=a>"},
      {"quotes are not special", " title='x>y'>", " title='x>"},
      {"no '>' takes the rest", " class=a", " class=a"},
      {"code holding '>'", " href='<?=$u?>'>x", " href='<?=$u?>'>"},
      {"code without a closer", " x=<?=1", " x=<?=1"},
      {"no '>' behind the code", " x=<?=1?>", " x=<?=1?>"},
      {"<?> shares its '?' with the closer", " a=<?>b>c", " a=<?>b>"},
      {"closer before the opener ends the tag", " a?>b <?x?>>", " a?>"},
      {"two snippets", " a='<?=1?>' b='<?=2?>'>x", " a='<?=1?>' b='<?=2?>'>"},
      {"three snippets", " a='<?=1?>' b='<?=2?>' c='<?=3?>'>x", " a='<?=1?>' b='<?=2?>' c='<?=3?>'>"},
      {"second snippet without closer", " a='<?=1?>' b='<?=2'>x", " a='<?=1?>' b='<?=2'>x"},
      {"snippet after the tag's end is not its", " a>b<?x?>>", " a>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const char* p = c.szRest.data();
    const char* pEnd = p + c.szRest.size();
    EXPECT_EQ(c.szTagEnd, std::string_view(p, static_cast<size_t>(FindTagEnd(p, pEnd) - p)));
  }
}

TEST(FindTextTest, RespectsBothBounds) {
  const std::string_view szLine = "ab<?cd<?";
  const char* p = szLine.data();
  const char* pEnd = p + szLine.size();
  EXPECT_EQ(p + 2, FindText(p, pEnd, "<?"));
  EXPECT_EQ(p + 6, FindText(p + 3, pEnd, "<?"));
  EXPECT_EQ(nullptr, FindText(p + 3, p + 7, "<?"));
  EXPECT_EQ(nullptr, FindText(p, p + 7, "<?<?"));
}

// The search compares 16 positions at a time: a needle on either side of
// a step's edge, cut by the line's end, or preceded by its first bytes
// alone must be found as a plain search finds it.
TEST(FindTextTest, AnswersAsAPlainSearch) {
  for (const std::string_view szNeedle : {"?", "<?", "<?php", "-->"}) {
    // Past 64 bytes the search takes four steps at a time before its last
    // ones, and its last step overlaps the one before it.
    for (size_t nLen = 0; nLen < 90; ++nLen) {
      for (size_t nAt = 0; nAt <= nLen; ++nAt) {
        std::string szLine(nLen, 'x');
        // Near misses: the needle's first two bytes every seven positions.
        for (size_t i = 0; i + 1 < nLen; i += 7) {
          szLine[i] = szNeedle[0];
          if (szNeedle.size() > 1) szLine[i + 1] = szNeedle[1];
        }
        szLine.replace(nAt, szNeedle.size(), szNeedle.substr(0, nLen - nAt));
        SCOPED_TRACE(szLine);
        const char* p = szLine.data();
        const size_t nWant = szLine.find(szNeedle);
        EXPECT_EQ(nWant == std::string::npos ? nullptr : p + nWant,
                  FindText(p, p + nLen, szNeedle));
      }
    }
  }
}

// The last step of a vector search ends at the range's end, reading again
// some of the bytes the steps before it crossed: from every start, at every
// length around the step's width, it lands where a plain search does.
TEST(FindAngleTest, AnswersAsAPlainSearchFromEveryStart) {
  for (size_t nLen = 0; nLen < 50; ++nLen) {
    for (size_t nAt = 0; nAt < nLen; ++nAt) {
      std::string szLine(nLen, 'a');
      szLine[nAt] = '>';
      if (nAt >= 5) szLine[nAt - 5] = '<';
      SCOPED_TRACE(szLine);
      const char* pLine = szLine.data();
      for (size_t nFrom = 0; nFrom <= nLen; ++nFrom) {
        const size_t nWant = szLine.find_first_of("<>", nFrom);
        EXPECT_EQ(pLine + (nWant == std::string::npos ? nLen : nWant),
                  FindAngle(pLine + nFrom, pLine + nLen));
      }
    }
  }
}

}  // namespace
}  // namespace quillon
