// PHP regions read as PHP reads them, in both layouts: a "?>" inside a
// string, a comment or a heredoc ends nothing, and every line of the region
// comes out as it went in.
#include "engine/php_region.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "tests/support/text_checks.h"

namespace quillon {
namespace {

using testing_support::IsSubsequence;
using testing_support::OnlyBlanksChanged;
using testing_support::StripBlanks;

// `quillon 2 D D D` and `quillon 2 H H H html`.
FormatConfig LayoutConfig(bool bHtml, int nRemove) {
  FormatConfig cfg;
  cfg.nRemove = nRemove;
  // The tag list and bHtml are switched together, so each layout runs with the list meant for it.
  // One letter serves all three lists; the kind passed to ExpandTagList decides what it expands
  // to.
  const std::string_view szList = bHtml ? "H" : "D";
  cfg.szIndentTags = ExpandTagList(szList, TagList::kIndent);
  cfg.szLineTags = ExpandTagList(szList, TagList::kLine);
  cfg.szPreTags = ExpandTagList(szList, TagList::kPre);
  cfg.bHtml = bHtml;
  return cfg;
}

// Expects text with bare LF: a "\r\n" already in it would become "\r\r\n".
std::string WithCrLf(std::string_view szLf) {
  std::string szOut;
  for (const char c : szLf) {
    if (c == '\n') szOut += '\r';
    szOut += c;
  }
  return szOut;
}

// nRemove takes the kRemove flags, 0 removing nothing. An empty szWantHtml means the html layout
// must give szWant as well, so a case cannot ask for empty html output that way.
struct PhpCase {
  const char* szName;
  int nRemove;
  std::string_view szIn;
  std::string_view szWant;  // both layouts
  std::string_view szWantHtml = {};  // the html layout's, where it differs
};

// In the expected texts only the line on which a region begins is indented. Its further lines keep
// their own blanks, since they may lie inside a string or heredoc, and tags in them neither indent
// nor break. The layouts differ where two regions share a line: the plain one puts <?= and <?PHP
// on lines of their own, the html one leaves them together.
TEST(PhpRegionTest, EndsWherePhpEndsIt) {
  const PhpCase kCases[] = {
      {"a string holds ?> of each kind", 0,
       "<div>\n<?php $a = '?>'; $b = \"?>\"; $c = `?>`;\n$d = 'it\\'s ?>' . \"say \\\"?>\\\"\";\n"
       "?>\n<p>x</p>\n</div>\n",
       "<div>\n  <?php $a = '?>'; $b = \"?>\"; $c = `?>`;\n$d = 'it\\'s ?>' . \"say \\\"?>\\\"\";\n"
       "?>\n  <p>x</p>\n</div>\n"},
      {"a string goes on over lines, its blanks its own", 0,
       "<div>\n<?php $a = \"one ?>\n    <li>two\n  \"; ?>\n</div>\n",
       "<div>\n  <?php $a = \"one ?>\n    <li>two\n  \"; ?>\n</div>\n"},
      {"a backslash takes the line end along", 0, "<div>\n<?php $a = 'x\\\n?> <td>';\n?>\n</div>\n",
       "<div>\n  <?php $a = 'x\\\n?> <td>';\n?>\n</div>\n"},
      {"heredoc: only the label alone closes it", 0,
       "<div>\n<?php $a = <<<EOT\n  ?> <div>\n  EOTX\n  EOT;\necho $a; ?>\n<p>x</p>\n</div>\n",
       "<div>\n  <?php $a = <<<EOT\n  ?> <div>\n  EOTX\n  EOT;\necho $a; ?>\n  <p>x</p>\n</div>\n"},
      {"heredoc with a quoted label", 0, "<div>\n<?php $a = <<< \"EOT\"\n?> <li>\nEOT . '?>';\n?>\n</div>\n",
       "<div>\n  <?php $a = <<< \"EOT\"\n?> <li>\nEOT . '?>';\n?>\n</div>\n"},
      {"nowdoc", 0, "<div>\n<?php $a = <<<'EOT'\n?> <li>\nEOT;\n?>\n</div>\n",
       "<div>\n  <?php $a = <<<'EOT'\n?> <li>\nEOT;\n?>\n</div>\n"},
      {"heredoc closed on the region's last line keeps its indent", 0,
       "<div>\n<?php $a = <<<EOT\n    a\n    EOT; ?>\n</div>\n",
       "<div>\n  <?php $a = <<<EOT\n    a\n    EOT; ?>\n</div>\n"},
      {"block comment", 0, "<div>\n<?php /* ?> <li>\n ?> */ ?>\n</div>\n",
       "<div>\n  <?php /* ?> <li>\n ?> */ ?>\n</div>\n"},
      {"// comment ends at ?>", 0, "<div>\n<?php // note ?><p>x</p>\n</div>\n",
       "<div>\n  <?php // note ?>\n  <p>x</p>\n</div>\n"},
      {"# comment ends at ?>", 0, "<div>\n<?php # note ?><p>x</p>\n</div>\n",
       "<div>\n  <?php # note ?>\n  <p>x</p>\n</div>\n"},
      {"comments end at the line end", 0, "<div>\n<?php // '\n$a = '?>';\n# \"\n?>\n</div>\n",
       "<div>\n  <?php // '\n$a = '?>';\n# \"\n?>\n</div>\n"},
      {"#[ begins an attribute, not a comment", 0,
       "<div>\n<?php\n#[Attr('?>')]\nfunction f() {}\n?>\n</div>\n",
       "<div>\n  <?php\n#[Attr('?>')]\nfunction f() {}\n?>\n</div>\n"},
      {"<?= and <?PHP", 0, "<div>\n<?= '?>' ?><?PHP echo \"?>\"; ?>\n</div>\n",
       "<div>\n  <?= '?>' ?>\n  <?PHP echo \"?>\"; ?>\n</div>\n",
       "<div>\n  <?= '?>' ?><?PHP echo \"?>\"; ?>\n</div>\n"},
      {"other <? regions end at the first ?>", 0,
       "<?xml version=\"1.0\"?>\n<div>\n<? echo '?>'; ?>\n</div>\n",
       "<?xml version=\"1.0\"?>\n<div>\n  <? echo '?>\n  '; ?>\n</div>\n",
       "<?xml version=\"1.0\"?>\n<div>\n  <? echo '?>'; ?>\n</div>\n"},
      {"a region that never ends keeps the rest", 0,
       "<div>\n<?php $a = 'x;\n?>\n<div>\n  <p>y</p>\n</div>\n",
       "<div>\n  <?php $a = 'x;\n?>\n<div>\n  <p>y</p>\n</div>\n"},
      {"code in a tag is stepped over as PHP reads it", 0,
       "<div title=\"<?php echo '?>'; ?>\" a=<?= \">\" ?>>\nx\n</div>\n",
       "<div title=\"<?php echo '?>'; ?>\" a=<?= \">\" ?>>\n  x\n</div>\n"},
      {"removal takes the whole region", kRemoveCode,
       "<div>\n<?php $a = \"?>\";\n$b = '<p>'; ?>\n<p>x</p>\n</div>\n",
       "<div>\n  \n  <p>x</p>\n</div>\n", "<div>\n\n  <p>x</p>\n</div>\n"},
      // Former bugs
      {"an xml declaration in a string ended the region", 0,
       "<?php\n$x = \"<?xml version=\\\"1.0\\\"?>\\n\";\n$y = \"<div>\";\n?>\n",
       "<?php\n$x = \"<?xml version=\\\"1.0\\\"?>\\n\";\n$y = \"<div>\";\n?>\n"},
      {"a pattern holding ?> ended the region", 0,
       "<ul>\n<?php\n$s = preg_replace('/<!DOCTYPE .*?>/i', '', $s);\n  echo '<li>';\n?>\n</ul>\n",
       "<ul>\n  <?php\n$s = preg_replace('/<!DOCTYPE .*?>/i', '', $s);\n  echo '<li>';\n?>\n</ul>\n"},
      {"a closing tag in a string closed an element kept whole", 0,
       "<div>\n<td><?php echo \"</td>\"; ?></td>\n<td><?= $x ?></td><td><?php echo 1; ?></td>\n</div>\n",
       "<div>\n  <td>\n    <?php echo \"</td>\"; ?>\n  </td>\n  <td><?= $x ?></td>\n"
       "  <td><?php echo 1; ?></td>\n</div>\n",
       "<div>\n  <td><?php echo \"</td>\"; ?></td>\n  <td><?= $x ?></td><td><?php echo 1; ?></td>\n</div>\n"},
      {"a comment opener in a string was removed as a comment", kRemoveComments,
       "<?php $a = '?>'; echo \"<!-- x -->\"; ?>\n<!-- y -->\n",
       "<?php $a = '?>'; echo \"<!-- x -->\"; ?>\n\n"},
  };
  for (const PhpCase& c : kCases) {
    for (const bool bHtml : {false, true}) {
      // The case texts are written with LF and converted here, so both kinds of line end are held
      // to the same expectations.
      for (const bool bCrLf : {false, true}) {
        SCOPED_TRACE(std::string(c.szName) + (bHtml ? ", html" : "") + (bCrLf ? ", CR LF" : ""));
        const std::string_view szWant = bHtml && !c.szWantHtml.empty() ? c.szWantHtml : c.szWant;
        const FormatConfig cfg = LayoutConfig(bHtml, c.nRemove);
        const std::string szIn = bCrLf ? WithCrLf(c.szIn) : std::string(c.szIn);
        const std::string szOut = FormatDocument(szIn, cfg);
        // The whole expected text is converted, breaks the layout adds included: the one put
        // between "?>" and "<p>" must be CR LF when the input's line ends are.
        EXPECT_EQ(bCrLf ? WithCrLf(szWant) : std::string(szWant), szOut);
        // The output is formatted again with the same settings and must come back unchanged, so
        // indentation has to be worked out afresh and not added to what is there.
        EXPECT_EQ(szOut, FormatDocument(szOut, cfg)) << "a second run changes it";
      }
    }
  }
}

// The reading in one piece: what ends a region, what does not, and where.
TEST(PhpRegionTest, ReadPhpStopsBehindTheRegionsEnd) {
  // szLine begins inside the code, behind the region's opener. nWant is the offset just behind the
  // closing "?>": in '?>' ?> the one at 1 is in the string, the one at 5 closes, and the answer is
  // 7.
  struct Case {
    const char* szName;
    std::string_view szLine;
    std::ptrdiff_t nWant;  // the offset ReadPhp returns; -1: not on this line
  };
  // Some of these sit at the edge of the buffer: a string's backslash as the last byte has no byte
  // after it to take along, and the reading must still stop at the line's end with the region
  // open.
  const Case kCases[] = {
      {"plain code", "echo 1; ?> x", 10},
      {"at the start", "?>", 2},
      {"a lone ? and >", "$a ? 1 : 2; $b > 1;\n", -1},
      {"string", "'?>' ?>", 7},
      {"escaped quote", "\"\\\"?>\" ?>", 9},
      {"backslash at the line's very end", "'\\", -1},
      {"// up to ?>", "// x ?>y", 7},
      {"// up to CR only", "// x\r?>", 7},
      {"#[", "#[A] ?>", 7},
      {"<<< without a label is an operator", "$a <<< 1 ?>", 11},
      {"<<< before a digit is no label", "<<<1 ?>", 7},
      {"heredoc head runs to the line end", "<<<A ?>", -1},
      {"a nowdoc label without its closing quote opens a string", "<<<'A ?>", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    // A new state for each case, set to code by hand because no opener is read here. A string or
    // heredoc left open by one case cannot reach the next.
    PhpReadState php;
    php.nMode = kPhpCode;
    const char* p = c.szLine.data();
    const char* pGot = ReadPhp(p, p + c.szLine.size(), php);
    // The pointer alone does not tell an end from a line used up, since a closing "?>" may be the
    // line's last bytes. The mode decides, and without kPhpEnded the result counts as -1.
    EXPECT_EQ(c.nWant, php.nMode == kPhpEnded ? pGot - p : -1);
  }
}

// Random mixtures of markup and PHP's quotes, comments and heredocs: both
// layouts settle and keep every byte but blanks and line breaks, and with
// removal keep nothing that was not there.
TEST(PhpRegionTest, OutputSettlesAndKeepsItsBytes) {
  // Openers and closers are separate pieces, so the mixtures contain quotes, comments, heredocs
  // and tags that never close, next to pairs that happen to fit.
  const std::string_view kPieces[] = {
      "<?php", "<?=", "<?", "?>", "'", "\"", "`", "\\", "//", "#", "#[", "/*", "*/", "<<<A",
      "<<<'A'", "A", "A;", " ", "  ", "\n", "\r\n", "<div>", "</div>", "<li>", "<td>", "</td>",
      "<pre>", "</pre>", "<!--", "-->", "<a href='<?php echo \"?>\" ?>'>", "x", "<p>",
  };
  // The fixed seed gives the same inputs on every run, so a failing round can be repeated; the
  // messages print its input.
  std::mt19937 rng(35);
  for (int nRound = 0; nRound < 3000; ++nRound) {
    std::string szIn;
    // From 0 to 49 pieces, so empty input occurs too.
    const int nPieces = static_cast<int>(rng() % 50);
    for (int i = 0; i < nPieces; ++i) szIn += kPieces[rng() % std::size(kPieces)];
    // A first line's blanks are the base of every line, and output need
    // not settle on them.
    szIn.erase(0, szIn.find_first_not_of(" \t"));
    // Runs through 0 to 3. Only 0 removes nothing, and it alone gets the stricter comparison
    // below.
    const int nRemove = static_cast<int>(rng() % 4);
    // Odd rounds use the html layout, even rounds the plain one.
    const FormatConfig cfg = LayoutConfig(nRound % 2 == 1, nRemove);
    const std::string szOut = FormatDocument(szIn, cfg);
    ASSERT_EQ(szOut, FormatDocument(szOut, cfg)) << "remove " << nRemove << ": " << szIn;
    if (nRemove == 0) {
      ASSERT_TRUE(OnlyBlanksChanged(szIn, szOut)) << szIn;
    } else {
      // With removal, bytes may go but none may appear or change places, so the output's text must
      // be found in order within the input's. This does not show that the right parts went; the
      // table of cases above checks that.
      ASSERT_TRUE(IsSubsequence(StripBlanks(szOut), StripBlanks(szIn))) << szIn;
    }
  }
}

// Each element kept whole asks whether its closing tag stands in code: on a
// line of nested elements around code, the answers together must not read
// the line once per element.
TEST(PhpRegionTest, HostileLinesStayLinear) {
  // No time is measured; a slow reading shows as a test that hardly ends. The nested line is about
  // 1.1 million bytes long, so reading it once for each of 100000 elements would come to some 110
  // billion bytes.
  constexpr int kCount = 100000;
  std::string szNested;  // every closing tag stands in a string
  for (int i = 0; i < kCount; ++i) szNested += "<div>";
  // The quote opened here is never closed, so none of the end tags that follow is markup and every
  // div stays open.
  szNested += "<?php echo '";
  for (int i = 0; i < kCount; ++i) szNested += "</div>";
  szNested += "\n";
  std::string szQuotes = "<?php ";  // strings, comments and heredocs, never ended
  for (int i = 0; i < kCount; ++i) szQuotes += "'\\'' \"?>\" /* ?> */ #[x] <<<A ";
  szQuotes += "\n";
  for (const std::string* pIn : {&szNested, &szQuotes}) {
    for (const bool bHtml : {false, true}) {
      FormatConfig cfg = LayoutConfig(bHtml, 0);
      // At two blanks a level, 100000 nested lines would carry up to 199998 blanks each, about ten
      // billion together.
      cfg.nUnit = 0;  // the output stays as long as the input
      const std::string szOut = FormatDocument(*pIn, cfg);
      // Both inputs end inside an open region, so this also checks that the unfinished rest is
      // kept.
      EXPECT_TRUE(OnlyBlanksChanged(*pIn, szOut));
    }
  }
}

}  // namespace
}  // namespace quillon
