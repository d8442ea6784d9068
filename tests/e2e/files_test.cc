// Runs the built executable in its options form on real files and folders:
// what it prints, what it leaves on disk, and how it fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"

namespace {

using quillon::testing_support::Quote;
using quillon::testing_support::ReadFile;
using quillon::testing_support::Result;

const std::string kUnformatted = "<ul><li>a</li>\n<div>\nx\n</div></ul>\n";
const std::string kFormatted = "<ul>\n  <li>a</li>\n  <div>\n    x\n  </div>\n</ul>\n";

class FilesTest : public quillon::testing_support::ToolTest {
 protected:
  std::string Dir() const { return Path(""); }

  void Write(const std::string& szName, const std::string& szText) {
    const std::string szPath = Path(szName.c_str());
    std::system(("mkdir -p \"$(dirname " + Quote(szPath) + ")\"").c_str());
    std::ofstream(szPath, std::ios::binary) << szText;
  }
  std::string Read(const std::string& szName) const { return ReadFile(Path(szName.c_str())); }

  // Runs szCommand in the scratch folder, "quillon" standing for the tool
  // (also $Q, for a run whose process id counts) and its output in "out"
  // and "err".
  Result Sh(const std::string& szCommand) {
    return RunShell("cd " + Quote(Dir()) + " && Q=" + Quote(TOOL_PATH) +
                    " && quillon() { \"$Q\" \"$@\"; } && " + szCommand + " > out 2> err");
  }

  // Lists what the scratch folder holds below szFolder, names and contents,
  // so a stray temporary file or a changed byte shows.
  std::string Snapshot(const std::string& szFolder) {
    const Result listing = Sh("find " + szFolder +
                              " | LC_ALL=C sort | while read -r f; do "
                              "echo \"$f\"; [ -f \"$f\" ] && [ ! -L \"$f\" ] && cat \"$f\"; done");
    return listing.szOut;
  }

  struct stat Stat(const std::string& szName) const {
    struct stat st = {};
    EXPECT_EQ(0, lstat(Path(szName.c_str()).c_str(), &st)) << szName;
    return st;
  }
};

// Each file in the options form is formatted exactly as the positional form
// formats it from standard input.
TEST_F(FilesTest, SettingsMatchThePositionalForm) {
  struct Case {
    const char* szName;
    std::string szOptions;
    std::string szPositional;
  };
  const Case kCases[] = {
      {"defaults", "", "2 D D D"},
      {"tab", "--unit t", "t D D D"},
      {"no indentation", "--unit=0", "0 D D D"},
      {"lists with D", "--indent-tags D,b --line-tags p --pre-tags=Dtextarea", "2 D,b p Dtextarea"},
      {"removal", "--remove-comments --remove-code", "2 D D D rcmt,rcode"},
      {"one removal", "--remove-code", "2 D D D rcode"},
      {"html layout", "--html", "2 D D D html"},
      {"html layout with removal", "--html --remove-comments", "2 D D D html,rcmt"},
  };
  Write("t/page.html", ReadFile(SAMPLE_DIR "/sample.html") +
                           "\t<div><!-- c --><? code ?>\n<b>\nx</b><textarea>\n  y\n</textarea>\n");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const Result positional = Sh("quillon " + c.szPositional + " < t/page.html");
    ASSERT_EQ(0, positional.nStatus);
    for (const char* szPath : {"t/page.html", "t", "-"}) {
      SCOPED_TRACE(szPath);
      const Result files = Sh("quillon --jobs 2 " + c.szOptions + " " + szPath + " < t/page.html");
      EXPECT_EQ(0, files.nStatus);
      EXPECT_EQ(positional.szOut, files.szOut);
      EXPECT_EQ("", files.szErr);
    }
  }
  // The html layout must reach the engine, not only be accepted: on this page
  // it keeps the textarea's content, which the default layout re-indents.
  EXPECT_NE(Sh("quillon --html t/page.html").szOut, Sh("quillon t/page.html").szOut);
  // Standard input when no path is given, streamed as the positional form does.
  const Result noPath = Sh("printf '<ul><li>a</li>' | quillon --unit 4");
  EXPECT_EQ(0, noPath.nStatus);
  EXPECT_EQ("<ul>\n    <li>a</li>", noPath.szOut);
}

