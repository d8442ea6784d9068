// Runs the built executable as an editor would: arguments, a document on
// standard input, the result and the status read back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"

namespace {

using namespace std::string_literals;
using quillon::testing_support::Quote;
using quillon::testing_support::ReadFile;
using quillon::testing_support::Result;

using CliTest = quillon::testing_support::ToolTest;

TEST_F(CliTest, Formats) {
  struct Case {
    const char* szName;
    std::vector<std::string> args;
    std::string szIn;
    std::string szWant;
  };
  const Case kCases[] = {
      {"listed element", {"2", "D", "D", "D"}, "<ul><li>a</li>\n", "<ul>\n  <li>a</li>\n"},
      {"ten is one space", {"10", "D", "D", "D"}, "<div>\nx\n", "<div>\n x\n"},
      {"tab unit", {"t", "D", "D", "D"}, "<div>\nx\n", "<div>\n\tx\n"},
      {"empty unit", {"", "D", "D", "D"}, "<div>\nx\n", "<div>\nx\n"},
      {"extended default list", {"2", "D,b", "D", "D"}, "<b>\nx\n", "<b>\n  x\n"},
      {"removal with five arguments", {"2", "D", "D", "D", "rcmt"}, "<!-- a -->\nx\n", "\nx\n"},
      {"no removal with six", {"2", "D", "D", "D", "rcmt", "extra"}, "<!-- a -->\nx\n",
       "<!-- a -->\nx\n"},
      {"empty input", {"2", "D", "D", "D"}, "", ""},
      {"zero byte and no final line feed", {"2", "D", "D", "D"}, "<div>a\0b\nx"s,
       "<div>\n  a\0b\n  x"s},
      {"first line's blanks are the base", {"2", "D", "D", "D"}, "\t  <div>\nx\n",
       "\t  <div>\n\t    x\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const Result result = Run(c.args, c.szIn);
    EXPECT_EQ(0, result.nStatus);
    EXPECT_EQ(c.szWant, result.szOut);
    EXPECT_EQ("", result.szErr);
  }
}

TEST_F(CliTest, LongLineIsFormattedAsOneLine) {
  // Far longer than any internal buffer: no piece of it may be treated as a
  // line of its own.
  const std::string szWord(200000, 'w');
  const Result result = Run({"2", "D", "D", "D"}, "<div>\n  " + szWord + "  " + szWord + "\n");
  EXPECT_EQ(0, result.nStatus);
  EXPECT_EQ("<div>\n  " + szWord + "  " + szWord + "\n", result.szOut);
}

TEST_F(CliTest, BannerAndStatuses) {
  struct Case {
    std::vector<std::string> args;
    int nStatus;
  };
  const Case kCases[] = {
      {{}, 2}, {{"2", "D", "D"}, 2}, {{"-h"}, 0}, {{"--help"}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.size());
    const Result result = Run(c.args, "<div>\n");
    EXPECT_EQ(c.nStatus, result.nStatus);
    EXPECT_NE(std::string::npos, result.szOut.find("\n Quillon\n  Usage : quillon UNIT"));
    EXPECT_NE(std::string::npos, result.szOut.find("\n  Homepage : "));
    // Standard input is no terminal here: no prompt, no wait.
    EXPECT_EQ(std::string::npos, result.szOut.find("Press any key"));
  }
  const Result version = Run({"--version"}, "");
  EXPECT_EQ(0, version.nStatus);
  EXPECT_EQ(0u, version.szOut.find(" Quillon "));
}

TEST_F(CliTest, BannerRuleFollowsTheLocale) {
  std::string szUtf8Rule, szLegacyRule;
  for (int i = 0; i < 26; ++i) {
    szUtf8Rule += "\u2501";
    szLegacyRule += "\xA6\xAC";
  }
  const std::string szRun = " " + Quote(TOOL_PATH) + " < /dev/null > " + Quote(Path("out"));
  EXPECT_EQ(0u, RunShell("LC_ALL=C" + szRun).szOut.find(szLegacyRule + "\n"));
  EXPECT_EQ(0u, RunShell("LC_ALL=C.UTF-8" + szRun).szOut.find(szUtf8Rule + "\n"));
}

TEST_F(CliTest, StreamFailures) {
  struct Case {
    const char* szName;
    std::string szCommand;
    int nStatus;
    std::string szErr;
  };
  const std::string szTool = Quote(TOOL_PATH) + " 2 D D D";
  const std::string szErr = " 2> " + Quote(Path("err"));
  // Some of the input fits under the file size limit before a write fails.
  RunShell("yes '<div>x</div>' | head -c 100000 > " + Quote(Path("in")));
  const std::string szIn = " < " + Quote(Path("in"));
  // One line whose tags each get a line of their own, deeper and deeper: most
  // of the output is the blanks of the indentation, made after the first
  // write has failed.
  RunShell("yes '<div>' | head -n 4000 | tr -d '\\n' > " + Quote(Path("deep")));
  const std::string szDeep = " < " + Quote(Path("deep"));
  const Case kCases[] = {
      {"full disk", szTool + " < /etc/passwd > /dev/full" + szErr, 1,
       "quillon: write error: No space left on device\n"},
      {"closed standard output", szTool + " < /etc/passwd >&-" + szErr, 1,
       "quillon: write error: Bad file descriptor\n"},
      {"directory as input", szTool + " < /" + szErr + " > /dev/null", 1,
       "quillon: read error: Is a directory\n"},
      {"closed standard input", szTool + " <&-" + szErr + " > /dev/null", 1,
       "quillon: read error: Bad file descriptor\n"},
      {"file size limit after some output",
       "ulimit -f 8; trap '' XFSZ; " + szTool + szIn + " > " + Quote(Path("out")) + szErr, 1,
       "quillon: write error: File too large\n"},
      {"one long line of listed tags, full disk", szTool + szDeep + " > /dev/full" + szErr, 1,
       "quillon: write error: No space left on device\n"},
      {"endless input, full disk",
       "yes '<div>x' 2> /dev/null | " + szTool + " > /dev/full" + szErr + "; exit ${PIPESTATUS[1]}",
       1, "quillon: write error: No space left on device\n"},
      {"help on a full disk", Quote(TOOL_PATH) + " --help > /dev/full" + szErr, 1,
       "quillon: write error: No space left on device\n"},
      {"version on a full disk", Quote(TOOL_PATH) + " --version > /dev/full" + szErr, 1,
       "quillon: write error: No space left on device\n"},
      // The banner is the error report here: the status says what went wrong.
      {"usage error on a full disk", Quote(TOOL_PATH) + " 2 D D < /dev/null > /dev/full" + szErr, 2,
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const Result result = RunShell(c.szCommand);
    EXPECT_EQ(c.nStatus, result.nStatus);
    EXPECT_EQ(c.szErr, result.szErr);
  }
}

TEST_F(CliTest, BrokenPipeEndsQuietly) {
  // Both with the default signal action and with SIGPIPE ignored, as some
  // editors start their tools.
  const std::string szMake = "yes '<div>x</div><li>y' | head -c 20000000 > " + Quote(Path("in"));
  RunShell(szMake);
  for (const std::string szTrap : {"", "trap '' PIPE; "}) {
    SCOPED_TRACE(szTrap);
    const Result result = RunShell(szTrap + Quote(TOOL_PATH) + " 2 D D D < " + Quote(Path("in")) +
                                   " 2> " + Quote(Path("err")) +
                                   " | head -c 10 > /dev/null; exit ${PIPESTATUS[0]}");
    EXPECT_NE(0, result.nStatus);
    EXPECT_NE(124, result.nStatus) << "hung";
    EXPECT_EQ("", result.szErr);
    // Endless input: only the closed pipe can end the run.
    const Result endless = RunShell(szTrap + "yes '<div>x</div><li>y' 2> /dev/null | " +
                                    Quote(TOOL_PATH) + " 2 D D D 2> " + Quote(Path("err")) +
                                    " | head -c 10 > /dev/null; exit ${PIPESTATUS[1]}");
    EXPECT_NE(0, endless.nStatus);
    EXPECT_NE(124, endless.nStatus) << "hung";
    EXPECT_EQ("", endless.szErr);
  }
}

TEST_F(CliTest, BundledSample) {
  const Result result =
      Run({"2", "D", "D", "D"}, ReadFile(std::string(SAMPLE_DIR) + "/sample.html"));
  EXPECT_EQ(0, result.nStatus);
  EXPECT_EQ(ReadFile(std::string(SAMPLE_DIR) + "/sample.formatted.html"), result.szOut);
}

}  // namespace
