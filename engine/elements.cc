#include "engine/elements.h"

#include <algorithm>
#include <iterator>

#include "engine/scanner.h"

namespace quillon {

namespace {

struct ElementRow {
  std::string_view szName;
  uint32_t nFlags;
};

// Shorthands for the table only.
constexpr uint32_t V = kElVoid, I = kElIndentList, L = kElLineList, K = kElKept, R = kElRawText,
                   B = kElBlock, T = kElTablePart, O = kElOpeningOnly, A = kElClosesAlone,
                   F = kElFrame, P = kElClosesP, S = kElSpecial, X = kElScope, M = kElFormatting,
                   H = kElHeading, G = kElForeign, E = kElHeadContent;

// Sorted by name. The H lists follow the content model: every element a
// browser lays out as a box of its own and that holds content indents it,
// whether the content is flow (sections, lists and their items, tables and
// their parts, forms, figures, details, ...) or text (p, headings, dt,
// legend, ...), so that a line's level is its depth in the page; elements
// without content (meta, link, hr, col, ...) and options get lines of their
// own; elements whose text a browser shows or runs as written are kept.
// The block flags stay with the elements that every browser, a text browser
// included, lays out as blocks: w3m draws section, nav and the like inline.
constexpr ElementRow kElements[] = {
    {"a", M},
    {"abbr", 0},
    {"address", B | I | P | S},
    {"applet", S | X},
    {"area", V | S},
    {"article", I | P | S},
    {"aside", I | P | S},
    {"audio", I},
    {"b", M},
    {"base", V | L | S | E},
    {"basefont", V | S | E},
    {"bdi", 0},
    {"bdo", 0},
    {"bgsound", V | S | E},
    {"big", M},
    {"blockquote", B | I | P | S},
    {"body", B | F | I | S},
    {"br", B | O | V | S},
    {"button", S},
    {"canvas", 0},
    {"caption", I | S | X},
    {"center", B | I | P | S},
    {"cite", 0},
    {"code", M},
    {"col", V | L | S},
    {"colgroup", I | S},
    {"data", 0},
    {"datalist", I},
    {"dd", B | O | I | P | S},
    {"del", 0},
    {"details", I | P | S},
    {"dfn", 0},
    {"dialog", I | P | S},
    {"dir", B | I | P | S},
    {"div", B | I | P | S},
    {"dl", B | I | P | S},
    {"dt", B | I | P | S},
    {"em", M},
    {"embed", V | S},
    {"fieldset", I | P | S},
    {"figcaption", B | I | P | S},
    {"figure", B | I | P | S},
    {"font", M},
    {"footer", I | P | S},
    {"form", B | I | P | S},
    {"frame", V | S},
    {"frameset", I | S},
    {"h1", B | I | P | S | H},
    {"h2", B | I | P | S | H},
    {"h3", B | I | P | S | H},
    {"h4", B | I | P | S | H},
    {"h5", B | I | P | S | H},
    {"h6", B | I | P | S | H},
    {"head", B | F | I | S},
    {"header", I | P | S},
    {"hgroup", I | P | S},
    {"hr", B | O | V | L | P | S},
    {"html", B | F | I | S | X},
    {"i", M},
    {"iframe", K | R | S},
    {"img", V | S},
    {"input", V | S},
    {"ins", 0},
    {"kbd", 0},
    {"keygen", V | S},
    {"label", 0},
    {"legend", I},
    {"li", B | O | I | P | S},
    {"link", V | L | S | E},
    {"listing", B | K | P | S},
    {"main", I | P | S},
    {"map", I},
    {"mark", 0},
    {"marquee", S | X},
    {"math", G | X},
    {"menu", B | I | P | S},
    {"meta", V | L | S | E},
    {"meter", 0},
    {"nav", I | P | S},
    {"nobr", M},
    {"noembed", K | R | S},
    {"noframes", K | R | S | E},
    {"noscript", K | R | S | E},
    {"object", S | X},
    {"ol", B | I | P | S},
    {"optgroup", I},
    {"option", L},
    {"output", 0},
    {"p", B | A | I | P | S},
    {"param", V | S},
    {"picture", I},
    {"plaintext", K | R | P | S},
    {"pre", B | K | P | S},
    {"progress", 0},
    {"q", 0},
    {"rp", 0},
    {"rt", 0},
    {"ruby", 0},
    {"s", M},
    {"samp", 0},
    {"script", K | R | S | E},
    {"search", I | P | S},
    {"section", I | P | S},
    {"select", I},
    {"slot", 0},
    {"small", M},
    {"source", V},
    {"span", 0},
    {"strike", M},
    {"strong", M},
    {"style", K | R | S | E},
    {"sub", 0},
    {"summary", I | P | S},
    {"sup", 0},
    {"svg", G | X},
    {"table", B | I | P | S | X},
    {"tbody", I | S},
    {"td", B | T | O | I | S | X},
    {"template", I | S | X | E},
    {"textarea", K | R | S},
    {"tfoot", I | S},
    {"th", B | T | O | I | S | X},
    {"thead", I | S},
    {"time", 0},
    {"title", K | R | S | E},
    {"tr", B | T | I | S},
    {"track", V},
    {"tt", M},
    {"u", M},
    {"ul", B | I | P | S},
    {"var", 0},
    {"video", I},
    {"wbr", V},
    {"xmp", B | K | R | P | S},
};
static_assert(std::size(kElements) <= kMaxElements);
static_assert(kMaxElements <= HtmlLayoutState::kKnownElements);
static_assert(std::is_sorted(std::begin(kElements), std::end(kElements),
                             [](const ElementRow& a, const ElementRow& b) {
                               return a.szName < b.szName;
                             }));

constexpr size_t kLongestName = 10;  // "blockquote", "figcaption"
static_assert(std::all_of(std::begin(kElements), std::end(kElements),
                          [](const ElementRow& row) { return row.szName.size() <= kLongestName; }));

}  // namespace

int FindElement(std::string_view szName) {
  const size_t nSlash = szName.find('/');
  if (nSlash != std::string_view::npos) szName = szName.substr(0, nSlash);
  if (szName.empty() || szName.size() > kLongestName) return -1;
  char szLower[kLongestName];
  for (size_t i = 0; i < szName.size(); ++i) szLower[i] = AsciiLower(szName[i]);
  const std::string_view szKey(szLower, szName.size());
  const auto* pEnd = std::end(kElements);
  const auto* pHit = std::lower_bound(
      std::begin(kElements), pEnd, szKey,
      [](const ElementRow& row, std::string_view sz) { return row.szName < sz; });
  return pHit != pEnd && pHit->szName == szKey ? static_cast<int>(pHit - std::begin(kElements))
                                               : -1;
}

uint32_t ElementFlags(int nId) { return nId < 0 ? 0 : kElements[nId].nFlags; }

std::string_view ElementName(int nId) { return nId < 0 ? std::string_view() : kElements[nId].szName; }

std::string ExpandTagList(std::string_view szArg, TagList nList) {
  std::string szList;
  if (!szArg.empty() && szArg[0] == 'D') {
    szList = nList == TagList::kIndent ? kDefaultIndentTags
             : nList == TagList::kLine ? kDefaultLineTags
                                       : kDefaultPreTags;
  } else if (!szArg.empty() && szArg[0] == 'H') {
    szList = ElementsWith(nList == TagList::kIndent ? kElIndentList
                          : nList == TagList::kLine ? kElLineList
                                                    : kElKept);
  } else {
    return std::string(szArg);
  }
  szList.append(szArg.substr(1));
  return szList;
}

std::string ElementsWith(uint32_t nFlag) {
  std::string szList;
  for (const ElementRow& row : kElements) {
    if ((row.nFlags & nFlag) == 0) continue;
    if (!szList.empty()) szList += ',';
    szList.append(row.szName);
  }
  return szList;
}

}  // namespace quillon
