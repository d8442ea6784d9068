// What --write must never do to a file, and how the files form ends when
// its standard output goes away: run on real files, as root and, where the
// system lets a test become another user, as user nobody.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/tool_run.h"

namespace {

using quillon::testing_support::Result;

const std::string kUnformatted = "<ul><li>a</li>\n<div>\nx\n</div></ul>\n";
const std::string kFormatted = "<ul>\n  <li>a</li>\n  <div>\n    x\n  </div>\n</ul>\n";

class WriteSafetyTest : public quillon::testing_support::ToolTest {
 protected:
  // Runs szCommand in the scratch folder with the tool, its output in "out"
  // and "err".
  Result Sh(const std::string& szCommand) {
    return RunShell(InFolderWithTool("") + "{ " + szCommand + "; } > out 2> err");
  }

  // The scratch folder's temporary files, one per line.
  std::string Leftovers() { return Sh("find . -name '*quillon-*' -printf '%p\\n' >&2").szErr; }

  // Runs szCommand as Sh does, but with standard output a pipe whose reader
  // has already gone, and SIGPIPE at its default as a shell leaves it.
  // Returns the exit status (128 + the signal when one ended the run).
  int RunWithClosedOutput(const std::string& szCommand) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    close(fds[0]);
    const std::string szScript = InFolderWithTool("") + szCommand + " 2> err";
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGPIPE, SIG_DFL);
      dup2(fds[1], 1);
      execl("/bin/bash", "bash", "-c", szScript.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    int nRaw = 0;
    waitpid(pid, &nRaw, 0);
    return WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : 128 + WTERMSIG(nRaw);
  }

  // Whether commands can run as user nobody here (setpriv from util-linux).
  bool CanBecomeNobody() {
    return Sh("setpriv --reuid=65534 --regid=65534 --clear-groups true").nStatus == 0;
  }
  static constexpr const char* kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
};

// Former bug: a link inside a walked folder was followed and the file it
// named, outside the folder, rewritten.
TEST_F(WriteSafetyTest, WalksWriteNothingOutsideTheirFolders) {
  const std::string szVictim = "def f():\n    return 1\n";
  Write("home/victim.py", szVictim);
  Write("repo/page.html", kUnformatted);
  ASSERT_EQ(0, Sh("ln -s ../home/victim.py repo/index.html && ln -s ../home repo/sub").nStatus);
  ASSERT_EQ(0, Sh("cp repo/page.html home/page.html && ln -s nowhere.html repo/dangling.html && "
                  "ln -s loop.html repo/loop.html")
                   .nStatus);
  // Former bugs: a pattern followed the links a walk skips, to a file, down
  // a folder, through "**", and failed on a dangling or looping one.
  struct Case {
    const char* szPaths;
    bool bFindsPage;  // else it matches nothing, and fails as a missing file
  };
  const Case kCases[] = {
      {"repo", true},
      {"'repo/*'", true},
      {"'repo/*.html'", true},
      {"'repo/**/*.html'", true},
      {"'repo/*/*.html'", false},
      {"'repo/*/victim.py'", false},
  };
  for (const Case& c : kCases) {
    for (const std::string szMode : {"--check --quiet", "--write"}) {
      SCOPED_TRACE(szMode + " " + c.szPaths);
      Write("repo/page.html", kUnformatted);
      const Result result = Sh("quillon " + szMode + " " + c.szPaths);
      EXPECT_EQ(!c.bFindsPage ? 2 : szMode == "--write" ? 0 : 1, result.nStatus);
      EXPECT_EQ(c.bFindsPage ? "repo/page.html\n" : "", result.szOut);
      const std::string szPattern = std::string(c.szPaths).substr(1, strlen(c.szPaths) - 2);
      EXPECT_EQ(c.bFindsPage ? "" : "quillon: " + szPattern + ": No such file or directory\n",
                result.szErr);
      EXPECT_EQ(szVictim, Read("home/victim.py"));
      EXPECT_EQ(kUnformatted, Read("home/page.html"));
    }
  }
  // Named, the link is formatted through to its file, and stays a link.
  const Result named = Sh("quillon --write repo/index.html && test -L repo/index.html");
  EXPECT_EQ(0, named.nStatus);
  EXPECT_EQ("repo/index.html\n", named.szOut);
  EXPECT_EQ("def f():\nreturn 1\n", Read("home/victim.py"));
}

