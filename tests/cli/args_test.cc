#include "cli/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

Args Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quillon");
  return ParseArgs(static_cast<int>(args.size()), args.data());
}

TEST(ArgsTest, Unit) {
  struct Case {
    std::string szArg;
    int nWant;
  };
  const Case kCases[] = {
      {"2", 2}, {"0", 0}, {"12", 1}, {"10", 1}, {"t", kUnitTab}, {"tab", kUnitTab},
      {"x", 72}, {"", -48}, {"T", 36}, {"\xA4", -92 - 48},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szArg);
    EXPECT_EQ(c.nWant, UnitFromArg(c.szArg));
  }
}

TEST(ArgsTest, Lists) {
  struct Case {
    std::string szArg;
    std::string szWant;
  };
  const Case kCases[] = {
      {"D", "tr,td,div,ol,ul,li"},
      {"D,b,i", "tr,td,div,ol,ul,li,b,i"},
      {"Dspan", "tr,td,div,ol,ul,lispan"},
      {"DIV", "tr,td,div,ol,ul,liIV"},
      {"div,li", "div,li"},
      {"d", "d"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szArg);
    EXPECT_EQ(c.szWant, ExpandList(c.szArg, kDefaultIndentTags));
  }
  // No list is cut, however long its rest.
  const std::string szLong = "D," + std::string(1 << 20, 'x');
  EXPECT_EQ(std::string(kDefaultIndentTags) + szLong.substr(1), ExpandList(szLong, kDefaultIndentTags));
}

TEST(ArgsTest, Commands) {
  EXPECT_EQ(Command::kUsage, Parse({}).command);
  EXPECT_EQ(Command::kUsage, Parse({"2", "D", "D"}).command);
  EXPECT_EQ(Command::kHelp, Parse({"-h"}).command);
  EXPECT_EQ(Command::kHelp, Parse({"--help"}).command);
  EXPECT_EQ(Command::kVersion, Parse({"--version"}).command);
  EXPECT_EQ(Command::kUsage, Parse({"--help", "x"}).command);
  const Args args = Parse({"t", "D", "Dp", "x,y"});
  EXPECT_EQ(Command::kFormat, args.command);
  EXPECT_EQ(kUnitTab, args.cfg.nUnit);
  EXPECT_EQ(kDefaultIndentTags, args.cfg.szIndentTags);
  EXPECT_EQ(std::string(kDefaultLineTags) + "p", args.cfg.szLineTags);
  EXPECT_EQ("x,y", args.cfg.szPreTags);
}

TEST(ArgsTest, OptionsOnlyWithExactlyFiveArguments) {
  struct Case {
    std::vector<const char*> args;
    int nWant;
    bool bHtml;
  };
  const Case kCases[] = {
      {{"2", "D", "D", "D"}, 0, false},
      {{"2", "D", "D", "D", "rcmt"}, kRemoveComments, false},
      {{"2", "D", "D", "D", "rcode"}, kRemoveCode, false},
      {{"2", "D", "D", "D", "rcmt,rcode"}, kRemoveComments | kRemoveCode, false},
      {{"2", "D", "D", "D", "xxrcodexxrcmt"}, kRemoveComments | kRemoveCode, false},
      {{"2", "D", "D", "D", "RCMT"}, 0, false},
      {{"2", "D", "D", "D", "rcmt", "extra"}, 0, false},
      {{"2", "D", "D", "D", "html"}, 0, true},
      {{"2", "D", "D", "D", "html,rcmt"}, kRemoveComments, true},
      {{"2", "D", "D", "D", "rcode,html"}, kRemoveCode, true},
      {{"2", "D", "D", "D", "HTML"}, 0, false},
      {{"2", "D", "D", "D", "html", "extra"}, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " " << c.args.back());
    const Args args = Parse(c.args);
    EXPECT_EQ(c.nWant, args.cfg.nRemove);
    EXPECT_EQ(c.bHtml, args.cfg.bHtml);
  }
}

TEST(ArgsTest, WidthIsAnItemOfTheFifthArgument) {
  struct Case {
    std::vector<const char*> args;
    int nWidth;
  };
  const Case kCases[] = {
      {{"2", "H", "H", "H", "html"}, 0},
      {{"2", "H", "H", "H", "html,w120"}, 120},
      {{"2", "H", "H", "H", "w80,html"}, 80},
      {{"2", "H", "H", "H", "w0,html"}, 0},
      {{"2", "H", "H", "H", "html,w"}, 0},
      {{"2", "H", "H", "H", "html,w12x"}, 0},
      {{"2", "H", "H", "H", "html,xw120"}, 0},
      {{"2", "H", "H", "H", "html,W120"}, 0},
      {{"2", "H", "H", "H", "html,w120", "extra"}, 0},
      {{"2", "H", "H", "H", "w99999999999999999999"}, 1000000000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " " << c.args.back());
    EXPECT_EQ(c.nWidth, Parse(c.args).cfg.nWidth);
  }
}

// A template word names its dialect and brings the html layout with it;
// without one, and with words that merely hold a dialect's name in part,
// nothing changes.
TEST(ArgsTest, TemplateWords) {
  struct Case {
    const char* szOptions;
    int nWant;
    bool bHtml;
  };
  const Case kCases[] = {
      {"html", kTemplatesNone, true},
      {"django", kTemplatesDjango, true},
      {"html,jinja,rcmt", kTemplatesJinja, true},
      {"twig", kTemplatesTwig, true},
      {"nunjucks", kTemplatesNunjucks, true},
      {"handlebars", kTemplatesHandlebars, true},
      {"mustache", kTemplatesHandlebars, true},
      {"gotemplate", kTemplatesGo, true},
      {"go", kTemplatesNone, false},
      {"gohtml", kTemplatesNone, true},
      {"JINJA", kTemplatesNone, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szOptions);
    const Args args = Parse({"2", "H", "H", "H", c.szOptions});
    EXPECT_EQ(c.nWant, args.cfg.nTemplates);
    EXPECT_EQ(c.bHtml, args.cfg.bHtml);
  }
  EXPECT_EQ(kTemplatesNone, Parse({"2", "H", "H", "H", "jinja", "x"}).cfg.nTemplates);
}

TEST(ArgsTest, Banner) {
  const std::string szUtf8 = Banner(true, "https://example.org/q");
  std::string szRule;
  for (int i = 0; i < 26; ++i) szRule += "\u2501";
  EXPECT_EQ(szRule +
                "\n Quillon\n"
                "  Usage : quillon UNIT INDENT-TAGS LINE-TAGS PRE-TAGS [rcmt,rcode,html]\n"
                "  Homepage : https://example.org/q\n" +
                szRule + "\n",
            szUtf8);
  std::string szLegacyRule;
  for (int i = 0; i < 26; ++i) szLegacyRule += "\xA6\xAC";
  EXPECT_EQ(0u, Banner(false, "h").find(szLegacyRule + "\n Quillon\n"));
}

}  // namespace
}  // namespace quillon