TEST_F(FilesTest, WalkTakesPagesSkipsHiddenNamesAndLinks) {
  for (const char* szName : {"t/b.html", "t/a.htm", "t/C.HTML", "t/sub/d.html",
                             "t/sub/deeper/e.html", "t/z.php", "t/page.html.bak", "t/.git/f.html",
                             "t/sub/.cache/g.html", "other/h.html", "t/.hidden.html"}) {
    Write(szName, kUnformatted);
  }
  Write("t/sub/formatted.html", kFormatted);
  // Links met in a walk are skipped whatever they name: a folder, a page, a
  // folder named like a page, nothing.
  ASSERT_EQ(0, Sh("ln -s ../other t/link && ln -s ../other/h.html t/linked.html && "
                  "ln -s ../other t/folder.html && ln -s nowhere.html t/dangling.html")
                   .nStatus);
  // Byte order of names, folders in their place among the files.
  const std::string szWant = "t/C.HTML\nt/a.htm\nt/b.html\nt/sub/d.html\nt/sub/deeper/e.html\n";

  const Result check = Sh("quillon --check t");
  EXPECT_EQ(1, check.nStatus);
  EXPECT_EQ(szWant, check.szOut);
  EXPECT_EQ("", check.szErr);

  const Result ext = Sh("quillon --check --ext php,.HTM t/");
  EXPECT_EQ(1, ext.nStatus);
  EXPECT_EQ("t/a.htm\nt/z.php\n", ext.szOut);
  const Result extD = Sh("quillon --check --ext D,php t/sub");
  EXPECT_EQ("t/sub/d.html\nt/sub/deeper/e.html\n", extD.szOut);

  // Named on the command line, a hidden folder, a folder link, a file link
  // or a file of any name is taken.
  const Result named = Sh("quillon --check t/.git t/link t/z.php t/linked.html");
  EXPECT_EQ(1, named.nStatus);
  const Result namedLink = Sh("quillon --check t/linked.html");
  EXPECT_EQ("t/linked.html\n", namedLink.szOut);

  // A file met twice is done once, where first met: the link named last
  // above is the page met through the folder link.
  EXPECT_EQ("t/.git/f.html\nt/link/h.html\nt/z.php\n", named.szOut);
  const Result twice = Sh("quillon --check t/sub t/sub/d.html ./t/sub t/sub/deeper/../d.html");
  EXPECT_EQ(1, twice.nStatus);
  EXPECT_EQ("t/sub/d.html\nt/sub/deeper/e.html\n", twice.szOut);
  const Result printedTwice = Sh("quillon --jobs 2 t/sub t/sub");
  EXPECT_EQ(0, printedTwice.nStatus);
  EXPECT_EQ(kFormatted + kFormatted + kFormatted, printedTwice.szOut);
}

TEST_F(FilesTest, CheckNamesFilesAndWritesNothing) {
  Write("t/bad.html", kUnformatted);
  Write("t/good.html", kFormatted);
  const std::string szBefore = Snapshot("t");

  const Result bad = Sh("quillon --check t");
  EXPECT_EQ(1, bad.nStatus);
  EXPECT_EQ("t/bad.html\n", bad.szOut);
  EXPECT_EQ("", bad.szErr);
  EXPECT_EQ(szBefore, Snapshot("t"));

  const Result good = Sh("quillon --check t/good.html");
  EXPECT_EQ(0, good.nStatus);
  EXPECT_EQ("", good.szOut);

  const Result stdinBad = Sh("quillon --check - < t/bad.html");
  EXPECT_EQ(1, stdinBad.nStatus);
  EXPECT_EQ("-\n", stdinBad.szOut);
  const Result stdinGood = Sh("quillon --check < t/good.html");
  EXPECT_EQ(0, stdinGood.nStatus);
}