// Former bugs: text saved into the file while --write formatted it was lost
// at the rename; so was a chmod, which changes only the change time.
TEST_F(WriteSafetyTest, AnEditDuringTheRunIsNotLost) {
  std::string szBig;
  while (szBig.size() < (32u << 20)) szBig += kUnformatted;
  Write("orig.html", szBig);
  struct Case {
    const char* szName;
    const char* szEdit;
    std::string szWant;
    const char* szMode;
  };
  const Case kCases[] = {
      {"text appended", "printf 'EDIT\\n' >> t/big.html", szBig + "EDIT\n", "644"},
      {"mode changed", "chmod 600 t/big.html", szBig, "600"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const Result result =
        Sh(std::string("rm -rf t && mkdir t && cp orig.html t/big.html && chmod 644 t/big.html && "
                       "{ $Q --write t/big.html 2> run.err & pid=$!; seen=no; "
                       "for i in $(seq 4000); do "
                       "  if ls -a t | grep -q quillon-; then seen=yes; ") +
           c.szEdit +
           "; break; fi; "
           "  sleep 0.002; "
           "done; wait $pid; echo \"$? $seen\"; cat run.err; stat -c %a t/big.html >&2; }");
    EXPECT_EQ("", Leftovers());
    if (result.szOut.find(" yes\n") == std::string::npos) {
      // The run ended before the edit: the edit went into the new file.
      std::printf("the run ended before its temporary file was seen: %s", result.szOut.c_str());
      continue;
    }
    EXPECT_EQ("2 yes\nquillon: t/big.html: changed while it was being formatted; left as it is\n",
              result.szOut);
    EXPECT_EQ(std::string(c.szMode) + "\n", result.szErr);
    EXPECT_TRUE(Read("t/big.html") == c.szWant);
  }
}

// Former bug: a walk listed the files first and later opened, resolved and
// renamed each by its path, so a file or a folder swapped for a link in
// between led the write outside the tree. The run is stopped while the first
// (large) file is written, the swap made, and the run let go on.
TEST_F(WriteSafetyTest, ALinkSwappedInDuringARunIsNotFollowed) {
  std::string szBig;
  while (szBig.size() < (32u << 20)) szBig += kUnformatted;
  Write("site/a.html", szBig);
  szBig.clear();
  Write("site/b.html", kUnformatted);
  Write("site/sub/c.html", kUnformatted);
  Write("outside/victim.html", kUnformatted);
  Write("outside/c.html", kUnformatted);
  ASSERT_EQ(0, Sh("chmod 600 outside/victim.html").nStatus);
  const Result result =
      Sh("{ $Q --write --jobs 1 site 2> run.err & pid=$!; swapped=no; "
         "for i in $(seq 4000); do "
         "  if ls -a site | grep -q quillon-; then kill -STOP $pid; "
         // Still writing the first file: the others are not open yet.
         "    if ls -a site | grep -q quillon-; then swapped=yes; "
         "      ln -sf ../outside/victim.html site/b.html && "
         "      mv site/sub site/sub.old && ln -s ../outside site/sub; fi; "
         "    kill -CONT $pid; break; fi; "
         "  sleep 0.002; "
         "done; wait $pid; echo \"$? $swapped\"; cat run.err; }");
  if (result.szOut.find(" yes\n") == std::string::npos) {
    std::printf("the run ended before its temporary file was seen: %s", result.szOut.c_str());
    return;
  }
  // The folder the walk listed is written, wherever it went; the name that
  // became a link is left as it is.
  EXPECT_EQ(
      "site/a.html\nsite/sub/c.html\n2 yes\n"
      "quillon: site/b.html: changed since it was listed (now a symbolic link); left as "
      "it is\n",
      result.szOut);
  EXPECT_EQ(kUnformatted, Read("outside/victim.html"));
  EXPECT_EQ(kUnformatted, Read("outside/c.html"));
  EXPECT_EQ(kFormatted, Read("site/sub.old/c.html"));
  EXPECT_EQ("", Leftovers());
}

// Former bugs: as an ordinary user, set-ID bits were lost (the content was
// written after the mode, and a write clears them); nothing held owner,
// group, set-group-ID or sticky bits.
TEST_F(WriteSafetyTest, OwnerGroupAndEveryModeBitAreKept) {
  const char* const kModes[] = {"640", "4755", "2755", "1755", "6711", "7777", "600"};
  for (const char* szMode : kModes) {
    SCOPED_TRACE(szMode);
    Write("t/page.html", kUnformatted);
    const Result run = Sh(std::string("chown 65534:65534 t/page.html && chmod ") + szMode +
                          " t/page.html && quillon --write t > /dev/null && "
                          "stat -c '%a %u %g' t/page.html");
    EXPECT_EQ(0, run.nStatus);
    EXPECT_EQ(std::string(szMode) + " 65534 65534\n", run.szOut);
    EXPECT_EQ(kFormatted, Read("t/page.html"));
  }
  if (!CanBecomeNobody()) {
    std::printf("SKIP: cannot run as user nobody here (setpriv); set-ID bits as non-root untested\n");
    return;
  }
  ASSERT_EQ(0, Sh("chmod 755 . && rm -rf u && mkdir u && chown 65534:65534 u").nStatus);
  for (const char* szMode : {"4755", "2755", "6755", "1644"}) {
    SCOPED_TRACE(std::string("as nobody ") + szMode);
    Write("u/page.html", kUnformatted);
    ASSERT_EQ(0, Sh(std::string("chown 65534:65534 u/page.html && chmod ") + szMode +
                    " u/page.html")
                     .nStatus);
    const Result run = Sh(std::string(kAsNobody) + "$Q --write u");
    EXPECT_EQ(0, run.nStatus) << run.szErr;
    EXPECT_EQ(std::string(szMode) + " 65534 65534\n", Sh("stat -c '%a %u %g' u/page.html >&2").szErr);
    EXPECT_EQ(kFormatted, Read("u/page.html"));
  }
  // A file is replaced only where the user could write it in place, and its
  // owner and group never change: otherwise the copy would be the writer's
  // (with set-ID bits, running with the writer's rights).
  struct Refusal {
    const char* szName;
    const char* szOwner;
    const char* szMode;
    const char* szWhy;
  };
  const Refusal kRefusals[] = {
      {"set-user-ID, another owner", "0:0", "4777", "its owner cannot be kept by this user"},
      // Former bugs: these were rewritten and silently became the writer's.
      {"read-only, the writer's own", "65534:65534", "444",
       "cannot be written (Permission denied)"},
      {"another owner's, read-only to others", "0:0", "644",
       "cannot be written (Permission denied)"},
      {"another owner's, writable by all", "0:0", "666", "its owner cannot be kept by this user"},
      {"set-group-ID, a group the writer is not in", "65534:0", "2775",
       "its group cannot be kept by this user"},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.szName);
    Write("u/page.html", kUnformatted);
    ASSERT_EQ(0, Sh(std::string("chown ") + r.szOwner + " u/page.html && chmod " + r.szMode +
                    " u/page.html")
                     .nStatus);
    const Result refused = Sh(std::string(kAsNobody) + "$Q --write u/page.html");
    EXPECT_EQ(2, refused.nStatus);
    EXPECT_EQ(std::string("quillon: u/page.html: ") + r.szWhy + "; left as it is\n", refused.szErr);
    EXPECT_EQ(kUnformatted, Read("u/page.html"));
    EXPECT_EQ(std::string(r.szMode) + " " + r.szOwner + "\n",
              Sh("stat -c '%a %u:%g' u/page.html >&2").szErr);
    EXPECT_EQ("", Leftovers());
  }
}

