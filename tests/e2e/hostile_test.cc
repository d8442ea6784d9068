// Runs the built executable over generated documents no editor would send:
// levels in the millions, blanks and names of a hundred kilobytes and more,
// binary junk. Each is checked exactly where the output can be worked out by
// hand, and otherwise against what holds for any input: only blanks and line
// breaks change, and removal only deletes. Sizes stay at a few megabytes so
// that the sanitizer build runs them too; tests/stress/run.sh has the
// full-size runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/text_checks.h"
#include "tests/support/tool_run.h"

namespace {

using namespace std::string_literals;
using quillon::testing_support::IsSubsequence;
using quillon::testing_support::OnlyBlanksChanged;
using quillon::testing_support::Quote;
using quillon::testing_support::ReadFile;
using quillon::testing_support::Result;
using quillon::testing_support::StripBlanks;

// A run that takes longer than this is hung, whatever the machine.
constexpr int kTimeoutSeconds = 120;

std::string Repeat(std::string_view szText, size_t nTimes) {
  std::string sz;
  sz.reserve(szText.size() * nTimes);
  for (size_t i = 0; i < nTimes; ++i) sz.append(szText);
  return sz;
}

// Compares texts of megabytes; on a difference it names the offset and shows
// a little of both sides instead of printing them whole.
testing::AssertionResult SameText(std::string_view szWant, std::string_view szGot) {
  if (szWant == szGot) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < szWant.size() && i < szGot.size() && szWant[i] == szGot[i]) ++i;
  const size_t nFrom = i < 20 ? 0 : i - 20;
  auto excerpt = [nFrom](std::string_view sz) {
    return testing::PrintToString(std::string(sz.substr(std::min(nFrom, sz.size()), 60)));
  };
  return testing::AssertionFailure()
         << "sizes " << szWant.size() << " and " << szGot.size() << ", first difference at " << i
         << "\n  want ..." << excerpt(szWant) << "\n  got  ..." << excerpt(szGot);
}

class HostileTest : public quillon::testing_support::ToolTest {
 protected:
  HostileTest() : ToolTest(kTimeoutSeconds) {}

  // Runs and expects success with exactly szWant on standard output.
  void ExpectFormats(const std::vector<std::string>& args, const std::string& szIn,
                     const std::string& szWant) {
    const Result result = Run(args, szIn);
    EXPECT_EQ(0, result.nStatus) << "124 means it hung";
    EXPECT_EQ("", result.szErr);
    EXPECT_TRUE(SameText(szWant, result.szOut));
  }

};

constexpr size_t kMillion = 1000000;

TEST_F(HostileTest, LevelFarBelowZeroAndBack) {
  // Unit 1 and a base of three: the closing tags eat the base one blank at a
  // time, then the level sinks to -1,000,000 writing nothing; the openings
  // must bring it back to exactly 0.
  const std::string szIn = "   </li>\n" + Repeat("</li>\n", kMillion - 1) + "x\n" +
                           Repeat("<li>\n", kMillion + 1) + "y\n";
  const std::string szWant = "  </li>\n </li>\n" + Repeat("</li>\n", kMillion - 2) + "x\n" +
                             Repeat("<li>\n", kMillion - 2) + " <li>\n  <li>\n   <li>\n    y\n";
  ExpectFormats({"1", "D", "D", "D"}, szIn, szWant);
}

TEST_F(HostileTest, LevelFarAboveZeroAndBack) {
  // Climbing with a positive unit writes the square of the height in blanks,
  // so the climb to 1,000,000 uses unit -1 ("/"): only the base at level 0 and
  // above, one more blank per level below. One closing tag too many must then
  // land on -1.
  const std::string szIn =
      "\t<li>\n" + Repeat("<li>\n", kMillion - 1) + "x\n" + Repeat("</li>\n", kMillion + 1) + "y\n";
  const std::string szWant =
      Repeat("\t<li>\n", kMillion) + "\tx\n" + Repeat("\t</li>\n", kMillion) + "  </li>\n  y\n";
  ExpectFormats({"/", "D", "D", "D"}, szIn, szWant);
}

TEST_F(HostileTest, DeepIndentationIsWrittenWhole) {
  // 74 blanks a level ("z"): the last line's 74,000 blanks are more than the
  // output buffer holds, so they go out in pieces that must add up.
  constexpr size_t kLevels = 1000;
  constexpr size_t kUnit = 'z' - '0';
  std::string szIn, szWant;
  for (size_t i = 0; i < kLevels; ++i) {
    szIn += "<li>\n";
    szWant += std::string(i * kUnit, ' ') + "<li>\n";
  }
  szIn += "x\n";
  szWant += std::string(kLevels * kUnit, ' ') + "x\n";
  ExpectFormats({"z", "D", "D", "D"}, szIn, szWant);
}

