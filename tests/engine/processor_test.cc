// Whole-document behaviour of the engine: tables of (settings, input,
// expected output), run through Process line by line with fresh state.
#include "engine/processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "tests/support/text_checks.h"

namespace quillon {
namespace {

using namespace std::string_view_literals;

using testing_support::IsSubsequence;
using testing_support::OnlyBlanksChanged;
using testing_support::StripBlanks;

constexpr int kTab = kUnitTab;
constexpr int kRcmt = kRemoveComments;
constexpr int kRcode = kRemoveCode;

FormatConfig Config(int nUnit, int nRemove = 0) {
  FormatConfig cfg;
  cfg.nUnit = nUnit;
  cfg.nRemove = nRemove;
  cfg.szIndentTags = kDefaultIndentTags;
  cfg.szLineTags = kDefaultLineTags;
  cfg.szPreTags = kDefaultPreTags;
  return cfg;
}

struct DocCase {
  const char* szName;
  int nUnit;
  int nRemove;
  std::string_view szIn;
  std::string_view szWant;
};

void RunCases(const DocCase* pBegin, const DocCase* pEnd) {
  for (const DocCase* c = pBegin; c != pEnd; ++c) {
    SCOPED_TRACE(c->szName);
    const FormatConfig cfg = Config(c->nUnit, c->nRemove);
    EXPECT_EQ(std::string(c->szWant), FormatDocument(c->szIn, cfg));
    // What comes out settles, with removal too. (A negative unit writes
    // blanks at level 0 that the next run takes as its base.)
    if (c->nUnit >= 0) {
      EXPECT_EQ(std::string(c->szWant), FormatDocument(c->szWant, cfg)) << "again";
    }
  }
}

TEST(ProcessTest, LinesAndIndentation) {
  const DocCase kCases[] = {
      {"one listed element on one line", 2, 0, "<ul><li>a</li>\n", "<ul>\n  <li>a</li>\n"},
      {"blank lines take their level's indentation", 2, 0, "\n   \n<div>\n\n</div>\n",
       "\n\n<div>\n  \n</div>\n"},
      {"first line's blanks are the base", 2, 0, "  <div>\n<div>\ntext\n</div>\n</div>\n",
       "  <div>\n    <div>\n      text\n    </div>\n  </div>\n"},
      {"below level 0 only the base's length counts", 2, 0, "  </div>\nx\n</div>\ny\n",
       "</div>\nx\n</div>\ny\n"},
      {"tab unit below level 0", kTab, 0, "\t\t<li>x</li>\n</ul>\n</div>\n",
       "\t\t<li>x</li>\n\t</ul>\n</div>\n"},
      {"unit 0 writes the base, and its length below 0", 0, 0, "  <div>\nx\n</div>\n</div>\ny\n",
       "  <div>\n  x\n  </div>\n  </div>\n  y\n"},
      {"a negative unit gives spaces only below level 0", -48, 0, "</div>\nx\n<div>\n",
       std::string_view("                                                </div>\n"
                        "                                                x\n"
                        "                                                <div>\n")},
      {"last line without a line feed", 2, 0, "<div>\nx", "<div>\n  x"},
      {"CR LF keeps its CR", 2, 0, "<div>\r\nx\r\n</div>\r\n", "<div>\r\n  x\r\n</div>\r\n"},
      {"empty input", 2, 0, "", ""},
      {"blanks only, no line feed", 2, 0, "   ", ""},
      {"zero byte is ordinary text", 2, 0, "<div>a\0b\n<td>x</td>\n"sv,
       "<div>\n  a\0b\n  <td>x</td>\n"sv},
      {"zero byte inside a tag name", 2, 0, "<di\0v>x</di\0v>y\n"sv, "<di\0v>x</di\0v>y\n"sv},
      {"one space per level", 1, 0, "<div>\n<div>\nx\n", "<div>\n <div>\n  x\n"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(ProcessTest, TagLayout) {
  const DocCase kCases[] = {
      {"table rows", 2, 0, "<table>\n<tr>\n<td>a</td>\n</tr>\n</table>\n",
       "<table>\n<tr>\n  <td>a</td>\n</tr>\n</table>\n"},
      {"outer element closes on its line", 4, 0, "<table><tr><td>a</td></tr></table>\n",
       "<table><tr><td>a</td></tr></table>\n"},
      {"tab unit", kTab, 0, "<div><ul><li>one</li>\n<li>two</li></ul></div>\n",
       "<div>\n\t<ul>\n\t\t<li>one</li>\n\t\t<li>two</li>\n\t</ul>\n</div>\n"},
      {"line tag moves to its own line", 2, 0, "<div>\n  text <b>bold</b>\n</div>\n",
       "<div>\n  text \n  <b>bold</b>\n</div>\n"},
      {"nested same name pairs up", 2, 0, "<td><td>x</td></td>y\n", "<td><td>x</td></td>\ny\n"},
      {"closing search is case-sensitive", 3, 0, "<TD>x</td>\n", "<TD>\n   x\n</td>\n"},
      {"text before a listed tag", 2, 0, "x <div>y\n", "x \n<div>\n  y\n"},
      {"only the outer closing tag is looked for", 2, 0, "<ul><li>a<li>b</ul>\n",
       "<ul><li>a<li>b</ul>\n"},
      {"unclosed indenting tags keep raising the level", 2, 0, "<ul>\n<li>a\n<li>b\n</ul>\n",
       "<ul>\n  <li>\n    a\n    <li>\n      b\n    </ul>\n"},
      {"after a whole element a new line", 2, 0, "<div>a</div><div>b</div>\n",
       "<div>a</div>\n<div>b</div>\n"},
      {"a longer name counts as a nested opening", 2, 0, "<b>x<br></b>y\n",
       "<b>\nx<br>\n</b>\ny\n"},
      {"a tag that does not end on its line", 2, 0, "<div class=a\nb=c>x\n</div>\n",
       "<div class=a\n  b=c>x\n</div>\n"},
      {"closing tag without '>' takes the rest of the line", 2, 0, "<div>a</div\nx\n",
       "<div>a</div\nx\n"},
      {"blanks behind a listed tag start the next line", 2, 0, "<div>  <td>x</td>  \n",
       "<div>\n  <td>x</td>  \n"},
      {"closing tag not at line start", 2, 0, "<div>\na</div>b\n", "<div>\n  a\n</div>\nb\n"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(ProcessTest, EmbeddedCodeInTags) {
  const DocCase kCases[] = {
      {"code with '>' inside an attribute", 2, 0, "<div a='<?=$a->b?>'>x\n",
       "<div a='<?=$a->b?>'>\n  x\n"},
      {"two snippets in one tag", 2, 0, "<div a='<?=1?>' b='<?=2?>'>x\n",
       "<div a='<?=1?>' b='<?=2?>'>\n  x\n"},
      {"three snippets in one tag", 2, 0, "<td a='<?=1?>' b='<?=2?>' c='<?=3?>'>x</td>\n",
       "<td a='<?=1?>' b='<?=2?>' c='<?=3?>'>x</td>\n"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(ProcessTest, VerbatimRegions) {
  const DocCase kCases[] = {
      {"pre keeps its lines", 2, 0, "  <div>\n<pre>\n   keep  this\n      and this\n</pre>\n</div>\n",
       "  <div>\n    <pre>\n   keep  this\n      and this\n    </pre>\n  </div>\n"},
      {"no layout inside a region", 2, 0, "<div>\n<pre>a<div>b</div></pre><td>c</td>\n",
       "<div>\n  <pre>a<div>b</div></pre>\n  <td>c</td>\n"},
      {"comment over two lines", 2, 0, "<div>\n<!-- a\n   b -->x\n<td>y</td>\n",
       "<div>\n  <!-- a\n  b -->\n  x\n  <td>y</td>\n"},
      {"tag head named -- opens a comment", 2, 0, "<div>\n<-->x\n  y\n-->z\n",
       "<div>\n  <-->x\n  y\n  -->\n  z\n"},
      {"<!--> is an opener that only a closer ends", 2, 0, "<!-->\n  a\n-->\n  b\n",
       "<!-->\n  a\n-->\nb\n"},
      {"region named as written", 2, 0, "<div>\n<PRE>\n x\n</pre>\n<td>y</td>\n</div>\n",
       "<div>\n  <PRE>\n x\n</pre>\n<td>y</td>\n</div>\n"},
      {"PRE closed by its own closing tag", 2, 0, "<div>\n<PRE>\n x\n</PRE>\n<td>y</td>\n",
       "<div>\n  <PRE>\n x\n  </PRE>\n  <td>y</td>\n"},
      {"st is in the verbatim list", 2, 0, "<div>\n<st>\n  x\n</st>\ny\n",
       "<div>\n  <st>\n  x\n  </st>\n  y\n"},
      {"region left open at the end", 2, 0, "<div>\n<script>\n   a\n", "<div>\n  <script>\n   a\n"},
      {"regions do not nest", 2, 0, "<pre>\n<!--\n x\n-->\n y\n</pre>\n",
       "<pre>\n<!--\n x\n-->\n y\n</pre>\n"},
      {"stray closers are text", 2, 0, "<div>\ntext --> more\n?>\n</div>\n",
       "<div>\n  text --> more\n  ?>\n</div>\n"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(ProcessTest, Removal) {
  const DocCase kCases[] = {
      {"code in a whole element stays, code lines go", 2, kRcode,
       "<p>a <?php echo 1; ?> b</p>\n<?php\n if ($a < $b) { }\n?>\n<td>x</td>\n",
       "<p>a <?php echo 1; ?> b</p>\n\n<td>x</td>\n"},
      {"comment inside pre is the pre's text", 2, kRcmt, "<pre> <!-- x --> keep </pre>\nafter\n",
       "<pre> <!-- x --> keep </pre>\nafter\n"},
      {"stray comment closer removes nothing", 2, kRcmt, "<div>\ntext --> more\n<td>y</td>\n</div>\n",
       "<div>\n  text --> more\n  <td>y</td>\n</div>\n"},
      {"stray closer then tags", 2, kRcmt, "-->\n<div>x\n<td>y\n", "-->\n<div>\n  x\n  <td>\n    y\n"},
      {"stray closer before a tag", 2, kRcmt, "--><div>x\n", "-->\n<div>\n  x\n"},
      {"stray closers of both kinds", 2, kRcmt | kRcode, "-->\nx\n?>\ny\n", "-->\nx\n?>\ny\n"},
      {"code marker inside a kept comment", 2, kRcode, "<!-- <? -->\n", "<!-- <? -->\n"},
      {"code marker inside a removed comment", 2, kRcmt, "<!-- <? -->\nx\n", "\nx\n"},
      {"text after a removed comment begins the line", 2, kRcmt, "<div>\n<!-- a -->b\n",
       "<div>\n  b\n"},
      // Former bugs
      // A line that ended with a removed region got its level's indentation
      // twice: once where the region began and once behind its closer.
      {"removed comment leaves its indentations", 4, kRcmt,
       "<div>\n<!-- comment -->\n<td>x</td>\n</div>\n", "<div>\n    \n    <td>x</td>\n</div>\n"},
      {"multi-line comment inside an indented block", 2, kRcmt,
       "<div>\n<ul>\n  <!-- one\n   two\n   three -->\n<li>x</li>\n</ul>\n</div>\n",
       "<div>\n  <ul>\n    \n    <li>x</li>\n  </ul>\n</div>\n"},
      {"both kinds removed", 2, kRcmt | kRcode, "<div>\n<!-- a -->\n<?php b ?>\nc\n</div>\n",
       "<div>\n  \n  \n  c\n</div>\n"},
      // A removed region that began an output line wrote the indentation
      // there, and the line took it again for each further line of the
      // region and for what followed the closer, or kept the blanks behind
      // the closer: a second run left one indentation.
      {"removed comment between two elements", kTab, kRcmt,
       "<div>\n<div>\n<p></p> <!-- s --> <p></p>\n", "<div>\n\t<div>\n\t\t<p></p>\n\t\t<p></p>\n"},
      {"removed declaration before a doctype", 4, kRcode,
       "<?xml version=\"1.0\"?> <!DOCTYPE html>\n<html>\n", "<!DOCTYPE html>\n<html>\n"},
      {"removed comment before a closing tag", 2, kRcmt, "<div>\n<!-- c --></div>\n",
       "<div>\n</div>\n"},
      {"comment of two lines removed", 2, kRcmt, "<div>\n<!-- a\nb -->\n<td>x</td>\n",
       "<div>\n  \n  <td>x</td>\n"},
      {"comment left open at the end", 2, kRcmt, "<div>\n<!-- a\nb\n", "<div>\n"},
      {"removed comment on a last line without a line end", 2, kRcmt, "<div>\n<!-- c -->",
       "<div>\n"},
      // Behind text, a removed region left the line start to a listed tag,
      // which stayed behind the text; a second run broke the line there.
      {"listed tag behind a comment removed inside a line", 2, kRcmt,
       "<div>\nx <!-- c --><td>y</td>\n", "<div>\n  x \n  <td>y</td>\n"},
      {"listed tag behind a comment of two lines", 2, kRcmt, "<div>\nx <!-- a\nb --><td>y</td>\n",
       "<div>\n  x   \n  <td>y</td>\n"},
      {"text behind a comment removed inside a line", 2, kRcmt, "<div>\nx <!-- c --> y\n",
       "<div>\n  x    y\n"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(ProcessTest, RegionCloserEndsItsLine) {
  const DocCase kCases[] = {
      {"closer at the end of an indented line", 2, 0, "<div>\n<pre>\n x\n</pre>\n</div>\n",
       "<div>\n  <pre>\n x\n  </pre>\n</div>\n"},
      {"blanks behind the closer are dropped, CR LF stays", 2, 0,
       "<div>\r\n<script>x</script> \t\r\n</div>\r\n",
       "<div>\r\n  <script>x</script>\r\n</div>\r\n"},
      {"code closer on the last line, no line feed", 2, 0, "<div>\n<?php x ?>  ",
       "<div>\n  <?php x ?>"},
      {"text behind the closer takes the line's indentation", 2, 0,
       "<div>\n<!-- c -->   text\n</div>\n", "<div>\n  <!-- c -->\n  text\n</div>\n"},
      {"removed comment leaves one indentation", 2, kRcmt, "<div>\n<!-- c -->\n</div>\n",
       "<div>\n  \n</div>\n"},
      {"removed comment, the blanks behind it go", 2, kRcmt, "<div>\n<!-- a -->  b\n",
       "<div>\n  b\n"},
      {"closer inside a line of text", 2, 0, "<div>\na <!-- c --> b\n",
       "<div>\n  a <!-- c -->\n  b\n"},
      // Former bugs
      // Indentation was written behind a closer that ended its line; the next
      // run kept it as text and added a level's worth, every run.
      {"blanks an earlier run left behind a closer go", 2, 0,
       "<div>\n  <PRE>\n x\n  </PRE>  \n  <td>y</td>\n",
       "<div>\n  <PRE>\n x\n  </PRE>\n  <td>y</td>\n"},
      {"no blanks behind the closer of an indented pre", 2, 0,
       "  <div>\n<pre>\n   keep  this\n</pre>\n</div>\n",
       "  <div>\n    <pre>\n   keep  this\n    </pre>\n  </div>\n"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(ProcessTest, AddedLineEndsMatchTheLine) {
  const DocCase kCases[] = {
      {"CR LF document", 2, 0, "<div><td>a</td>\r\n<pre>x</pre> y\r\n</div>\r\n",
       "<div>\r\n  <td>a</td>\r\n  <pre>x</pre>\r\n  y\r\n</div>\r\n"},
      {"each line by its own end", 2, 0, "<div>x\n<div>y\r\n", "<div>\n  x\n  <div>\r\n    y\r\n"},
      {"a lone CR ends no line", 2, 0, "<div>x\r", "<div>\n  x\r"},
      {"removed comment in a CR LF line", 2, kRcmt, "<div><!-- a -->b\r\n",
       "<div>\r\n  b\r\n"},
      // Former bugs
      // The line ends the engine added were LF alone, so a CR LF line came
      // back with mixed ends wherever it was split.
      {"closing tag split off", 2, 0, "a</div>b\r\n", "a\r\n</div>\r\nb\r\n"},
      // A last line without a line end split with a bare LF in a CR LF page.
      {"last line without a line end", 2, 0, "<p>a</p>\r\n<div>x</div><div>y</div>",
       "<p>a</p>\r\n<div>x</div>\r\n<div>y</div>"},
      {"a document without any line end", 2, 0, "<div>x</div><div>y</div>",
       "<div>x</div>\n<div>y</div>"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

FormatConfig HtmlConfig(int nUnit, int nRemove = 0) {
  FormatConfig cfg = Config(nUnit, nRemove);
  cfg.bHtml = true;
  return cfg;
}

struct HtmlCase {
  const char* szName;
  const char* szIndentTags;  // nullptr: the default lists
  const char* szLineTags;
  int nRemove;
  std::string_view szIn;
  std::string_view szWant;
};

void RunHtmlCases(const HtmlCase* pBegin, const HtmlCase* pEnd) {
  for (const HtmlCase* c = pBegin; c != pEnd; ++c) {
    SCOPED_TRACE(c->szName);
    FormatConfig cfg = HtmlConfig(2, c->nRemove);
    if (c->szIndentTags != nullptr) cfg.szIndentTags = ExpandTagList(c->szIndentTags, TagList::kIndent);
    if (c->szLineTags != nullptr) cfg.szLineTags = ExpandTagList(c->szLineTags, TagList::kLine);
    const std::string szOut = FormatDocument(c->szIn, cfg);
    EXPECT_EQ(std::string(c->szWant), szOut);
    EXPECT_EQ(szOut, FormatDocument(szOut, cfg)) << "a second run changes it";
  }
}

TEST(HtmlLayoutTest, WholeNamesAndKeptElements) {
  const HtmlCase kCases[] = {
      {"a, b, i, p are in no default list", nullptr, nullptr, 0,
       "Next: <a href=\"#i\">Introduction</a>, Previous:\n",
       "Next: <a href=\"#i\">Introduction</a>, Previous:\n"},
      {"inline tags stay in their text", nullptr, nullptr, 0,
       "<div>\n<p>Go <a href=x>here</a> <i>now</i></p>\n</div>\n",
       "<div>\n  <p>Go <a href=x>here</a> <i>now</i></p>\n</div>\n"},
      {"main in a list does not capture a", "tr,td,div,ol,ul,li,main", nullptr, 0,
       "<main>\n<a href=x>y</a>\n</main>\n", "<main>\n  <a href=x>y</a>\n</main>\n"},
      {"textarea is kept, its closing line too", nullptr, nullptr, 0,
       "<div>\n<textarea>\n  a\n    b\n</textarea>\n</div>\n",
       "<div>\n  <textarea>\n  a\n    b\n</textarea>\n</div>\n"},
      {"textarea is kept even when listed", "div,textarea", nullptr, 0,
       "<div>\n<textarea><div>x</div></textarea><div>y</div>\n</div>\n",
       "<div>\n  <textarea><div>x</div></textarea>\n  <div>y</div>\n</div>\n"},
      {"a region's closing line keeps its blanks", nullptr, nullptr, 0,
       "<div>\n<pre>\n x\n   </pre>\n</div>\n", "<div>\n  <pre>\n x\n   </pre>\n</div>\n"},
      {"a comment's closing line keeps its blanks", nullptr, nullptr, 0,
       "<div>\n<!-- a\n     b -->\n</div>\n", "<div>\n  <!-- a\n     b -->\n</div>\n"},
      {"a region closes whatever the case", nullptr, nullptr, 0,
       "<div>\n<PRE>\n x\n</pre>\n<div>y</div>\n</div>\n",
       "<div>\n  <PRE>\n x\n</pre>\n  <div>y</div>\n</div>\n"},
      {"a </pre> in a comment inside pre", nullptr, nullptr, 0,
       "<div>\n<pre>\n<!-- </pre> -->\n  x\n</pre>\n</div>\n",
       "<div>\n  <pre>\n<!-- </pre> -->\n  x\n</pre>\n</div>\n"},
      {"blanks ending a region left open", nullptr, nullptr, 0, "<div>\n<pre>\n x\n  ",
       "<div>\n  <pre>\n x\n  "},
      {"blank lines stay empty", nullptr, nullptr, 0, "<div>\n   \n\n<p>x</p>\n  \r\n</div>\n",
       "<div>\n\n\n  <p>x</p>\n\r\n</div>\n"},
      {"an attribute over two lines keeps its blanks", nullptr, nullptr, 0,
       "<div>\n<img alt=\"a\n   b\" src=x>\n<p>y\n</div>\n",
       "<div>\n  <img alt=\"a\n   b\" src=x>\n  <p>y\n</div>\n"},
      {"br/ is br, which opens no level", "div,br", nullptr, 0, "<div>a<br/>b\n",
       "<div>\n  a\n  <br/>\n  b\n"},
  };
  RunHtmlCases(std::begin(kCases), std::end(kCases));
}

// An element stays whole on its line only when no region opens inside it;
// the openers are found through the first two bytes of every verbatim name,
// so names of one byte, blanks around items and capitals must all count. An
// opener's text inside a quoted value opens nothing, as in a browser.
TEST(HtmlLayoutTest, VerbatimNamesInsideAnElementKeepItOpen) {
  struct Case {
    const char* szPreTags;
    std::string_view szIn;
    std::string_view szWant;
  };
  const Case kCases[] = {
      {"H", "<div><p>x</p><q>a</q></div>\n", "<div><p>x</p><q>a</q></div>\n"},
      {"H, q ", "<div><p>x</p><q>a</q></div>\n", "<div>\n  <p>x</p>\n  <q>a</q>\n</div>\n"},
      {"H,xm", "<div><p>x</p><XM a>b</XM></div>\n", "<div>\n  <p>x</p>\n  <XM a>b</XM>\n</div>\n"},
      {"H,xm", "<div><p>x</p><xmx>b</xmx></div>\n", "<div><p>x</p><xmx>b</xmx></div>\n"},
      {"", "<div><p>x</p><TextArea>b</TextArea></div>\n",
       "<div>\n  <p>x</p>\n  <TextArea>b</TextArea>\n</div>\n"},
      {"", "<div><p>x</p><!-- c --></div>\n", "<div>\n  <p>x</p>\n  <!-- c -->\n</div>\n"},
      {"", "<div><p title=\"<pre>\">x</p></div>\n", "<div><p title=\"<pre>\">x</p></div>\n"},
      {"", "<div><p title='<!--'>x</p></div>\n", "<div><p title='<!--'>x</p></div>\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szPreTags);
    FormatConfig cfg = HtmlConfig(2);
    cfg.szIndentTags = ExpandTagList("H", TagList::kIndent);
    cfg.szLineTags = ExpandTagList("H", TagList::kLine);
    cfg.szPreTags = ExpandTagList(c.szPreTags, TagList::kPre);
    EXPECT_EQ(std::string(c.szWant), FormatDocument(c.szIn, cfg)) << c.szIn;
  }
}

TEST(HtmlLayoutTest, LineBreaksOnlyWhereNothingShows) {
  const HtmlCase kCases[] = {
      {"beside a block", nullptr, nullptr, 0, "text<div>x</div>y\n", "text\n<div>x</div>\ny\n"},
      {"a listed inline tag touching text stays", "div,span", nullptr, 0, "a<span>b</span>c\n",
       "a<span>b</span>c\n"},
      {"a listed inline tag beside blanks moves", "div,span", nullptr, 0, "a <span>b</span> c\n",
       "a \n<span>b</span>\nc\n"},
      {"a listed inline tag left open", "div,b", nullptr, 0, "<div>x<b>y\nz</b>w\n",
       "<div>\n  x<b>y\n    z</b>w\n"},
      {"a comment touching text", nullptr, nullptr, 0, "a<!-- c -->b\n", "a<!-- c -->b\n"},
      {"a comment beside blanks", nullptr, nullptr, 0, "a <!-- c --> b\n", "a <!-- c -->\nb\n"},
      {"a script inside running text", nullptr, nullptr, 0, "<p>x<script>f()</script>y</p>\n",
       "<p>x<script>f()</script>y</p>\n"},
      {"behind a pre", nullptr, nullptr, 0, "<div>\n<pre>x</pre>y\n",
       "<div>\n  <pre>x</pre>\n  y\n"},
      {"a closing tag with nothing open is dropped by browsers", nullptr, nullptr, 0, "a</div>b\n",
       "a</div>b\n"},
      {"a closing tag of an open block", nullptr, nullptr, 0, "<div>a</div>b\n",
       "<div>a</div>\nb\n"},
      // A hidden block is no block, however its attributes are written; the
      // attribute is read where a browser reads it.
      {"hidden without a value", nullptr, nullptr, 0, "a<div hidden>x</div>b\n",
       "a<div hidden>x</div>b\n"},
      {"hidden among unquoted and quoted values", nullptr, nullptr, 0,
       "a<div class=x HIDDEN id=\"y\">x</div>b\n", "a<div class=x HIDDEN id=\"y\">x</div>b\n"},
      {"hidden behind a slash", nullptr, nullptr, 0, "a<div / hidden>x</div>b\n",
       "a<div / hidden>x</div>b\n"},
      {"hidden behind a form feed in the name", nullptr, nullptr, 0,
       "a<div/\fhidden>x</div>b\n", "a<div/\fhidden>x</div>b\n"},
      {"hidden inside another name", nullptr, nullptr, 0, "a<div data-hidden=1>x</div>b\n",
       "a\n<div data-hidden=1>x</div>\nb\n"},
      {"a table cell outside a table", nullptr, nullptr, 0, "a<td>b\n", "a<td>b\n"},
      {"table cells inside one", nullptr, nullptr, 0, "<table><tr><td>a\n",
       "<table>\n<tr>\n  <td>\n    a\n"},
      {"a plain text browser goes on behind </li>", nullptr, nullptr, 0,
       "<ul>\n<li>a</li>b\n</ul>\n", "<ul>\n  <li>a</li>b\n</ul>\n"},
      {"the frame before any text", nullptr, nullptr, 0,
       "<html><head><title>T</title></head><body><p>x</p></body></html>\n",
       "<html>\n<head>\n<title>T</title>\n</head>\n<body><p>x</p></body>\n</html>\n"},
      {"a listed br", "div", "br", 0, "a<br>b\n", "a\n<br>\nb\n"},
      {"a stray formatting end tag leaves the next one active", "H", "H", 0,
       "</b><b>x<div>y</div>z</b>\n", "</b><b>x<div>y</div>z</b>\n"},
      {"a stray </p> makes a p, a block", "H", "H", 0, "x</p>y\n<div>z</div>\n",
       "x\n</p>\ny\n<div>z</div>\n"},
  };
  RunHtmlCases(std::begin(kCases), std::end(kCases));
}

// A width lays out an element that would stay whole like any other element
// when it would take its line past the width, the indentation and what
// stands before it included; its line breaks go only where the layout puts
// them between blocks, so text, inline markup and formatting elements keep
// their line.
TEST(HtmlLayoutTest, WidthLaysOutElementsTooWideForTheLine) {
  struct Case {
    const char* szName;
    int nWidth;
    std::string_view szIn;
    std::string_view szWant;
    const char* szIndentTags = "H";
  };
  const Case kCases[] = {
      {"no width keeps the line", 0, "<div class=\"x\"><div class=\"y\"><p>a</p><p>b</p></div></div>\n",
       "<div class=\"x\"><div class=\"y\"><p>a</p><p>b</p></div></div>\n"},
      {"a line exactly as wide stays", 58,
       "<div class=\"x\"><div class=\"y\"><p>a</p><p>b</p></div></div>\n",
       "<div class=\"x\"><div class=\"y\"><p>a</p><p>b</p></div></div>\n"},
      {"one byte more, and the inner element fits", 57,
       "<div class=\"x\"><div class=\"y\"><p>a</p><p>b</p></div></div>\n",
       "<div class=\"x\">\n  <div class=\"y\"><p>a</p><p>b</p></div>\n</div>\n"},
      {"the indentation counts", 36,
       "<div class=\"x\"><div class=\"y\"><p>a</p><p>b</p></div></div>\n",
       "<div class=\"x\">\n  <div class=\"y\">\n    <p>a</p>\n    <p>b</p>\n  </div>\n</div>\n"},
      {"text keeps its line", 12, "<p>long text <b>bold</b> more text</p>\n",
       "<p>\n  long text <b>bold</b> more text\n</p>\n"},
      {"blocks inside a formatting element touch", 12, "<b><div>a</div><div>b</div></b>\n",
       "<b><div>a</div><div>b</div></b>\n"},
      {"a table by rows", 32, "<table><tr><td>a</td><td>b</td></tr></table>\n",
       "<table>\n  <tr><td>a</td><td>b</td></tr>\n</table>\n"},
      {"what stands before on the line counts", 36, "abcdefghij<span>x <div>y</div></span>\n",
       "abcdefghij<span>x \n  <div>y</div>\n</span>\n", "div,span"},
      // A stylesheet may lay out its items inline (a menu), where a line
      // break between two that touched would show as a space.
      {"a list stays whole", 30,
       "<div>\n<ul class=\"links\"><li><a href=\"a\">A</a></li><li><a href=\"b\">B</a></li></ul>\n",
       "<div>\n  <ul class=\"links\"><li><a href=\"a\">A</a></li><li><a href=\"b\">B</a></li></ul>\n"},
      {"CR LF lines split with CR LF", 10, "<div><p>a</p><p>b</p></div>\r\n",
       "<div>\r\n  <p>a</p>\r\n  <p>b</p>\r\n</div>\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    FormatConfig cfg = HtmlConfig(2);
    cfg.szIndentTags = ExpandTagList(c.szIndentTags, TagList::kIndent);
    cfg.szLineTags = ExpandTagList("H", TagList::kLine);
    cfg.szPreTags = ExpandTagList("H", TagList::kPre);
    cfg.nWidth = c.nWidth;
    const std::string szOut = FormatDocument(c.szIn, cfg);
    EXPECT_EQ(std::string(c.szWant), szOut);
    EXPECT_EQ(szOut, FormatDocument(szOut, cfg)) << "a second run changes it";
  }
}

// The level follows the elements a browser has open, with HTML's own lists
// ("H") unless a case names others.
TEST(HtmlLayoutTest, NestingAsHtmlDefines) {
  const HtmlCase kCases[] = {
      {"an li closes the open li", "H", "H", 0, "<ul>\n<li>a\n<li>b\n</ul>\n",
       "<ul>\n  <li>\n    a\n  <li>\n    b\n</ul>\n"},
      {"dt and dd close each other", "H", "H", 0, "<dl>\n<dt>a\n<dd>b\n<dt>c\n</dl>\n",
       "<dl>\n  <dt>\n    a\n  <dd>\n    b\n  <dt>\n    c\n</dl>\n"},
      {"rows and cells without end tags", "H", "H", 0,
       "<table>\n<thead>\n<tr><th>a\n<tbody>\n<tr><td>b\n<td>c\n</table>\nx\n",
       "<table>\n  <thead>\n    <tr>\n      <th>\n        a\n  <tbody>\n    <tr>\n      <td>\n"
       "        b\n      <td>\n        c\n</table>\nx\n"},
      {"a block closes an open p", "H", "H", 0, "<div>\n<p>a\n<div>b</div>\n</div>\n",
       "<div>\n  <p>\n    a\n  <div>b</div>\n</div>\n"},
      {"an end tag closes what opened inside it", "H", "H", 0, "<div>\n<ul>\n<li>a\n</div>\nx\n",
       "<div>\n  <ul>\n    <li>\n      a\n</div>\nx\n"},
      {"an end tag with nothing open changes nothing", "H", "H", 0, "</div>\n<div>\nx\n</div>\n",
       "</div>\n<div>\n  x\n</div>\n"},
      {"an end tag stops at a cell", "H", "H", 0,
       "<div>\n<table><tr><td>\n</div>\nx\n</table>\ny\n",
       "<div>\n  <table>\n    <tr>\n      <td>\n        </div>\n        x\n  </table>\n  y\n"},
      {"the head ends where the body begins", "H", "H", 0,
       "<html>\n<head>\n<title>t</title>\n<body>\n<p>x\n</html>\n",
       "<html>\n  <head>\n    <title>t</title>\n  <body>\n    <p>\n      x\n</html>\n"},
      {"options close options", "H", "H", 0, "<select>\n<option>a\n<option>b\n</select>\n",
       "<select>\n  <option>a\n  <option>b\n</select>\n"},
      {"a void element opens no level", "D,img", nullptr, 0, "<div>\n<img src=a>\nx\n</div>\n",
       "<div>\n  <img src=a>\n  x\n</div>\n"},
      {"<x/> closes itself in svg", "svg,g,path,div", nullptr, 0,
       "<svg>\n<g/>\n<g>\n<path/>\n</g>\n</svg>\n<div/>\nx\n",
       "<svg>\n  <g/>\n  <g>\n    <path/>\n  </g>\n</svg>\n<div/>\n  x\n"},
      {"a formatting end tag leaves the blocks inside it open", "H", "H", 0,
       "<div><b>x\n<p>y\n</b>z\n</div>\n", "<div>\n  <b>x\n  <p>y\n    </b>z\n</div>\n"},
      {"a table's parts outside a table open nothing", "H", "H", 0, "<div>\n<td>x\n</div>\ny\n",
       "<div>\n  <td>x\n</div>\ny\n"},
      {"an li ends an li through an open p", "H", "H", 0, "<ul>\n<li><p>a\n<li>b\n</ul>\n",
       "<ul>\n  <li>\n    <p>\n      a\n  <li>\n    b\n</ul>\n"},
      {"a block leaves a p open across a button", "H", "H", 0,
       "<div>\n<p>a\n<button>\n<div>b</div>\n</button>\nc\n</div>\n",
       "<div>\n  <p>\n    a\n    <button>\n      <div>b</div>\n    </button>\n    c\n</div>\n"},
      {"an inline end tag stops at a block", "H", "H", 0, "<span>\n<div>\nx\n</span>\ny\n</div>\nz\n",
       "<span>\n  <div>\n    x\n    </span>\n    y\n  </div>\n  z\n"},
      {"a link inside a link ends only the outer one", "H", "H", 0,
       "<div>\n<a href=1>\n<div>\nx\n<a href=2>y</a>\n</div>\nw\n</a>\n</div>\n",
       "<div>\n  <a href=1>\n    <div>\n      x\n    <a href=2>y</a>\n  </div>\n  w\n  </a>\n</div>\n"},
      {"the head's elements on lines of their own", "H", "H", 0,
       "<head><meta charset=utf-8><link rel=a href=b>\n</head>\n",
       "<head>\n  <meta charset=utf-8>\n  <link rel=a href=b>\n</head>\n"},
      // Former bugs
      // Levels climbed for the rest of the page wherever an end tag was left
      // out, by default lists as by HTML's.
      {"li without </li>, default lists", nullptr, nullptr, 0,
       "<ul>\n<li>a\n<li>b\n<li>c\n</ul>\nx\n",
       "<ul>\n  <li>\n    a\n  <li>\n    b\n  <li>\n    c\n</ul>\nx\n"},
      {"rows and cells without end tags, default lists", nullptr, nullptr, 0,
       "<table>\n<tr><td>a\n<tr><td>b\n</table>\nx\n",
       "<table>\n<tr>\n  <td>\n    a\n<tr>\n  <td>\n    b\n</table>\nx\n"},
      // A tag's name runs on over '<': the element was kept whole on a closing
      // text that a browser reads as part of the name.
      {"a closing text inside a tag's name", "H", "H", 0, "<div><ab</div>x</div>\n",
       "<div>\n  <ab</div>x\n</div>\n"},
      // An end tag's name runs to a blank, '/' or '>': "</p<p>" closes
      // nothing, and a line break behind it went into the open p ("Test
      // Test2" where a browser shows "TestTest2").
      {"</p<p> closes no p", "H", "H", 0, "<p>Test</p<p>Test2</p>\n",
       "<p>\n  Test</p<p>Test2\n</p>\n"},
      {"</div<br> closes no div", "H", "H", 0, "<div>a</div<br>b</div>\n",
       "<div>\n  a</div<br>b\n</div>\n"},
      {"</li<div> closes no li", "H", "H", 0, "<ul>\n<li>a</li<div>b</li>\n</ul>\n",
       "<ul>\n  <li>\n    a</li<div>b</li>\n</ul>\n"},
      {"a longer name closes nothing", "H", "H", 0, "<div>a</divx>b</div>\n",
       "<div>\n  a</divx>b\n</div>\n"},
      {"a name ends at '/'", "H", "H", 0, "<div>a</div/x>b</div>\n", "<div>a</div/x>\nb</div>\n"},
      // svg and math bound no search: the integration points inside them do.
      // The </p> was dropped and every later line stayed too deep.
      {"an end tag across svg", "H", "H", 0,
       "<div>\n<p>\ntext\n<svg>\n<rect/>\n</p>\n<div>next</div>\n</div>\n<div>after</div>\n",
       "<div>\n  <p>\n    text\n    <svg>\n      <rect/>\n  </p>\n  <div>next</div>\n</div>\n"
       "<div>after</div>\n"},
      {"an end tag stops at foreignObject", "H", "H", 0,
       "<div>\n<svg>\n<foreignObject>\n<div>\nx\n</svg>\ny\n</div>\n</foreignObject>\n</svg>\n</div>\nz\n",
       "<div>\n  <svg>\n    <foreignObject>\n      <div>\n        x\n        </svg>\n        y\n      </div>\n"
       "    </foreignObject>\n  </svg>\n</div>\nz\n"},
      {"an HTML start tag ends svg content", "H", "H", 0, "<div>\n<svg>\n<g>\n<p>\nx\n</div>\ny\n",
       "<div>\n  <svg>\n    <g>\n  <p>\n    x\n</div>\ny\n"},
      {"svg's own td closes no cell", "H", "H", 0,
       "<table><tr><td>\n<svg><td>\nx\n</svg>\ny\n</table>\n",
       "<table>\n  <tr>\n    <td>\n      <svg><td>\n          x\n      </svg>\n      y\n</table>\n"},
      // A browser ends a formatting element at its end tag across a block
      // opened inside it, and keeps the block open; the layout dropped the
      // end tag and kept the element, a level too deep behind the block.
      {"a formatting end tag across a block", "H", "H", 0,
       "<div>\n<b>\n<div>\nx\n</b>\ny\n</div>\nz\n</div>\n",
       "<div>\n  <b>\n    <div>\n      x\n    </b>\n    y\n  </div>\n  z\n</div>\n"},
      // A lone letter in math is drawn in italics: with blanks added beside
      // it, upright.
      {"no line break beside a block in math", "H", "H", 0,
       "<math>\n<mi>\n<p>a<i>b</i>\n</mi>\n</math>\n",
       "<math>\n  <mi>\n    <p>a<i>b</i>\n      </mi>\n      </math>\n"},
      // A cell's search stopped at an object or a caption inside the table:
      // the next cell nested a level deeper for the rest of the table.
      {"a cell past an object", "H", "H", 0,
       "<table>\n<tr>\n<td>\n<object>\n<td>\nx\n</table>\ny\n",
       "<table>\n  <tr>\n    <td>\n      <object>\n    <td>\n      x\n</table>\ny\n"},
      // "</h2>" ends an open h1 in a browser; the h1 stayed open and every
      // later line of the page a level too deep.
      {"a heading's end tag of another level", "H", "H", 0,
       "<div>\n<h1>x\n</h2>\n<p>y</p>\n</div>\nz\n",
       "<div>\n  <h1>\n    x\n  </h2>\n  <p>y</p>\n</div>\nz\n"},
      // A table where its parts go ends the open table in a browser; it
      // nested, and the rest of the page stayed levels too deep.
      {"a table inside a table's row", "H", "H", 0,
       "<div>\n<table>\n<tr>\n<table>\n<tr><td>x\n</table>\n</div>\nz\n",
       "<div>\n  <table>\n    <tr>\n  <table>\n    <tr>\n      <td>\n        x\n  </table>\n"
       "</div>\nz\n"},
      {"<svg/> opens nothing", "H", "H", 0, "<svg/>\n<div>\nx\n</div>\n", "<svg/>\n<div>\n  x\n</div>\n"},
  };
  RunHtmlCases(std::begin(kCases), std::end(kCases));
}

// An element outside the indent list whose start tag ends its line was laid
// out as a block by the page's author (a link around an image, a label
// around a field): its content indents until its end tag. These were the
// pairs of elements the html layout most often indented against the page's
// nesting. The output line decides, not the input line, or a second run
// would indent what the first did not.
TEST(HtmlLayoutTest, ElementsTheAuthorLaidOutAsBlocks) {
  const HtmlCase kCases[] = {
      {"a link around an image", "H", "H", 0, "<div>\n<a href=x>\n<img src=a>\n</a>\n</div>\n",
       "<div>\n  <a href=x>\n    <img src=a>\n  </a>\n</div>\n"},
      {"a label around its field", "H", "H", 0,
       "<label>\n<span>Name</span>\n<input name=n>\n</label>\n",
       "<label>\n  <span>Name</span>\n  <input name=n>\n</label>\n"},
      {"a name HTML does not define", "H", "H", 0, "<my-card>\n<p>x</p>\n</my-card>\n",
       "<my-card>\n  <p>x</p>\n</my-card>\n"},
      {"the default lists too", "D", "D", 0, "<section>\n<h2>T</h2>\n</section>\n",
       "<section>\n  <h2>T</h2>\n</section>\n"},
      {"only the last start tag on the line", "H", "H", 0,
       "<a href=x><span>\n<img src=a>\n</span></a>\n",
       "<a href=x><span>\n  <img src=a>\n</span></a>\n"},
      {"blanks behind the tag", "H", "H", 0, "<a href=x>  \n<img src=a>\n</a>\n",
       "<a href=x>  \n  <img src=a>\n</a>\n"},
      {"content on the tag's line keeps it inline", "H", "H", 0, "<p>a <span>b\nc</span> d\n",
       "<p>\n  a <span>b\n  c</span> d\n"},
      {"a comment on the tag's line is content", "H", "H", 0,
       "<a href=x><!-- c -->\n<img src=a>\n</a>\n", "<a href=x><!-- c -->\n<img src=a>\n</a>\n"},
      {"a void element opens nothing", "H", "H", 0, "<div>\nx<br>\ny\n</div>\n",
       "<div>\n  x<br>\n  y\n</div>\n"},
      {"an end tag that closes it brings the level back", "H", "H", 0,
       "<div>\n<span>\n<p>x\n</div>\ny\n", "<div>\n  <span>\n    <p>\n      x\n</div>\ny\n"},
      // Former bugs
      // The first run added a line break behind the tag, the second found
      // the tag ending its line and indented what followed.
      {"a line break the layout adds", "H", "H", 0, "<div>\n<a href=x> <p>y</p>\n</a>\n</div>\n",
       "<div>\n  <a href=x> \n    <p>y</p>\n  </a>\n</div>\n"},
      {"a removed comment behind the tag", "H", "H", kRcmt,
       "<a href=x><!-- c -->\n<img src=a>\n</a>\n", "<a href=x>\n  <img src=a>\n</a>\n"},
  };
  RunHtmlCases(std::begin(kCases), std::end(kCases));
}

// What the html layout takes for a tag, a tag's end and a region's end is
// what a browser takes.
TEST(HtmlLayoutTest, ReadsTagsAsABrowserDoes) {
  const HtmlCase kCases[] = {
      {"'>' in a single-quoted value", nullptr, nullptr, 0, "<div title='a>b'>\nx\n</div>\n",
       "<div title='a>b'>\n  x\n</div>\n"},
      {"quotes inside an unquoted value are text", nullptr, nullptr, 0,
       "<div title=a\"b>\nx\n</div>\n", "<div title=a\"b>\n  x\n</div>\n"},
      {"a quote in a name opens no value", nullptr, nullptr, 0, "<div a\"b>\nx\n</div>\n",
       "<div a\"b>\n  x\n</div>\n"},
      {"blanks around '=' before a quoted value", nullptr, nullptr, 0,
       "<div v = \"a>b\">\nx\n</div>\n", "<div v = \"a>b\">\n  x\n</div>\n"},
      {"a closing tag in a comment", nullptr, nullptr, 0,
       "<div>\n<!-- <a title=\"x> -->\n<div>\ny\n</div>\n</div>\n",
       "<div>\n  <!-- <a title=\"x> -->\n  <div>\n    y\n  </div>\n</div>\n"},
      {"a script's own end tag in any case", nullptr, nullptr, 0,
       "<script>\nx\n</SCRIPT >\n<div>\ny\n</div>\n",
       "<script>\nx\n</SCRIPT >\n<div>\n  y\n</div>\n"},
      {"a near miss does not end a script", nullptr, nullptr, 0,
       "<script>if (a<b) x=\"</scriptx>\";</script>\n<div>\ny\n</div>\n",
       "<script>if (a<b) x=\"</scriptx>\";</script>\n<div>\n  y\n</div>\n"},
      {"<? ?> with quotes inside a value", nullptr, nullptr, 0,
       "<div title=\"<?= $a[\"k\"] ?>\">\nx\n</div>\n",
       "<div title=\"<?= $a[\"k\"] ?>\">\n  x\n</div>\n"},
      {"a formatting element left open, in capitals and with a slash", nullptr, nullptr, 0,
       "<div><I>a</I><STRONG/>bold</div><div>next</div>\n",
       "<div>\n  <I>a</I><STRONG/>bold</div><div>next</div>\n"},
      // Former bugs
      // A tag ended at the first '>', inside a quoted value, and a line break
      // went into the value.
      {"'>' in a double-quoted value", nullptr, nullptr, 0,
       "<div v-if=\"items.length > 0\">\n<span>x</span>\n</div>\n",
       "<div v-if=\"items.length > 0\">\n  <span>x</span>\n</div>\n"},
      {"the smallest '>' in a value", nullptr, nullptr, 0, "<div v=\">\">x<div>y</div></div>\n",
       "<div v=\">\">x<div>y</div></div>\n"},
      // A closing tag's text inside a value kept an element whole up to it.
      {"a closing tag's text in a value", nullptr, nullptr, 0,
       "<div><a title=\"</div>\">x</a></div>y\n",
       "<div>\n  <a title=\"</div>\">x</a>\n</div>\ny\n"},
      // A value's next line lost its blanks.
      {"a value over two lines", nullptr, nullptr, 0,
       "<div title=\"Next ->\n    Intro\">\nx\n</div>\n",
       "<div title=\"Next ->\n    Intro\">\n  x\n</div>\n"},
      // Any '<' started a tag, which could swallow the real tag behind it.
      {"a '<' that starts no tag", nullptr, nullptr, 0, "<div>\nx <= y<div>z</div>\n</div>\n",
       "<div>\n  x <= y\n  <div>z</div>\n</div>\n"},
      // A browser reads "<n;" inside <pre> as a tag that swallows </pre>, and
      // the pre stays open; the lines behind it were re-indented.
      {"a tag in pre swallows its end tag", nullptr, nullptr, 0,
       "<div>\n<pre>\nfor (i=0; i<n; i++)\n</pre>\n<div>\n x\n</div>\n</div>\n",
       "<div>\n  <pre>\nfor (i=0; i<n; i++)\n</pre>\n<div>\n x\n</div>\n</div>\n"},
      // A browser puts white space added beside a block into a new copy of
      // a formatting element it still holds open, and the page gained an
      // element.
      {"a formatting element left open", nullptr, nullptr, 0,
       "<div><b>bold</div><div>next</div>\n", "<div>\n  <b>bold</div><div>next</div>\n"},
      // A hidden block is no block: white space beside it joins its neighbours.
      {"a hidden block", "H", "H", 0, "<a>x</a><ol hidden>\n<li>y\n</ol><a>z</a>\n",
       "<a>x</a><ol hidden>\n  <li>\n    y\n</ol><a>z</a>\n"},
      // "<!-->" and "<!--->" are whole comments; the next "-->" ended them.
      {"<!--> is a whole comment", "H", "H", 0, "<div>\n<!-->\n<p>a</p>\n</div>\n",
       "<div>\n  <!-->\n  <p>a</p>\n</div>\n"},
      {"<!---> is a whole comment", "H", "H", 0, "<div>\n<!--->\n<p>a</p>\n</div>\n",
       "<div>\n  <!--->\n  <p>a</p>\n</div>\n"},
      // Inside "<!--" in a script, a "<script" makes "</script>" text.
      {"a script's escaped script", "H", "H", 0,
       "<div>\n<script><!--\n<script>\n</script>\n  kept\n--></script>\n<p>x</p>\n</div>\n",
       "<div>\n  <script><!--\n<script>\n</script>\n  kept\n--></script>\n  <p>x</p>\n</div>\n"},
      {"</script> ends a script inside <!--", "H", "H", 0,
       "<script>\n<!-- a\n</script>\n<div>\nb\n</div>\n", "<script>\n<!-- a\n</script>\n<div>\n  b\n</div>\n"},
      {"plaintext never ends", nullptr, nullptr, 0,
       "<div>\n<plaintext>\n</plaintext>\n<div>\n  x\n", "<div>\n  <plaintext>\n</plaintext>\n<div>\n  x\n"},
  };
  RunHtmlCases(std::begin(kCases), std::end(kCases));
}

// A page's stylesheet may show the white space of code-like elements (code
// { white-space: pre-wrap } is common on generated sites), and a style
// attribute may do the same for any element: a line that begins inside one
// keeps its blanks, and no line break is added while one is open.
TEST(HtmlLayoutTest, BlanksAStylesheetMayShow) {
  const HtmlCase kCases[] = {
      {"kbd", "H", "H", 0, "<div>\n<p>Press <kbd>Ctrl\n   C</kbd> now\n</div>\n",
       "<div>\n  <p>\n    Press <kbd>Ctrl\n   C</kbd> now\n</div>\n"},
      {"samp, var and tt", "H", "H", 0, "<div>\n<samp>a\n b</samp> <var>c\nd</var> <tt>e\n\tf</tt>\n</div>\n",
       "<div>\n  <samp>a\n b</samp> <var>c\nd</var> <tt>e\n\tf</tt>\n</div>\n"},
      {"an element nested in code", "H", "H", 0,
       "<div>\n<code><span>q\n  r</span>\n   s</code>\nt\n</div>\n",
       "<div>\n  <code><span>q\n  r</span>\n   s</code>\n  t\n</div>\n"},
      {"a style that keeps white space", "H", "H", 0,
       "<div>\n<div style=\"white-space:pre-wrap\">a\n    b\n</div>\n<p>c</p>\n</div>\n",
       "<div>\n  <div style=\"white-space:pre-wrap\">a\n    b\n</div>\n  <p>c</p>\n</div>\n"},
      {"the last declaration, in any case", "H", "H", 0,
       "<div STYLE='White-Space : Pre !important'>a\n b\n</div>\n"
       "<div style=\"white-space:pre;white-space:normal\">c\n d\n</div>\n",
       "<div STYLE='White-Space : Pre !important'>a\n b\n</div>\n"
       "<div style=\"white-space:pre;white-space:normal\">\n  c\n  d\n</div>\n"},
      {"a style without quotes, behind a value without quotes", "H", "H", 0,
       "<div>\n<div class=a style=white-space:pre>a\n    b\n</div>\n<p>c</p>\n</div>\n",
       "<div>\n  <div class=a style=white-space:pre>a\n    b\n</div>\n  <p>c</p>\n</div>\n"},
      {"white-space named outside style", "H", "H", 0,
       "<div title=\"white-space:pre\">\n b\n</div>\n", "<div title=\"white-space:pre\">\n  b\n</div>\n"},
      {"no line break inside one", "H", "H", 0, "<div>\n<kbd>a <div>b</div>\n  c</kbd> <div>d</div>\n</div>\n",
       "<div>\n  <kbd>a <div>b</div>\n  c</kbd> \n  <div>d</div>\n</div>\n"},
      {"code that closes on the line it opens", "H", "H", 0,
       "<div>\n<p>Run <code>x</code> now\n  and <code>y</code> <div>z</div>\n</div>\n",
       "<div>\n  <p>\n    Run <code>x</code> now\n    and <code>y</code> \n  <div>z</div>\n</div>\n"},
      // Former bugs
      // An MkDocs page: under its stylesheet the browser drew "--version" 12
      // columns in, on a line of its own.
      {"a code element over two lines", "H", "H", 0,
       "<div>\n<p>Run <code>mkdocs\n--version</code> to check.</p>\n</div>\n",
       "<div>\n  <p>\n    Run <code>mkdocs\n--version</code> to check.\n  </p>\n</div>\n"},
  };
  RunHtmlCases(std::begin(kCases), std::end(kCases));
}

// However a page leaves its elements open, no line is indented deeper than
// the elements open there, and memory stays bounded past the stack's depth.
TEST(HtmlLayoutTest, LevelsStayBounded) {
  std::string szRows = "<table>\n";
  for (int i = 0; i < 2000; ++i) szRows += "<tr><td>x\n";
  szRows += "</table>\n<div>\nend\n</div>\n";
  for (const char* szLists : {"D", "H"}) {
    SCOPED_TRACE(szLists);
    FormatConfig cfg = HtmlConfig(1);
    cfg.szIndentTags = ExpandTagList(szLists, TagList::kIndent);
    cfg.szLineTags = ExpandTagList(szLists, TagList::kLine);
    const std::string szOut = FormatDocument(szRows, cfg);
    EXPECT_LT(szOut.size(), szRows.size() * 2);
    EXPECT_NE(szOut.find("\n<div>\n end\n</div>\n"), std::string::npos);
  }
  // Past the stack's depth the level is counted, and comes back down.
  std::string szDeep;
  for (int i = 0; i < 1000; ++i) szDeep += "<div>\n";
  for (int i = 0; i < 1000; ++i) szDeep += "</div>\n";
  szDeep += "x\n";
  const std::string szOut = FormatDocument(szDeep, HtmlConfig(1));
  EXPECT_EQ(szOut.substr(szOut.size() - 10), "\n</div>\nx\n");
  // The html layout writes deeper levels at the stack's depth; the default
  // layout keeps its own.
  EXPECT_NE(szOut.find(std::string(HtmlLayoutState::kMaxOpen, ' ') + "<div>\n"), std::string::npos);
  EXPECT_EQ(szOut.find(std::string(HtmlLayoutState::kMaxOpen + 1, ' ')), std::string::npos);
  EXPECT_NE(FormatDocument(szDeep, Config(1)).find(std::string(999, ' ') + "<div>\n"),
            std::string::npos);
  // Elements that indent only because their start tag ends the line indent
  // no further than the stack: past it, their end tags would not lower the
  // level again.
  std::string szSpans;
  for (int i = 0; i < 1000; ++i) szSpans += "<span>\n";
  for (int i = 0; i < 1000; ++i) szSpans += "</span>\n";
  szSpans += "x\n";
  const std::string szSpansOut = FormatDocument(szSpans, HtmlConfig(1));
  EXPECT_EQ(szSpansOut.substr(szSpansOut.size() - 11), "\n</span>\nx\n");
  EXPECT_EQ(szSpansOut.find(std::string(HtmlLayoutState::kMaxOpen + 1, ' ')), std::string::npos);
}

// A tab ends a tag's name as a blank does, in both layouts.
TEST(ProcessTest, TabAfterATagName) {
  const std::string_view kDocs[] = {
      "<table>\n<tr>\n<td\t>a\n</td\t>\n</tr>\n</table>\n",
      "<div\tclass=\"a\">\n<ul>\n<li\t>x</li\t><li>y\n</ul>\n</div>\n",
  };
  for (const bool bHtml : {false, true}) {
    for (const std::string_view szDoc : kDocs) {
      SCOPED_TRACE(std::string(szDoc) + (bHtml ? " html" : ""));
      FormatConfig cfg = Config(2);
      cfg.bHtml = bHtml;
      std::string szBlanks(szDoc);
      std::replace(szBlanks.begin(), szBlanks.end(), '\t', ' ');
      std::string szOut = FormatDocument(szDoc, cfg);
      std::replace(szOut.begin(), szOut.end(), '\t', ' ');
      EXPECT_EQ(FormatDocument(szBlanks, cfg), szOut);
      EXPECT_NE(szOut.find("  <"), std::string::npos);
    }
  }
}

// However deep a page nests, the html layout's lines grow by at most the
// depth it follows: 16,000 nested divs once gave 256 MB of blanks, and as
// many tables and cells 1 GB.
TEST(HtmlLayoutTest, IndentationStopsGrowingAtTheStacksDepth) {
  constexpr int kDepth = 16000;
  std::string szDivs, szCells;
  for (int i = 0; i < kDepth; ++i) szDivs += "<div>\n";
  for (int i = 0; i < kDepth; ++i) szDivs += "</div>\n";
  for (int i = 0; i < kDepth; ++i) szCells += "<table>\n<td>\n";
  constexpr size_t kLongestLine = 8;  // "</table>"
  for (const char* szLists : {"D", "H"}) {
    for (const std::string* pIn : {&szDivs, &szCells}) {
      SCOPED_TRACE(std::string(szLists) + pIn->substr(0, 7));
      FormatConfig cfg = HtmlConfig(2);
      cfg.szIndentTags = ExpandTagList(szLists, TagList::kIndent);
      cfg.szLineTags = ExpandTagList(szLists, TagList::kLine);
      const std::string szOut = FormatDocument(*pIn, cfg);
      size_t nLongest = 0;
      for (size_t i = 0, j; i < szOut.size(); i = j + 1) {
        j = szOut.find('\n', i);
        if (j == std::string::npos) j = szOut.size();
        nLongest = std::max(nLongest, j - i);
      }
      EXPECT_LE(nLongest, kLongestLine + 2 * HtmlLayoutState::kMaxOpen);
      EXPECT_GE(nLongest, 2 * HtmlLayoutState::kMaxOpen);
      EXPECT_EQ(szOut, FormatDocument(szOut, cfg)) << "a second run changes it";
    }
  }
}

// Lines built so that a per-tag search would cross the rest of the line each
// time. Without the engine's guards these take hours; the test's time limit
// catches a guard that is lost.
TEST(HtmlLayoutTest, HostileLinesStayLinear) {
  constexpr int kCount = 100000;
  std::string szTraps;  // closing texts inside values, each closing nothing
  for (int i = 0; i < kCount; ++i) szTraps += "<div>";
  for (int i = 0; i < kCount; ++i) szTraps += "<a title=\"</div>\">x</a>";
  szTraps += "\n";
  std::string szOpeners;  // every element holds a comment, so none stays whole
  for (int i = 0; i < kCount; ++i) szOpeners += "<div>";
  szOpeners += "<!-- c -->";
  for (int i = 0; i < kCount; ++i) szOpeners += "</div>";
  szOpeners += "\n";
  FormatConfig narrow = HtmlConfig(0);
  narrow.nWidth = 80;
  for (const std::string* pIn : {&szTraps, &szOpeners}) {
    for (const FormatConfig& cfg : {HtmlConfig(0), narrow}) {
      const std::string szOut = FormatDocument(*pIn, cfg);
      EXPECT_TRUE(OnlyBlanksChanged(*pIn, szOut));
    }
  }
}

TEST(HtmlLayoutTest, RemovalLeavesNoBlankWhereTextTouched) {
  const HtmlCase kCases[] = {
      {"a comment on a line of its own", nullptr, nullptr, kRcmt, "<div>\n<!-- c -->\n</div>\n",
       "<div>\n\n</div>\n"},
      {"a comment between words", nullptr, nullptr, kRcmt, "x<!-- a -->y\n", "xy\n"},
      {"a comment over lines between words", nullptr, nullptr, kRcmt, "x<!-- a\n b -->y\n", "xy\n"},
      {"a comment over lines of its own", nullptr, nullptr, kRcmt,
       "<div>\n  <!-- one\n two -->\n<p>x</p>\n</div>\n", "<div>\n\n  <p>x</p>\n</div>\n"},
      {"text behind a removed comment", nullptr, nullptr, kRcmt, "<div>\n<!-- a -->  b\n",
       "<div>\n  b\n"},
      {"code in running text", nullptr, nullptr, kRcode, "<p>a <?php echo 1; ?> b</p>\n",
       "<p>a  b</p>\n"},
      {"code lines", nullptr, nullptr, kRcode, "<div>\n<?php\n if ($a) { }\n?>\n<p>x</p>\n",
       "<div>\n\n  <p>x</p>\n"},
      {"a comment inside pre is the pre's text", nullptr, nullptr, kRcmt,
       "<pre>\n <!-- x -->\n</pre>\n", "<pre>\n <!-- x -->\n</pre>\n"},
      {"both", nullptr, nullptr, kRcmt | kRcode, "<div>\n<!-- a --><?php b ?>c\n</div>\n",
       "<div>\n  c\n</div>\n"},
      // Former bugs
      // Whether a line break may stand beside a removed region's neighbours
      // was judged from the input, where the region stood between them; a
      // second run found them touching and broke the line there.
      {"a blank before removed code", "H", "H", kRcode, "a <?x?><td>\n", "a \n<td>\n"},
      {"a blank before code removed over two lines", "H", "H", kRcode, "a <?x\ny?><td>\n",
       "a \n<td>\n"},
      {"a blank before two removed regions", "H", "H", kRcmt | kRcode, "a <?x?><!-- c --><td>\n",
       "a \n<td>\n"},
      {"a blank behind a removed comment", "H", "H", kRcmt, "</li><!-- c --> x\n", "</li>\nx\n"},
      {"a blank behind a comment removed over two lines", "H", "H", kRcmt,
       "</li><!-- a\nb --> x\n", "</li>\nx\n"},
      {"a block's tag behind removed code", "H", "H", kRcode, "</div></div><?x?><pre>\n",
       "</div></div>\n<pre>\n"},
      {"a block's tag behind a removed comment, kept code before it", "H", "H", kRcmt,
       "<?x?><!-- c --><br>\n", "<?x?>\n<br>\n"},
  };
  RunHtmlCases(std::begin(kCases), std::end(kCases));
}

// The pages in examples/, each with the blanks before its first line removed
// (a base shifts with negative levels by design).
std::vector<std::string> SamplePages() {
  std::vector<std::string> szPages;
  for (const auto& entry : std::filesystem::directory_iterator(SAMPLE_DIR)) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string szPage((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    szPage.erase(0, szPage.find_first_not_of(" \t"));
    szPages.push_back(szPage);
  }
  return szPages;
}

// szDoc with every line ended by CR LF, the last one too.
std::string WithCrLf(std::string_view szDoc) {
  std::string szOut;
  for (char c : szDoc) {
    if (c == '\n') szOut += '\r';
    szOut += c;
  }
  if (!szOut.empty() && szOut.back() != '\n') szOut += "\r\n";
  return szOut;
}

// Formatting settles: a second run over the output changes nothing, and a CR
// LF document keeps CR LF at every line end, the added ones too.
TEST(ProcessTest, OutputSettles) {
  const std::string_view kPieces[] = {
      "<div>",
      "</div>",
      "<li>",
      "</li>",
      "<td class=a>",
      "</td>",
      "<b>",
      "</b>",
      "<pre>",
      "</pre>",
      "<PRE>",
      "<!--",
      "-->",
      "<?",
      "?>",
      "<-->",
      ">",
      "<",
      "x",
      " ",
      "  ",
      "\t",
      "\n",
      "\n",
      "\r",
      "<a href='<?=1?>'>",
      "</a>",
      "<script>",
      "</script>",
      "z\0z"sv,
      "<table>",
      "</ul>",
      "<textarea>",
      "</textarea>",
      "<span>",
      "</span>",
      "<p>",
      "<br>",
      "<title>",
      "<img alt='a\n  b'>",
  };
  const int kUnits[] = {kTab, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<std::string> szDocs = SamplePages();
  ASSERT_FALSE(szDocs.empty());
  std::mt19937 rng(11);
  for (int nRound = 0; nRound < 3000; ++nRound) {
    std::string szDoc;
    const int nPieces = static_cast<int>(rng() % 60);
    for (int i = 0; i < nPieces; ++i) szDoc += kPieces[rng() % std::size(kPieces)];
    szDoc.erase(0, szDoc.find_first_not_of(" \t"));
    szDocs.push_back(szDoc);
  }
  size_t nDoc = 0;
  for (const std::string& szLf : szDocs) {
    const int nUnit = kUnits[nDoc++ % std::size(kUnits)];
    const std::string szCrLf = WithCrLf(szLf);
    for (const std::string* pIn : {&szLf, &szCrLf}) {
      const std::string& szIn = *pIn;
      FormatConfig narrow = HtmlConfig(nUnit);
      narrow.nWidth = static_cast<int>(nDoc % 40);
      // Comments, code or both removed.
      const int nRemove = static_cast<int>(nDoc % 3) + 1;
      // A lone '<' that a removed region separated from a letter or a
      // marker forms a tag with it on a second run, in the html layout.
      const bool bHtmlRemoval = szIn.find("<<") == std::string::npos;
      for (const FormatConfig& cfg :
           {Config(nUnit), HtmlConfig(nUnit), narrow, Config(nUnit, nRemove),
            HtmlConfig(nUnit, bHtmlRemoval ? nRemove : 0)}) {
        const std::string szOnce = FormatDocument(szIn, cfg);
        ASSERT_EQ(szOnce, FormatDocument(szOnce, cfg))
            << "unit " << nUnit << (cfg.bHtml ? " html" : "") << " width " << cfg.nWidth
            << " remove " << cfg.nRemove << ": " << szIn;
        if (pIn == &szCrLf) {
          for (size_t i = szOnce.find('\n'); i != std::string::npos; i = szOnce.find('\n', i + 1)) {
            ASSERT_TRUE(i > 0 && szOnce[i - 1] == '\r')
                << "unit " << nUnit << (cfg.bHtml ? " html" : "") << ": " << szIn;
          }
        }
      }
    }
  }
}

TEST(ProcessTest, OneLineHoldingManyListedTags) {
  // A whole document on one line: every tag starts a continuation, and the
  // continuations must not nest.
  constexpr int kTags = 200000;
  std::string szIn;
  for (int i = 0; i < kTags; ++i) szIn += "<b>x";
  szIn += '\n';
  std::string szWant;
  for (int i = 0; i < kTags; ++i) szWant += "<b>\nx\n";
  EXPECT_EQ(szWant, FormatDocument(szIn, Config(2)));
}

TEST(ProcessTest, StateCarriesAcrossCallsAndFreshStateStartsOver) {
  const FormatConfig cfg = Config(2);
  FormatRun run(cfg);
  FormatState st;
  Output out;
  const std::string_view szLines[] = {"<div>\n", "<pre>\n", " x\n"};
  for (std::string_view szLine : szLines) {
    Process(szLine.data(), szLine.data() + szLine.size(), run, st, out);
  }
  EXPECT_EQ(1, st.indent);
  EXPECT_EQ("pre", st.szexTag);
  EXPECT_EQ("<div>\n  <pre>\n x\n", out.Text());
  EXPECT_EQ("x\n", FormatDocument("x\n", cfg));
}

// One run formats document after document, as a thread of the files form
// does: each takes its base from its own first line, and the run's memo of
// names follows its settings when they change, never the last document's.
TEST(ProcessTest, OneRunServesDocumentAfterDocument) {
  struct Case {
    const char* szName;
    const char* szIndentTags;  // nullptr: the default list
    bool bHtml;
    std::string_view szIn;
    std::string_view szWant;
    const char* szPreTags = nullptr;  // nullptr: the default list
  };
  const Case kCases[] = {
      {"a base", nullptr, false, "  <div>\nx\n</div>\n", "  <div>\n    x\n  </div>\n"},
      // A name the new list makes verbatim opens a region inside the div,
      // which then no longer stays whole.
      {"the html layout", "div,p", true, "<div><p>x</p><q>a</q></div>\n",
       "<div><p>x</p><q>a</q></div>\n"},
      {"a verbatim name added", "div,p", true, "<div><p>x</p><q>a</q></div>\n",
       "<div>\n  <p>x</p>\n  <q>a</q>\n</div>\n", "pre,q"},
      {"no base after one", nullptr, false, "<div>\nx\n</div>\n", "<div>\n  x\n</div>\n"},
      {"other lists: div no longer indents", "ul", false, "<div>\nx\n", "<div>\nx\n"},
      {"the default lists again", nullptr, false, "<div>\nx\n", "<div>\n  x\n"},
      {"the other layout, same lists", nullptr, true, "\t<div>\n<b>x</b>\n",
       "\t<div>\n\t  <b>x</b>\n"},
      {"an empty document starts nothing", nullptr, false, "", ""},
      {"then a base of a tab", nullptr, false, "\t<li>\nx\n", "\t<li>\n\t  x\n"},
  };
  FormatRun run(Config(2));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    FormatConfig cfg = Config(2);
    if (c.szIndentTags != nullptr) cfg.szIndentTags = c.szIndentTags;
    if (c.szPreTags != nullptr) cfg.szPreTags = c.szPreTags;
    cfg.bHtml = c.bHtml;
    run.Configure(cfg);
    EXPECT_EQ(std::string(c.szWant), FormatDocument(c.szIn, run));
    EXPECT_EQ(FormatDocument(c.szIn, cfg), FormatDocument(c.szIn, run)) << "a fresh run differs";
  }
}

// Only blanks and line breaks change; with removal, bytes only go away.
TEST(ProcessTest, ChangesOnlyBlanksAndLineBreaks) {
  const std::string_view kPieces[] = {
      "<div>", "</div>", "<li>",  "</li>", "<td class=a>", "</td>", "<b>", "</b>", "<pre>",
      "</pre>", "<PRE>", "<!--", "-->",  "<?",  "?>", "<-->", ">",   "<",   "x",  " ",
      "\t",    "\n",   "\r\n", "<a href='<?=1?>'>", "</a>", "<script>", "</script>", "z\0z"sv,
  };
  std::mt19937 rng(4);
  for (int nRound = 0; nRound < 2000; ++nRound) {
    std::string szIn;
    const int nPieces = static_cast<int>(rng() % 60);
    for (int i = 0; i < nPieces; ++i) szIn += kPieces[rng() % std::size(kPieces)];
    const int nRemove = static_cast<int>(rng() % 4);
    FormatConfig cfg = Config(static_cast<int>(rng() % 5), nRemove);
    cfg.bHtml = nRound % 2 == 1;
    const std::string szOut = FormatDocument(szIn, cfg);
    if (nRemove == 0) {
      ASSERT_TRUE(OnlyBlanksChanged(szIn, szOut)) << szIn;
    } else {
      ASSERT_TRUE(IsSubsequence(StripBlanks(szOut), StripBlanks(szIn))) << szIn;
    }
  }
}

// The check the property tests and the fuzzer rest on must itself tell a
// lost or added byte from a changed line break.
TEST(TextChecksTest, OnlyBlanksChanged) {
  struct Case {
    std::string_view szIn, szOut;
    bool bWant;
  };
  const Case kCases[] = {
      {"a b\n", "a\n  b\n", true},
      {"a<div>\r\n", "a\r\n<div>\r\n", true},
      {"\r<div>x\n", "\r\n<div>\n  x\n", true},
      {"<div>\rx\r\n", "<div>\r\n  \rx\r\n", true},
      {"a\r\n", "a\n", false},
      {"a\rb\n", "ab\n", false},
      {"ab\n", "a\rb\n", false},
      {"ab", "a b c", false},
      {"abc", "ab", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.szIn)));
    EXPECT_EQ(c.bWant, OnlyBlanksChanged(c.szIn, c.szOut));
  }
}

TEST(BaseFromFirstLineTest, OnlySpacesAndTabsAtTheStart) {
  const struct {
    const char* szName;
    std::string_view szLine;
    std::string_view szWant;
  } kCases[] = {
      {"spaces and tabs", "\t  <div>\n", "\t  "},
      {"no blanks", "<div>\n", ""},
      {"empty line", "", ""},
      {"blanks only: the line feed is no blank", "  \n", "  "},
      {"a carriage return ends the base", " \r\n", " "},
      {"a zero byte ends the base", " \0 x"sv, " "},
      {"a form feed is no blank", "\f x", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.szName);
    const std::string_view szBase = BaseFromFirstLine(c.szLine);
    EXPECT_EQ(c.szWant, szBase);
    EXPECT_EQ(c.szLine.data(), szBase.data());
  }
}

TEST(PutSpaceTest, Levels) {
  struct Case {
    int nUnit;
    int64_t nLevel;
    std::string_view szBase;
    std::string szWant;
  };
  const Case kCases[] = {
      {2, 0, "  ", "  "},
      {2, 2, "\t", "\t    "},
      {kTab, 3, "", "\t\t\t"},
      {kTab, -1, "    ", "\t\t\t"},
      {2, -1, "  ", ""},
      {2, -2, "  ", ""},
      {0, -5, "   ", "   "},
      {-48, -1, "", std::string(48, ' ')},
      {-48, 3, "x", "x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.nUnit << " " << c.nLevel);
    Output out;
    putSpace(out, c.nUnit, c.nLevel, c.szBase);
    EXPECT_EQ(c.szWant, out.Text());
  }
}

TEST(PutSpaceTest, DeepLevelGoesOutInBoundedPieces) {
  std::string szWritten;
  size_t nLargest = 0;
  auto sink = [](void* pContext, std::string_view szData) {
    auto* pState = static_cast<std::pair<std::string*, size_t*>*>(pContext);
    pState->first->append(szData);
    *pState->second = std::max(*pState->second, szData.size());
    return true;
  };
  std::pair<std::string*, size_t*> state{&szWritten, &nLargest};
  Output out(sink, &state);
  putSpace(out, 2, 1000000, "");
  out.Flush();
  EXPECT_EQ(std::string(2000000, ' '), szWritten);
  EXPECT_LE(nLargest, Output::kFlushSize);
}

}  // namespace
}  // namespace quillon