TEST_F(FilesTest, WriteReplacesChangedFilesAndLeavesTheRest) {
  Write("t/bad.html", kUnformatted);
  Write("t/script.htm", kUnformatted);
  Write("t/good.html", kFormatted);
  Write("target/real.html", kUnformatted);
  ASSERT_EQ(0, Sh("chmod 640 t/bad.html && chmod 755 t/script.htm && "
                  "ln -s ../target/real.html t/link.html && "
                  "touch -d @1000000000 t/good.html t/bad.html")
                   .nStatus);
  const struct stat goodBefore = Stat("t/good.html");

  const Result write = Sh("quillon --write t t/link.html");
  EXPECT_EQ(0, write.nStatus);
  EXPECT_EQ("t/bad.html\nt/script.htm\nt/link.html\n", write.szOut);
  EXPECT_EQ("", write.szErr);
  EXPECT_EQ(kFormatted, Read("t/bad.html"));
  EXPECT_EQ(kFormatted, Read("t/script.htm"));
  EXPECT_EQ(kFormatted, Read("target/real.html"));

  EXPECT_EQ(0640u, Stat("t/bad.html").st_mode & 07777);
  EXPECT_EQ(0755u, Stat("t/script.htm").st_mode & 07777);
  EXPECT_NE(1000000000, Stat("t/bad.html").st_mtime);
  // Through a link the file it names is replaced; the link stays.
  EXPECT_TRUE(S_ISLNK(Stat("t/link.html").st_mode));
  // A file that needs no change is not touched at all.
  const struct stat goodAfter = Stat("t/good.html");
  EXPECT_EQ(1000000000, goodAfter.st_mtime);
  EXPECT_EQ(goodBefore.st_ino, goodAfter.st_ino);

  // Nothing else appeared: no temporary file, nothing renamed aside.
  EXPECT_EQ("t\nt/bad.html\nt/good.html\nt/link.html\nt/script.htm\n",
            Sh("find t | LC_ALL=C sort").szOut);

  // Written files are formatted: a second run finds nothing to do.
  EXPECT_EQ(0, Sh("quillon --check t").nStatus);

}

// A path that fails is reported by name with status 2, and every other file
// is still done.
TEST_F(FilesTest, FailingPathsDoNotStopTheOthers) {
  struct Case {
    const char* szName;
    std::string szSetUp;
    std::string szPath;
    std::string szWantError;
  };
  const Case kCases[] = {
      {"missing file", "", "t/missing.html",
       "quillon: t/missing.html: No such file or directory\n"},
      {"dangling link given", "ln -s nowhere.html t/dangling.html", "t/dangling.html",
       "quillon: t/dangling.html: No such file or directory\n"},
      {"not a regular file in a walk", "mkdir t/in && mkfifo t/in/pipe.html", "t/in",
       "quillon: t/in/pipe.html: not a regular file\n"},
      {"file taken as a folder", "", "t/z.html/", "quillon: t/z.html/: Not a directory\n"},
      {"not a regular file", "mkfifo t/pipe.html", "t/pipe.html",
       "quillon: t/pipe.html: not a regular file\n"},
  };
  for (const Case& c : kCases) {
    for (const std::string szMode : {"--check", "--write", "--jobs=1", "--unit 2"}) {
      SCOPED_TRACE(c.szName + (" " + szMode));
      ASSERT_EQ(0, Sh("rm -rf t").nStatus);
      Write("t/a.html", kUnformatted);
      Write("t/z.html", kUnformatted);
      if (!c.szSetUp.empty()) {
        ASSERT_EQ(0, Sh(c.szSetUp).nStatus);
      }
      const Result result = Sh("quillon " + szMode + " t/a.html " + c.szPath + " t/z.html");
      EXPECT_EQ(2, result.nStatus);
      EXPECT_EQ(c.szWantError, result.szErr);
      if (szMode == "--check" || szMode == "--write") {
        EXPECT_EQ("t/a.html\nt/z.html\n", result.szOut);
      } else {
        EXPECT_EQ(kFormatted + kFormatted, result.szOut);
      }
      const std::string& szWant = szMode == "--write" ? kFormatted : kUnformatted;
      EXPECT_EQ(szWant, Read("t/a.html"));
      EXPECT_EQ(szWant, Read("t/z.html"));
    }
  }
}

TEST_F(FilesTest, FailedWriteLeavesTheOriginalAndNoTemporaryFile) {
  // As root permission bits do not stop a write; a file size limit does,
  // with SIGXFSZ ignored as a shell's trap leaves it.
  std::string szBig;
  while (szBig.size() < 20000) szBig += kUnformatted;
  Write("t/big.html", szBig);
  Write("t/small.html", kUnformatted);
  const Result limited = Sh("trap '' XFSZ; ulimit -f 8; quillon --write t");
  EXPECT_EQ(2, limited.nStatus);
  EXPECT_EQ("quillon: t/big.html: File too large\n", limited.szErr);
  EXPECT_EQ("t/small.html\n", limited.szOut);
  EXPECT_EQ(szBig, Read("t/big.html"));
  EXPECT_EQ(kFormatted, Read("t/small.html"));
  EXPECT_EQ("t\nt/big.html\nt/small.html\n", Sh("find t | LC_ALL=C sort").szOut);

  // Left at its default, the signal would end the process mid-file; the
  // write still fails cleanly.
  const Result defaulted = Sh("trap - XFSZ; ulimit -f 8; quillon --write t/big.html");
  EXPECT_EQ(2, defaulted.nStatus);
  EXPECT_EQ("quillon: t/big.html: File too large\n", defaulted.szErr);
  EXPECT_EQ(szBig, Read("t/big.html"));
  EXPECT_EQ("t\nt/big.html\nt/small.html\n", Sh("find t | LC_ALL=C sort").szOut);
}

