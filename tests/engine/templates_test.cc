// Template dialects as levels in the html layout: one table per dialect of
// (name, input, expected output) with "2 H H H html" and the dialect, each
// row also checked for what must hold of any output: every construct of the
// input stands in it byte for byte, only blanks and line breaks differ, and
// a second run changes nothing.
#include "engine/templates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "engine/engine.h"

namespace quillon {
namespace {

// Runs small pages through FormatDocument and the dialects' construct cutter and compares the
// results with tables. Each dialect test hands its rows to Check, which builds one configuration
// through ConfigFor and then formats, reformats and compares each row. The tests after the dialect
// tables go round Check: two call FormatDocument on pages of their own, one asks CutTemplate for
// the role of single keywords, and one looks up dialects by name and by file extension. The tests
// share no mutable state, so rows and tests can be added or moved freely.
struct Case {
  const char* szName;
  std::string_view szIn;
  std::string_view szWant;
};

// The same short list "H" is expanded once for each kind of tag list, since each kind has its own
// meaning for it. The indent width is not set here, although the tables expect two blanks a level,
// so they rest on what a fresh FormatConfig holds.
FormatConfig ConfigFor(int nDialect) {
  FormatConfig cfg;
  cfg.szIndentTags = ExpandTagList("H", TagList::kIndent);
  cfg.szLineTags = ExpandTagList("H", TagList::kLine);
  cfg.szPreTags = ExpandTagList("H", TagList::kPre);
  cfg.bHtml = true;
  // Takes one of the kTemplates constants. With kTemplatesNone the same page is laid out without
  // template levels, which NoDialectNoLevels relies on.
  cfg.nTemplates = nDialect;
  return cfg;
}

// Drops four kinds of bytes and keeps the rest in order, so a lost, doubled or moved byte shows up
// as a difference: "<ul>\n<li>" and "<ul>\n  <li>" both become "<ul><li>". A blank changed inside
// a construct goes unnoticed here, which is why ExpectConstructsKept is run as well.
std::string WithoutBlanks(std::string_view sz) {
  std::string szOut;
  for (const char c : sz) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') szOut += c;
  }
  return szOut;
}

// Every construct of szIn that ends on its line, as the dialect cuts it.
void ExpectConstructsKept(std::string_view szIn, std::string_view szOut, int nDialect) {
  const char* p = szIn.data();
  const char* pEnd = p + szIn.size();
  // The search gives pEnd when no start is left, which ends the loop. Both paths through the body
  // move p forward, by one byte or past a construct, so the loop cannot stand still.
  while ((p = FindTemplateStart(p, pEnd, nDialect)) < pEnd) {
    // The cut is given the line's end as its limit, so a construct that runs over lines, such as
    // "{{ f(a,\n        b) }}", is not compared here. The expected text in the tables covers
    // those.
    const char* pLineEnd = static_cast<const char*>(std::memchr(p, '\n', pEnd - p));
    // The last line may lack a line break, and memchr then returns null.
    if (pLineEnd == nullptr) pLineEnd = pEnd;
    const TemplateCut cut = CutTemplate(p, pLineEnd, nDialect);
    if (cut.pAfter == nullptr || cut.nGoesOn != 0) {
      // Steps one byte, not to the line's end, so that a construct starting later on the same line
      // is still found after a start that led to nothing.
      ++p;
      continue;
    }
    const std::string_view szConstruct(p, static_cast<size_t>(cut.pAfter - p));
    // Asks whether the bytes occur somewhere in the output, not where or how often: one "{% endif
    // %}" left of two would satisfy both searches. The comparison without blanks in Check is what
    // catches the missing one.
    EXPECT_NE(std::string_view::npos, szOut.find(szConstruct)) << szConstruct;
    // Goes on behind the construct, so that text inside it is not taken for the start of another.
    p = cut.pAfter;
  }
}

// The array is taken by reference so that N is deduced from the table: rows can be added without
// keeping a count.
template <size_t N>
void Check(int nDialect, const Case (&cases)[N]) {
  const FormatConfig cfg = ConfigFor(nDialect);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    const std::string szOut = FormatDocument(c.szIn, cfg);
    // The checks are EXPECT and not ASSERT, so a row that fails here still goes through the ones
    // below, and the remaining rows still run.
    EXPECT_EQ(c.szWant, szOut);
    // Formats the actual output again, not szWant, so the check says something of its own even
    // when the first comparison has failed.
    EXPECT_EQ(szOut, FormatDocument(szOut, cfg)) << "does not settle";
    EXPECT_EQ(WithoutBlanks(c.szIn), WithoutBlanks(szOut));
    ExpectConstructsKept(c.szIn, szOut, nDialect);
  }
}