// Former bug: in a folder where files can be made but not removed (append
// only), the temporary file stayed and the message did not name it.
TEST_F(WriteSafetyTest, ATemporaryFileLeftBehindIsNamed) {
  Write("t/a.html", kUnformatted);
  if (Sh("chattr +a t").nStatus != 0) {
    std::printf("SKIP: no append-only folders here (chattr +a, as root on ext4)\n");
    return;
  }
  const Result result = Sh("quillon --write t/a.html");
  const Result left = Sh("ls -a t >&2; chattr -a t");
  EXPECT_EQ(2, result.nStatus);
  const size_t nTemp = left.szErr.find(".a.html.quillon-");
  ASSERT_NE(std::string::npos, nTemp) << left.szErr;
  const std::string szTemp = left.szErr.substr(nTemp, left.szErr.find('\n', nTemp) - nTemp);
  EXPECT_EQ("quillon: t/a.html: Operation not permitted; its temporary file " + szTemp +
                " could not be removed (Operation not permitted)\n",
            result.szErr);
  EXPECT_EQ(kUnformatted, Read("t/a.html"));
}

// Former bug: the access control list and user attributes were dropped, and
// the list's mask became the group bits, widening access.
TEST_F(WriteSafetyTest, AclsAndExtendedAttributesAreKept) {
  if (Sh("command -v setfacl && command -v getfattr").nStatus != 0) {
    std::printf("SKIP: setfacl or getfattr missing (apt-get install acl attr)\n");
    return;
  }
  Write("t/page.html", kUnformatted);
  const std::string szShow =
      "getfacl -c t/page.html >&2 && getfattr -d -m - --absolute-names t/page.html >&2 && "
      "stat -c %A t/page.html >&2";
  const Result set = Sh(
      "chmod 640 t/page.html && setfacl -m u:nobody:rw,g::r t/page.html && "
      "setfattr -n user.note -v kept t/page.html && " + szShow);
  ASSERT_EQ(0, set.nStatus) << set.szErr;
  ASSERT_NE(std::string::npos, set.szErr.find("user:nobody:rw-"));
  ASSERT_NE(std::string::npos, set.szErr.find("user.note=\"kept\""));
  const Result write = Sh("quillon --write t");
  EXPECT_EQ(0, write.nStatus);
  EXPECT_EQ("", write.szErr);
  EXPECT_EQ(kFormatted, Read("t/page.html"));
  EXPECT_EQ(set.szErr, Sh(szShow).szErr);
}