TEST_F(FilesTest, SignalDuringWriteRemovesTheTemporaryFile) {
  // Big enough that writing and flushing it takes a while: the run is
  // stopped once its temporary file is seen.
  std::string szBig;
  while (szBig.size() < (32u << 20)) szBig += kUnformatted;
  Write("orig.html", szBig);
  szBig.clear();
  for (const char* szSignal : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(szSignal);
    const Result result = Sh(
        // Job control, so that the run in the background does not start
        // with interrupts ignored.
        std::string("rm -rf t && mkdir t && cp orig.html t/big.html && "
                    "{ set -m; $Q --write t/big.html & pid=$!; seen=no; "
                    "for i in $(seq 4000); do "
                    "  if ls -a t | grep -q quillon-; then seen=yes; kill -") +
        szSignal +
        " $pid; break; fi; sleep 0.002; "
        "done; wait $pid; echo \"$? $seen\"; ls -a t | grep -c quillon-; "
        "if cmp -s t/big.html orig.html || quillon --check t/big.html; then echo whole; fi; }");
    // Either the signal caught the write, or (on a fast machine) the run had
    // finished first; both must leave a whole page and no temporary file.
    // The signal must also end the run as a signal does.
    if (result.szOut.find(" yes\n") != std::string::npos) {
      EXPECT_EQ("yes\n0\nwhole\n", result.szOut.substr(result.szOut.find(' ') + 1));
      EXPECT_LT(128, std::stoi(result.szOut));
    } else {
      std::printf("the run ended before its temporary file was seen: %s", result.szOut.c_str());
      EXPECT_EQ("0 no\n0\nwhole\n", result.szOut);
    }
  }
}

// Former bugs: each file and its whole output were held in memory, so a
// page whose levels pile up (72 KB giving 144 MB) failed under a memory
// limit the filter form streams it in, and --check read a file to its end
// after its first line had already differed.
TEST_F(FilesTest, FilesStreamInMemoryBoundedByTheLongestLine) {
  if (Sh("ldd \"$Q\" | grep -q libasan").nStatus == 0) {
    std::printf("SKIP: a memory limit does not suit AddressSanitizer's reservations\n");
    return;
  }
  std::string szPile;
  for (int i = 0; i < 12000; ++i) szPile += "<div>\n";
  Write("t/pile.html", szPile);
  // 100 MB of address space; one job, so no thread reserves its own heap.
  const std::string kLimit = "ulimit -v 100000; ";
  const Result check = Sh(kLimit + "quillon --check --jobs 1 t/pile.html");
  EXPECT_EQ(1, check.nStatus);
  EXPECT_EQ("", check.szErr);
  const Result write = Sh(kLimit + "quillon --write --jobs 1 t/pile.html");
  EXPECT_EQ(0, write.nStatus);
  EXPECT_EQ("", write.szErr);
  EXPECT_EQ(0, Sh(kLimit + "quillon --check --jobs 1 t/pile.html").nStatus);
  EXPECT_EQ(144060000u, Stat("t/pile.html").st_size);
  Sh("rm t/pile.html");
  // The first line differs; the second would not fit in the limit.
  const Result stops = Sh("printf '<div><p>\\n' > t/long.html && head -c 120000000 /dev/zero | "
                          "tr '\\0' x >> t/long.html && " + kLimit +
                          "quillon --check --jobs 1 t/long.html");
  EXPECT_EQ(1, stops.nStatus);
  EXPECT_EQ("", stops.szErr);
  EXPECT_EQ("t/long.html\n", stops.szOut);
}

