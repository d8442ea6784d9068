#include "engine/classifier.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "engine/elements.h"

namespace quillon {
namespace {

FormatConfig DefaultLists() {
  FormatConfig cfg;
  cfg.szIndentTags = kDefaultIndentTags;
  cfg.szLineTags = kDefaultLineTags;
  cfg.szPreTags = kDefaultPreTags;
  return cfg;
}

TEST(InListTest, SubstringOfTheListText) {
  struct Case {
    std::string_view szList;
    std::string_view szName;
    bool bWant;
  };
  const Case kCases[] = {
      {"tr,td,div,ol,ul,li", "td", true},
      {"tr,td,div,ol,ul,li", "TD", true},
      {"TR,TD", "td", false},
      {"TR,TD", "TD", false},
      {"tr,td,div,ol,ul,li", "r,t", true},
      {"tr,td,div,ol,ul,li", "iv,o", true},
      {"tr,td,div,ol,ul,li", ",td", false},
      {"tr,td,div,ol,ul,li", "", false},
      {"tr,td,div,ol,ul,li", "tdx", false},
      {"li", "lix", false},
      {"li", "Li", true},
      {"a\xC4", "A\xC4", true},
      {"\xE4", "\xC4", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.szList << " / " << c.szName);
    EXPECT_EQ(c.bWant, InList(c.szList, c.szName));
  }
}

TEST(InListTest, LongNamesTakeTheSameAnswer) {
  // Long names go through a different search; these rows cross its threshold.
  const std::string szList = std::string(300, 'a') + ",b" + std::string(100, 'c') + "D";
  struct Case {
    std::string szName;
    bool bWant;
  };
  const Case kCases[] = {
      {std::string(200, 'a'), true},
      {std::string(200, 'A'), true},
      {std::string(299, 'a') + "a,b", true},
      {std::string(150, 'a') + "b", false},
      {"b" + std::string(100, 'c'), true},
      {"b" + std::string(100, 'c') + "D", false},
      {"b" + std::string(100, 'c') + "d", false},
      {std::string(100, 'c') + "x", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName.size());
    EXPECT_EQ(c.bWant, InList(szList, c.szName));
  }
}

TEST(InListTest, RepetitiveListsTakeTheSameAnswer) {
  // Names whose start repeats all over the list fail late at every candidate;
  // past a budget the search changes method in mid-list, which these rows
  // make it do at several points.
  struct Case {
    std::string szList;
    std::string szName;
    bool bWant;
  };
  const std::string szRun(5000, 'a');
  const Case kCases[] = {
      {szRun, std::string(40, 'a') + "b", false},
      {szRun + "b", std::string(40, 'a') + "b", true},
      {szRun + "b", std::string(40, 'A') + "B", true},
      {szRun + "b" + szRun, std::string(40, 'a') + "b" + std::string(40, 'a'), true},
      {szRun + "ab,", std::string(21, 'a') + "b,", true},
      {szRun + "ab,", std::string(21, 'a') + "b,c", false},
      {std::string(3000, 'a') + "c" + std::string(200, 'a') + "b", std::string(100, 'a') + "b", true},
      {std::string(3000, 'a') + "c" + std::string(200, 'a') + "b", std::string(201, 'a') + "b", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(c.bWant, InList(c.szList, c.szName));
  }
}

TEST(ClassifyNameTest, DefaultLists) {
  struct Group {
    TagClass nClass;
    std::vector<std::string_view> names;
  };
  const Group kGroups[] = {
      {kClassPlain, {"abbr", "big", "blockquote", "br", "button", "caption", "center", "code",
                     "col", "dd", "dl", "dt", "em", "font", "form", "frame", "h1", "h2", "hr",
                     "iframe", "img", "input", "label", "option", "small", "span", "strong",
                     "sub", "tbody", "textarea", "th", "thead", "tt", "", ",td"}},
      {kClassVerbatim, {"pre", "script", "style", "st", "--", "?", "PRE"}},
      {kClassIndent, {"div", "i", "li", "ol", "td", "tr", "u", "ul", "DIV"}},
      {kClassLine,
       {"a", "b", "body", "head", "html", "link", "map", "meta", "p", "s", "select", "table",
        "title", "y"}},
  };
  const FormatConfig cfg = DefaultLists();
  for (const Group& group : kGroups) {
    for (std::string_view szName : group.names) {
      SCOPED_TRACE(szName);
      EXPECT_EQ(group.nClass, ClassifyName(cfg, szName).nClass);
    }
  }
}

TEST(ClassifyNameTest, Markers) {
  FormatConfig cfg = DefaultLists();
  EXPECT_EQ(kClassVerbatim, ClassifyName(cfg, "--").nClass);
  EXPECT_EQ(kClassVerbatim, ClassifyName(cfg, "?").nClass);
  cfg.szPreTags = "pre,--";
  EXPECT_EQ(kClassVerbatim, ClassifyName(cfg, "--").nClass);

  // A marker keeps its class when a list holds its name: it is never
  // completed as a tag, so it cannot be laid out as one.
  cfg = DefaultLists();
  cfg.szIndentTags = "div,--,?";
  EXPECT_EQ(kClassVerbatim, ClassifyName(cfg, "--").nClass);
  EXPECT_EQ(kClassVerbatim, ClassifyName(cfg, "?").nClass);
}

TEST(ClassifyNameTest, CustomLists) {
  FormatConfig cfg = DefaultLists();
  cfg.szIndentTags = "div,li";
  EXPECT_EQ(kClassIndent, ClassifyName(cfg, "i").nClass);
  EXPECT_EQ(kClassIndent, ClassifyName(cfg, "d").nClass);
  EXPECT_EQ(kClassPlain, ClassifyName(cfg, "td").nClass);
  // The indent list wins over the verbatim list.
  cfg.szIndentTags = "pre";
  EXPECT_EQ(kClassIndent, ClassifyName(cfg, "pre").nClass);
}

TEST(NameClassifierTest, MemoAnswersAsThePlainClassification) {
  // One memo over every name of one and two letters, both orders, and then
  // again: far more names than slots, so names share slots both ways round
  // (h5/li, zj/td, rw/li and gz/ul among them), and a slot that answered for
  // the wrong name would show here.
  FormatConfig cfg = DefaultLists();
  cfg.szIndentTags += ",h5,zj";
  std::vector<std::string> names = {"h5", "li", "zj", "td", "rw", "gz", "ul", "--", "?"};
  for (char a = 'a'; a <= 'z'; ++a) {
    names.push_back(std::string(1, a));
    for (char b = 'a'; b <= 'z'; ++b) names.push_back(std::string{a, b});
  }
  // Names of 3 to 9 bytes that differ in one byte only, first, middle or
  // last: the memo's key packs them with overlapping loads.
  for (const std::string szStem : {"abc", "abcd", "abcdefg", "abcdefgh", "abcdefghi"}) {
    for (size_t i = 0; i < szStem.size(); ++i) {
      std::string szName = szStem;
      szName[i] = 'x';
      names.push_back(szName);
    }
    names.push_back(szStem);
    cfg.szLineTags += "," + szStem;
  }
  // At and past the memo's length limit, where names differ only in their
  // last byte.
  for (const size_t nLen : {NameClassifier::kMaxMemoName - 1, NameClassifier::kMaxMemoName,
                            NameClassifier::kMaxMemoName + 1}) {
    const std::string szStem(nLen - 1, 'd');
    cfg.szLineTags += "," + szStem + "x";
    names.push_back(szStem + "x");
    names.push_back(szStem + "y");
    names.push_back(szStem + "X");
  }
  NameClassifier classifier(cfg);
  for (int nRound = 0; nRound < 2; ++nRound) {
    for (int nOrder = 0; nOrder < 2; ++nOrder) {
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string& szName = names[nOrder == 0 ? i : names.size() - 1 - i];
        SCOPED_TRACE(szName);
        const Classification want = ClassifyName(cfg, szName);
        const Classification got = classifier.Classify(szName);
        EXPECT_EQ(want.nClass, got.nClass);
        EXPECT_EQ(want.nElement, got.nElement);
        // As the pass asks, with the line going on behind the name: the
        // bytes behind it that one load takes in must count for nothing.
        const std::string szLine = szName + (nOrder == 0 ? "x>abcdefgh" : "");
        const Classification gotAt = classifier.ClassifyAt(
            szLine.data(), szLine.data() + szName.size(), szLine.data() + szLine.size());
        EXPECT_EQ(want.nClass, gotAt.nClass);
        EXPECT_EQ(want.nElement, gotAt.nElement);
      }
    }
  }
}

// Names longer than the memo's key that share their key and length and
// differ only later (custom elements such as my-card-header and
// my-card-footer): enough of them that they meet in each other's slots,
// where only the compare of their tails tells them apart.
TEST(NameClassifierTest, MemoTellsLongNamesApartByTheirTails) {
  for (const bool bHtml : {false, true}) {
    FormatConfig cfg = DefaultLists();
    cfg.bHtml = bHtml;
    std::vector<std::string> names = {"my-card-header", "my-card-footer"};
    for (int i = 0; i < 3000; ++i) names.push_back("my-card-" + std::to_string(100000 + i));
    cfg.szLineTags += ",my-card-header";
    for (int i = 0; i < 3000; i += 2) cfg.szLineTags += ",my-card-" + std::to_string(100000 + i);
    for (int nOrder = 0; nOrder < 2; ++nOrder) {
      NameClassifier classifier(cfg);
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string& szName = names[nOrder == 0 ? i : names.size() - 1 - i];
        SCOPED_TRACE(szName);
        EXPECT_EQ(ClassifyName(cfg, szName).nClass, classifier.Classify(szName).nClass);
      }
    }
  }
}

// A list and a name built so that every place in the list nearly matches:
// the search must switch to its linear method, or this takes minutes (ctest
// gives this test alone a time limit: tests/CMakeLists.txt).
TEST(InListTest, HostileListStaysLinear) {
  const std::string szList(4000000, 'a');
  const std::string szName = std::string(40000, 'a') + "b";
  EXPECT_FALSE(InList(szList, szName));
  EXPECT_TRUE(InList(szList + "b", szName));
}

TEST(InNameSetTest, WholeItems) {
  struct Case {
    std::string_view szList;
    std::string_view szName;
    bool bWant;
  };
  const Case kCases[] = {
      {"tr,td,div,ol,ul,li", "td", true},
      {"tr,td,div,ol,ul,li", "TD", true},
      {"tr,td,div,ol,ul,li", "i", false},
      {"tr,td,div,ol,ul,li", "d", false},
      {"tr,td,div,ol,ul,li", "r,t", false},
      {"tr,td,div,ol,ul,li", "", false},
      {"html,head,body,title,meta,table,link,map,select", "a", false},
      {"html,head,body,title,meta,table,link,map,select", "b", false},
      {"main", "a", false},
      {"textarea", "area", false},
      {"div, span ,\tp", "span", true},
      {"div, span ,\tp", "p", true},
      {"br", "br/", true},
      {"br", "BR/", true},
      {"br/", "br/", false},
      {"<div>", "div", false},
      {"d iv", "div", false},
      {"DIV", "div", false},
      {",,div,", "div", true},
      {",,div,", "", false},
      {"a<b", "a<b", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.szList << " / " << c.szName);
    EXPECT_EQ(c.bWant, InNameSet(c.szList, c.szName));
  }
}

TEST(ClassifyNameTest, HtmlLayout) {
  FormatConfig cfg = DefaultLists();
  cfg.bHtml = true;
  struct Case {
    std::string_view szName;
    TagClass nWant;
  };
  const Case kCases[] = {
      {"div", kClassIndent},     {"DIV", kClassIndent},      {"i", kClassPlain},
      {"b", kClassPlain},        {"a", kClassPlain},         {"table", kClassLine},
      {"pre", kClassVerbatim},   {"textarea", kClassVerbatim}, {"TextArea", kClassVerbatim},
      {"title", kClassVerbatim}, {"st", kClassPlain},        {"--", kClassVerbatim},
      {"?", kClassVerbatim},     {"br/", kClassPlain},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(c.nWant, ClassifyName(cfg, c.szName).nClass);
  }
  // Kept elements stay verbatim whatever the lists say; other names follow
  // the lists as by default.
  cfg.szIndentTags = "pre,textarea,code";
  cfg.szPreTags = "code";
  EXPECT_EQ(kClassVerbatim, ClassifyName(cfg, "pre").nClass);
  EXPECT_EQ(kClassVerbatim, ClassifyName(cfg, "textarea").nClass);
  EXPECT_EQ(kClassIndent, ClassifyName(cfg, "code").nClass);
  cfg.szIndentTags = "--,?";
  EXPECT_EQ(kClassVerbatim, ClassifyName(cfg, "--").nClass);
  EXPECT_EQ(kClassVerbatim, ClassifyName(cfg, "?").nClass);
}


TEST(ElementTableTest, FindsEveryRowByNameInAnyCase) {
  struct Case {
    std::string_view szName;
    std::string_view szRow;  // empty: not an element
  };
  const Case kCases[] = {
      {"a", "a"},
      {"xmp", "xmp"},  // the last row
      {"blockquote", "blockquote"},  // the longest names
      {"FigCaption", "figcaption"},
      {"br/", "br"},
      {"blockquotes", ""},
      {"blockquot", ""},
      {"my-card", ""},
      {"", ""},
      {"/", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(c.szRow, ElementName(FindElement(c.szName)));
  }
  EXPECT_TRUE(ElementFlags(FindElement("IMG")) & kElVoid);
  EXPECT_EQ(0u, ElementFlags(-1));
}

// The hashed answer must be the table's for every name it could be asked.
TEST(ElementTableTest, FormattingNamesAgreeWithTheTable) {
  using namespace std::string_literals;
  std::vector<std::string> names = {"", "/", "b/", "B/x", "strongs", "stron", "tt\0"s, "a\0"s,
                                    "big/", "nobreak", "\xe1", "sTrIkE"};
  for (const auto& row : element_table::kElements) {
    std::string szUpper(row.szName);
    for (char& c : szUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.insert(names.end(), {std::string(row.szName), szUpper, std::string(row.szName) + "/",
                               std::string(row.szName) + "x", std::string(row.szName).substr(1)});
  }
  for (const std::string& szName : names) {
    SCOPED_TRACE(szName);
    EXPECT_EQ((ElementFlags(FindElement(szName)) & kElFormatting) != 0,
              NamesFormattingElement(szName));
  }
}

TEST(ExpandTagListTest, DefaultHtmlAndLiteralLists) {
  EXPECT_EQ(std::string(kDefaultIndentTags) + ",b", ExpandTagList("D,b", TagList::kIndent));
  EXPECT_EQ(std::string(kDefaultPreTags), ExpandTagList("D", TagList::kPre));
  EXPECT_EQ("h,x", ExpandTagList("h,x", TagList::kLine));
  EXPECT_EQ("", ExpandTagList("", TagList::kLine));
  const std::string szIndent = ExpandTagList("H,my-card", TagList::kIndent);
  const std::string szLine = ExpandTagList("H", TagList::kLine);
  const std::string szPre = ExpandTagList("H", TagList::kPre);
  for (const char* szName : {"section", "ul", "li", "table", "tr", "td", "p", "dt", "form"}) {
    EXPECT_TRUE(InNameSet(szIndent, szName)) << szName;
  }
  EXPECT_TRUE(InNameSet(szIndent, "my-card"));
  for (const char* szName : {"meta", "link", "hr", "option"}) {
    EXPECT_TRUE(InNameSet(szLine, szName)) << szName;
  }
  for (const char* szName : {"pre", "textarea", "script", "style", "title", "plaintext"}) {
    EXPECT_TRUE(InNameSet(szPre, szName)) << szName;
  }
  EXPECT_FALSE(InNameSet(szIndent, "span"));
  EXPECT_FALSE(InNameSet(szLine, "br"));
}

}  // namespace
}  // namespace quillon