// Former bugs: a reader that closed the pipe early ended both forms with
// SIGPIPE (status 141, no message), --write mid-file with its temporary
// files left behind; a failure to print standard input's text ended in a
// status that said nothing, and each later file tried again.
TEST_F(WriteSafetyTest, ClosedStandardOutput) {
  for (int i = 0; i < 20; ++i) Write("t/p" + std::to_string(1000 + i) + ".html", kUnformatted);
  Write("one.html", kUnformatted);
  const std::string kMessage = "quillon: standard output: write error: Broken pipe\n";
  struct Case {
    const char* szName;
    std::string szCommand;
    int nWant;
    std::string szWantError;
  };
  const Case kCases[] = {
      {"filter form", "quillon 2 D D D < one.html", 1, ""},
      {"files printed", "quillon --jobs 2 t", 2, kMessage},
      {"standard input, then a file", "quillon --unit 2 - one.html < one.html", 2, kMessage},
      {"check", "quillon --check --quiet --jobs 2 t", 2, kMessage},
      {"write", "quillon --write --jobs 2 t", 2, kMessage},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(c.nWant, RunWithClosedOutput(c.szCommand));
    EXPECT_EQ(c.szWantError, Read("err"));
  }
  // --write still replaced every file, and left nothing behind.
  EXPECT_EQ(0, Sh("quillon --check t").nStatus);
  EXPECT_EQ("", Leftovers());
}

