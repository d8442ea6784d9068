// The files form over a repository as users have them: node_modules, dot
// folders, a .quillonignore and .editorconfig files; and the hints a
// misused command line gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/tool_run.h"

namespace {

using quillon::testing_support::Quote;
using quillon::testing_support::Result;

// --check names the first line that would change.
constexpr bool kCheckNamesTheLine = true;

// A page whose layouts differ: the html one keeps the textarea's content.
const std::string kPage = "<div><ul><li>a</li>\n<li>b</li></ul>\n<textarea>\n  y\n</textarea></div>\n";

class TreeTest : public quillon::testing_support::ToolTest {
 protected:
  // Files of the repository, which is a folder of the scratch folder.
  void Write(const std::string& szName, const std::string& szText) {
    ToolTest::Write("repo/" + szName, szText);
  }
  std::string Read(const std::string& szName) const { return ToolTest::Read("repo/" + szName); }
  // Runs szCommand in the repository, "quillon" standing for the tool.
  Result Sh(const std::string& szCommand) {
    return RunShell("mkdir -p " + Quote(Path("repo")) + " && " + InFolderWithTool("repo") + "{ " +
                    szCommand + "; } > ../out 2> ../err");
  }
  // What the positional form makes of szText with szArgs.
  std::string Filter(const std::string& szArgs, const std::string& szText) {
    std::ofstream(Path("page"), std::ios::binary) << szText;
    return Sh("quillon " + szArgs + " < ../page").szOut;
  }
  // The line --check names: "path:LINE: would re-indent".
  static std::string CheckLine(const std::string& szPath, const std::string& szBefore,
                               const std::string& szAfter) {
    size_t nLine = 1;
    for (size_t i = 0; i < szBefore.size() && i < szAfter.size() && szBefore[i] == szAfter[i]; ++i) {
      if (szBefore[i] == '\n') ++nLine;
    }
    return szPath + (kCheckNamesTheLine ? ":" + std::to_string(nLine) : std::string()) +
           ": would re-indent\n";
  }
};

TEST_F(TreeTest, CheckNamesWhatTheSettingsAndIgnoreRulesLeave) {
  const std::string szHtml4 = Filter("4 H H H html", kPage);
  const std::string szHtml2 = Filter("2 H H H html", kPage);
  const std::string szClassic4 = Filter("4 D D D", kPage);
  ASSERT_NE(szHtml4, szClassic4);
  const std::string szPrefixed = "<p>kept</p>\n" + kPage;

  Write(".git/HEAD", "");
  Write(".editorconfig",
        "root = true\n[*.html]\nindent_style = space\nindent_size = 4\n"
        "[legacy/**]\nquillon_layout = classic\n");
  Write("sub/.editorconfig", "[*.html]\nindent_size = 2\n");
  Write(".quillonignore", "# not ours\nvendor/\n*.gen.html\n");
  Write("index.html", szPrefixed);
  Write("ok.html", szHtml4);
  Write("legacy/old.html", szClassic4);
  Write("legacy/new.html", szHtml4);
  Write("sub/two.html", szHtml2);
  Write("pages/b.html", szHtml2);
  Write("pages/a.gen.html", kPage);
  Write("vendor/lib.html", kPage);
  Write("node_modules/pkg/readme.html", kPage);
  Write(".cache/x.html", kPage);

  const std::string szWant = CheckLine("./index.html", szPrefixed, Filter("4 H H H html", szPrefixed)) +
                             CheckLine("./legacy/new.html", szHtml4, szClassic4) +
                             CheckLine("./pages/b.html", szHtml2, szHtml4);
  const Result check = Sh("quillon --check .");
  EXPECT_EQ(1, check.nStatus);
  EXPECT_EQ(szWant, check.szOut);
  EXPECT_EQ("3 of 6 files would change; run quillon --write to fix\n", check.szErr);

  const Result quiet = Sh("quillon --check --quiet .");
  EXPECT_EQ(1, quiet.nStatus);
  EXPECT_EQ("./index.html\n./legacy/new.html\n./pages/b.html\n", quiet.szOut);
  EXPECT_EQ("", quiet.szErr);

  // A pattern skips what the walk skips; --exclude adds to the rules.
  EXPECT_EQ("index.html\nlegacy/new.html\npages/b.html\n",
            Sh("quillon --check --quiet '**/*.html'").szOut);
  EXPECT_EQ("./index.html\n", Sh("quillon --check --quiet --exclude pages --exclude '/legacy/' .").szOut);
  // Named on the command line, an ignored file is formatted.
  EXPECT_EQ("node_modules/pkg/readme.html\nvendor/lib.html\n",
            Sh("quillon --check --quiet node_modules/pkg/readme.html vendor/lib.html").szOut);
  // Options override the files: only sub/two.html was formatted so.
  EXPECT_EQ("legacy/new.html\nlegacy/old.html\nok.html\n",
            Sh("quillon --check --quiet --layout html --unit 2 legacy ok.html sub").szOut);

  // A settings file with a bad value stops the run before anything is written.
  Write("pages/.editorconfig", "[*]\n\nquillon_remove_code = maybe\n");
  const Result bad = Sh("quillon --write .");
  EXPECT_EQ(2, bad.nStatus);
  EXPECT_EQ("", bad.szOut);
  EXPECT_EQ("quillon: pages/.editorconfig:3: quillon_remove_code = maybe: expected true or false\n"
            "Try 'quillon --help'.\n",
            bad.szErr);
  EXPECT_EQ(szPrefixed, Read("index.html"));
  Sh("rm pages/.editorconfig");

  const Result write = Sh("quillon --write .");
  EXPECT_EQ(0, write.nStatus);
  EXPECT_EQ("./index.html\n./legacy/new.html\n./pages/b.html\n", write.szOut);
  EXPECT_EQ(szClassic4, Read("legacy/new.html"));
  EXPECT_EQ(kPage, Read("node_modules/pkg/readme.html"));
  const Result again = Sh("quillon --check .");
  EXPECT_EQ(0, again.nStatus);
  EXPECT_EQ("", again.szOut + again.szErr);
}

// An editor formats a buffer through standard input and names its file.
TEST_F(TreeTest, StdinFilepathTakesThatFilesSettings) {
  Write(".git/HEAD", "");
  Write(".editorconfig", "root = true\n[*]\nindent_size = 4\n[*.php]\nquillon_layout = classic\n");
  Write(".quillonignore", "generated/\n");
  struct Case {
    const char* szName;
    std::string szPath;
    std::string szWant;
  };
  const Case kCases[] = {
      {"html page", "site/page.html", Filter("4 H H H html", kPage)},
      {"php section", "site/page.php", Filter("4 D D D", kPage)},
      {"a file not saved yet", "new/folder/unsaved.html", Filter("4 H H H html", kPage)},
      {"in node_modules: passed through", "node_modules/pkg/page.html", kPage},
      {"in a dot folder: passed through", ".cache/page.html", kPage},
      {"in an ignored folder: passed through", "generated/deep/page.html", kPage},
  };
  std::ofstream(Path("page"), std::ios::binary) << kPage;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    for (const std::string szHow : {"", "./", "$PWD/"}) {
      const Result result = Sh("quillon --stdin-filepath " + szHow + c.szPath + " < ../page");
      EXPECT_EQ(0, result.nStatus);
      EXPECT_EQ(c.szWant, result.szOut);
      EXPECT_EQ("", result.szErr);
    }
  }
  const Result check = Sh("quillon --check --stdin-filepath site/page.php < ../page");
  EXPECT_EQ(1, check.nStatus);
  EXPECT_EQ(CheckLine("site/page.php", kPage, Filter("4 D D D", kPage)), check.szOut);
  const Result paths = Sh("quillon --stdin-filepath a.html b.html < ../page");
  EXPECT_EQ(2, paths.nStatus);
  EXPECT_EQ("quillon: --stdin-filepath formats standard input: give no PATH with it\n"
            "Try 'quillon --help'.\n",
            paths.szErr);
}

