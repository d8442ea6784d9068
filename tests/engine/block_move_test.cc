// Script and style blocks that move with their start tags in the html
// layout: documents in, documents out, each output formatted again to show
// it settles; and the reading of their content on its own.
#include "engine/block_move.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/script_scan.h"

namespace quillon {
namespace {

// Passed as nUnit in place of a count of blanks: with it each level is one tab, so a script one
// level down starts behind "\t" and its code behind "\t\t".
constexpr int kTab = kUnitTab;

// Builds the configuration these tests share: the tag list "H" expanded once for each of three
// uses, and the html layout switched on. nUnit is the number of blanks a level takes, or kUnitTab.
FormatConfig HtmlConfig(int nUnit) {
  FormatConfig cfg;
  cfg.nUnit = nUnit;
  cfg.szIndentTags = ExpandTagList("H", TagList::kIndent);
  cfg.szLineTags = ExpandTagList("H", TagList::kLine);
  cfg.szPreTags = ExpandTagList("H", TagList::kPre);
  // The switch that lets script and style content move. With it off and the same tag lists, the
  // tags are still laid out but the lines between them keep their blanks.
  cfg.bHtml = true;
  return cfg;
}

// One document and the exact bytes wanted for it. szWant has to be a settled layout as well,
// because the loop formats the result again under the same configuration and expects no change.
struct MoveCase {
  const char* szName;
  int nUnit;
  std::string_view szIn;
  std::string_view szWant;
};

// A block shifts as a whole by the distance its start tag moves, so the code keeps its inner
// indentation. In "moves right with its tag" the tag goes from column 0 to 2, so a() goes from 2
// to 4 and c() from 4 to 6. In "a line loses no more blanks than it has" the tag goes from 6 to 2:
// b() drops from 8 to 4, but a() has only two blanks to give and ends at column 0.
TEST(BlockMoveTest, BlocksMoveWithTheirStartTags) {
  // In the rows that say "stays", the start tag still goes to its place, while the content and the
  // end tag keep their own columns, so "</script>" remains at column 0. Content stays where added
  // blanks could change a value, as inside a template literal over lines, where the language is
  // not JavaScript or CSS, or where the shift has no single unit, as with mixed tabs and blanks.
  const MoveCase kCases[] = {
      {"moves right with its tag", 2,
       "<div>\n<script>\n  a();\n  if (b) {\n    c();\n  }\n</script>\n</div>\n",
       "<div>\n  <script>\n    a();\n    if (b) {\n      c();\n    }\n  </script>\n</div>\n"},
      {"moves left", 2, "<div>\n        <script>\n          a();\n        </script>\n</div>\n",
       "<div>\n  <script>\n    a();\n  </script>\n</div>\n"},
      {"a line loses no more blanks than it has", 2,
       "<div>\n      <script>\n  a();\n        b();\n      </script>\n</div>\n",
       "<div>\n  <script>\na();\n    b();\n  </script>\n</div>\n"},
      {"a style moves", 2, "<div>\n<style>\n  p { color: red }\n</style>\n</div>\n",
       "<div>\n  <style>\n    p { color: red }\n  </style>\n</div>\n"},
      {"content on the start tag's line", 2, "<div>\n<script>a();\n  b();\n</script>\n</div>\n",
       "<div>\n  <script>a();\n    b();\n  </script>\n</div>\n"},
      {"code before the end tag on its line", 2,
       "<div>\n<script>\n  a();\n  b();</script>\n</div>\n",
       "<div>\n  <script>\n    a();\n    b();</script>\n</div>\n"},
      {"what follows the end tag is laid out", 2,
       "<div>\n<script>\n  a();\n</script> <p>x</p>\n</div>\n",
       "<div>\n  <script>\n    a();\n  </script>\n  <p>x</p>\n</div>\n"},
      {"lines of blanks stay as they are", 2,
       "<div>\n<script>\n  a();\n\n   \n  b();\n</script>\n</div>\n",
       "<div>\n  <script>\n    a();\n\n   \n    b();\n  </script>\n</div>\n"},
      {"module and JavaScript types move", 2,
       "<div>\n<script type=module>\n  a();\n</script>\n<script type=\" Text/JavaScript \">\n  "
       "a();\n</script>\n<script language=javascript>\n  a();\n</script>\n</div>\n",
       "<div>\n  <script type=module>\n    a();\n  </script>\n  <script type=\" Text/JavaScript "
       "\">\n    a();\n  </script>\n  <script language=javascript>\n    a();\n  "
       "</script>\n</div>\n"},
      {"CR LF lines", 2, "<div>\r\n<script>\r\n  a();\r\n</script>\r\n</div>\r\n",
       "<div>\r\n  <script>\r\n    a();\r\n  </script>\r\n</div>\r\n"},
      {"tabs, one a level", kTab, "<div>\n<script>\n\ta();\n</script>\n</div>\n",
       "<div>\n\t<script>\n\t\ta();\n\t</script>\n</div>\n"},
      {"a block in tabs on a page in spaces: a tab a level", 2,
       "<div>\n<div>\n\t<script>\n\t\ta();\n\t</script>\n</div>\n</div>\n",
       "<div>\n  <div>\n    <script>\n\t\t\ta();\n\t\t</script>\n  </div>\n</div>\n"},
      {"a start tag behind other markup stays", 2,
       "<div>\n<div><script>\n  a();\n</script></div>\n</div>\n",
       "<div>\n  <div>\n    <script>\n  a();\n</script>\n  </div>\n</div>\n"},
      {"a start tag over two lines stays", 2,
       "<div>\n<script\n  async>\n  a();\n</script>\n</div>\n",
       "<div>\n  <script\n  async>\n  a();\n</script>\n</div>\n"},
      {"a template literal on one line", 2,
       "<div>\n<script>\n  a(`x${ {b: 1}.b }y`);\n  c();\n</script>\n</div>\n",
       "<div>\n  <script>\n    a(`x${ {b: 1}.b }y`);\n    c();\n  </script>\n</div>\n"},
      {"a regular expression holding a quote", 2,
       "<div>\n<script>\n  s = s.replace(/[`']/g, \"\");\n  c();\n</script>\n</div>\n",
       "<div>\n  <script>\n    s = s.replace(/[`']/g, \"\");\n    c();\n  </script>\n</div>\n"},
      {"a division is no regular expression", 2,
       "<div>\n<script>\n  x = a / 2; y = '/';\n  c();\n</script>\n</div>\n",
       "<div>\n  <script>\n    x = a / 2; y = '/';\n    c();\n  </script>\n</div>\n"},
      {"a comment holding a quote", 2,
       "<div>\n<script>\n  // don't\n  /* it's\n     fine */\n  c();\n</script>\n<style>\n  /* "
       "don't */\n  p { }\n</style>\n</div>\n",
       "<div>\n  <script>\n    // don't\n    /* it's\n       fine */\n    c();\n  </script>\n  "
       "<style>\n    /* don't */\n    p { }\n  </style>\n</div>\n"},

      // Former bugs: blanks at a line's start that are a value's text, and
      // content that is no JavaScript or CSS, were moved too.
      {"template literal over lines stays", 2,
       "<div>\n<script>\n  var t = `a\n  b`;\n</script>\n</div>\n",
       "<div>\n  <script>\n  var t = `a\n  b`;\n</script>\n</div>\n"},
      {"template literal over lines inside a substitution stays", 2,
       "<div>\n<script>\n  var t = `a${ f(`b\n  c`) }`;\n</script>\n</div>\n",
       "<div>\n  <script>\n  var t = `a${ f(`b\n  c`) }`;\n</script>\n</div>\n"},
      {"string continued with a backslash stays", 2,
       "<div>\n<script>\n  var s = 'a\\\n  b';\n</script>\n</div>\n",
       "<div>\n  <script>\n  var s = 'a\\\n  b';\n</script>\n</div>\n"},
      {"a line break in a regular expression (behind if) stays", 2,
       "<div>\n<script>\n  if (a) /x\n  y/.test(b);\n</script>\n</div>\n",
       "<div>\n  <script>\n  if (a) /x\n  y/.test(b);\n</script>\n</div>\n"},
      {"<!-- inside a script", 2,
       "<div>\n<script>\n  <!--\n  document.write(\"<script></script>\");\n  "
       "-->\n</script>\n</div>\n",
       "<div>\n  <script>\n    <!--\n    document.write(\"<script></script>\");\n    -->\n  "
       "</script>\n</div>\n"},
      {"JSON stays", 2,
       "<div>\n<script type=\"application/ld+json\">\n  {\"a\": 1}\n</script>\n</div>\n",
       "<div>\n  <script type=\"application/ld+json\">\n  {\"a\": 1}\n</script>\n</div>\n"},
      {"templates and import maps stay", 2,
       "<div>\n<script type=\"text/template\">\n  <p>a</p>\n</script>\n<script type=importmap>\n  "
       "{}\n</script>\n<script type=\"text/javascript; charset=utf-8\">\n  "
       "a();\n</script>\n</div>\n",
       "<div>\n  <script type=\"text/template\">\n  <p>a</p>\n</script>\n  <script "
       "type=importmap>\n  {}\n</script>\n  <script type=\"text/javascript; charset=utf-8\">\n  "
       "a();\n</script>\n</div>\n"},
      {"mixed blanks stay", 2, "<div>\n<script>\n\ta();\n  b();\n</script>\n</div>\n",
       "<div>\n  <script>\n\ta();\n  b();\n</script>\n</div>\n"},
      {"style with a string over lines stays", 2,
       "<div>\n<style>\n  p::after { content: \"a\\\n  b\" }\n</style>\n</div>\n",
       "<div>\n  <style>\n  p::after { content: \"a\\\n  b\" }\n</style>\n</div>\n"},
      {"style of another type stays", 2,
       "<div>\n<style type=\"text/less\">\n  p { }\n</style>\n</div>\n",
       "<div>\n  <style type=\"text/less\">\n  p { }\n</style>\n</div>\n"},
      {"a script the input leaves open stays", 2, "<div>\n<script>\n  a();\n",
       "<div>\n  <script>\n  a();\n"},
  };
  for (const MoveCase& c : kCases) {
    SCOPED_TRACE(c.szName);
    const FormatConfig cfg = HtmlConfig(c.nUnit);
    const std::string szOut = FormatDocument(c.szIn, cfg);
    EXPECT_EQ(std::string(c.szWant), szOut);
    // Feeds the result back in. The start tag now stands where it belongs, so the shift must come
    // out as zero; a shift measured from the wrong column would push the content further on each
    // run.
    EXPECT_EQ(szOut, FormatDocument(szOut, cfg)) << "a second run changes it";
  }
}

// Uses the tag lists of the other tests and clears only bHtml, so a difference in the result comes
// from that flag. Both script tags go to column 2, the end tag included, while a() stays at column
// 2 instead of going to 4.
TEST(BlockMoveTest, TheDefaultLayoutKeepsBlocks) {
  FormatConfig cfg = HtmlConfig(2);
  cfg.bHtml = false;
  const std::string_view szIn = "<div>\n<script>\n  a();\n</script>\n</div>\n";
  EXPECT_EQ("<div>\n  <script>\n  a();\n  </script>\n</div>\n", FormatDocument(szIn, cfg));
}

// The lines of a moving block are held until its end tag, and only then
// written; a block past kMaxHeld goes out as it stands, and so does a block
// the input leaves open, once the document ends.
TEST(BlockMoveTest, HeldLinesComeOutAtTheEndTag) {
  FormatRun run(HtmlConfig(2));
  // Carries the held lines from one Process call to the next, so a single state has to serve the
  // whole document, through to EndDocument.
  FormatState st;
  Output out;
  // Hands over one line with its line feed and returns all the output so far, not just what this
  // line added. Each expected string therefore repeats the text before it.
  const auto feed = [&](std::string_view szLine) {
    Process(szLine.data(), szLine.data() + szLine.size(), run, st, out);
    return std::string(out.Text());
  };
  feed("<div>\n");
  // The start tag is written at its new column at once; only what follows it waits.
  EXPECT_EQ("<div>\n  <script>\n", feed("<script>\n"));
  EXPECT_TRUE(HoldsLines(st));
  // Nothing new comes out for a(): a later line may still open a token that runs over a line
  // break, and then the whole block has to stay as it is.
  EXPECT_EQ("<div>\n  <script>\n", feed("  a();\n"));
  // The end tag settles the matter: a() is written with two more blanks, at column 4, and the end
  // tag follows at column 2.
  EXPECT_EQ("<div>\n  <script>\n    a();\n  </script>\n", feed("</script>\n"));
  EXPECT_FALSE(HoldsLines(st));

  // A second block on the same state, this time never closed, to show what becomes of lines still
  // held when the input stops.
  feed("<script>\n");
  feed("  b();\n");
  // Releases the held line unmoved: b() keeps its two blanks though its start tag already went to
  // column 2, and no end tag is made up for it.
  EndDocument(run, st, out);
  EXPECT_EQ("<div>\n  <script>\n    a();\n  </script>\n  <script>\n  b();\n", out.Text());
}

TEST(BlockMoveTest, ABlockPastTheBoundStaysAsItStands) {
  std::string szIn = "<div>\n<script>\n";
  // Each line is 1011 bytes long, and the filler sits in a comment so that it cannot open a string
  // or template. The loop stops at kMaxHeld + 4096 bytes or more, of which 15 are the two tags, so
  // the content alone passes the bound by at least 4081 bytes.
  const std::string szLine = "  a(); // " + std::string(1000, 'x') + "\n";
  while (szIn.size() < kMaxHeld + 4096) szIn += szLine;
  szIn += "</script>\n</div>\n";
  std::string szWant = szIn;
  // The first 15 bytes are "<div>\n" (6) and "<script>\n" (9). Only the start tag gains two
  // blanks; every later line, the end tag included, is expected byte for byte as it came in.
  szWant.replace(0, 15, "<div>\n  <script>\n");
  EXPECT_EQ(szWant, FormatDocument(szIn, HtmlConfig(2)));
}

// Whether a line break stands inside a token, for content read in one go.
bool BreaksInToken(CodeLanguage nLanguage, std::string_view szContent) {
  CodeScanState s;
  // Sets the state up for the language, and has to come before ScanCode, which reads "<!--"
  // differently in a classic script and in a module.
  BeginCodeScan(nLanguage, s);
  ScanCode(szContent.data(), szContent.data() + szContent.size(), s);
  // The flag outlasts the token that raised it: for "a = `x\ny`;\n" it is still true at the end,
  // although the template closed on the second line.
  return s.bBreakInToken;
}

// Many rows that want false hide a quote where a wrong reading would show. In "a = f(x) / 2; b =
// '/';\nc;\n", taking the first slash for a regular expression would end it at the second one,
// leave the last quote to open a string, and put the line break inside that string. Breaks within
// comments do not count, since blanks there change no value.
TEST(ScriptScanTest, LineBreaksInsideTokens) {
  struct ScanCase {
    const char* szName;
    CodeLanguage nLanguage;
    std::string_view szContent;
    bool bWant;
  };
  // The classic script, where "<!--" and "-->" begin comments. A module reads them as operators,
  // so the row that needs this names kModule itself.
  constexpr CodeLanguage kJs = CodeLanguage::kScript;
  constexpr CodeLanguage kCss = CodeLanguage::kStyle;
  const ScanCase kCases[] = {
      {"plain code", kJs, "a = 1;\n  b(2);\n", false},
      {"template over lines", kJs, "a = `x\ny`;\n", true},
      {"template ends before the line does", kJs, "a = `x`;\nb = 1;\n", false},
      {"substitution holding braces and a template", kJs, "a = `${ {b: `c`}.b }`;\nd;\n", false},
      {"string continued", kJs, "a = 'x\\\ny';\n", true},
      {"string continued over CR LF", kJs, "a = \"x\\\r\ny\";\r\n", true},
      {"escaped quote", kJs, "a = 'x\\'`';\nb;\n", false},
      {"regex after =", kJs, "a = /`/;\nb;\n", false},
      {"regex after return", kJs, "return /'/.test(a);\nb;\n", false},
      {"regex after if (...)", kJs, "if (a) /'/.test(b);\nc;\n", false},
      {"regex class holds a slash", kJs, "a = /[/`]/;\nb;\n", false},
      {"division after a name", kJs, "a = b / c / d;\ne = '/';\n", false},
      {"division after a call", kJs, "a = f(x) / 2; b = '/';\nc;\n", false},
      {"division after an increment", kJs, "a = i++ / 2; b = '/';\nc;\n", false},
      {"division after a keyword as a property", kJs, "a = b.return / 2; c = '/';\nd;\n", false},
      {"comments hold quotes", kJs, "// `\n/* '\n */ a;\n", false},
      {"HTML comment markers in a classic script", kJs, "<!-- `\n--> '\na;\n", false},
      {"but not in a module", CodeLanguage::kModule, "a <!-- `\nb`;\n", true},
      {"string the line ends", kJs, "a = 'x\ny';\n", true},
      {"style", kCss, "p { color: red }\n  a { }\n", false},
      {"style string continued", kCss, "p { content: 'a\\\nb' }\n", true},
      {"style comment over lines", kCss, "/* it's\n */ p { }\n", false},
      {"style escaped quote", kCss, "p { content: \\\" }\n a { }\n", false},
      // Past 16 bytes a rule is crossed in bulk up to the next byte that
      // may begin something: each such byte must stop it.
      {"style string after a long rule", kCss, "p { font-family: Arial, sans-serif; content: 'a\\\nb' }\n",
       true},
      {"style comment after a long rule", kCss, "p { color: red; margin: 0 auto } /* it's\n */ a { }\n",
       false},
      {"style escape after a long rule", kCss, "p { font-family: Arial, sans-serif \\' }\n a { }\n",
       false},
  };
  for (const ScanCase& c : kCases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(c.bWant, BreaksInToken(c.nLanguage, c.szContent));
  }
}

// The first real type attribute decides: data-type is passed over and a second type ignored.
// Letter case does not matter, nor do blanks around a type's value, but a character reference is
// not decoded, so "text&#47;javascript" is kOther. Without a type, language is read instead, where
// a blank behind the name is accepted and one before it is not.
TEST(ScriptScanTest, LanguageOfStartTag) {
  struct TypeCase {
    std::string_view szTag;
    bool bStyle;
    // kOther is the answer for content that is neither JavaScript nor CSS, such as JSON or
    // "text/scss"; the "JSON stays" row above shows such a block left in place.
    CodeLanguage nWant;
  };
  const TypeCase kCases[] = {
      {"<script>", false, CodeLanguage::kScript},
      {"<script type=\"\">", false, CodeLanguage::kScript},
      {"<script TYPE='text/ecmascript '>", false, CodeLanguage::kScript},
      {"<script type=Module>", false, CodeLanguage::kModule},
      {"<script type=\"application/ld+json\">", false, CodeLanguage::kOther},
      {"<script type=\"text/javascript;x=1\">", false, CodeLanguage::kOther},
      {"<script type=\"text&#47;javascript\">", false, CodeLanguage::kOther},
      {"<script language=\"JavaScript1.2\">", false, CodeLanguage::kScript},
      {"<script language=vbscript>", false, CodeLanguage::kOther},
      {"<script language='javascript '>", false, CodeLanguage::kScript},
      {"<script language=' javascript'>", false, CodeLanguage::kOther},
      {"<script type=Application/X-JavaScript>", false, CodeLanguage::kScript},
      // Only text/ has these subtypes.
      {"<script type=application/jscript>", false, CodeLanguage::kOther},
      {"<script type=application/javascript1.2>", false, CodeLanguage::kOther},
      {"<script data-type=x type=module type=x>", false, CodeLanguage::kModule},
      {"<style>", true, CodeLanguage::kStyle},
      {"<style type=TEXT/CSS media=print>", true, CodeLanguage::kStyle},
      {"<style type=\"text/scss\">", true, CodeLanguage::kOther},
  };
  for (const TypeCase& c : kCases) {
    SCOPED_TRACE(c.szTag);
    EXPECT_EQ(c.nWant, LanguageOfStartTag(c.szTag, c.bStyle));
  }
}

}  // namespace
}  // namespace quillon
