// The html layout's element stack against the rules a browser builds its
// tree by: tags fed as the layout feeds them, the open elements checked by
// name after each case, one table per family of rules.
#include "engine/html_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "engine/elements.h"
#include "engine/engine.h"

namespace quillon {
namespace {

// A page's tags as the html layout hands them to the tree: an end tag closes
// its element; a start tag closes what it implies, then opens its own,
// indenting when the H list holds it.
class Tree {
 public:
  // Cuts at the first '>', so a case can hold neither text between its tags nor a '>' inside an
  // attribute. A failed ASSERT returns from Feed alone: the tags before it stay applied and the
  // caller goes on to compare the stack.
  void Feed(std::string_view szTags) {
    while (!szTags.empty()) {
      const size_t nEnd = szTags.find('>');
      ASSERT_EQ(szTags[0], '<') << szTags;
      ASSERT_NE(nEnd, std::string_view::npos) << szTags;
      Tag(szTags.substr(0, nEnd + 1));
      szTags.remove_prefix(nEnd + 1);
    }
  }

  // The open elements from the outermost, by name.
  std::string Stack() const {
    // Known elements are spelled as the element table spells them, which is why <foreignObject> is
    // expected back as "foreignobject". Unknown ones carry no name on the stack, just a key, so
    // their name comes from szNames_; at() throws if Tag never noted that key.
    std::string szOut;
    for (size_t i = 0; i < st.html.nOpen; ++i) {
      const HtmlLayoutState::OpenElement& e = st.html.open[i];
      if (i > 0) szOut += ' ';
      szOut += e.nId >= 0 ? std::string(ElementName(e.nId)) : szNames_.at(e.nKey);
    }
    return szOut;
  }

  // What must hold after any tag: the level counts the stack's indenting
  // elements, and the per-row counts the stack's rows.
  void ExpectConsistent() const {
    // Indenting elements past the stack have no entry to look at, so the sum starts from their
    // count and then adds the entries that indent.
    int64_t nIndents = st.html.nOverflowIndents;
    int64_t nOpenOf[HtmlLayoutState::kKnownElements] = {};
    for (size_t i = 0; i < st.html.nOpen; ++i) {
      nIndents += st.html.open[i].bIndents;
      if (st.html.open[i].nId >= 0) ++nOpenOf[st.html.open[i].nId];
    }
    EXPECT_EQ(st.indent, nIndents);
    // The counts gathered above cover open[] alone, so they are compared only when nothing lies
    // past the stack.
    if (st.html.nOverflow > 0) return;
    for (size_t i = 0; i < HtmlLayoutState::kKnownElements; ++i) {
      EXPECT_EQ(st.html.nOpenOf[i], nOpenOf[i]) << ElementName(static_cast<int>(i));
    }
  }

  // Public because the depth test reads its counters directly. It lives as long as the Tree, so
  // consecutive Feed calls continue one page.
  FormatState st;

 private:
  // Builds by hand the Block that the layout would have cut: for "</div>" szText is the whole tag,
  // bClose is true and szName is "div".
  void Tag(std::string_view szText) {
    Block block;
    block.szText = szText;
    block.bClose = szText.size() > 1 && szText[1] == '/';
    block.szName = szText.substr(block.bClose ? 2 : 1);
    // The name ends at a blank or at '>', not at '/', so "<circle/>" gives "circle/" here.
    block.szName = block.szName.substr(0, block.szName.find_first_of(" >"));
    // A negative id means a name the element table does not hold. Such tags still go through the
    // same calls, paired by key instead of by id.
    const int nId = FindElement(block.szName);
    const bool bIndents = (ElementFlags(nId) & kElIndentList) != 0;
    if (block.bClose) {
      CloseElement(block, nId, bIndents, st);
      return;
    }
    CloseImpliedBy(block, nId, st);
    // Taken after the implied ends, which may shrink the stack. For <html><head><my-tag> the depth
    // goes 2, 1, 2: measured before CloseImpliedBy, the new entry would look like no growth and
    // its name would be lost.
    const size_t nOpen = st.html.nOpen;
    OpenElement(block, nId, bIndents, st);
    // A void element, a dropped table part or a full stack adds no entry, and then open[nOpen]
    // would not be this tag's element.
    if (st.html.nOpen > nOpen && nId < 0) {
      szNames_[st.html.open[nOpen].nKey] = std::string(block.szName);
    }
  }