// Levels of elements and of blocks add up. In the first row "block content" puts the div at 2
// blanks, the div puts "block tools" at 4, that puts the ul at 6, "block items" follows at 8 and
// "{% tools %}" at 10. The last shares its name with a block but is a tag without a body, so
// nothing is indented below it. Each closer returns to its opener's column.
TEST(TemplatesTest, Django) {
  // An else stands at its opener's level only where the opener takes one. In "a stray else" the
  // block around it does not, so the else stays at the body's 2 blanks and the paragraph after it
  // too. Where both branches open a div, one of them counts after the endif: the paragraph stands
  // at 2 blanks and a single "</div>" brings the level back to 0.
  const Case kCases[] = {
      {"blocks and their bodies",
       "{% block content %}\n"
       "<div id=\"main\">\n"
       "{% block tools %}\n"
       "<ul>\n"
       "{% block items %}\n"
       "{% tools %}\n"
       "{% endblock %}\n"
       "</ul>\n"
       "{% endblock %}\n"
       "</div>\n"
       "{% endblock %}\n",
       "{% block content %}\n"
       "  <div id=\"main\">\n"
       "    {% block tools %}\n"
       "      <ul>\n"
       "        {% block items %}\n"
       "          {% tools %}\n"
       "        {% endblock %}\n"
       "      </ul>\n"
       "    {% endblock %}\n"
       "  </div>\n"
       "{% endblock %}\n"},
      {"if, elif, else stand at the opener's level",
       "{% if a %}\n"
       "<p>a</p>\n"
       "{% elif b %}\n"
       "<p>b</p>\n"
       "{% else %}\n"
       "<p>c</p>\n"
       "{% endif %}\n",
       "{% if a %}\n"
       "  <p>a</p>\n"
       "{% elif b %}\n"
       "  <p>b</p>\n"
       "{% else %}\n"
       "  <p>c</p>\n"
       "{% endif %}\n"},
      {"for with empty",
       "<ul>\n"
       "{% for x in xs %}\n"
       "<li>{{ x }}</li>\n"
       "{% empty %}\n"
       "<li>none</li>\n"
       "{% endfor %}\n"
       "</ul>\n",
       "<ul>\n"
       "  {% for x in xs %}\n"
       "    <li>{{ x }}</li>\n"
       "  {% empty %}\n"
       "    <li>none</li>\n"
       "  {% endfor %}\n"
       "</ul>\n"},
      {"block names with hyphens close by endblock",
       "{% block object-tools %}\n"
       "<b>x</b>\n"
       "{% endblock object-tools %}\n"
       "<p>y</p>\n",
       "{% block object-tools %}\n"
       "  <b>x</b>\n"
       "{% endblock object-tools %}\n"
       "<p>y</p>\n"},
      {"comment and verbatim are kept as they stand",
       "<div>\n"
       "{% comment %}\n"
       "   a  {% if %}\n"
       "     b\n"
       "  {% endcomment %}\n"
       "{% verbatim %}\n"
       " {{ x }}\n"
       "{% endverbatim %}\n"
       "<p>x</p>\n"
       "</div>\n",
       "<div>\n"
       "  {% comment %}\n"
       "   a  {% if %}\n"
       "     b\n"
       "  {% endcomment %}\n"
       "  {% verbatim %}\n"
       " {{ x }}\n"
       "{% endverbatim %}\n"
       "  <p>x</p>\n"
       "</div>\n"},
      {"blocktrans keeps its words and blanks",
       "<p>\n"
       "{% blocktrans with n=c %}\n"
       "    There are {{ n }}\n"
       "      items{% plural %}x{% endblocktrans %}\n"
       "</p>\n",
       "<p>\n"
       "  {% blocktrans with n=c %}\n"
       "    There are {{ n }}\n"
       "      items{% plural %}x{% endblocktrans %}\n"
       "</p>\n"},
      {"inline tags change nothing",
       "{% load static %}\n"
       "{% url 'a' as b %}\n"
       "{% include \"x.html\" %}\n"
       "<p>x</p>\n",
       "{% load static %}\n"
       "{% url 'a' as b %}\n"
       "{% include \"x.html\" %}\n"
       "<p>x</p>\n"},
      {"a tag whose name only begins with a keyword opens nothing",
       "{% ifA x %}\n"
       "<p>x</p>\n"
       "{% forZ y %}\n"
       "<p>y</p>\n"
       "{% with_9 %}\n"
       "<p>z</p>\n",
       "{% ifA x %}\n"
       "<p>x</p>\n"
       "{% forZ y %}\n"
       "<p>y</p>\n"
       "{% with_9 %}\n"
       "<p>z</p>\n"},
      // Former bugs.
      {"Django reads constructs within a line: one left open is text",
       "<p>{{ a</p>\n"
       "<div>\n"
       "<p>x {# y</p>\n"
       "</div>\n",
       "<p>{{ a</p>\n"
       "<div>\n"
       "  <p>x {# y</p>\n"
       "</div>\n"},
      {"a construct inside a tag leaves the tag as it stands",
       "<div {% if x > 1 %}class=\"a\"{% endif %}>\n"
       "<p>x</p>\n"
       "</div>\n"
       "<input {{ attrs }} value=\"{{ v }}\">\n"
       "<a href=\"{% url 'a' %}\">a</a>\n",
       "<div {% if x > 1 %}class=\"a\"{% endif %}>\n"
       "  <p>x</p>\n"
       "</div>\n"
       "<input {{ attrs }} value=\"{{ v }}\">\n"
       "<a href=\"{% url 'a' %}\">a</a>\n"},
      {"a tag over lines with a construct in it",
       "<div\n"
       "     {% if a %}class=\"a\"{% endif %}\n"
       "  id=\"x\">\n"
       "<p>x</p>\n"
       "</div>\n",
       "<div\n"
       "     {% if a %}class=\"a\"{% endif %}\n"
       "  id=\"x\">\n"
       "  <p>x</p>\n"
       "</div>\n"},
      {"a closing text inside a construct closes nothing",
       "<ul>\n"
       "<li>{{ \"</li>\" }}<b>x</b></li>\n"
       "</ul>\n",
       "<ul>\n"
       "  <li>\n"
       "    {{ \"</li>\" }}<b>x</b></li>\n"
       "</ul>\n"},
      {"constructs on one line with elements kept whole",
       "<ul>\n"
       "<li>{% if a %}x{% else %}y{% endif %}</li>\n"
       "</ul>\n",
       "<ul>\n"
       "  <li>{% if a %}x{% else %}y{% endif %}</li>\n"
       "</ul>\n"},
      {"an opener without its closer is closed by the block around it",
       "{% block a %}\n"
       "{% if x %}\n"
       "<p>x</p>\n"
       "{% endblock %}\n"
       "<p>y</p>\n",
       "{% block a %}\n"
       "  {% if x %}\n"
       "    <p>x</p>\n"
       "{% endblock %}\n"
       "<p>y</p>\n"},
      {"closers without openers never go below zero",
       "{% endif %}\n"
       "{% endfor %}\n"
       "<p>x</p>\n"
       "{% endblock %}\n"
       "<p>y</p>\n",
       "{% endif %}\n"
       "{% endfor %}\n"
       "<p>x</p>\n"
       "{% endblock %}\n"
       "<p>y</p>\n"},
      {"a stray else changes nothing",
       "{% else %}\n"
       "<p>x</p>\n"
       "{% block a %}\n"
       "{% else %}\n"
       "<p>y</p>\n"
       "{% endblock %}\n",
       "{% else %}\n"
       "<p>x</p>\n"
       "{% block a %}\n"
       "  {% else %}\n"
       "  <p>y</p>\n"
       "{% endblock %}\n"},
      {"branches that each open the same element",
       "{% if a %}\n"
       "<div class=\"a\">\n"
       "{% else %}\n"
       "<div class=\"b\">\n"
       "{% endif %}\n"
       "<p>x</p>\n"
       "</div>\n"
       "<p>y</p>\n",
       "{% if a %}\n"
       "  <div class=\"a\">\n"
       "{% else %}\n"
       "  <div class=\"b\">\n"
       "{% endif %}\n"
       "  <p>x</p>\n"
       "</div>\n"
       "<p>y</p>\n"},
      {"a block crossing an element's end",
       "<div>\n"
       "{% if a %}\n"
       "</div>\n"
       "{% endif %}\n"
       "<p>x</p>\n",
       "<div>\n"
       "  {% if a %}\n"
       "  </div>\n"
       "{% endif %}\n"
       "<p>x</p>\n"},
      {"constructs mid-line and a text run around them",
       "<p>Hello {{ name }}, {% if a %}yes{% endif %} and {# c #} more</p>\n"
       "<div>{% if a %}<p>x</p>{% endif %}</div>\n",
       "<p>Hello {{ name }}, {% if a %}yes{% endif %} and {# c #} more</p>\n"
       "<div>{% if a %}<p>x</p>{% endif %}</div>\n"},
      {"a comment opener inside a construct opens nothing",
       "{{ \"<!--\" }}\n"
       "<div>\n"
       "<p>x</p>\n"
       "</div>\n",
       "{{ \"<!--\" }}\n"
       "<div>\n"
       "  <p>x</p>\n"
       "</div>\n"},
      {"templates inside an html comment are not counted",
       "<!-- {% if a %} -->\n"
       "<p>x</p>\n",
       "<!-- {% if a %} -->\n"
       "<p>x</p>\n"},
      {"constructs inside pre are its text",
       "<pre>\n"
       "  {% if a %}\n"
       "      x\n"
       "  {% endif %}\n"
       "</pre>\n"
       "<p>y</p>\n",
       "<pre>\n"
       "  {% if a %}\n"
       "      x\n"
       "  {% endif %}\n"
       "</pre>\n"
       "<p>y</p>\n"},
  };
  // Which syntax is inside the other decides what counts. A construct within an html comment or
  // pre opens nothing, so the paragraph after "<!-- {% if a %} -->" stays at 0, and "<!--" within
  // "{{ }}" starts no html comment. Closers reach past openers left open: in the row with an if
  // that lacks its endif, the endblock drops two levels at once, from the paragraph's 4 blanks to
  // 0.
  Check(kTemplatesDjango, kCases);
}