// Signals the run was started to ignore (nohup, a shell's trap '') stay
// ignored: --write goes on and finishes, and so does the filter.
TEST_F(WriteSafetyTest, IgnoredSignalsStayIgnored) {
  std::string szBig;
  while (szBig.size() < (16u << 20)) szBig += kUnformatted;
  Write("orig.html", szBig);
  szBig.clear();
  for (const char* szSignal : {"INT", "TERM", "HUP"}) {
    SCOPED_TRACE(szSignal);
    const Result write = Sh(std::string("trap '' ") + szSignal +
                            "; rm -rf t && mkdir t && cp orig.html t/big.html && "
                            "{ $Q --write t/big.html & pid=$!; "
                            "for i in $(seq 4000); do "
                            "  if ls -a t | grep -q quillon-; then kill -" + szSignal +
                            " $pid; break; fi; sleep 0.002; "
                            "done; wait $pid; echo $?; }");
    EXPECT_EQ("t/big.html\n0\n", write.szOut);
    EXPECT_EQ(0, Sh("quillon --check t/big.html").nStatus);
    const Result filter = Sh(std::string("trap '' ") + szSignal +
                             "; { printf '<ul><li>a</li>\\n'; sleep 0.5; printf '</ul>\\n'; } | "
                             "{ $Q 2 D D D & pid=$!; sleep 0.2; kill -" + szSignal +
                             " $pid; wait $pid; echo $?; }");
    EXPECT_EQ("<ul>\n  <li>a</li>\n</ul>\n0\n", filter.szOut);
  }
  EXPECT_EQ("", Leftovers());
}

// Former bug: under a file size limit the filter died of SIGXFSZ.
TEST_F(WriteSafetyTest, FileSizeLimitIsAWriteFailure) {
  std::string szBig;
  while (szBig.size() < 20000) szBig += kUnformatted;
  Write("big.html", szBig);
  const Result result = Sh("trap - XFSZ; ulimit -f 8; quillon 2 D D D < big.html");
  EXPECT_EQ(1, result.nStatus);
  EXPECT_EQ("quillon: write error: File too large\n", result.szErr);
}

// Former bugs: a 245-byte name could not be written (the temporary name was
// too long); a line feed in a name was printed raw, making two names of it;
// "t/a.html" and "t/l/../a.html", another file, were taken as one, while a
// second hard link was formatted twice.
TEST_F(WriteSafetyTest, NamesLongOddAndTwice) {
  const std::string szLong = std::string(240, 'n') + ".html";
  Write("t/" + szLong, kUnformatted);
  Write("t/a\nb.html", kUnformatted);
  Write("t/back\\slash.html", kFormatted);
  const Result write = Sh("quillon --write t");
  EXPECT_EQ(0, write.nStatus) << write.szErr;
  EXPECT_EQ("\"t/a\\nb.html\"\nt/" + szLong + "\n", write.szOut);
  EXPECT_EQ(kFormatted, Read("t/" + szLong));
  EXPECT_EQ("", Leftovers());
  const Result missing = Sh("quillon --check --quiet $'t/no\\nne.html' '\"q.html'");
  EXPECT_EQ("quillon: \"t/no\\nne.html\": No such file or directory\n"
            "quillon: \"\\\"q.html\": No such file or directory\n",
            missing.szErr);

  Write("d/a.html", kUnformatted);
  Write("other/a.html", kUnformatted);
  ASSERT_EQ(0, Sh("mkdir -p other/x && ln -s ../other/x d/l && ln d/a.html d/hard.html").nStatus);
  const Result twice = Sh("quillon --check --quiet d d/l/../a.html d/hard.html");
  EXPECT_EQ(1, twice.nStatus);
  EXPECT_EQ("d/a.html\nd/l/../a.html\n", twice.szOut);
}

// Former bug: each level of a walk opened its folder by its whole path, so a
// deep tree cost the square of its depth, and past the system's longest
// path the walk failed. Folders are now opened one step from their parent.
TEST_F(WriteSafetyTest, DeepFoldersAreWalked) {
  const Result made = Sh(
      "p=$(printf 'd/%.0s' $(seq 450)) && mkdir deep && cd deep && "
      "for i in 1 2 3 4 5; do mkdir -p $p && cd $p || exit 1; "
      "if [ $i = 3 ]; then printf '<ul><li>a</li>\\n' > page.html; fi; done");
  ASSERT_EQ(0, made.nStatus);
  const Result check =
      Sh("quillon --check --quiet deep | wc -c >&2; quillon --check --quiet deep > /dev/null");
  EXPECT_EQ(1, check.nStatus);
  EXPECT_EQ("2715\n", check.szErr);
}

}  // namespace