  // From an unknown element's key to its name as last written in a start tag. Entries stay after
  // the element closes, which is harmless since Stack looks up open elements only.
  std::map<uint64_t, std::string> szNames_;
};

// szWantOpen is compared with Stack() as text: names from the outermost in, one blank between
// them, and an empty string when nothing may be left open.
struct NestingCase {
  const char* szName;
  std::string_view szTags;
  std::string_view szWantOpen;
};

// Gives each case a new Tree, so no open element or level leaks into the next one. The checks run
// once, after the case's last tag, and do not stop the table when one fails.
void RunCases(const NestingCase* pBegin, const NestingCase* pEnd) {
  for (const NestingCase* c = pBegin; c != pEnd; ++c) {
    SCOPED_TRACE(c->szName);
    Tree tree;
    tree.Feed(c->szTags);
    EXPECT_EQ(tree.Stack(), c->szWantOpen) << c->szTags;
    tree.ExpectConsistent();
  }
}

// The search for an item to close runs from the innermost element outwards. It passes div, address
// and p and closes them with the item, but another special element such as section ends it:
// <ul><li><section><li> keeps both items open. dt and dd close each other, and li does not touch
// them.
TEST(ImpliedEndTest, ListItems) {
  const NestingCase kCases[] = {
      {"li closes li", "<ul><li><li>", "ul li"},
      {"past div, address and p", "<ul><li><div><address><p><li>", "ul li"},
      {"not past another special element", "<ul><li><section><li>", "ul li section li"},
      {"a nested list keeps the outer item", "<ul><li><ol><li><li>", "ul li ol li"},
      {"not past a scope", "<ul><li><object><li>", "ul li object li"},
      {"an item alone opens", "<li><span><li>", "li"},
      {"dd closes dt", "<dl><dt><dd>", "dl dd"},
      {"dt closes dd", "<dl><dd><dt>", "dl dt"},
      {"dd past div", "<dl><div><dt><div><dd>", "dl div dd"},
      {"dd not past another special element", "<dl><dd><nav><dt>", "dl dd nav dt"},
      {"li leaves dd open", "<dl><dd><li>", "dl dd li"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

// Two different reaches: a block finds an open p through inline elements and closes them with it,
// while a heading closes another heading only when that is the current node. So <p><span><b><ul>
// leaves "ul", but <h1><span><h2> nests all three.
TEST(ImpliedEndTest, ParagraphsAndHeadings) {
  const NestingCase kCases[] = {
      {"a block closes p", "<p><div>", "div"},
      {"through inline content", "<p><span><b><ul>", "ul"},
      {"p closes p", "<p><p>", "p"},
      {"a heading closes p", "<p><h2>", "h2"},
      {"an item closes p", "<ul><li><p><li>", "ul li"},
      {"inline content does not", "<p><span><img><a>", "p span a"},
      {"not past a button", "<p><button><div>", "p button div"},
      {"not past a scope", "<p><object><div>", "p object div"},
      {"a table closes p", "<p><table>", "table"},
      {"heading closes heading", "<h1><h2>", "h2"},
      {"only the current node", "<h1><span><h2>", "h1 span h2"},
      {"p leaves a heading open", "<h3><p>", "h3 p"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

// Table parts close across elements that stop other searches, object among them, but not past the
// nearest table: in <table><tr><td><table><tr><tfoot> only the inner row ends. Missing parents are
// not made up, so a td straight behind a caption is expected as "table td", without tbody or tr.
TEST(ImpliedEndTest, TablesAndOptions) {
  const NestingCase kCases[] = {
      {"cell closes cell", "<table><tr><td><th>", "table tr th"},
      {"row closes cell and row", "<table><tr><td><span><tr>", "table tr"},
      {"a body closes the head's rows", "<table><thead><tr><td><tbody>", "table tbody"},
      {"caption and colgroup too", "<table><caption><colgroup>", "table colgroup"},
      {"a tfoot inside a cell's table", "<table><tr><td><table><tr><tfoot>",
       "table tr td table tfoot"},
      {"inner cells stop at their table", "<table><tr><td><table><tr><td><tr>",
       "table tr td table tr"},
      {"a cell past an object", "<table><tr><td><object><td>", "table tr td"},
      {"a row past an object", "<table><tr><td><object><tr>", "table tr"},
      {"a row closes a caption", "<table><caption><tr>", "table tr"},
      {"a cell closes a caption through a block", "<table><caption><div><td>", "table td"},
      {"an inner caption alone", "<table><tr><td><table><caption><td>",
       "table tr td table td"},
      {"parts outside a table are dropped", "<div><td><tr><tbody><caption><span>", "div span"},
      {"option closes option", "<select><option><option>", "select option"},
      {"optgroup closes option and optgroup", "<select><optgroup><option><optgroup>",
       "select optgroup"},
      {"option leaves optgroup open", "<select><optgroup><option>", "select optgroup option"},
      {"only the current option", "<select><option><span><option>",
       "select option span option"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

// A second link across a block takes the outer one out of the middle of the stack: <a><div><a>
// leaves "div a", with the div still open. The level must follow such a removal too, which
// ExpectConsistent checks.
TEST(ImpliedEndTest, LinksHeadAndForeignContent) {
  const NestingCase kCases[] = {
      {"a closes a", "<a><span><a>", "a"},
      {"the outer link alone across a block", "<a><div><a>", "div a"},
      {"not past a scope", "<a><object><a>", "a object a"},
      {"head content stays in the head", "<html><head><meta><script></script><style>",
       "html head style"},
      {"anything else ends the head", "<html><head><link><div>", "html div"},
      {"an unknown name ends the head", "<html><head><my-tag>", "html my-tag"},
      {"a second body opens none", "<html><body><body>", "html body"},
      {"svg's own elements", "<svg><g><a>", "svg g a"},
      {"self-closed inside svg", "<svg><circle/><g>", "svg g"},
      {"self-closed svg itself", "<div><svg/>", "div"},
      {"an HTML block breaks out", "<div><svg><g><p>", "div p"},
      {"an integration point holds HTML", "<svg><foreignObject><div><p>", "svg foreignobject div p"},
      {"math's integration point", "<math><mi><span><b>", "math mi span b"},
      {"void elements open nothing", "<div><br><img><hr><input>", "div"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

// One start tag may end several levels: the inner table in <table><caption><div><table> closes
// div, caption and outer table, leaving just itself. A cell or a template in between makes the
// same tag nest instead.
TEST(ImpliedEndTest, ElementsABrowserDoesNotNest) {
  const NestingCase kCases[] = {
      {"button closes button", "<div><button><span><button>", "div button"},
      {"button not past a scope", "<button><object><button>", "button object button"},
      {"table in a table closes it", "<div><table><tr><table>", "div table"},
      {"table in a caption closes both", "<table><caption><div><table>", "table"},
      {"table in a cell nests", "<table><tr><td><table>", "table tr td table"},
      {"table in a template nests", "<table><template><table>", "table template table"},
      {"nobr closes nobr", "<nobr><span><nobr>", "nobr"},
      {"the outer nobr alone across a block", "<nobr><div><nobr>", "div nobr"},
      {"nobr not past a scope", "<nobr><object><nobr>", "nobr object nobr"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

// An end tag either closes its element with everything opened inside, or finds none within reach
// and changes nothing. The reach depends on the name: </li> passes a div but not a ul, and </span>
// stops at a div. Heading end tags match by kind, so </h2> closes an open h3, the innermost one.
TEST(EndTagTest, ScopesAndStrayTags) {
  const NestingCase kCases[] = {
      {"closes what opened inside", "<div><span><i></div>", ""},
      {"li through blocks", "<ul><li><div></li>", "ul"},
      {"li not past a list", "<li><ul></li>", "li ul"},
      {"p not past a button", "<p><button></p>", "p button"},
      {"p through inline content", "<p><span></p>", ""},
      {"a block not past a cell", "<div><table><tr><td></div>", "div table tr td"},
      {"a plain name not past a block", "<span><div></span>", "span div"},
      {"a stray end tag is dropped", "<div></span></p></li>", "div"},
      {"a table part through a cell", "<table><tr><td><div></tr>", "table"},
      {"a cell not past an inner table", "<table><tr><td><table></td>", "table tr td table"},
      {"a row not past a template", "<table><tr><template></tr>", "table tr template"},
      {"any heading's end tag closes the open heading", "<div><h1><span></h2>", "div"},
      {"the innermost heading", "<h1><div><h3></h2>", "h1 div"},
      {"a heading's end tag not past a scope", "<h1><object></h2>", "h1 object"},
      {"a heading's end tag with none open", "<div><p></h2>", "div p"},
      {"unknown names pair in any case", "<My-Card><span></my-card>", ""},
      {"different unknown names do not", "<my-card><x-box></x-card>", "my-card x-box"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

// Formatting elements differ from plain names at a block: <b><div></b> removes the b alone and
// keeps the div, where <span><div></span> changes nothing. Inside svg, section counts as no block
// and so does not hold up </svg>.
TEST(EndTagTest, FormattingAndForeignContent) {
  const NestingCase kCases[] = {
      {"formatting through inline content", "<b><i></b>", ""},
      {"formatting across a block ends alone", "<b><div></b>", "div"},
      {"formatting not past a scope", "<b><table></b>", "b table"},
      {"an end tag inside svg", "<svg><g></g>", "svg"},
      {"svg's own section is no block", "<svg><section><g></svg>", ""},
      {"a search stops at an integration point", "<div><svg><foreignObject><p></div>",
       "div svg foreignobject p"},
      {"</p> breaks out of svg", "<p><svg><g></p>", ""},
      {"</br> breaks out of svg", "<div><svg><g></br>", "div"},
      {"an HTML end tag through svg", "<span><svg><g></span>", ""},
      {"svg's own end tag not past HTML", "<svg><g><foreignObject><div></g>",
       "svg g foreignobject div"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

// Past the stack's depth only counts are kept: the level still rises and
// falls, and an end tag there closes one element, whatever its name.
TEST(EndTagTest, NestingPastTheStack) {
  // Each round opens a div, which indents, and a span, which does not, so depth and level differ:
  // 2 * nDeep elements are open while the level is nDeep. kMaxOpen of them have entries and the
  // other kMaxOpen + 80 are just counted.
  const size_t nDeep = HtmlLayoutState::kMaxOpen + 40;
  Tree tree;
  for (size_t i = 0; i < nDeep; ++i) tree.Feed("<div><span>");
  EXPECT_EQ(tree.st.html.nOpen, HtmlLayoutState::kMaxOpen);
  EXPECT_EQ(tree.st.indent, static_cast<int64_t>(nDeep));
  tree.ExpectConsistent();
  // Closes in exact reverse order, first the counted elements and then those with entries. Level,
  // stack and overflow must all return to zero, as the same tree is filled again below.
  for (size_t i = 0; i < nDeep; ++i) tree.Feed("</span></div>");
  EXPECT_EQ(tree.st.indent, 0);
  EXPECT_EQ(tree.st.html.nOpen, 0u);
  EXPECT_EQ(tree.st.html.nOverflow, 0);
  // Implied ends are not followed past the stack: the li stays open.
  for (size_t i = 0; i < nDeep; ++i) tree.Feed("<div>");
  tree.Feed("<li><li>");
  // nDeep divs leave 40 elements past the stack and the two li make it 42. Had the second li
  // closed the first, it would be 41.
  EXPECT_EQ(tree.st.html.nOverflow, static_cast<int64_t>(nDeep + 2 - HtmlLayoutState::kMaxOpen));
}

}  // namespace
}  // namespace quillon