// Walks and patterns skip what git ignores: .git/info/exclude and the
// .gitignore files from the walk's root up to the repository's top, in git's
// order, unless --no-gitignore. (A .gitignore below the walk's root is not
// read, as a .quillonignore there is not.)
TEST_F(TreeTest, GitignoredPathsAreLeftAlone) {
  Write(".git/HEAD", "");
  Write(".git/info/exclude", "scratch.html\n");
  Write(".gitignore", "dist/\n/build.html\n");
  Write("sub/.gitignore", "local.html\n!kept.html\n");
  Write(".quillonignore", "");
  for (const char* szName : {"index.html", "dist/out.html", "build.html", "scratch.html",
                             "sub/local.html", "sub/page.html", "sub/build.html"}) {
    Write(szName, kPage);
  }
  const std::string szAll =
      "./build.html\n./dist/out.html\n./index.html\n./scratch.html\n./sub/build.html\n"
      "./sub/local.html\n./sub/page.html\n";
  // The anchored /build.html is the top's alone.
  EXPECT_EQ("./index.html\n./sub/build.html\n./sub/local.html\n./sub/page.html\n",
            Sh("quillon --check --quiet .").szOut);
  EXPECT_EQ(szAll, Sh("quillon --check --quiet --no-gitignore .").szOut);
  // From a folder below, the files above it still count.
  EXPECT_EQ("sub/build.html\nsub/page.html\n", Sh("quillon --check --quiet sub").szOut);
  EXPECT_EQ("index.html\nsub/build.html\nsub/local.html\nsub/page.html\n",
            Sh("quillon --check --quiet '**/*.html'").szOut);
  EXPECT_EQ("build.html\npage.html\n", Sh("cd sub && quillon --check --quiet '*.html'").szOut);
  // An editor's buffer in an ignored folder comes back as it was.
  std::ofstream(Path("page"), std::ios::binary) << kPage;
  EXPECT_EQ(kPage, Sh("quillon --stdin-filepath dist/new.html < ../page").szOut);
  const Result write = Sh("quillon --write .");
  EXPECT_EQ(0, write.nStatus);
  EXPECT_EQ(kPage, Read("dist/out.html"));
  EXPECT_EQ(kPage, Read("scratch.html"));
  EXPECT_NE(kPage, Read("index.html"));
}

