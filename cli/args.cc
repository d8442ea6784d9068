#include "cli/args.h"

#include <utility>

namespace quillon {

namespace {

constexpr int kMinArgs = 4;
constexpr int kArgsWithOptions = 5;
constexpr int kRuleWidth = 26;
// Wider than any line a page holds; more digits than that are read as it.
constexpr int kMaxWidth = 1000000000;

// Sets nWidth to the number szDigits writes when it is all digits (past
// kMaxWidth, kMaxWidth).
void ReadWidthDigits(std::string_view szDigits, int& nWidth) {
  int n = 0;
  for (const char c : szDigits) {
    if (c < '0' || c > '9') return;
    n = n >= kMaxWidth / 10 ? kMaxWidth : n * 10 + (c - '0');
  }
  nWidth = n;
}

// The width word of the fifth argument: an item between commas that is "w"
// and digits ("html,w120"). Returns 0 when there is none.
int WidthFromOptions(std::string_view szOptions) {
  int nWidth = 0;
  AnyListItem(szOptions, [&nWidth](std::string_view szItem) {
    if (szItem.size() >= 2 && szItem[0] == 'w') ReadWidthDigits(szItem.substr(1), nWidth);
    return false;  // the last width word counts
  });
  return nWidth;
}

// The fifth argument's template words. "gotemplate", not "go", which
// "django" holds.
constexpr std::pair<std::string_view, int> kTemplateWords[] = {
    {"django", kTemplatesDjango},
    {"jinja", kTemplatesJinja},
    {"twig", kTemplatesTwig},
    {"nunjucks", kTemplatesNunjucks},
    {"handlebars", kTemplatesHandlebars},
    {"mustache", kTemplatesHandlebars},
    {"gotemplate", kTemplatesGo},
};

// The fifth argument's words, found anywhere in it: rcmt, rcode, html, a
// width word and a template word.
void TakeOptions(std::string_view szOptions, FormatConfig& cfg) {
  if (szOptions.find("rcmt") != std::string_view::npos) cfg.nRemove |= kRemoveComments;
  if (szOptions.find("rcode") != std::string_view::npos) cfg.nRemove |= kRemoveCode;
  if (szOptions.find("html") != std::string_view::npos) cfg.bHtml = true;
  cfg.nWidth = WidthFromOptions(szOptions);
  // A template word names its dialect and the html layout, where template
  // blocks are levels. None of them holds another word of this list.
  for (const auto& [szWord, nDialect] : kTemplateWords) {
    if (szOptions.find(szWord) != std::string_view::npos) {
      cfg.nTemplates = nDialect;
      cfg.bHtml = true;
      return;
    }
  }
}

}  // namespace

int UnitFromArg(std::string_view szArg) {
  const signed char c = szArg.empty() ? 0 : static_cast<signed char>(szArg[0]);
  if (c == 't') return kUnitTab;
  return c - '0';
}

std::string ExpandList(std::string_view szArg, std::string_view szDefault) {
  if (!szArg.empty() && szArg[0] == 'D') {
    std::string szList(szDefault);
    szList.append(szArg.substr(1));
    return szList;
  }
  return std::string(szArg);
}

Args ParseArgs(int argc, const char* const* argv) {
  Args args;
  const int nArgs = argc - 1;
  if (nArgs == 1) {
    const std::string_view szOnly = argv[1];
    if (szOnly == "-h" || szOnly == "--help") args.command = Command::kHelp;
    if (szOnly == "--version") args.command = Command::kVersion;
  }
  if (nArgs < kMinArgs) return args;

  args.command = Command::kFormat;
  FormatConfig& cfg = args.cfg;
  cfg.nUnit = UnitFromArg(argv[1]);
  cfg.szIndentTags = ExpandTagList(argv[2], TagList::kIndent);
  cfg.szLineTags = ExpandTagList(argv[3], TagList::kLine);
  cfg.szPreTags = ExpandTagList(argv[4], TagList::kPre);
  // Options count only with exactly five arguments: a tool entry with more
  // has always been formatted without them, and must stay so.
  if (nArgs == kArgsWithOptions) TakeOptions(argv[5], cfg);
  return args;
}

std::string Banner(bool bUtf8, std::string_view szHomepage) {
  std::string szRule;
  for (int i = 0; i < kRuleWidth; ++i) szRule += bUtf8 ? "\xE2\x94\x81" : "\xA6\xAC";
  szRule += '\n';
  std::string szBanner = szRule;
  szBanner += " Quillon\n";
  szBanner += "  Usage : quillon UNIT INDENT-TAGS LINE-TAGS PRE-TAGS [rcmt,rcode,html]\n";
  szBanner += "  Homepage : ";
  szBanner.append(szHomepage);
  szBanner += '\n';
  szBanner += szRule;
  return szBanner;
}

}  // namespace quillon