TEST_F(FilesTest, OutputIsTheSameForEveryNumberOfJobs) {
  // Pages of different sizes, so that the threads finish out of order.
  for (int i = 0; i < 150; ++i) {
    std::string szPage;
    for (int j = 0; j < (i * 37) % 400; ++j) szPage += kUnformatted;
    Write("t/d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".html",
          i % 3 == 0 ? kFormatted : szPage + "<p>" + std::to_string(i) + "</p>\n");
  }
  const Result one = Sh("quillon --jobs 1 t");
  ASSERT_EQ(0, one.nStatus);
  const Result serial =
      Sh("find t -name '*.html' | LC_ALL=C sort | "
         "while read -r f; do quillon 2 D D D < \"$f\"; done");
  EXPECT_EQ(serial.szOut, one.szOut);
  for (const char* szJobs : {"2", "4", "64"}) {
    SCOPED_TRACE(szJobs);
    const Result many = Sh(std::string("quillon --jobs ") + szJobs + " t");
    EXPECT_EQ(0, many.nStatus);
    EXPECT_TRUE(one.szOut == many.szOut);
    EXPECT_EQ(Sh("quillon --check --jobs 1 t").szOut,
              Sh(std::string("quillon --check --jobs ") + szJobs + " t").szOut);
  }
}

// --jobs N formats on N threads beside the one that prints (and --jobs 1
// on that one alone), whatever the number of cores.
TEST_F(FilesTest, JobsStartThatManyThreads) {
  std::string szBig;
  while (szBig.size() < (2u << 20)) szBig += kUnformatted;
  for (int i = 0; i < 6; ++i) Write("t/p" + std::to_string(i) + ".html", szBig);
  for (const char* szJobs : {"1", "3"}) {
    SCOPED_TRACE(szJobs);
    const Result run = Sh(std::string("{ $Q --jobs ") + szJobs +
                          " t > /dev/null & pid=$!; most=0; "
                          "while n=$(ls /proc/$pid/task 2> /dev/null | wc -l) && [ $n -gt 0 ]; do "
                          "  [ $n -gt $most ] && most=$n; sleep 0.005; "
                          "done; wait $pid; echo $? $most; }");
    EXPECT_EQ(std::string("0 ") + (szJobs[0] == '1' ? "1" : "4") + "\n", run.szOut);
  }
}

TEST_F(FilesTest, UsageErrorsAndHelp) {
  struct Case {
    std::string szArgs;
    std::string szWantError;
  };
  const Case kCases[] = {
      {"--bogus", "quillon: unknown option '--bogus'\n"},
      {"--check -x", "quillon: unknown option '-x'\n"},
      {"--check --write", "quillon: --check and --write exclude each other\n"},
      {"--jobs 0", "quillon: --jobs takes a number from 1 to 1024, not '0'\n"},
      {"--jobs=two", "quillon: --jobs takes a number from 1 to 1024, not 'two'\n"},
      {"--check t --jobs", "quillon: --jobs needs a value\n"},
      {"--unit 12", "quillon: --unit takes t (one tab per level) or a digit (spaces), not '12'\n"},
      {"--check=yes", "quillon: --check takes no value\n"},
      {"--ext ,", "quillon: --ext needs at least one extension\n"},
      // Former bugs: the formatted text came out among the names.
      {"--write -", "quillon: --write replaces files; it takes no standard input (-), and needs a path\n"},
  };
  Write("t/a.html", kUnformatted);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szArgs);
    // The path goes last, unless the row places it to leave a value missing.
    const bool bEndsInPath = c.szArgs.find(" t ") == std::string::npos;
    const Result result = Sh("quillon " + c.szArgs + (bEndsInPath ? " t" : ""));
    EXPECT_EQ(2, result.nStatus);
    EXPECT_EQ(c.szWantError + "Try 'quillon --help'.\n", result.szErr);
    EXPECT_EQ("", result.szOut);
  }
  const Result writeNoPath = Sh("quillon --write < t/a.html");
  EXPECT_EQ(2, writeNoPath.nStatus);
  EXPECT_EQ("", writeNoPath.szOut);
  // After --, everything is a path.
  Write("--check", kUnformatted);
  const Result dashes = Sh("quillon --unit 2 -- --check");
  EXPECT_EQ(0, dashes.nStatus);
  EXPECT_EQ(kFormatted, dashes.szOut);

  for (const char* szHelp : {"--help", "-h", "--check --help"}) {
    SCOPED_TRACE(szHelp);
    const Result help = Sh(std::string("quillon ") + szHelp);
    EXPECT_EQ(0, help.nStatus);
    EXPECT_NE(std::string::npos, help.szOut.find("Usage : quillon UNIT"));
    EXPECT_NE(std::string::npos, help.szOut.find("quillon [OPTIONS] [PATH ...]"));
    EXPECT_NE(std::string::npos, help.szOut.find("--check"));
  }
  const Result version = Sh("quillon --check --version");
  EXPECT_EQ(0, version.nStatus);
  EXPECT_EQ(0u, version.szOut.find(" Quillon "));
}

}  // namespace