// --check, --write and --diff that find no file fail: a mistyped folder or
// extension must not pass as "all formatted".
TEST_F(TreeTest, NothingFoundIsAnError) {
  Write("site/page.html", kPage);
  Write("empty/.keep", "");
  struct Case {
    const char* szName;
    std::string szCommand;
    std::string szWantErr;
  };
  const std::string kSkips = "; a walk skips names beginning with '.', node_modules, links and "
                             "ignored paths)\n";
  const Case kCases[] = {
      {"an empty folder", "quillon --check empty",
       "quillon: no files found in empty (extensions looked for: html,htm" + kSkips},
      {"an extension nothing has", "quillon --write --ext php site empty",
       "quillon: no files found in site, empty (extensions looked for: php" + kSkips},
      {"everything excluded", "quillon --diff --exclude '*.html' .",
       "quillon: no files found in . (extensions looked for: html,htm" + kSkips},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const Result result = Sh(c.szCommand);
    EXPECT_EQ(2, result.nStatus);
    EXPECT_EQ("", result.szOut);
    EXPECT_EQ(c.szWantErr, result.szErr);
  }
  // Printing nothing is no error: there was nothing to check.
  EXPECT_EQ(0, Sh("quillon --unit 2 empty").nStatus);
  EXPECT_EQ(kPage, Read("site/page.html"));
}

// --diff shows what --write would do, as a patch that does it.
TEST_F(TreeTest, DiffAppliesToGiveWhatWriteGives) {
  std::string szLong;  // every line re-indented: past the shortest-edit search
  for (int i = 0; i < 3000; ++i) szLong += "<div>\n<p>" + std::to_string(i) + "</p>\n</div>\n";
  Write("a.html", "<p>kept</p>\n" + kPage);
  Write("my page.html", kPage);
  Write("crlf.html", "<ul>\r\n<li>a</li>\r\n</ul>");
  Write("same.html", Filter("2 H H H html,w120", "<p>x</p>\n"));
  Write("sub/long.html", szLong);
  Sh("cp -r . ../patched && cp -r . ../written");
  const Result diff = Sh("quillon --diff . > ../d.patch; echo $? >&2");
  EXPECT_EQ("4 of 5 files would change; run quillon --write to fix\n1\n", diff.szErr);
  EXPECT_EQ(0, RunShell("cd " + Quote(Path("patched")) + " && git apply -p0 ../d.patch").nStatus);
  EXPECT_EQ(0, RunShell("cd " + Quote(Path("written")) + " && " + Quote(TOOL_PATH) +
                        " --write . > /dev/null")
                   .nStatus);
  EXPECT_EQ(0, RunShell("diff -r " + Quote(Path("patched")) + " " + Quote(Path("written"))).nStatus);
  const Result none = Sh("cd ../written && quillon --diff .");
  EXPECT_EQ(0, none.nStatus);
  EXPECT_EQ("", none.szOut + none.szErr);
  // Standard input, named by --stdin-filepath; --write is not suggested.
  std::ofstream(Path("page"), std::ios::binary) << kPage;
  const Result stdinDiff = Sh("quillon --diff --stdin-filepath x.html < ../page");
  EXPECT_EQ(1, stdinDiff.nStatus);
  EXPECT_EQ(0u, stdinDiff.szOut.find("--- x.html\n+++ x.html\n@@ -1,"));
  EXPECT_EQ("1 of 1 file would change\n", stdinDiff.szErr);
  EXPECT_EQ("1 of 1 file would change\n", Sh("quillon --check - < ../page").szErr);
}

