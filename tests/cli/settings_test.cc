// Which settings a file gets from the .editorconfig files above it and the
// command line, over real folders in a scratch directory.
#include "cli/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_folder.h"

// libeditorconfig 0.12 leaks what it had read of a file when a line there
// is not EditorConfig (494 bytes, once per run that then stops); the leak
// checker of the sanitize build is told so rather than failing on it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libeditorconfig\n"; }

namespace quillon {
namespace {

namespace fs = std::filesystem;

using SettingsTest = testing_support::ScratchFolderTest;

// The expected FormatConfig of one row. Rows that expect an error leave it as {}, so szIndentTags
// is null there and must not be expanded or compared.
struct Want {
  // A count of spaces, or kUnitTab for a tab.
  int nUnit;
  bool bHtml;
  const char* szIndentTags;  // as a list argument: "H", "D,b"
  // A set of bits: kRemoveComments | kRemoveCode asks for both removals, 0 for neither.
  int nRemove;
  // Rows that stop after nRemove expect the default width. {2, true, "H", 0, 0} expects 0, the
  // outcome of max_line_length = off.
  int nWidth = kDefaultWidth;
};

// One row: the settings files to write, the path to ask about, the command line's share, and
// either the settings or the message expected.
struct DiscoveryCase {
  const char* szName;
  std::vector<std::pair<std::string, std::string>> files;
  // The loop writes only what is in files, so this path names a file that is not there, and at
  // times a folder that is not there either, as with sub/deeper/a.html.
  std::string szFile;
  SettingsOverrides overrides;
  Want want;
  std::string szError;  // empty: the settings are found; else the message, after the scratch folder
};

// Sets the layout alone, so its row can show that the file's indent_size = 4 survives while layout
// and indent list turn classic.
SettingsOverrides Classic() {
  SettingsOverrides overrides;
  overrides.layout = Layout::kClassic;
  return overrides;
}

SettingsOverrides Width(int nWidth) {
  SettingsOverrides overrides;
  overrides.nWidth = nWidth;
  return overrides;
}

// Meets a file with unit 4, list D and comment removal on. Unit and list are replaced by 3 and
// "p", but the removals are joined: kRemoveComments from the file, kRemoveCode from here.
SettingsOverrides UnitAndLists() {
  SettingsOverrides overrides;
  overrides.nUnit = 3;
  overrides.szIndentTags = "p";
  overrides.bRemoveCode = true;
  return overrides;
}

TEST_F(SettingsTest, DiscoveryAndPrecedence) {
  const std::string kRoot = "root = true\n";
  // Where two files are given, the nearer one wins property by property. For sub/deeper/a.html,
  // indent_size 6 comes from sub/.editorconfig, while "H,b" still comes from the top file, as
  // sub's does not set that list.
  const DiscoveryCase kCases[] = {
      {"no settings file: the html layout, its lists, two spaces",
       {{".editorconfig", kRoot}},
       "a.html",
       {},
       {2, true, "H", 0},
       ""},
      {"unit from indent_size",
       {{".editorconfig", kRoot + "[*]\nindent_style = space\nindent_size = 4\n"}},
       "a.html",
       {},
       {4, true, "H", 0},
       ""},
      {"tabs",
       {{".editorconfig", kRoot + "[*]\nindent_style = tab\nindent_size = 8\n"}},
       "a.html",
       {},
       {kUnitTab, true, "H", 0},
       ""},
      {"indent_size = tab takes tab_width",
       {{".editorconfig", kRoot + "[*]\nindent_size = tab\ntab_width = 3\n"}},
       "a.html",
       {},
       {3, true, "H", 0},
       ""},
      {"indent_size = tab without tab_width is a tab",
       {{".editorconfig", kRoot + "[*.html]\nindent_size = tab\n"}},
       "a.html",
       {},
       {kUnitTab, true, "H", 0},
       ""},
      {"classic layout brings back the D lists",
       {{".editorconfig", kRoot + "[*]\nquillon_layout = classic\n"}},
       "a.html",
       {},
       {2, false, "D", 0},
       ""},
      {"every quillon_ property",
       {{".editorconfig", kRoot + "[*.html]\nquillon_indent_tags = D,b\nquillon_remove_comments = "
                                  "TRUE\nquillon_remove_code = true\nquillon_line_tags = p\n"
                                  "quillon_pre_tags = Dtextarea\n"}},
       "a.html",
       {},
       {2, true, "D,b", kRemoveComments | kRemoveCode},
       ""},
      {"sections set *.html and *.php apart",
       {{".editorconfig", kRoot + "[*.html]\nindent_size = 4\n[*.php]\nindent_size = 1\n"
                                  "quillon_layout = classic\n"}},
       "page.php",
       {},
       {1, false, "D", 0},
       ""},
      {"a nested file overrides the one above, which still counts",
       {{".editorconfig", kRoot + "[*]\nindent_size = 4\nquillon_indent_tags = H,b\n"},
        {"sub/.editorconfig", "[*.html]\nindent_size = 6\n"}},
       "sub/deeper/a.html",
       {},
       {6, true, "H,b", 0},
       ""},
      {"root = true stops the search",
       {{".editorconfig", kRoot + "[*]\nquillon_layout = classic\n"},
        {"sub/.editorconfig", "root = true\n[*]\nindent_size = 4\n"}},
       "sub/a.html",
       {},
       {4, true, "H", 0},
       ""},
      {"unset takes back a setting from above",
       {{".editorconfig", kRoot + "[*]\nquillon_layout = classic\n"},
        {"sub/.editorconfig", "[*]\nquillon_layout = unset\n"}},
       "sub/a.html",
       {},
       {2, true, "H", 0},
       ""},
      {"a file that does not exist yet gets its folder's settings",
       {{".editorconfig", kRoot + "[*.html]\nindent_size = 5\n"}},
       "new/unsaved.html",
       {},
       {5, true, "H", 0},
       ""},
      {"the command line's layout overrides the file's",
       {{".editorconfig", kRoot + "[*]\nindent_size = 4\nquillon_layout = html\n"}},
       "a.html",
       Classic(),
       {4, false, "D", 0},
       ""},
      {"the command line's lists and unit override the file's; removals add up",
       {{".editorconfig", kRoot + "[*]\nindent_size = 4\nquillon_indent_tags = D\n"
                                  "quillon_remove_comments = true\n"}},
       "a.html",
       UnitAndLists(),
       {3, true, "p", kRemoveComments | kRemoveCode},
       ""},
      {"other tools' properties are theirs, and a width that is none is ignored",
       {{".editorconfig", kRoot + "[*]\nmax_line_length = banana\nend_of_line = lf\n"}},
       "a.html",
       {},
       {2, true, "H", 0},
       ""},
      {"max_line_length is the width",
       {{".editorconfig", kRoot + "[*]\nmax_line_length = 80\n"}},
       "a.html",
       {},
       {2, true, "H", 0, 80},
       ""},
      {"max_line_length off is none",
       {{".editorconfig", kRoot + "[*]\nmax_line_length = off\n"}},
       "a.html",
       {},
       {2, true, "H", 0, 0},
       ""},
      {"--width overrides it",
       {{".editorconfig", kRoot + "[*]\nmax_line_length = 80\n"}},
       "a.html",
       Width(60),
       {2, true, "H", 0, 60},
       ""},

      {"bad layout, named with its line",
       {{".editorconfig", kRoot + "\n[*.html]\nquillon_layout = xml\n"}},
       "a.html",
       {},
       {},
       ".editorconfig:4: quillon_layout = xml: expected html or classic"},
      {"unknown quillon_ property",
       {{".editorconfig", kRoot + "[*]\nquillon_unit = 4\n"}},
       "a.html",
       {},
       {},
       ".editorconfig:3: unknown property quillon_unit"},
      {"bad flag, in the nested file that set it",
       {{".editorconfig", kRoot + "[*]\nquillon_remove_code = true\n"},
        {"sub/.editorconfig", "[*]\n\nquillon_remove_code = yes\n"}},
       "sub/a.html",
       {},
       {},
       "sub/.editorconfig:3: quillon_remove_code = yes: expected true or false"},
      {"bad indent_size",
       {{".editorconfig", kRoot + "[*]\nindent_size = wide\n"}},
       "a.html",
       {},
       {},
       ".editorconfig:3: indent_size = wide: expected a number from 0 to 16, or tab"},
      {"too wide a unit",
       {{".editorconfig", kRoot + "[*]\nindent_size = 40\n"}},
       "a.html",
       {},
       {},
       ".editorconfig:3: indent_size = 40: expected a number from 0 to 16, or tab"},
      {"a line that is not EditorConfig",
       {{".editorconfig", kRoot + "[*]\nindent_size = 2\nthis is not a setting\n"}},
       "a.html",
       {},
       {},
       ".editorconfig:4: not a section, property or comment"},
      {"a bad value in a section for other files is no error",
       {{".editorconfig", kRoot + "[*.php]\nquillon_layout = xml\n"}},
       "a.html",
       {},
       {2, true, "H", 0},
       ""},
  };
  // Without the library no settings file is read, and rows that expect values from one would fail.
  // The skip leaves the test body, so it has to come before the loop.
  if (!ReadsSettingsFiles()) GTEST_SKIP() << "built without libeditorconfig";
  for (const DiscoveryCase& c : kCases) {
    SCOPED_TRACE(c.szName);
    // Rows share one folder. A sub/.editorconfig left by an earlier row would otherwise still
    // count for a later one that asks about a path below sub.
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& [szName, szText] : c.files) Write(szName, szText);
    // Fresh for each row, so that a value or message left from the row before cannot satisfy this
    // one.
    FormatConfig cfg;
    std::string szError;
    const bool bOk = SettingsForPath((root_ / c.szFile).string(), c.overrides, cfg, szError);
    if (!c.szError.empty()) {
      EXPECT_FALSE(bOk);
      EXPECT_EQ(root_.string() + "/" + c.szError, szError);
      continue;
    }
    // A failure here ends the test and leaves later rows unrun, while the EXPECT lines below let
    // the loop go on.
    ASSERT_TRUE(bOk) << szError;
    EXPECT_EQ(c.want.nUnit, cfg.nUnit);
    EXPECT_EQ(c.want.bHtml, cfg.bHtml);
    // Both sides are expanded lists, so a row can say "D,b" without spelling out what D stands
    // for.
    EXPECT_EQ(ExpandTagList(c.want.szIndentTags, TagList::kIndent), cfg.szIndentTags);
    EXPECT_EQ(c.want.nRemove, cfg.nRemove);
    EXPECT_EQ(c.want.nWidth, cfg.nWidth);
  }
}

// The line and pre lists follow the layout too, and what a file sets for
// one list leaves the others at the layout's.
TEST_F(SettingsTest, EachListFollowsTheLayoutUnlessSet) {
  if (!ReadsSettingsFiles()) GTEST_SKIP() << "built without libeditorconfig";
  // a.html matches only [*], a.php matches both sections. The two thus share the line list and
  // differ in layout.
  Write(".editorconfig",
        "root = true\n[*]\nquillon_line_tags = p\n[*.php]\nquillon_layout = classic\n");
  FormatConfig html;
  FormatConfig classic;
  std::string szError;
  ASSERT_TRUE(SettingsForPath((root_ / "a.html").string(), {}, html, szError)) << szError;
  ASSERT_TRUE(SettingsForPath((root_ / "a.php").string(), {}, classic, szError)) << szError;
  // The line list set in the file holds under either layout, even though a.php's layout comes from
  // a later section.
  EXPECT_EQ("p", html.szLineTags);
  EXPECT_EQ("p", classic.szLineTags);
  // The file does not set the pre list, so it comes from the layout: H for html, D for classic.
  EXPECT_EQ(ExpandTagList("H", TagList::kPre), html.szPreTags);
  EXPECT_EQ(ExpandTagList("D", TagList::kPre), classic.szPreTags);
  // Setting only the line list must leave the indent list as it is when no settings file is read
  // at all.
  EXPECT_EQ(SettingsWithoutFiles({}).szIndentTags, html.szIndentTags);
}

}  // namespace
}  // namespace quillon
