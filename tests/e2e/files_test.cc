// Runs the built executable in its options form on real files and folders:
// what it prints, what it leaves on disk, and how it fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"

namespace {

using quillon::testing_support::ReadFile;
using quillon::testing_support::Result;

const std::string kUnformatted = "<ul><li>a</li>\n<div>\nx\n</div></ul>\n";
const std::string kFormatted = "<ul>\n  <li>a</li>\n  <div>\n    x\n  </div>\n</ul>\n";

class FilesTest : public quillon::testing_support::ToolTest {
 protected:
  std::string Dir() const { return Path(""); }

  // Runs szCommand in the scratch folder with the tool, the last command's
  // output in "out" and "err".
  Result Sh(const std::string& szCommand) {
    return RunShell(InFolderWithTool("") + szCommand + " > out 2> err");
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
// formats it from standard input: by default with the html layout and
// HTML's own lists, with --layout classic as "2 D D D".
TEST_F(FilesTest, SettingsMatchThePositionalForm) {
  struct Case {
    const char* szName;
    std::string szOptions;
    std::string szPositional;
  };
  const Case kCases[] = {
      {"defaults", "", "2 H H H html,w120"},
      {"classic", "--layout classic", "2 D D D"},
      {"tab", "--unit t --layout=classic", "t D D D"},
      {"tab, html", "--unit t", "t H H H html,w120"},
      {"no indentation", "--unit=0 --layout classic", "0 D D D"},
      {"lists with D", "--layout classic --indent-tags D,b --line-tags p --pre-tags=Dtextarea",
       "2 D,b p Dtextarea"},
      {"lists with H", "--indent-tags H,b --pre-tags=Dtextarea", "2 H,b H Dtextarea html,w120"},
      {"removal", "--layout classic --remove-comments --remove-code", "2 D D D rcmt,rcode"},
      {"one removal", "--layout classic --remove-code", "2 D D D rcode"},
      {"html layout", "--html", "2 H H H html,w120"},
      {"html layout by name", "--layout classic --layout html", "2 H H H html,w120"},
      {"html layout with removal", "--html --remove-comments", "2 H H H html,rcmt,w120"},
      {"a width", "--width 40", "2 H H H html,w40"},
      {"no width", "--width=off", "2 H H H html"},
      {"a width in the classic layout changes nothing", "--layout classic --width 10", "2 D D D"},
  };
  Write("t/page.html", ReadFile(SAMPLE_DIR "/sample.html") +
                           "\t<div><!-- c --><? code ?>\n<b>\nx</b><textarea>\n  y\n</textarea>\n" +
                           "<ul class=menu><li><a href=a.html>First</a></li><li><a href=b.html>"
                           "Second</a></li><li><a href=c.html>Third</a></li><li>Fourth</li></ul>\n");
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
  // The layout must reach the engine, not only be accepted: on this page the
  // html one keeps the textarea's content, which the classic one re-indents.
  EXPECT_NE(Sh("quillon --layout classic t/page.html").szOut, Sh("quillon t/page.html").szOut);
  // And so must the width: the menu above is wider than 120 bytes.
  EXPECT_NE(Sh("quillon --width off t/page.html").szOut, Sh("quillon t/page.html").szOut);
  // Standard input when no path is given, streamed as the positional form does.
  const Result noPath = Sh("printf '<ul><li>a</li>' | quillon --unit 4");
  EXPECT_EQ(0, noPath.nStatus);
  EXPECT_EQ("<ul>\n    <li>a</li>", noPath.szOut);
}

// A template file's extension picks its dialect; an .html file gets one
// from --templates or .editorconfig; a walk takes template files when --ext
// names their extensions; the classic layout has no template levels.
TEST_F(FilesTest, TemplateDialects) {
  const std::string szPage = "{% if a %}\n<p>x</p>\n{% endif %}\n";
  const std::string szLevels = "{% if a %}\n  <p>x</p>\n{% endif %}\n";
  Write("t/a.twig", szPage);
  Write("t/b.j2", szPage);
  Write("t/c.html", szPage);
  Write("t/d.njk", szPage);
  struct Case {
    const char* szName;
    std::string szCommand;
    std::string szWant;
  };
  const Case kCases[] = {
      {"extension", "quillon --unit 2 t/a.twig t/b.j2 t/d.njk", szLevels + szLevels + szLevels},
      {"html has none", "quillon --unit 2 t/c.html", szPage},
      {"option", "quillon --templates django t/c.html", szLevels},
      {"option over extension", "quillon --templates none t/a.twig", szPage},
      {"walk with --ext", "quillon --ext D,twig t", szLevels + szPage},
      {"walk without", "quillon --unit 2 t", szPage},
      {"classic layout", "quillon --layout classic t/a.twig", szPage},
      {"standard input named by a path", "quillon --stdin-filepath x.twig < t/c.html", szLevels},
      {"positional form with the word", "quillon 2 H H H twig < t/c.html", szLevels},
      {"positional form without it", "quillon 2 H H H html < t/a.twig", szPage},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const Result r = Sh(c.szCommand);
    EXPECT_EQ(0, r.nStatus);
    EXPECT_EQ(c.szWant, r.szOut);
  }
  Write("u/.editorconfig", "root = true\n[*.html]\nquillon_templates = jinja\n");
  Write("u/p.html", szPage);
  EXPECT_EQ(szLevels, Sh("quillon --unit 2 u/p.html").szOut);
  Write("u/.editorconfig", "root = true\n[*.html]\nquillon_templates = jinja2\n");
  const Result bad = Sh("quillon --unit 2 u/p.html");
  EXPECT_EQ(2, bad.nStatus);
  EXPECT_NE(std::string::npos, bad.szErr.find("quillon_templates = jinja2: expected"));
  const Result badOption = Sh("quillon --templates jinja2 t/c.html");
  EXPECT_EQ(2, badOption.nStatus);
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

  const Result check = Sh("quillon --check --quiet t");
  EXPECT_EQ(1, check.nStatus);
  EXPECT_EQ(szWant, check.szOut);
  EXPECT_EQ("", check.szErr);

  const Result ext = Sh("quillon --check --quiet --ext php,.HTM t/");
  EXPECT_EQ(1, ext.nStatus);
  EXPECT_EQ("t/a.htm\nt/z.php\n", ext.szOut);
  const Result extD = Sh("quillon --check --quiet --ext D,php t/sub");
  EXPECT_EQ("t/sub/d.html\nt/sub/deeper/e.html\n", extD.szOut);

  // Named on the command line, a hidden folder, a folder link, a file link
  // or a file of any name is taken.
  const Result named = Sh("quillon --check --quiet t/.git t/link t/z.php t/linked.html");
  EXPECT_EQ(1, named.nStatus);
  const Result namedLink = Sh("quillon --check --quiet t/linked.html");
  EXPECT_EQ("t/linked.html\n", namedLink.szOut);

  // A file met twice is done once, where first met: the link named last
  // above is the page met through the folder link.
  EXPECT_EQ("t/.git/f.html\nt/link/h.html\nt/z.php\n", named.szOut);
  const Result twice =
      Sh("quillon --check --quiet t/sub t/sub/d.html ./t/sub t/sub/deeper/../d.html");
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
  EXPECT_EQ("t/bad.html:1: would re-indent\n", bad.szOut);
  EXPECT_EQ("1 of 2 files would change; run quillon --write to fix\n", bad.szErr);
  EXPECT_EQ(szBefore, Snapshot("t"));

  const Result good = Sh("quillon --check t/good.html");
  EXPECT_EQ(0, good.nStatus);
  EXPECT_EQ("", good.szOut);

  const Result stdinBad = Sh("quillon --check - < t/bad.html");
  EXPECT_EQ(1, stdinBad.nStatus);
  EXPECT_EQ("-:1: would re-indent\n", stdinBad.szOut);
  const Result stdinGood = Sh("quillon --check < t/good.html");
  EXPECT_EQ(0, stdinGood.nStatus);
}

// The names are gathered before they are written; a message between them
// must still stand where its file does when both streams go to one place.
TEST_F(FilesTest, NamesAndMessagesKeepTheirOrder) {
  Write("t/a.html", kUnformatted);
  Write("t/c.html", kUnformatted);
  ASSERT_EQ(0, Sh("mkfifo t/b.html").nStatus);
  const Result both = Sh("quillon --check t > both 2>&1; echo $? >> both; cat both");
  EXPECT_EQ("t/a.html:1: would re-indent\nquillon: t/b.html: not a regular file\n"
            "t/c.html:1: would re-indent\n2 of 2 files would change; run quillon --write to fix\n2\n",
            both.szOut);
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
    for (const std::string szMode : {"--check --quiet", "--write", "--jobs=1", "--unit 2"}) {
      SCOPED_TRACE(c.szName + (" " + szMode));
      std::filesystem::remove_all(Path("t"));
      Write("t/a.html", kUnformatted);
      Write("t/z.html", kUnformatted);
      if (!c.szSetUp.empty()) {
        ASSERT_EQ(0, Sh(c.szSetUp).nStatus);
      }
      const Result result = Sh("quillon " + szMode + " t/a.html " + c.szPath + " t/z.html");
      EXPECT_EQ(2, result.nStatus);
      EXPECT_EQ(c.szWantError, result.szErr);
      if (szMode == "--check --quiet" || szMode == "--write") {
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
  // Long lines of text cost little to format and each gains an indentation,
  // so the run soon starts writing 8 MB; the test watches the folder and
  // sends the signal the moment the temporary file appears, while the page is
  // still being written and flushed.
  const std::string szLine = std::string(16383, 'x') + "\n";
  std::string szBig = "<div>\n";
  while (szBig.size() < (8u << 20)) szBig += szLine;
  Write("orig.html", szBig + "</div>\n");
  szBig.clear();
  const std::string szPage = Path("t/big.html");
  for (const int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(nSignal));
    ASSERT_EQ(0, Sh("rm -rf t && mkdir t && cp orig.html t/big.html").nStatus);
    const int fdWatch = inotify_init1(IN_CLOEXEC);
    ASSERT_LE(0, fdWatch);
    ASSERT_LE(0, inotify_add_watch(fdWatch, Path("t").c_str(), IN_CREATE));
    const pid_t pid = fork();
    ASSERT_LE(0, pid);
    if (pid == 0) {
      // As an editor or a shell's foreground job would start it: default
      // actions, nothing blocked.
      for (const int nDefault : {SIGTERM, SIGINT, SIGHUP}) signal(nDefault, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const int fdNull = open("/dev/null", O_WRONLY);
      dup2(fdNull, STDOUT_FILENO);
      dup2(fdNull, STDERR_FILENO);
      execl(TOOL_PATH, TOOL_PATH, "--write", szPage.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    bool bSeen = false;
    bool bEnded = false;
    int nStatus = 0;
    // A minute at most, as for every other run.
    for (int nWaited = 0; !bSeen && !bEnded && nWaited < 60000; nWaited += 10) {
      pollfd watch = {fdWatch, POLLIN, 0};
      if (poll(&watch, 1, 10) == 1) {
        alignas(inotify_event) char events[4096];
        const ssize_t nRead = read(fdWatch, events, sizeof events);
        for (ssize_t i = 0; i < nRead;) {
          const auto* pEvent = reinterpret_cast<const inotify_event*>(events + i);
          if (pEvent->len > 0 && std::strstr(pEvent->name, "quillon-") != nullptr) bSeen = true;
          i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
      }
      if (bSeen) {
        kill(pid, nSignal);
      } else {
        bEnded = waitpid(pid, &nStatus, WNOHANG) == pid;
      }
    }
    close(fdWatch);
    if (!bEnded) {
      for (int nWaited = 0; waitpid(pid, &nStatus, WNOHANG) == 0; nWaited += 10) {
        if (nWaited >= 60000) {
          kill(pid, SIGKILL);
          waitpid(pid, &nStatus, 0);
          FAIL() << "the run did not end";
        }
        usleep(10000);
      }
    }
    // Either the signal caught the write, or (on a fast machine) the run had
    // finished first; both must leave a whole page and no temporary file.
    // The signal must also end the run as a signal does.
    const Result left = Sh(
        "{ ls -a t | grep -c quillon-; "
        "if cmp -s t/big.html orig.html || quillon --check t/big.html; then echo whole; fi; }");
    EXPECT_EQ("0\nwhole\n", left.szOut);
    if (bSeen) {
      EXPECT_TRUE(WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) == nSignal
                                       : WEXITSTATUS(nStatus) == 128 + nSignal)
          << "status " << nStatus;
    } else {
      std::printf("the run ended before its temporary file was seen\n");
      EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "status " << nStatus;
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
  // The classic layout writes every level (the html layout stops at a
  // depth), so the output is far larger than the limit.
  const std::string kLimit = "ulimit -v 100000; ";
  const Result check = Sh(kLimit + "quillon --layout classic --check --quiet --jobs 1 t/pile.html");
  EXPECT_EQ(1, check.nStatus);
  EXPECT_EQ("", check.szErr);
  const Result write = Sh(kLimit + "quillon --layout classic --write --jobs 1 t/pile.html");
  EXPECT_EQ(0, write.nStatus);
  EXPECT_EQ("", write.szErr);
  EXPECT_EQ(0, Sh(kLimit + "quillon --layout classic --check --jobs 1 t/pile.html").nStatus);
  EXPECT_EQ(144060000u, Stat("t/pile.html").st_size);
  // Former bug: --check - read standard input whole and formatted it whole.
  const Result stdinCheck = Sh(kLimit + "quillon --layout classic --check - < t/pile.html");
  EXPECT_EQ(0, stdinCheck.nStatus);
  EXPECT_EQ("", stdinCheck.szErr);
  Sh("rm t/pile.html");
  // The first line differs; the second would not fit in the limit.
  const Result stops = Sh("printf '<div><p>\\n' > t/long.html && head -c 120000000 /dev/zero | "
                          "tr '\\0' x >> t/long.html && " + kLimit +
                          "quillon --check --quiet --jobs 1 t/long.html");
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
  // The positional form on each page in path order, a folder per run: 150
  // runs in one would outlast the time limit under the sanitizers on a busy
  // machine. Megabytes that differ are compared as a truth value, because
  // GoogleTest's line diff of them takes minutes.
  std::string szSerial;
  for (int i = 0; i < 7; ++i) {
    const Result serial = Sh("find t/d" + std::to_string(i) +
                             " -name '*.html' | LC_ALL=C sort | "
                             "while read -r f; do quillon 2 H H H html < \"$f\" || exit; done");
    ASSERT_EQ(0, serial.nStatus);
    szSerial += serial.szOut;
  }
  EXPECT_TRUE(szSerial == one.szOut);
  for (const char* szJobs : {"2", "4", "64"}) {
    SCOPED_TRACE(szJobs);
    const Result many = Sh(std::string("quillon --jobs ") + szJobs + " t");
    EXPECT_EQ(0, many.nStatus);
    EXPECT_TRUE(one.szOut == many.szOut);
    EXPECT_EQ(Sh("quillon --check --jobs 1 t").szOut,
              Sh(std::string("quillon --check --jobs ") + szJobs + " t").szOut);
  }
}

// --jobs N formats on N threads, the main one among them, whatever the
// number of cores; the thread that finishes the next file in order prints.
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
    EXPECT_EQ(std::string("0 ") + szJobs + "\n", run.szOut);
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
      {"--check --write", "quillon: --check, --write and --diff exclude each other\n"},
      {"--diff --write", "quillon: --check, --write and --diff exclude each other\n"},
      {"--jobs 0", "quillon: --jobs takes a number from 1 to 1024, not '0'\n"},
      {"--jobs=two", "quillon: --jobs takes a number from 1 to 1024, not 'two'\n"},
      {"--check t --jobs", "quillon: --jobs needs a value\n"},
      {"--unit 12", "quillon: --unit takes t (one tab per level) or a digit (spaces), not '12'\n"},
      {"--width wide", "quillon: --width takes a number or off, not 'wide'\n"},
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
  // The same words as the positional form's --version.
  EXPECT_EQ("quillon " QUILLON_VERSION "\n", version.szOut);
}

}  // namespace
