// Glob patterns and the ignore rules of a walk.
#include "cli/ignore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "cli/files.h"
#include "tests/support/scratch_folder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

TEST(MatchGlobTest, Table) {
  struct Case {
    const char* szPattern;
    const char* szText;
    bool bWant;
  };
  const Case kCases[] = {
      {"*.html", "a.html", true},
      {"*.html", "a.htm", false},
      {"*.html", "sub/a.html", false},  // '*' stays within a segment
      {"?.html", "a.html", true},
      {"?.html", "ab.html", false},
      {"[ab].html", "b.html", true},
      {"[!ab].html", "b.html", false},
      {"[^ab].html", "c.html", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]x", "]x", true},
      {"[x", "[x", true},  // an unclosed set is a plain '['
      {"\\*.html", "*.html", true},
      {"\\*.html", "a.html", false},
      {"**/a.html", "a.html", true},  // "**" may stand for no segment
      {"**/a.html", "x/y/a.html", true},
      {"src/**", "src/x/y", true},
      {"src/**/*.html", "src/a.html", true},
      {"src/**/*.html", "src/x/y/a.html", true},
      {"src/**/*.html", "lib/a.html", false},
      {"a**b", "axxb", true},  // not a whole segment: as '*'
      {"a**b", "ax/xb", false},
      {"*a*b*c", "xaxbxbxc", true},
      {"*a*b*c", "xaxbxbx", false},
      {"", "", true},
      // Former bug: each "**" tried every split anew, exponential in the
      // stars; now consecutive ones collapse and a failed split is remembered.
      {"**/**/**/a", "a", true},
      {"**/**/x/**/**/a", "p/x/q/r/a", true},
      {"**/**/x/**/**/a", "p/y/q/r/a", false},
      {"**/*/**/*/**/*/z", "a/b", false},
      {"**/*/**/*/**/*/z", "a/b/c/z", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.szPattern) + " ~ " + c.szText);
    EXPECT_EQ(c.bWant, MatchGlob(c.szPattern, c.szText));
  }
}

using IgnoreRulesTest = testing_support::ScratchFolderTest;

TEST_F(IgnoreRulesTest, GitignoreLinesFromTheRootUpToTheRepositoryTop) {
  fs::create_directories(root_ / "repo/.git");
  // Above the repository: not read.
  Write(".quillonignore", "*.html\n");
  Write("repo/.quillonignore",
        "# generated\n"
        "build/\n"
        "/top.html\n"
        "*.min.html   \n"
        "docs/api/**\n"
        "!keep.min.html\n"
        "\\#hash.html\n");
  Write("repo/site/.quillonignore", "drafts\n");
  // Below the walk's root: not read either.
  Write("repo/site/sub/.quillonignore", "a.html\n");

  IgnoreRules rules;
  std::string szError;
  ASSERT_TRUE(rules.Load(At("repo/site"), {"*.bak.html"}, szError)) << szError;
  struct Case {
    const char* szPath;
    bool bFolder;
    bool bWant;
  };
  const Case kCases[] = {
      {"repo/site/a.html", false, false},
      {"repo/site/sub/a.html", false, false},
      {"repo/site/node_modules", true, true},
      {"repo/site/x/node_modules", true, true},
      {"repo/site/node_modules", false, false},  // a file of that name is a file
      {"repo/site/.cache", true, true},
      {"repo/site/build", true, true},
      {"repo/site/build", false, false},  // "build/" names folders only
      {"repo/site/top.html", false, false},  // anchored to the repository's top
      {"repo/site/p.min.html", false, true},  // trailing blanks trimmed
      {"repo/site/keep.min.html", false, false},  // taken back by '!'
      {"repo/site/#hash.html", false, true},
      {"repo/site/drafts", true, true},
      {"repo/site/x/drafts", false, true},
      {"repo/site/docs/api/x.html", false, false},  // anchored at repo/, not site/
      {"repo/site/p.bak.html", false, true},  // --exclude, from the current folder
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szPath);
    EXPECT_EQ(c.bWant, rules.Skips(At(c.szPath), c.bFolder));
  }
  EXPECT_TRUE(rules.SkipsWithAncestors(At("repo/site/node_modules/pkg/index.html")));
  EXPECT_TRUE(rules.SkipsWithAncestors(At("repo/site/build/x/a.html")));
  EXPECT_FALSE(rules.SkipsWithAncestors(At("repo/site/sub/a.html")));

  // Anchored lines of the repository's top file.
  IgnoreRules top;
  ASSERT_TRUE(top.Load(At("repo"), {}, szError)) << szError;
  EXPECT_TRUE(top.Skips(At("repo/top.html"), false));
  EXPECT_TRUE(top.Skips(At("repo/docs/api/x.html"), false));
  EXPECT_FALSE(top.Skips(At("repo/docs/guide.html"), false));
  EXPECT_FALSE(top.Skips(At("repo/site/drafts"), true));  // site's file is below this root
}