// Hints go to standard error, only when the run fails or would wait.
TEST_F(TreeTest, MisuseGetsAHint) {
  Write("page.html", kPage);
  const std::string kHint =
      "quillon: the filter reads the document from standard input "
      "(quillon 2 H H H html < page.html);\n"
      "quillon: files are formatted with quillon --write PATH\n";
  struct Case {
    const char* szName;
    std::string szCommand;
    int nStatus;
    std::string szWantErr;
  };
  const Case kCases[] = {
      {"a file's name", "quillon page.html < /dev/null", 2, kHint},
      {"a folder's name among the lists", "quillon 2 D . < /dev/null", 2, kHint},
      {"a single-dash option", "quillon -w . < /dev/null", 2, kHint},
      {"too few lists, nothing like a file", "quillon 2 D D < /dev/null", 2, ""},
      {"the filter with a document", "quillon 2 D D D < page.html", 0, ""},
      {"the filter at a terminal, which it still reads",
       "script -qec \"$Q 2 D D D\" /dev/null < /dev/null", 0, kHint},
      {"the files form with nothing but a terminal",
       "script -qec \"$Q --check\" /dev/null < /dev/null; echo status $? >&2", 0,
       "usage: quillon --check|--write [OPTIONS] PATH ...\n"
       "       quillon [OPTIONS] [--stdin-filepath PATH] < page.html\n" +
           kHint + "Try 'quillon --help'.\nstatus 2\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const bool bTerminal = c.szCommand.find("script") == 0;
    if (bTerminal && Sh("command -v script").nStatus != 0) continue;
    const Result result = Sh(c.szCommand);
    EXPECT_EQ(c.nStatus, result.nStatus);
    // Under script(1) the terminal carries both streams, with CR LF.
    std::string szErr = bTerminal ? result.szOut + result.szErr : result.szErr;
    if (bTerminal) {
      for (size_t i; (i = szErr.find('\r')) != std::string::npos;) szErr.erase(i, 1);
      // The filter echoes nothing more: it read an empty terminal.
      if (szErr.find("usage") == std::string::npos) szErr = szErr.substr(0, kHint.size());
    }
    EXPECT_EQ(c.szWantErr, szErr);
  }
  // The banner itself is unchanged.
  EXPECT_EQ(Sh("quillon < /dev/null").szOut, Sh("quillon page.html < /dev/null").szOut);
}

// A tree from someone else's repository decides what its settings and
// ignore files are. Anything but a regular file of at most 1 MiB that can be
// read is a usage error naming it, and nothing is written.
// Former bugs: a named pipe or a link to /dev/zero hung the run or filled
// memory; a folder, a loop or an unreadable file was passed over in silence
// (the settings file) or reported while --write went on (the ignore file).
TEST_F(TreeTest, SettingsAndIgnoreFilesMustBeSmallRegularFiles) {
  struct Case {
    const char* szName;
    std::string szMake;  // makes NAME, the file under test
    std::string szWhy;
  };
  const Case kCases[] = {
      {"named pipe", "mkfifo NAME", "not a regular file"},
      {"link to /dev/zero", "ln -s /dev/zero NAME", "not a regular file"},
      {"folder", "mkdir NAME", "Is a directory"},
      {"link to itself", "ln -s NAME NAME", "Too many levels of symbolic links"},
      {"too large", "head -c 1048577 /dev/zero | tr '\\0' '#' > NAME", "larger than 1048576 bytes"},
      {"in the folder above", "mkfifo ../NAME", "not a regular file"},
  };
  for (const char* szFile : {".editorconfig", ".quillonignore"}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(szFile) + ": " + c.szName);
      // Ignore files are read from the walk's folder up to the
      // repository's top, settings files up to the root.
      Sh("rm -rf ./* ./.[!.]*");
      Write("site/a.html", kPage);
      Write(".git/HEAD", "");
      std::string szMake = c.szMake;
      for (size_t i; (i = szMake.find("NAME")) != std::string::npos;) szMake.replace(i, 4, szFile);
      ASSERT_EQ(0, Sh("cd site && " + szMake).nStatus);
      const std::string szShown = c.szMake.find("../") != std::string::npos ? "" : "site/";
      const Result result = Sh("timeout 20 $Q --write site");
      EXPECT_EQ(2, result.nStatus);
      EXPECT_EQ("quillon: " + szShown + szFile + ": " + c.szWhy + "\nTry 'quillon --help'.\n",
                result.szErr);
      EXPECT_EQ("", result.szOut);
      EXPECT_EQ(kPage, Read("site/a.html"));
    }
  }
  // What cannot be read for its mode: only a user other than root is
  // stopped by it.
  if (Sh("chmod 755 .. && setpriv --reuid=65534 --regid=65534 --clear-groups true").nStatus != 0) {
    std::printf("SKIP: cannot run as user nobody here (setpriv); mode-000 files untested\n");
    return;
  }
  for (const char* szFile : {".editorconfig", ".quillonignore"}) {
    SCOPED_TRACE(std::string(szFile) + ": mode 000");
    Sh("rm -rf ./* ./.[!.]*");
    Write("site/a.html", kPage);
    Write(std::string("site/") + szFile, "");
    ASSERT_EQ(0, Sh(std::string("chmod 000 site/") + szFile + " && chown -R 65534 site").nStatus);
    const Result result =
        Sh("setpriv --reuid=65534 --regid=65534 --clear-groups timeout 20 $Q --write site");
    EXPECT_EQ(2, result.nStatus);
    EXPECT_EQ(
        std::string("quillon: site/") + szFile + ": Permission denied\nTry 'quillon --help'.\n",
        result.szErr);
    EXPECT_EQ(kPage, Read("site/a.html"));
  }
}