// Unlike Django's, constructs here may run over lines. The line that begins one takes its level,
// the lines it continues on keep their own blanks, and the line after it is back at the element's
// level: "{{ f(a," moves to 2 blanks, "b) }}" keeps its 8, and the paragraph stands at 2.
TEST(TemplatesTest, Jinja) {
  // The keyword alone does not settle whether "set" has a body: "{% set x = 1 %}" leaves the next
  // line at 0, while "{% set y %}" indents up to its endset. Raw text is different from an
  // indented body: the opening "{% raw %}" moves to its level, but the lines up to and including
  // "{% endraw %}" keep the blanks they came with.
  const Case kCases[] = {
      {"trim markers",
       "{%- if a -%}\n"
       "<p>a</p>\n"
       "{%+ else +%}\n"
       "<p>b</p>\n"
       "{%- endif %}\n",
       "{%- if a -%}\n"
       "  <p>a</p>\n"
       "{%+ else +%}\n"
       "  <p>b</p>\n"
       "{%- endif %}\n"},
      {"set with a body indents, set with a value does not",
       "{% set x = 1 %}\n"
       "{% set y %}\n"
       "<b>y</b>\n"
       "{% endset %}\n"
       "<p>z</p>\n",
       "{% set x = 1 %}\n"
       "{% set y %}\n"
       "  <b>y</b>\n"
       "{% endset %}\n"
       "<p>z</p>\n"},
      {"macro and call",
       "{% macro m(a) %}\n"
       "<li>{{ a }}</li>\n"
       "{% endmacro %}\n"
       "{% call m(1) %}\n"
       "<p>c</p>\n"
       "{% endcall %}\n",
       "{% macro m(a) %}\n"
       "  <li>{{ a }}</li>\n"
       "{% endmacro %}\n"
       "{% call m(1) %}\n"
       "  <p>c</p>\n"
       "{% endcall %}\n"},
      {"raw kept",
       "<div>\n"
       "{% raw %}\n"
       "      {% if %}\n"
       "  {{ x }}\n"
       "   {% endraw %}\n"
       "<p>x</p>\n"
       "</div>\n",
       "<div>\n"
       "  {% raw %}\n"
       "      {% if %}\n"
       "  {{ x }}\n"
       "   {% endraw %}\n"
       "  <p>x</p>\n"
       "</div>\n"},
      {"comments over lines keep their blanks",
       "<div>\n"
       "{# a\n"
       "      b #}\n"
       "<p>x</p>\n"
       "</div>\n",
       "<div>\n"
       "  {# a\n"
       "      b #}\n"
       "  <p>x</p>\n"
       "</div>\n"},
      {"a value over lines keeps its blanks",
       "<div>\n"
       "{{ f(a,\n"
       "        b) }}\n"
       "<p>x</p>\n"
       "</div>\n",
       "<div>\n"
       "  {{ f(a,\n"
       "        b) }}\n"
       "  <p>x</p>\n"
       "</div>\n"},
      {"block with scoped",
       "{% block body scoped %}\n"
       "<p>x</p>\n"
       "{% endblock %}\n",
       "{% block body scoped %}\n"
       "  <p>x</p>\n"
       "{% endblock %}\n"},
      {"for with else",
       "{% for a in b %}\n"
       "<p>{{ a }}</p>\n"
       "{% else %}\n"
       "<p>none</p>\n"
       "{% endfor %}\n",
       "{% for a in b %}\n"
       "  <p>{{ a }}</p>\n"
       "{% else %}\n"
       "  <p>none</p>\n"
       "{% endfor %}\n"},
      // Former bugs.
      {"a raw block opened and closed on one line",
       "{% raw %}{% if %}{% endraw %}\n"
       "<p>x</p>\n",
       "{% raw %}{% if %}{% endraw %}\n"
       "<p>x</p>\n"},
      {"a lone brace is text",
       "<p>a { b } {c}</p>\n"
       "<div>\n"
       "{\n"
       "</div>\n",
       "<p>a { b } {c}</p>\n"
       "<div>\n"
       "  {\n"
       "</div>\n"},
  };
  // The trim markers '-' and '+' are part of the construct's delimiters, so they must neither hide
  // the keyword behind them nor change its role: "{%+ else +%}" is placed as a plain else would
  // be.
  Check(kTemplatesJinja, kCases);
}

