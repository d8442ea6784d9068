// Runs the built executable as an editor would: arguments, a document on
// standard input, the result and the status read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
      {"html layout", {"2", "D", "D", "D", "html"}, "<div>Next: <a href=x>y</a>, z\n",
       "<div>\n  Next: <a href=x>y</a>, z\n"},
      {"html layout and removal", {"2", "D", "D", "D", "html,rcmt"}, "<div>a<!-- c -->b\n",
       "<div>\n  ab\n"},
      {"html needs exactly five arguments", {"2", "D", "D", "D", "html", "x"},
       "<div>Next: <a href=x>y</a>, z\n", "<div>\n  Next: \n  <a href=x>y</a>\n  , z\n"},
      // Former bugs.
      // Names that share a slot of the classification memo, each met first.
      {"memo slot shared by h5 and li", {"2", "D", "D", "D"}, "<h5>x</h5>\n<li>\ny\n",
       "<h5>x</h5>\n<li>\n  y\n"},
      {"memo slot shared by zj and td", {"2", "D", "D", "D"},
       "<zj>x</zj>\n<div>\n<td>a\n</td>\n</div>\n",
       "<zj>x</zj>\n<div>\n  <td>\n    a\n  </td>\n</div>\n"},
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
  EXPECT_EQ("quillon " QUILLON_VERSION "\n", version.szOut);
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