// A pattern that names a path above its base can match nothing: the file the
// user meant to leave out would be formatted. Refused, in both places.
TEST_F(TreeTest, ExcludePatternsCannotReachAboveTheirBase) {
  Write(".git/HEAD", "");
  Write("site/a.html", kPage);
  const Result option = Sh("quillon --write --exclude '../repo/site/a.html' site");
  EXPECT_EQ(2, option.nStatus);
  EXPECT_EQ(
      "quillon: --exclude ../repo/site/a.html: an exclude pattern cannot reach above its "
      "base\nTry 'quillon --help'.\n",
      option.szErr);
  Write("site/.quillonignore", "# generated\nb.html\nsub/../a.html\n");
  const Result file = Sh("quillon --write site");
  EXPECT_EQ(2, file.nStatus);
  EXPECT_EQ(
      "quillon: site/.quillonignore:3: an exclude pattern cannot reach above its base\n"
      "Try 'quillon --help'.\n",
      file.szErr);
  EXPECT_EQ(kPage, Read("site/a.html"));
}

// Former bug: "**" tried every way to split a path without remembering
// what failed, so a few of them on a deep tree took seconds, ten more
// minutes. The runs are given 20 seconds; each takes milliseconds.
TEST_F(TreeTest, ManyDoubleStarsStayLinear) {
  std::string szDeep = "deep";
  for (int i = 0; i < 30; ++i) szDeep += "/d";
  Write(szDeep + "/a.html", kPage);
  Write("deep/b.html", kPage);
  // "**" and "*" in turn: repeated "**" alone would collapse into one.
  std::string szStars;
  for (int i = 0; i < 9; ++i) szStars += "**/*/";
  Write("deep/.quillonignore", szStars + "zz\n" + szStars + "*z/*.html\n");
  const Result walk = Sh("timeout 20 $Q --check --quiet deep");
  EXPECT_EQ(1, walk.nStatus);
  EXPECT_EQ("deep/b.html\n" + szDeep + "/a.html\n", walk.szOut);
  const Result pattern = Sh("timeout 20 $Q --check --quiet 'deep/" + szStars + "x/*.html' 'deep/" +
                            szStars + "*.html'");
  EXPECT_EQ(2, pattern.nStatus);  // the first matches nothing
  EXPECT_EQ(szDeep + "/a.html\n", pattern.szOut);
}

}  // namespace