// "{% block title 'Home' %}" carries its content with it and opens nothing, so the block after it
// stays at 0, while "{% block body %}" opens a level. A further word is not always such content:
// in the Jinja table "block body scoped" still has a body.
TEST(TemplatesTest, Twig) {
  // Script text moves as a whole. When the script goes from 0 to 2 blanks, its lines go from 2 to
  // 4 and from 4 to 6, which keeps their offsets to each other, and the "if" inside adds no level.
  // The text of verbatim does not move at all.
  const Case kCases[] = {
      {"elseif and trim markers",
       "{% if a %}\n"
       "<p>a</p>\n"
       "{%~ elseif b ~%}\n"
       "<p>b</p>\n"
       "{%- else -%}\n"
       "<p>c</p>\n"
       "{% endif %}\n",
       "{% if a %}\n"
       "  <p>a</p>\n"
       "{%~ elseif b ~%}\n"
       "  <p>b</p>\n"
       "{%- else -%}\n"
       "  <p>c</p>\n"
       "{% endif %}\n"},
      {"block short form has no body",
       "{% block title 'Home' %}\n"
       "{% block body %}\n"
       "<p>x</p>\n"
       "{% endblock %}\n",
       "{% block title 'Home' %}\n"
       "{% block body %}\n"
       "  <p>x</p>\n"
       "{% endblock %}\n"},
      {"embed, apply, verbatim",
       "{% embed 'x.twig' %}\n"
       "{% block a %}\n"
       "<p>a</p>\n"
       "{% endblock %}\n"
       "{% endembed %}\n"
       "{% apply upper %}\n"
       "<p>b</p>\n"
       "{% endapply %}\n"
       "{% verbatim %}\n"
       "    {{ raw }}\n"
       "{% endverbatim %}\n",
       "{% embed 'x.twig' %}\n"
       "  {% block a %}\n"
       "    <p>a</p>\n"
       "  {% endblock %}\n"
       "{% endembed %}\n"
       "{% apply upper %}\n"
       "  <p>b</p>\n"
       "{% endapply %}\n"
       "{% verbatim %}\n"
       "    {{ raw }}\n"
       "{% endverbatim %}\n"},
      {"constructs inside a script are its text: they move with it, never split",
       "<div>\n"
       "<script>\n"
       "  var a = {{ code|raw }};\n"
       "    {% if a %}x{% endif %}\n"
       "</script>\n"
       "<p>x</p>\n"
       "</div>\n",
       "<div>\n"
       "  <script>\n"
       "    var a = {{ code|raw }};\n"
       "      {% if a %}x{% endif %}\n"
       "  </script>\n"
       "  <p>x</p>\n"
       "</div>\n"},
  };
  Check(kTemplatesTwig, kCases);
}