TEST_F(HostileTest, MegabyteOfBlanks) {
  std::string szBase(1 << 20, ' ');
  for (size_t i = 0; i < szBase.size(); i += 3) szBase[i] = '\t';
  const std::string szBelowZero(szBase.size() - 2, ' ');
  {
    SCOPED_TRACE("first line's base");
    ExpectFormats({"2", "D", "D", "D"}, szBase + "<div>\nx\n</div>\n</div>\ny\n",
                  szBase + "<div>\n" + szBase + "  x\n" + szBase + "</div>\n" + szBelowZero +
                      "</div>\n" + szBelowZero + "y\n");
  }
  {
    SCOPED_TRACE("line prefix, kept in a region and dropped outside");
    ExpectFormats({"2", "D", "D", "D"},
                  "<pre>\n" + szBase + "kept\n</pre>\n" + szBase + "<td>x</td>\n",
                  "<pre>\n" + szBase + "kept\n</pre>\n<td>x</td>\n");
  }
}

TEST_F(HostileTest, HugeNamesAndLists) {
  // Linux limits one argument to 128 KiB, so a list of 100,001 bytes is about
  // the largest the command line can carry.
  const std::string szName(100000, 'w');
  const std::string szList = "D," + szName + "w";
  {
    SCOPED_TRACE("listed tag of 100,000 bytes");
    ExpectFormats(
        {"2", szList, "D", "D"},
        "<" + szName + ">\nx\n</" + szName + ">\n<" + szName + ">y</" + szName + ">z\n",
        "<" + szName + ">\n  x\n</" + szName + ">\n<" + szName + ">y</" + szName + ">\nz\n");
  }
  {
    SCOPED_TRACE("tag name of a megabyte, longer than any list");
    const std::string szHuge = "div" + std::string(1 << 20, 'v');
    ExpectFormats({"2", "D", "D", "D"}, "<div>\n<" + szHuge + " a=1>x</" + szHuge + ">\n",
                  "<div>\n  <" + szHuge + " a=1>x</" + szHuge + ">\n");
  }
}

TEST_F(HostileTest, LongNamesAgainstRepetitiveLists) {
  // Lists made of one letter, and names of that letter with a different last
  // byte: a search that compares the whole name at every candidate costs
  // milliseconds per tag, and these lines take minutes. (One shell argument
  // carries all three lists, and Linux allows 128 KiB for it.)
  const std::string szList(40000, 'a');
  for (const size_t nLen : {22, 40, 64, 65}) {
    SCOPED_TRACE(nLen);
    std::string szIn;
    const size_t nTags = nLen > 64 ? 500 : 40000;
    std::string szName(nLen, 'a');
    for (size_t i = 0; i < nTags; ++i) {
      szName.back() = static_cast<char>('b' + i % 4);
      szIn += '<';
      szIn += szName;
      szIn += ">x";
    }
    szIn += '\n';
    ExpectFormats({"2", szList, szList, szList}, szIn, szIn);
  }
}