// At a terminal the banner waits for one key, taken as it is typed (no Enter,
// no echo), and leaves the terminal's modes as they were. A pseudo-terminal
// stands in for the console; its modes tell when the tool is ready for the key.
// Started with SIGINT ignored (nohup, a shell's trap ''), an interrupt at
// the prompt is still ignored: the prompt waits on for its key.
TEST_F(CliTest, AtATerminalTheBannerWaitsForOneKey) {
  for (const bool bIgnoreInterrupt : {false, true}) {
    SCOPED_TRACE(bIgnoreInterrupt ? "SIGINT ignored, then sent at the prompt"
                                  : "signals at default");
    const int nMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (nMaster < 0) GTEST_SKIP() << "SKIP: no pseudo-terminal here";
    ASSERT_EQ(0, grantpt(nMaster));
    ASSERT_EQ(0, unlockpt(nMaster));
    const std::string szTerminal = ptsname(nMaster);
    const pid_t nPid = fork();
    if (nPid == 0) {
      // A session of its own, whose controlling terminal is the new one.
      setsid();
      const int nTerminal = open(szTerminal.c_str(), O_RDWR);
      dup2(nTerminal, 0);
      dup2(nTerminal, 1);
      signal(SIGINT, bIgnoreInterrupt ? SIG_IGN : SIG_DFL);
      execl(TOOL_PATH, TOOL_PATH, "2", "D", "D", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(nPid, 0);
    // Polls for up to ten seconds; a tool that works answers in milliseconds.
    auto waitFor = [](auto&& fnDone) {
      for (int i = 0; i < 1000; ++i) {
        if (fnDone()) return true;
        usleep(10000);
      }
      return false;
    };
    auto lineMode = [nMaster] {
      termios mode{};
      return tcgetattr(nMaster, &mode) == 0 && (mode.c_lflag & ICANON) != 0;
    };
    int nRaw = 0;
    const bool bKeyAwaited = waitFor([&] { return !lineMode(); });
    bool bOutlivedInterrupt = true;
    if (bKeyAwaited && bIgnoreInterrupt) {
      kill(nPid, SIGINT);
      usleep(200000);
      bOutlivedInterrupt = waitpid(nPid, &nRaw, WNOHANG) == 0;
    }
    const bool bEnded = bKeyAwaited && bOutlivedInterrupt && write(nMaster, "x", 1) == 1 &&
                        waitFor([&] { return waitpid(nPid, &nRaw, WNOHANG) == nPid; });
    if (!bEnded && bOutlivedInterrupt) {
      kill(nPid, SIGKILL);
      waitpid(nPid, nullptr, 0);
    }
    EXPECT_TRUE(bKeyAwaited) << "the terminal stayed in line mode";
    EXPECT_TRUE(bOutlivedInterrupt) << "an ignored SIGINT ended the prompt";
    ASSERT_TRUE(bEnded) << "still waiting after a key";
    EXPECT_EQ(2, WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1);
    EXPECT_TRUE(lineMode()) << "line mode not restored";
    // What the terminal showed: the banner, the prompt, no echo of the key,
    // and the line end (which the terminal turns into CR LF).
    std::string szShown;
    char buf[4096];
    for (pollfd fd{nMaster, POLLIN, 0}; poll(&fd, 1, 0) > 0;) {
      const ssize_t n = read(nMaster, buf, sizeof buf);
      if (n <= 0) break;
      szShown.append(buf, static_cast<size_t>(n));
    }
    close(nMaster);
    EXPECT_NE(std::string::npos, szShown.find("\r\n Quillon\r\n")) << szShown;
    const std::string szPrompt = "Press any key to continue . . . \r\n";
    EXPECT_EQ(szPrompt, szShown.substr(szShown.size() - std::min(szShown.size(), szPrompt.size())));
  }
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
      // The producer goes quiet in the middle of a line and stays so: the
      // failure must end the run now, not when the producer speaks again.
      {"full disk while the input stalls inside a line",
       "mkfifo " + Quote(Path("fifo")) + "; { printf '<div>a\\n<div>and no line end yet'; " +
           "exec sleep 100; } > " + Quote(Path("fifo")) + " & " + szTool + " < " +
           Quote(Path("fifo")) + " > /dev/full" + szErr + "; nStatus=$?; kill $!; exit $nStatus",
       1, "quillon: write error: No space left on device\n"},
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

TEST_F(CliTest, NonBlockingPipesAreWaitedFor) {
  // Some editors and job runners hand their pipes over in non-blocking mode.
  // The mode belongs to the pipe, so perl (in every Debian) can set it for
  // the tool that follows; the other end is a second late, so reads and
  // writes that would wait come early.
  RunShell("yes '<div>x</div><td>y</td>' | head -c 1000000 > " + Quote(Path("in")));
  const std::string szWant = Run({"2", "D", "D", "D"}, ReadFile(Path("in"))).szOut;
  auto nonBlocking = [](const char* szStream) {
    return "perl -MFcntl -e 'fcntl(" + std::string(szStream) + ", F_SETFL, fcntl(" + szStream +
           ", F_GETFL, 0) | O_NONBLOCK) or die'; ";
  };
  const std::string szTool = Quote(TOOL_PATH) + " 2 D D D";
  const std::string szErr = " 2> " + Quote(Path("err"));
  struct Case {
    const char* szName;
    std::string szCommand;
  };
  const Case kCases[] = {
      {"standard output", "{ " + nonBlocking("STDOUT") + szTool + " < " + Quote(Path("in")) +
                              szErr + "; } | { sleep 1; cat > " + Quote(Path("out")) +
                              "; }; exit ${PIPESTATUS[0]}"},
      {"standard input", "{ sleep 1; cat " + Quote(Path("in")) + "; } | { " +
                             nonBlocking("STDIN") + szTool + " > " + Quote(Path("out")) + szErr +
                             "; }"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const Result result = RunShell(c.szCommand);
    EXPECT_EQ(0, result.nStatus);
    EXPECT_EQ("", result.szErr);
    EXPECT_EQ(szWant, result.szOut);
  }
}

TEST_F(CliTest, KeyWaitOnlyInTheTerminalsForeground) {
  // script(1) runs a shell on a pseudo-terminal of its own; what the shell is
  // given to type arrives through script's standard input.
  if (RunShell("command -v script").nStatus != 0) GTEST_SKIP() << "no script(1)";
  const std::string szTool = Quote(TOOL_PATH) + " 2 D D";
  const std::string szStatus = Quote(Path("status"));
  struct Case {
    const char* szName;
    std::string szTyped;  // a command whose output script types
    std::string szInner;  // what the shell on the terminal runs
    std::string szStatus;
    bool bPrompt;         // whether the transcript shows the prompt
  };
  // Typing nothing, script's input stays open until the shell on the
  // terminal has written its last file ("done"), or for ten seconds at most.
  const std::string szUntilDone = "for i in $(seq 1000); do [ -e " + Quote(Path("done")) +
                                  " ] && break; sleep 0.01; done";
  const std::string szDone = "; : > " + Quote(Path("done"));
  const Case kCases[] = {
      {"foreground at the terminal", "sleep 1; printf k", szTool + "; echo $? > " + szStatus,
       "2\n", true},
      {"output to a file", szUntilDone,
       szTool + " > " + Quote(Path("file")) + "; echo $? > " + szStatus + szDone, "2\n", false},
      // A background job that set the terminal's modes would be stopped.
      {"background job", szUntilDone,
       "set -m; " + szTool + " & wait $!; echo $? > " + szStatus + szDone, "2\n", false},
      // Terminated at the prompt: the terminal gets its modes back.
      {"terminated at the prompt", szUntilDone,
       szTool + " < /dev/tty & sleep 1; kill -TERM $!; wait $!; echo $? > " + szStatus +
           "; stty -a > " + Quote(Path("modes")) + szDone,
       "143\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    std::ofstream(Path("inner.sh")) << c.szInner << "\n";
    std::ofstream(Path("modes")) << "";
    std::remove(Path("status").c_str());
    std::remove(Path("done").c_str());
    const Result result = RunShell("(" + c.szTyped + ") | script -qec " +
                                   Quote("bash " + Path("inner.sh")) + " /dev/null > " +
                                   Quote(Path("out")));
    EXPECT_EQ(0, result.nStatus);
    EXPECT_EQ(c.szStatus, ReadFile(Path("status")));
    EXPECT_EQ(c.bPrompt, result.szOut.find("Press any key") != std::string::npos);
    const std::string szModes = ReadFile(Path("modes"));
    EXPECT_EQ(std::string::npos, szModes.find(" -echo "));
    EXPECT_EQ(std::string::npos, szModes.find(" -icanon "));
  }
  EXPECT_NE(std::string::npos, ReadFile(Path("file")).find("Usage : quillon"));
  EXPECT_EQ(std::string::npos, ReadFile(Path("file")).find("Press any key"));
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

// The tool on both ends of pipes, fed and read by the test as an editor or a
// slow producer would.
class Conversation {
 public:
  explicit Conversation(const std::vector<std::string>& args) {
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0) return;
    // A tool that dies early must fail the test, not kill it.
    signal(SIGPIPE, SIG_IGN);
    nPid_ = fork();
    if (nPid_ == 0) {
      dup2(inPipe[0], 0);
      dup2(outPipe[1], 1);
      close(inPipe[0]);
      close(inPipe[1]);
      close(outPipe[0]);
      close(outPipe[1]);
      std::vector<char*> argv{const_cast<char*>(TOOL_PATH)};
      for (const std::string& szArg : args) argv.push_back(const_cast<char*>(szArg.c_str()));
      argv.push_back(nullptr);
      execv(TOOL_PATH, argv.data());
      _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    nIn_ = inPipe[1];
    nOut_ = outPipe[0];
  }
  ~Conversation() {
    Close();
    if (nOut_ >= 0) close(nOut_);
    if (nPid_ > 0) {
      kill(nPid_, SIGKILL);
      waitpid(nPid_, nullptr, 0);
    }
  }

  bool Send(const std::string& sz) {
    return nIn_ >= 0 && write(nIn_, sz.data(), sz.size()) == static_cast<ssize_t>(sz.size());
  }
  void Close() {
    if (nIn_ >= 0) close(nIn_);
    nIn_ = -1;
  }

  // Reads until everything received so far is szWant, or until nothing has
  // come for nSeconds; returns what was received. The time only tells a tool
  // that holds output back from a slow one: a run that is fine answers in
  // milliseconds.
  std::string ReadUntil(const std::string& szWant, int nSeconds = 10) {
    while (szGot_.size() < szWant.size()) {
      pollfd fd{nOut_, POLLIN, 0};
      if (poll(&fd, 1, nSeconds * 1000) <= 0) break;
      char buf[4096];
      const ssize_t n = read(nOut_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      szGot_.append(buf, static_cast<size_t>(n));
    }
    return szGot_;
  }

 private:
  pid_t nPid_ = -1;
  int nIn_ = -1;
  int nOut_ = -1;
  std::string szGot_;
};

TEST_F(CliTest, EachLineIsAnsweredBeforeTheNextIsSent) {
  // Lines with line ends the tool adds and lines without, in LF and CR LF
  // files; the last case's input ends without a line feed.
  const std::vector<std::string> kDocuments[] = {
      {"<div>\n", "x\n", "<ul><li>a</li>\n", "plain text\n", "</ul></div>\n"},
      {"<div>\r\n", "x\r\n", "<ul><li>a</li><li>b</li>\r\n", "</ul>\r\n"},
      {"<!-- a\n", "b -->\n", "<pre>\n", "  c\n", "</pre><p>d\n", "e"},
  };
  for (const std::vector<std::string>& lines : kDocuments) {
    SCOPED_TRACE(testing::PrintToString(lines));
    Conversation tool({"2", "D", "D", "D"});
    std::string szSent;
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(tool.Send(lines[i]));
      szSent += lines[i];
      const bool bLast = i + 1 == lines.size();
      if (bLast) tool.Close();
      // The answer for a document cut after a line is the start of the
      // answer for the whole document.
      const std::string szWant = Run({"2", "D", "D", "D"}, szSent).szOut;
      if (bLast || lines[i].back() == '\n') {
        ASSERT_EQ(szWant, tool.ReadUntil(szWant)) << "output held back";
      }
    }
  }
}

TEST_F(CliTest, DocumentThatIsAllThereGoesOutInLargeWrites) {
  // Counts the write calls with strace: timing would say nothing on a shared
  // machine. 40,000 lines of output, of which 20,000 line ends are added.
  if (std::system("strace -o /dev/null true > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "SKIP: strace is missing or may not trace here";
  }
  std::string szDoc;
  for (int i = 0; i < 20000; ++i) szDoc += "<ul><li>item</li>\n</ul>\n";
  std::ofstream(Path("doc"), std::ios::binary) << szDoc;
  const std::string szWant = Run({"2", "D", "D", "D"}, szDoc).szOut;
  const size_t nFullBuffers = (szWant.size() + 65535) / 65536;
  struct Case {
    const char* szName;
    std::string szFeed;  // how the document reaches standard input
    size_t nMaxWrites;
  };
  // Through a pipe the tool may catch up with the writer and hand over what it
  // has; at most once per read, and a pipe read brings up to 64 KiB.
  const Case kCases[] = {
      {"from a file", " < " + Quote(Path("doc")), nFullBuffers},
      {"through a pipe", "cat " + Quote(Path("doc")) + " | ",
       nFullBuffers + szDoc.size() / 4096 + 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    // The leak checker stops the process with ptrace, which strace holds.
    const std::string szTraced = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=write -e signal=none -o " +
                                 Quote(Path("trace")) + " " + Quote(TOOL_PATH) + " 2 D D D";
    const std::string szCommand = c.szFeed.front() == ' '
                                      ? szTraced + c.szFeed + " > " + Quote(Path("out"))
                                      : c.szFeed + szTraced + " > " + Quote(Path("out"));
    const Result result = RunShell(szCommand);
    EXPECT_EQ(0, result.nStatus);
    EXPECT_EQ(szWant, result.szOut);
    std::istringstream trace(ReadFile(Path("trace")));
    size_t nWrites = 0;
    for (std::string szLine; std::getline(trace, szLine);) {
      if (szLine.find("write(1,") != std::string::npos) ++nWrites;
    }
    EXPECT_GE(nWrites, 1u);
    EXPECT_LE(nWrites, c.nMaxWrites) << "for " << szWant.size() << " bytes";
  }
}

}  // namespace