// A closer's name cannot be derived by putting "end" before the opener's: asyncEach is closed by
// endeach. Were the two not paired, the last paragraph would stay at 2 blanks.
TEST(TemplatesTest, Nunjucks) {
  // Both elif and elseif continue an if here. Jinja takes just the first and Twig just the second,
  // as the rows of KeywordsOfEachDialect show.
  const Case kCases[] = {
      {"asyncEach closes with endeach",
       "{% asyncEach x in xs %}\n"
       "<p>{{ x }}</p>\n"
       "{% endeach %}\n"
       "<p>y</p>\n",
       "{% asyncEach x in xs %}\n"
       "  <p>{{ x }}</p>\n"
       "{% endeach %}\n"
       "<p>y</p>\n"},
      {"elif, elseif",
       "{% if a %}\n"
       "<p>a</p>\n"
       "{% elseif b %}\n"
       "<p>b</p>\n"
       "{% elif c %}\n"
       "<p>c</p>\n"
       "{% endif %}\n",
       "{% if a %}\n"
       "  <p>a</p>\n"
       "{% elseif b %}\n"
       "  <p>b</p>\n"
       "{% elif c %}\n"
       "  <p>c</p>\n"
       "{% endif %}\n"},
      {"raw and verbatim",
       "{% raw %}\n"
       "   {{ x }}\n"
       "{% endraw %}\n"
       "{% verbatim %}\n"
       "   {% y %}\n"
       "{% endverbatim %}\n"
       "<p>z</p>\n",
       "{% raw %}\n"
       "   {{ x }}\n"
       "{% endraw %}\n"
       "{% verbatim %}\n"
       "   {% y %}\n"
       "{% endverbatim %}\n"
       "<p>z</p>\n"},
  };
  Check(kTemplatesNunjucks, kCases);
}