TEST_F(IgnoreRulesTest, OutsideARepositoryOnlyTheRootsFileCounts) {
  Write("a/.quillonignore", "x.html\n");
  Write("a/b/.quillonignore", "y.html\n");
  IgnoreRules rules;
  std::string szError;
  ASSERT_TRUE(rules.Load(At("a/b"), {}, szError));
  EXPECT_TRUE(rules.Skips(At("a/b/y.html"), false));
  EXPECT_FALSE(rules.Skips(At("a/b/x.html"), false));
}

// Patterns are expanded by the walk's own code (cli/files.cc), with the
// ignore rules of the folder each starts from.
TEST_F(IgnoreRulesTest, PatternsExpandInByteOrderAndSkipWhatAWalkSkips) {
  for (const char* szName : {"s/b.html", "s/a.html", "s/a.txt", "s/.h.html", "s/d/c.html",
                             "s/d/e/f.html", "s/node_modules/n.html", "s/gen/g.html", "s/x[1].html",
                             "outside/o.html", "outside/sub/p.html"}) {
    Write(szName, "");
  }
  Write("s/.quillonignore", "gen/\n");
  // Links of every kind are skipped, as a walk skips them: to a file, to a
  // folder, one that leads nowhere and one that leads to itself.
  fs::create_symlink("../outside/o.html", root_ / "s/link.html");
  fs::create_symlink("../outside", root_ / "s/ext");
  fs::create_symlink("../../outside", root_ / "s/d/ext");
  fs::create_symlink("nowhere.html", root_ / "s/dangling.html");
  fs::create_symlink("loop.html", root_ / "s/loop.html");
  const std::string s = At("s");
  std::map<std::string, IgnoreRules> rules;
  const WalkFilter skip = [&](const std::string& szRoot, const std::string& szPath, bool bFolder) {
    auto [it, bNew] = rules.try_emplace(szRoot);
    std::string szError;
    if (bNew) {
      EXPECT_TRUE(it->second.Load(szRoot, {}, szError)) << szError;
    }
    return it->second.Skips(szPath, bFolder);
  };
  auto expand = [&](const std::string& szPattern) {
    std::string szAll;
    for (const FileItem& item : CollectFiles({szPattern}, {"html"}, skip)) {
      szAll += item.kind == FileItem::kError ? item.szError : item.szPath;
      szAll += "\n";
    }
    return szAll;
  };
  EXPECT_EQ(s + "/a.html\n" + s + "/b.html\n" + s + "/x[1].html\n", expand(s + "/*.html"));
  EXPECT_EQ(s + "/a.html\n" + s + "/a.txt\n", expand(s + "/a.*"));
  EXPECT_EQ(s + "/a.html\n" + s + "/b.html\n" + s + "/d/c.html\n" + s + "/d/e/f.html\n" + s +
                "/x[1].html\n",
            expand(s + "/**/*.html"));
  EXPECT_EQ(s + "/.h.html\n", expand(s + "/.*.html"));
  EXPECT_EQ(s + "/d/c.html\n", expand(s + "/?/*.html"));
  // A folder matched is walked.
  EXPECT_EQ(s + "/d/c.html\n" + s + "/d/e/f.html\n", expand(s + "/[d]"));
  EXPECT_EQ(s + "/d/c.html\n" + s + "/d/e/f.html\n", expand(s + "/d/**"));
  // A name that exists is taken as it is, even when it reads as a pattern.
  EXPECT_EQ(s + "/x[1].html\n", expand(s + "/x[1].html"));
  // No match: the pattern stays, and fails later as a missing file.
  EXPECT_EQ(s + "/*.php\n", expand(s + "/*.php"));

  // Former bugs: patterns followed the links that walks skip, and a ".."
  // after a wildcard climbed out of the pattern's folder.
  EXPECT_EQ(s + "/d/c.html\n", expand(s + "/*/*.html"));
  EXPECT_EQ(s + "/d/c.html\n", expand(s + "/[de]*/*.html"));
  EXPECT_EQ(s + "/**/ext/*.html\n", expand(s + "/**/ext/*.html"));
  EXPECT_EQ(s + "/d/ext/o.html\n", expand(s + "/d/ext/o.html"));  // named: followed
  EXPECT_EQ(s + "/[ldl]*.html\n", expand(s + "/[ldl]*.html"));
  EXPECT_EQ("a pattern cannot reach above the folder it starts from\n", expand(s + "/*/../a.html"));
}

}  // namespace
}  // namespace quillon