TEST_F(HostileTest, OutOfMemoryEndsWithAMessage) {
  // The address space is limited to what an empty run needs with room to
  // spare; a long line then outgrows it, in the line reader (a line of text)
  // or in the engine (a line of listed tags, whose closing-tag index grows
  // with them). A sanitizer build reserves far more address space than any
  // such limit allows, so the calibrating run fails there and the test is
  // skipped.
  const std::string szLimit = "ulimit -v 16000; ";
  const std::string szTool = Quote(TOOL_PATH) + " 2 D D D < " + Quote(Path("in")) + " > " +
                             Quote(Path("out")) + " 2> " + Quote(Path("err"));
  std::ofstream(Path("in"), std::ios::binary) << "<div>\n";
  if (RunShell(szLimit + szTool).nStatus != 0) GTEST_SKIP() << "no run fits in 16 MB here";
  struct Case {
    const char* szName;
    std::string szIn;
  };
  const Case kCases[] = {
      {"line reader", "<div>\n" + std::string(12 * kMillion, 'x') + "\n"},
      {"engine", "<div>\n" + Repeat("<p>", 2 * kMillion) + "\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    std::ofstream(Path("in"), std::ios::binary) << c.szIn;
    const Result result = RunShell(szLimit + szTool);
    EXPECT_EQ(1, result.nStatus);
    EXPECT_EQ("quillon: out of memory\n", result.szErr);
  }
}

TEST_F(HostileTest, ManyDistinctListedNamesOnOneLine) {
  // 160,000 unclosed line tags whose names are case variants of one listed
  // name, all starting with 'h': an index that collects each new name's
  // occurrences from every tag start sharing its first byte takes minutes.
  const std::string szWord = "html,head,body,title";
  std::string szIn, szWant;
  for (size_t i = 0; i < 160000; ++i) {
    std::string szTag = "<" + szWord + ">";
    for (size_t k = 2, nBit = 0; k + 1 < szTag.size(); ++k) {
      if (szTag[k] == ',') continue;
      if ((i >> nBit++ & 1) != 0) szTag[k] = static_cast<char>(szTag[k] - 'a' + 'A');
    }
    szIn += szTag;
    szWant += szTag + "\n";
  }
  szIn += "\n";
  ExpectFormats({"2", "D", "D", "D"}, szIn, szWant);
}

TEST_F(HostileTest, LongLineOfListedTagsInThreeTimesItsLength) {
  // A line of 6 MB of unclosed listed tags, a tag start every three bytes,
  // formatted within an address space of three times the line and 8 MB, the
  // program itself included. A sanitizer build reserves far more, so there
  // the calibrating run fails and the test is skipped.
  const std::string szLimit = "ulimit -v " + std::to_string((3 * 6 * kMillion + (size_t{8} << 20)) / 1024) + "; ";
  const std::string szTool = Quote(TOOL_PATH) + " 2 D D D < " + Quote(Path("in")) + " > " +
                             Quote(Path("out")) + " 2> " + Quote(Path("err"));
  std::ofstream(Path("in"), std::ios::binary) << "<div>\n";
  if (RunShell(szLimit + szTool).nStatus != 0) GTEST_SKIP() << "no run fits in the limit here";
  std::ofstream(Path("in"), std::ios::binary) << Repeat("<p>", 2 * kMillion) << "\n";
  const Result result = RunShell(szLimit + szTool);
  EXPECT_EQ(0, result.nStatus);
  EXPECT_EQ("", result.szErr);
  EXPECT_TRUE(SameText(Repeat("<p>\n", 2 * kMillion), result.szOut));
}

TEST_F(HostileTest, JunkInput) {
  std::mt19937 rng(20240601);
  std::string szRandom(4 << 20, '\0');
  for (char& c : szRandom) c = static_cast<char>(rng());
  // Angle brackets, markers and blanks in random order reach far more of the
  // engine than uniform bytes do.
  // Openings and closings are drawn equally often, so the level wanders
  // around zero instead of climbing into gigabytes of blanks.
  const std::string_view kPieces[] = {"<",      ">",    "</",    "<!--", "-->",  "<?",
                                      "?>",     "<div", "</div", "<li>", "</li", "<pre>",
                                      "</pre>", "\n",   " ",     "\t",   "x",    "\r"};
  std::string szTokens;
  while (szTokens.size() < (1 << 20)) szTokens += kPieces[rng() % std::size(kPieces)];
  struct Case {
    const char* szName;
    std::string szIn;
    bool bSame;  // nothing in it for the layout to change
  };
  const Case kCases[] = {
      {"random bytes", szRandom, false},
      {"random tokens", szTokens, false},
      {"zero bytes", std::string(4 << 20, '\0'), true},
      {"only <", std::string(4 << 20, '<'), true},
      {"only >", std::string(4 << 20, '>'), true},
      {"only line feeds", std::string(kMillion, '\n'), true},
  };
  for (const Case& c : kCases) {
    for (const std::string szUnit : {"2", "t"}) {
      SCOPED_TRACE(c.szName + " "s + szUnit);
      const Result plain = Run({szUnit, "D", "D", "D"}, c.szIn);
      EXPECT_EQ(0, plain.nStatus);
      if (c.bSame) {
        EXPECT_TRUE(SameText(c.szIn, plain.szOut));
      }
      EXPECT_TRUE(OnlyBlanksChanged(c.szIn, plain.szOut));
      const Result removed = Run({szUnit, "D", "D", "D", "rcmt,rcode"}, c.szIn);
      EXPECT_EQ(0, removed.nStatus);
      EXPECT_TRUE(IsSubsequence(StripBlanks(removed.szOut), StripBlanks(c.szIn)));
    }
  }
}

TEST_F(HostileTest, RegionLeftOpen) {
  const std::string szBody = Repeat("   kept <div> as is\n", 100000);
  ExpectFormats({"2", "D", "D", "D"}, "<div>\n<pre>\n" + szBody, "<div>\n  <pre>\n" + szBody);
  struct Case {
    const char* szOpener;
    const char* szOptions;
  };
  const Case kRemoved[] = {{"<!--", "rcmt"}, {"<?php", "rcode"}};
  for (const Case& c : kRemoved) {
    SCOPED_TRACE(c.szOpener);
    const Result result =
        Run({"2", "D", "D", "D", c.szOptions}, "<div>\n"s + c.szOpener + "\n" + szBody);
    EXPECT_EQ(0, result.nStatus);
    // Everything behind the opener goes, up to the end of the input.
    EXPECT_EQ("<div>", StripBlanks(result.szOut));
  }
}

TEST_F(HostileTest, LongLineOfUnclosedTags) {
  // One line of megabytes whose indenting tags never close: each goes on a
  // line of its own one level deeper, with its text behind it.
  constexpr size_t kTags = 3000;
  const std::string szText(1000, 'x');
  const char* const kNames[] = {"<div>", "<li class=a>", "<td>"};
  std::string szIn, szWant;
  for (size_t i = 0; i < kTags; ++i) {
    const char* szTag = kNames[i % std::size(kNames)];
    szIn += szTag + szText;
    szWant += std::string(i, ' ') + szTag + "\n" + std::string(i + 1, ' ') + szText + "\n";
  }
  szIn += "\n";
  ExpectFormats({"1", "D", "D", "D"}, szIn, szWant);
}

}  // namespace