// The sign before the name gives the role, not a list of keywords, so a section of any name opens
// a level. The '^' has two uses: with a name, as in "{{^items}}", it opens a section, and alone,
// as in "{{^}}", it stands where an else would.
TEST(TemplatesTest, Handlebars) {
  // The number of braces and the comment's form decide where a construct ends. "{{!-- a }} b" goes
  // on past its first "}}" up to "--}}", while "{{! short }}" ends at the plain braces. Three
  // braces enclose a value, and four enclose a raw block, whose lines, the closer's included, keep
  // their blanks.
  const Case kCases[] = {
      {"sections, else and inverse",
       "{{#if a}}\n"
       "<div>\n"
       "{{#each xs as |x|}}\n"
       "<span>{{x}}</span>\n"
       "{{else}}\n"
       "<em>none</em>\n"
       "{{/each}}\n"
       "</div>\n"
       "{{^}}\n"
       "<p>no</p>\n"
       "{{/if}}\n",
       "{{#if a}}\n"
       "  <div>\n"
       "    {{#each xs as |x|}}\n"
       "      <span>{{x}}</span>\n"
       "    {{else}}\n"
       "      <em>none</em>\n"
       "    {{/each}}\n"
       "  </div>\n"
       "{{^}}\n"
       "  <p>no</p>\n"
       "{{/if}}\n"},
      {"mustache inverted section",
       "{{^items}}\n"
       "<p>none</p>\n"
       "{{/items}}\n"
       "{{#items}}\n"
       "<li>{{name}}</li>\n"
       "{{/items}}\n",
       "{{^items}}\n"
       "  <p>none</p>\n"
       "{{/items}}\n"
       "{{#items}}\n"
       "  <li>{{name}}</li>\n"
       "{{/items}}\n"},
      {"whitespace control and names with hyphens",
       "{{~#maybe-in-element dest~}}\n"
       "<div>x</div>\n"
       "{{~/maybe-in-element~}}\n"
       "<p>y</p>\n",
       "{{~#maybe-in-element dest~}}\n"
       "  <div>x</div>\n"
       "{{~/maybe-in-element~}}\n"
       "<p>y</p>\n"},
      {"else if",
       "{{#if a}}\n"
       "<p>a</p>\n"
       "{{else if b}}\n"
       "<p>b</p>\n"
       "{{else}}\n"
       "<p>c</p>\n"
       "{{/if}}\n",
       "{{#if a}}\n"
       "  <p>a</p>\n"
       "{{else if b}}\n"
       "  <p>b</p>\n"
       "{{else}}\n"
       "  <p>c</p>\n"
       "{{/if}}\n"},
      {"partial blocks and inline partials",
       "{{#> layout}}\n"
       "<p>x</p>\n"
       "{{/layout}}\n"
       "{{#*inline \"nav\"}}\n"
       "<nav>y</nav>\n"
       "{{/inline}}\n",
       "{{#> layout}}\n"
       "  <p>x</p>\n"
       "{{/layout}}\n"
       "{{#*inline \"nav\"}}\n"
       "  <nav>y</nav>\n"
       "{{/inline}}\n"},
      {"comments and triple braces",
       "<div>\n"
       "{{!-- a }} b\n"
       "     c --}}\n"
       "{{! short }}\n"
       "{{{html}}}\n"
       "</div>\n",
       "<div>\n"
       "  {{!-- a }} b\n"
       "     c --}}\n"
       "  {{! short }}\n"
       "  {{{html}}}\n"
       "</div>\n"},
      {"raw blocks kept",
       "<div>\n"
       "{{{{raw}}}}\n"
       "    {{#if}}\n"
       "  {{{{/raw}}}}\n"
       "<p>x</p>\n"
       "</div>\n",
       "<div>\n"
       "  {{{{raw}}}}\n"
       "    {{#if}}\n"
       "  {{{{/raw}}}}\n"
       "  <p>x</p>\n"
       "</div>\n"},
      // Former bugs.
      {"a closer of another name changes nothing",
       "{{#if a}}\n"
       "{{/each}}\n"
       "<p>x</p>\n"
       "{{/if}}\n"
       "<p>y</p>\n",
       "{{#if a}}\n"
       "  {{/each}}\n"
       "  <p>x</p>\n"
       "{{/if}}\n"
       "<p>y</p>\n"},
  };
  // A closer is matched by name. "{{/each}}" inside an if is placed as body text at 2 blanks and
  // the level holds until "{{/if}}". The name compared leaves out the signs and arguments around
  // it: "{{#> layout}}" is closed by "{{/layout}}", "{{#*inline \"nav\"}}" by "{{/inline}}", and
  // "{{~#maybe-in-element dest~}}" by the name without "dest".
  Check(kTemplatesHandlebars, kCases);
}

// One word, "end", closes each kind of block, so nesting order alone tells which one it belongs
// to. In the first row the three ends stand at 6, 2 and 0 blanks, under the if, the range and the
// define.
TEST(TemplatesTest, GoTemplates) {
  // "{{ else if .Name }}" continues the if and opens no block of its own, so a single end closes
  // the whole chain. A '-' is a trim marker when a blank follows it, as in "{{- with", whereas in
  // "{{-1}}" it belongs to the number.
  const Case kCases[] = {
      {"define, range, if, else if, else, end",
       "{{ define \"main\" }}\n"
       "{{ range .Pages }}\n"
       "<article>\n"
       "{{ if .Title }}\n"
       "<h2>{{ .Title }}</h2>\n"
       "{{ else if .Name }}\n"
       "<h2>{{ .Name }}</h2>\n"
       "{{ else }}\n"
       "<h2>none</h2>\n"
       "{{ end }}\n"
       "</article>\n"
       "{{ end }}\n"
       "{{ end }}\n",
       "{{ define \"main\" }}\n"
       "  {{ range .Pages }}\n"
       "    <article>\n"
       "      {{ if .Title }}\n"
       "        <h2>{{ .Title }}</h2>\n"
       "      {{ else if .Name }}\n"
       "        <h2>{{ .Name }}</h2>\n"
       "      {{ else }}\n"
       "        <h2>none</h2>\n"
       "      {{ end }}\n"
       "    </article>\n"
       "  {{ end }}\n"
       "{{ end }}\n"},
      {"trim markers and with",
       "{{- with .Params.img -}}\n"
       "<img src=\"{{ . }}\">\n"
       "{{- end -}}\n"
       "<p>x</p>\n",
       "{{- with .Params.img -}}\n"
       "  <img src=\"{{ . }}\">\n"
       "{{- end -}}\n"
       "<p>x</p>\n"},
      {"comments over lines",
       "<div>\n"
       "{{/* a\n"
       "     b */}}\n"
       "{{- /* c */ -}}\n"
       "<p>x</p>\n"
       "</div>\n",
       "<div>\n"
       "  {{/* a\n"
       "     b */}}\n"
       "  {{- /* c */ -}}\n"
       "  <p>x</p>\n"
       "</div>\n"},
      {"a negative number is not a trim marker",
       "{{-1}}\n"
       "<p>x</p>\n",
       "{{-1}}\n"
       "<p>x</p>\n"},
      {"block",
       "{{ block \"x\" . }}\n"
       "<p>x</p>\n"
       "{{ end }}\n",
       "{{ block \"x\" . }}\n"
       "  <p>x</p>\n"
       "{{ end }}\n"},
      // Former bugs.
      {"ends beyond the opened blocks stay at zero",
       "{{ end }}\n"
       "{{ end }}\n"
       "<p>x</p>\n"
       "{{ if a }}\n"
       "<p>y</p>\n"
       "{{ end }}\n"
       "{{ end }}\n"
       "<p>z</p>\n",
       "{{ end }}\n"
       "{{ end }}\n"
       "<p>x</p>\n"
       "{{ if a }}\n"
       "  <p>y</p>\n"
       "{{ end }}\n"
       "{{ end }}\n"
       "<p>z</p>\n"},
  };
  // Surplus ends must not be remembered as a debt. After two of them the level is 0 and not -2, so
  // the following if still puts its paragraph at 2 blanks, and the extra end after it leaves the
  // last paragraph at 0.
  Check(kTemplatesGo, kCases);
}
// Without a dialect the html layout reads constructs as text, as it always
// has, the '>' inside one ending its tag: output as before, no construct
// indents.
TEST(TemplatesTest, NoDialectNoLevels) {
  const std::string_view szPage =
      "{% block a %}\n<div {% if x > 1 %}class=\"a\"{% endif %}>\n"
      "{{#if b}}\n<p>x</p>\n{{/if}}\n</div>\n{% endblock %}\n";
  // The tag is taken to end at the '>' of "x > 1", so "1 %}" begins a new line as text inside the
  // div, at 2 blanks. The block and the "{{#if b}}" add nothing: the paragraph stands at the same
  // 2 blanks, which come from the div.
  EXPECT_EQ(
      "{% block a %}\n<div {% if x >\n  1 %}class=\"a\"{% endif %}>\n"
      "  {{#if b}}\n  <p>x</p>\n  {{/if}}\n</div>\n{% endblock %}\n",
      FormatDocument(szPage, ConfigFor(kTemplatesNone)));
}

