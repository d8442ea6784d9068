#include "engine/close_tag.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {
namespace {

// The pairing loop exactly as the behaviour is defined: o and c are the first
// opening and closing texts at or after p; while both exist and c lies behind
// o, each moves to its next occurrence from one byte behind itself. The
// engine's walk and index must agree with it everywhere.
const char* ReferenceFindCloseTag(const char* p, const char* pEnd, std::string_view szName) {
  const std::string szOpen = std::string("<").append(szName);
  const std::string szClose = std::string("</").append(szName);
  const std::string_view szLine(p, static_cast<size_t>(pEnd - p));
  auto find = [&](const std::string& szNeedle, size_t nFrom) {
    return nFrom > szLine.size() ? std::string_view::npos : szLine.find(szNeedle, nFrom);
  };
  size_t o = find(szOpen, 0);
  size_t c = find(szClose, 0);
  while (o != std::string_view::npos && c != std::string_view::npos && c > o) {
    o = find(szOpen, o + 1);
    c = find(szClose, c + 1);
  }
  return c == std::string_view::npos ? nullptr : p + c;
}

// Offset of the answer from the line start, or -1 for none.
long Offset(std::string_view szLine, const char* pHit) {
  return pHit == nullptr ? -1 : static_cast<long>(pHit - szLine.data());
}

TEST(FindCloseTagTest, Cases) {
  struct Case {
    const char* szName;
    std::string_view szLine;
    size_t nFrom;
    std::string_view szTag;
    long nWant;
  };
  const Case kCases[] = {
      {"simple", "<td>a</td>", 4, "td", 5},
      {"none", "<td>a", 4, "td", -1},
      {"nested pairs up", "<td><td>x</td></td>y", 4, "td", 14},
      {"case-sensitive", "<TD>x</td>", 4, "TD", -1},
      {"prefix counts as opening", "<b>x<br></b>y", 3, "b", -1},
      {"prefix counts as closing", "<td>x</tdx>", 4, "td", 5},
      {"only the outer closing", "<ul><li>a<li>b</ul>", 4, "ul", 14},
      {"overlapping openings", "<a<a<a</a<a", 0, "a<a", -1},
      {"closing before any opening", "</a><a>", 0, "a", 0},
      {"more openings than closings", "<a><a></a>", 3, "a", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const char* p = c.szLine.data();
    const char* pEnd = p + c.szLine.size();
    EXPECT_EQ(c.nWant, Offset(c.szLine, ReferenceFindCloseTag(p + c.nFrom, pEnd, c.szTag)));
    EXPECT_EQ(c.nWant, Offset(c.szLine, FindCloseTag(p + c.nFrom, pEnd, c.szTag)));
    CloseTagIndex index(p, pEnd);
    EXPECT_EQ(c.nWant, Offset(c.szLine, index.FindIndexed(p + c.nFrom, c.szTag)));
  }
}

// The walk and the index must give the loop's answer everywhere, including the
// awkward corners: overlapping occurrences, prefixes, names holding "<" or "/",
// and bytes of 0x80 and above, which a signed char makes negative wherever a
// byte picks a table entry or a bucket.
TEST(CloseTagIndexTest, AgreesWithThePlainLoopOnRandomLines) {
  const std::string_view kPieces[] = {"<a",    "</a",    "<ab",    "</ab", "a",    "<",
                                      "/",     ">",      "<A",     "b",    "</",   "<a<a",
                                      "x",     "</a<a",  "<\xff", "</\xff", "\x80", "<\x80" "a",
                                      "</\x80" "a", "\xc3\xa9", "<\xc3\xa9", "</\xc3\xa9",
                                      "<abc", "</abc", "<a>", "<ab ", "</a\t", "<a\r", " ",
                                      ">", "<b", "</b>",
                                      // Names that share their first seven bytes or more, and
                                      // zero bytes, which the sort's keys must order as the
                                      // bytes do.
                                      "<abcdefg", "</abcdefgh", "<abcdefghi", "</abcdefgi",
                                      std::string_view("<a\0", 3), std::string_view("</a\0b", 5),
                                      std::string_view("<abcdefg\0", 9)};
  const std::string_view kNames[] = {"a",  "ab", "A",    "a<a",   "/a",     "b",       "a<",
                                     "<a", "//a", "",    "\xff", "\x80" "a", "\xc3\xa9", "a\xff",
                                     "abc", "a>", "a b", "ab ", "abcdefg", "abcdefgh",
                                     "abcdefghi", std::string_view("a\0", 2),
                                     std::string_view("abcdefg\0", 8)};
  std::mt19937 rng(20261215);
  for (int nRound = 0; nRound < 3000; ++nRound) {
    std::string szLine;
    const int nPieces = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < nPieces; ++i) szLine += kPieces[rng() % std::size(kPieces)];
    const char* p = szLine.data();
    const char* pEnd = p + szLine.size();
    // The same index with the 64-bit offsets that lines of 4 GiB and more get.
    CloseTagIndex index(p, pEnd);
    CloseTagIndex wide(p, pEnd, 0);
    // The walk of an index may read the line before pFrom, FindCloseTag may not.
    CloseTagIndex walked(p, pEnd);
    for (std::string_view szName : kNames) {
      for (const char* pFrom = p; pFrom <= pEnd; ++pFrom) {
        const char* pWant = ReferenceFindCloseTag(pFrom, pEnd, szName);
        ASSERT_EQ(pWant, FindCloseTag(pFrom, pEnd, szName))
            << "line " << szLine << " name " << szName << " from " << (pFrom - p);
        ASSERT_EQ(pWant, walked.Find(pFrom, szName))
            << "line " << szLine << " name " << szName << " from " << (pFrom - p) << " (walk)";
        ASSERT_EQ(pWant, index.FindIndexed(pFrom, szName))
            << "line " << szLine << " name " << szName << " from " << (pFrom - p);
        ASSERT_EQ(pWant, wide.FindIndexed(pFrom, szName))
            << "line " << szLine << " name " << szName << " from " << (pFrom - p) << " (wide)";
      }
    }
  }
}

TEST(CloseTagIndexTest, LongLinesTakeTheSameAnswerThroughTheWalkOrTheIndex) {
  // Long enough that searches use up the walks' allowance and reach the index.
  const std::string_view kPieces[] = {"<div>", "</div>", "<li>", "</li>", "text ", "<divx>"};
  std::mt19937 rng(7);
  for (int nRound = 0; nRound < 20; ++nRound) {
    std::string szLine;
    while (szLine.size() < 6000) szLine += kPieces[rng() % std::size(kPieces)];
    const char* p = szLine.data();
    const char* pEnd = p + szLine.size();
    CloseTagIndex index(p, pEnd);
    for (const char* pFrom = p; pFrom <= pEnd; pFrom += 1 + rng() % 7) {
      for (std::string_view szName : {"div", "li", "i"}) {
        ASSERT_EQ(ReferenceFindCloseTag(pFrom, pEnd, szName), index.Find(pFrom, szName))
            << "from " << (pFrom - p) << " name " << szName;
      }
    }
  }
}

// The pass asks from left to right, and the index searches on from its last
// answer; asked in any order, it must still answer as the walk does.
TEST(CloseTagIndexTest, AnswersInAnyOrder) {
  const std::string_view kPieces[] = {"<div>", "</div>", "<li>", "</li>", "x", "<divx>", "</d>"};
  std::mt19937 rng(11);
  for (int nRound = 0; nRound < 20; ++nRound) {
    std::string szLine;
    while (szLine.size() < 3000) szLine += kPieces[rng() % std::size(kPieces)];
    const char* p = szLine.data();
    const char* pEnd = p + szLine.size();
    CloseTagIndex index(p, pEnd);
    for (int i = 0; i < 2000; ++i) {
      const char* pFrom = p + rng() % (szLine.size() + 1);
      for (std::string_view szName : {"div", "li", "d"}) {
        ASSERT_EQ(FindCloseTag(pFrom, pEnd, szName), index.FindIndexed(pFrom, szName))
            << "from " << (pFrom - p) << " name " << szName;
      }
    }
  }
}

// Lines the random ones are unlikely to build, each asked from every tag
// start by the names on it, through the walk and through the index.
TEST(CloseTagIndexTest, AgreesWithThePlainLoopOnLongLines) {
  auto repeat = [](std::string_view szText, size_t nTimes) {
    std::string sz;
    for (size_t i = 0; i < nTimes; ++i) sz.append(szText);
    return sz;
  };
  struct Case {
    const char* szName;
    std::string szLine;
    std::vector<std::string_view> names;
  };
  const Case kCases[] = {
      {"unclosed tags, then the closing far away", repeat("<div>", 2000) + "</div>", {"div", "d"}},
      // Closings whose balances lie far apart, and closings packed close:
      // the index orders them by two different sorts.
      {"two closings around many openings", "</div>" + repeat("<div>", 2000) + "</div>",
       {"div"}},
      {"nesting that opens and closes", repeat("<li><p>" + repeat("<div>", 3) + "</div></p>", 400),
       {"li", "p", "div"}},
      // Former bugs
      {"a closing tag whose name starts with byte 0xff behind many unclosed tags",
       repeat("<div>", 2000) + "</\xff>", {"div", "\xff"}},
      {"an opening tag whose name starts with byte 0xff, closed far away",
       "<\xff>" + repeat("<div>", 2000) + "</\xff></div>", {"\xff", "div"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const char* p = c.szLine.data();
    const char* pEnd = p + c.szLine.size();
    CloseTagIndex walked(p, pEnd);
    CloseTagIndex indexed(p, pEnd);
    for (const char* pFrom = p; pFrom <= pEnd; ++pFrom) {
      if (pFrom != pEnd && *pFrom != '<') continue;
      for (std::string_view szName : c.names) {
        const char* pWant = FindCloseTag(pFrom, pEnd, szName);
        ASSERT_EQ(pWant, walked.Find(pFrom, szName)) << "from " << (pFrom - p) << " " << szName;
        ASSERT_EQ(pWant, indexed.FindIndexed(pFrom, szName))
            << "from " << (pFrom - p) << " " << szName;
      }
    }
  }
}

}  // namespace
}  // namespace quillon
