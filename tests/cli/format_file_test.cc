// FormatFile reads a file a line at a time and compares it with its own
// output as it goes. Whatever the output does against the input (runs
// ahead, falls behind, crosses a flush of the output buffer), it must give
// exactly FormatDocument's text and verdict, and name the line that holds
// the first byte where the two differ.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>

#include "cli/args.h"
#include "cli/files.h"
#include "engine/engine.h"
#include "tests/support/scratch_folder.h"

namespace {

using quillon::FileAction;
using quillon::FileResult;
using quillon::FormatConfig;

// Every case formats the one page of its scratch folder.
class FormatFileTest : public quillon::testing_support::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    szPath_ = At("page.html");
  }
  void Put(const std::string& szText) { Write("page.html", szText); }
  std::string Get() const { return Read("page.html"); }

  std::string szPath_;
};

FormatConfig Config(int nRemove, bool bHtml) {
  FormatConfig cfg;
  cfg.szIndentTags = quillon::kDefaultIndentTags;
  cfg.szLineTags = quillon::kDefaultLineTags;
  cfg.szPreTags = quillon::kDefaultPreTags;
  cfg.nRemove = nRemove;
  cfg.bHtml = bHtml;
  return cfg;
}

// The line of szDoc that holds the first byte where szOut differs from it;
// past the end of szDoc, its last line; 0 when they are equal.
uint64_t FirstChangedLine(const std::string& szDoc, const std::string& szOut) {
  if (szDoc == szOut) return 0;
  const size_t nMax = std::min(szDoc.size(), szOut.size());
  size_t nAt = 0;
  while (nAt < nMax && szDoc[nAt] == szOut[nAt]) ++nAt;
  uint64_t nLine = 1 + static_cast<uint64_t>(std::count(szDoc.begin(), szDoc.begin() + nAt, '\n'));
  if (nAt >= szDoc.size() && !szDoc.empty() && szDoc.back() == '\n') --nLine;
  return std::max<uint64_t>(nLine, 1);
}

TEST_F(FormatFileTest, NamesTheFirstChangedLine) {
  struct Case {
    const char* szName;
    std::string szDoc;
    int nRemove;
    uint64_t nWantLine;
  };
  const Case kCases[] = {
      {"unchanged", "<ul>\n  <li>a</li>\n</ul>\n", 0, 0},
      {"empty", "", 0, 0},
      {"first line", "<div><p>x\n", 0, 1},
      {"third line", "<ul>\n  <li>a</li>\n    </ul>\n", 0, 3},
      {"no line end at the end", "a\nb\n<div>x", 0, 3},
      // The output falls behind the input: the comment's line is the one.
      {"removed comment", "a\n<!-- x -->\nb\n", quillon::kRemoveComments, 2},
      // Past the 64 KiB output buffer: the comparison crosses flushes.
      {"long unchanged line, then a change", std::string(200000, 'x') + "\n<div>\ny\n", 0, 3},
  };
  for (const Case& c : kCases) {
    for (FileAction action : {FileAction::kPrint, FileAction::kCheck, FileAction::kWrite}) {
      SCOPED_TRACE(std::string(c.szName) + " " + std::to_string(static_cast<int>(action)));
      Put(c.szDoc);
      const FormatConfig cfg = Config(c.nRemove, false);
      const std::string szWant = quillon::FormatDocument(c.szDoc, cfg);
      quillon::FormatRun run(cfg);
      const FileResult result = quillon::FormatFile(szPath_, run, action);
      EXPECT_FALSE(result.bFailed) << result.szError;
      EXPECT_EQ(c.nWantLine, result.nFirstChangedLine);
      EXPECT_EQ(c.nWantLine != 0, result.bChanged);
      EXPECT_EQ(c.nWantLine, FirstChangedLine(c.szDoc, szWant));
      EXPECT_EQ(action == FileAction::kWrite ? szWant : c.szDoc, Get());
    }
  }
}

// Random documents from pieces that make the output run ahead of the input
// (added line ends and indentation), fall behind it (removed comments and
// code, dropped blanks) and cross the output buffer (long runs), in CR LF
// and LF, under each layout and removal. One run formats them all, as one
// serves every file a thread formats: each document must still get its own
// base and its own lists' classes, never the previous one's.
TEST_F(FormatFileTest, AgreesWithFormatDocument) {
  const std::string kPieces[] = {"<div>", "</div>", "<li>", "</li>", "x", "  ", "\t", "\n", "\n",
                                 "\r\n", "<!-- c -->", "<!--", "-->", "<pre>", "</pre>", "<? p ?>",
                                 "<td>", "text ", "<ul>", "</ul>", "<br>", "   \n"};
  std::mt19937 rng(20261215);
  quillon::FormatRun run(Config(0, false));
  for (int nDoc = 0; nDoc < 200; ++nDoc) {
    std::string szDoc;
    const int nPieces = static_cast<int>(rng() % 60);
    for (int i = 0; i < nPieces; ++i) {
      if (rng() % 97 == 0) {
        szDoc.append(70000 + rng() % 1000, 'a');
      } else {
        szDoc += kPieces[rng() % std::size(kPieces)];
      }
    }
    FormatConfig cfg = Config(static_cast<int>(rng() % 4), rng() % 2 == 0);
    // Lists of another run: <div> and <li> no longer indent.
    if (nDoc % 3 == 0) cfg.szIndentTags = "ul";
    run.Configure(cfg);
    const std::string szWant = quillon::FormatDocument(szDoc, cfg);
    const uint64_t nWantLine = FirstChangedLine(szDoc, szWant);
    SCOPED_TRACE(nDoc);
    Put(szDoc);
    const FileResult printed = quillon::FormatFile(szPath_, run, FileAction::kPrint);
    EXPECT_EQ(szWant, printed.szFormatted);
    EXPECT_EQ(nWantLine, printed.nFirstChangedLine);
    EXPECT_EQ(szWant != szDoc, printed.bChanged);
    const FileResult checked = quillon::FormatFile(szPath_, run, FileAction::kCheck);
    EXPECT_EQ(nWantLine, checked.nFirstChangedLine);
    EXPECT_EQ("", checked.szFormatted);
    struct stat before = {};
    ASSERT_EQ(0, stat(szPath_.c_str(), &before));
    const FileResult written = quillon::FormatFile(szPath_, run, FileAction::kWrite);
    EXPECT_FALSE(written.bFailed) << written.szError;
    EXPECT_EQ(nWantLine, written.nFirstChangedLine);
    EXPECT_TRUE(szWant == Get());
    struct stat after = {};
    ASSERT_EQ(0, stat(szPath_.c_str(), &after));
    // A file that would not change is not replaced.
    EXPECT_EQ(szWant != szDoc, before.st_ino != after.st_ino);
  }
}

}  // namespace