// Openers without closers climb one level each and no further than the
// stack's bound counts; closers without openers never take the level below
// the elements open.
TEST(TemplatesTest, UnbalancedBlocksStayBounded) {
  std::string szPage;
  for (int i = 0; i < 300; ++i) szPage += "{% if a %}\n";
  // A hundred more closers than openers, so the level has to hold at zero after the opened blocks
  // are used up.
  for (int i = 0; i < 400; ++i) szPage += "{% endif %}\n";
  szPage += "<p>x</p>\n";
  const std::string szOut = FormatDocument(szPage, ConfigFor(kTemplatesDjango));
  // The line break before the tag pins the paragraph to column 0. The columns of the 300 openers
  // are not checked, so the stack's bound can change without touching this test.
  EXPECT_NE(std::string::npos, szOut.find("\n<p>x</p>\n"));
  std::string szGo;
  // With nothing open, both an end and an else must do nothing, so the page is expected back
  // unchanged.
  for (int i = 0; i < 5; ++i) szGo += "{{ end }}\n{{ else }}\n";
  szGo += "<p>x</p>\n";
  EXPECT_EQ(szGo, FormatDocument(szGo, ConfigFor(kTemplatesGo)));
}

// Each dialect's keywords: the role a construct of the word alone takes,
// and whether an else may stand in it. The keywords share one table, and
// every other dialect's keyword is a tag without a body here.
TEST(TemplatesTest, KeywordsOfEachDialect) {
  struct KeywordCase {
    int nDialect;
    // Keywords parted by exactly one blank, with none in front: the loop below takes an extra
    // blank for an empty word.
    std::string_view szWords;
    TemplateRole nRole;
    bool bTakesMiddles;
  };
  // A keyword added to one dialect belongs in the kTemplateInline rows of the others too, or a
  // leak between dialects goes unnoticed. "elseif", for example, is a middle for Twig and Nunjucks
  // and is listed as inline for Django, Jinja and Go.
  const KeywordCase kCases[] = {
      {kTemplatesDjango,
       "autoescape block cache filter localize localtime spaceless timezone with", kTemplateOpen,
       false},
      {kTemplatesDjango, "for if ifchanged ifequal ifnotequal", kTemplateOpen, true},
      {kTemplatesDjango, "elif else empty", kTemplateMiddle, false},
      {kTemplatesDjango, "blocktrans blocktranslate comment verbatim", kTemplateRaw, false},
      {kTemplatesDjango,
       "apply asyncAll asyncEach call define elseif embed end macro range raw sandbox set trans",
       kTemplateInline, false},
      {kTemplatesJinja, "autoescape block call filter macro set with", kTemplateOpen, false},
      {kTemplatesJinja, "for if", kTemplateOpen, true},
      {kTemplatesJinja, "elif else", kTemplateMiddle, false},
      {kTemplatesJinja, "raw trans", kTemplateRaw, false},
      {kTemplatesJinja,
       "apply asyncAll asyncEach blocktrans blocktranslate cache comment define elseif embed empty "
       "end ifchanged ifequal ifnotequal localize localtime range sandbox spaceless timezone "
       "verbatim",
       kTemplateInline, false},
      {kTemplatesTwig,
       "apply autoescape block cache embed filter macro sandbox set spaceless with", kTemplateOpen,
       false},
      {kTemplatesTwig, "for if", kTemplateOpen, true},
      {kTemplatesTwig, "else elseif", kTemplateMiddle, false},
      {kTemplatesTwig, "trans verbatim", kTemplateRaw, false},
      {kTemplatesTwig,
       "asyncAll asyncEach blocktrans blocktranslate call comment define elif empty end ifchanged "
       "ifequal ifnotequal localize localtime range raw timezone",
       kTemplateInline, false},
      {kTemplatesNunjucks, "block call filter macro set", kTemplateOpen, false},
      {kTemplatesNunjucks, "asyncAll asyncEach for if", kTemplateOpen, true},
      {kTemplatesNunjucks, "elif else elseif", kTemplateMiddle, false},
      {kTemplatesNunjucks, "raw verbatim", kTemplateRaw, false},
      {kTemplatesNunjucks,
       "apply autoescape blocktrans blocktranslate cache comment define embed empty end ifchanged "
       "ifequal ifnotequal localize localtime range sandbox spaceless timezone trans with",
       kTemplateInline, false},
      {kTemplatesGo, "block define if range with", kTemplateOpen, true},
      {kTemplatesGo, "else", kTemplateMiddle, false},
      {kTemplatesGo, "end", kTemplateClose, false},
      {kTemplatesGo,
       "apply asyncAll asyncEach autoescape blocktrans blocktranslate cache call comment elif "
       "elseif embed empty filter for ifchanged ifequal ifnotequal localize localtime macro raw "
       "sandbox set spaceless timezone trans verbatim",
       kTemplateInline, false},
  };
  for (const KeywordCase& c : kCases) {
    std::string_view szWords = c.szWords;
    while (!szWords.empty()) {
      const size_t nSpace = szWords.find(' ');
      // For the last word nSpace is npos, and substr then takes all that is left: "for if" gives
      // "for" with nSpace 3, then "if" with npos.
      const std::string_view szWord = szWords.substr(0, nSpace);
      // The last word needs its own case: npos + 1 wraps to 0, so substr would give the same word
      // again and the loop would not end.
      szWords = nSpace == std::string_view::npos ? std::string_view() : szWords.substr(nSpace + 1);
      // Handlebars has no rows above because its roles come from signs and not from keywords, so
      // choosing between Go's braces and "{% %}" is enough.
      const std::string szConstruct = (c.nDialect == kTemplatesGo ? "{{ " : "{% ") +
                                      std::string(szWord) +
                                      (c.nDialect == kTemplatesGo ? " }}" : " %}");
      SCOPED_TRACE(testing::Message() << "dialect " << c.nDialect << ": " << szConstruct);
      // The word stands without arguments, so "set" and "block" show the role they have with a
      // body. Forms whose arguments take the body away, such as "{% set x = 1 %}", are tested in
      // the dialects' tables.
      const TemplateCut cut = CutTemplate(szConstruct.data(),
                                          szConstruct.data() + szConstruct.size(), c.nDialect);
      EXPECT_EQ(c.nRole, cut.nRole);
      // Compared for each role, not just for openers: a middle, closer, raw or inline construct
      // must report false.
      EXPECT_EQ(c.bTakesMiddles, cut.bTakesMiddles);
    }
  }
}

TEST(TemplatesTest, DialectNames) {
  // Names are matched without regard to case.
  EXPECT_EQ(kTemplatesJinja, TemplateDialectFromName("Jinja"));
  EXPECT_EQ(kTemplatesHandlebars, TemplateDialectFromName("mustache"));
  EXPECT_EQ(kTemplatesNone, TemplateDialectFromName("none"));
  // An unknown name gives -1, distinct from kTemplatesNone, so a caller can tell a mistyped
  // dialect from a request for none. The match is on the whole name: "jinja2" does not pass for
  // "jinja".
  EXPECT_EQ(-1, TemplateDialectFromName("jinja2"));
  // Extensions come without their dot and in either case. Here an unknown or empty one gives
  // kTemplatesNone and not -1, since a file of another kind is no mistake, just a page without a
  // dialect.
  const std::pair<std::string_view, int> kExtensions[] = {
      {"jinja", kTemplatesJinja},
      {"J2", kTemplatesJinja},
      {"njk", kTemplatesNunjucks},
      {"twig", kTemplatesTwig},
      {"hbs", kTemplatesHandlebars},
      {"handlebars", kTemplatesHandlebars},
      {"mustache", kTemplatesHandlebars},
      {"gohtml", kTemplatesGo},
      {"tmpl", kTemplatesGo},
      {"html", kTemplatesNone},
      {"", kTemplatesNone},
  };
  for (const auto& [szExt, nWant] : kExtensions)
    EXPECT_EQ(nWant, TemplateDialectForExtension(szExt)) << szExt;
}

}  // namespace
}  // namespace quillon
