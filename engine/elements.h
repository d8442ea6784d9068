// What the html layout knows about HTML's elements: one table, one row per
// element, its flags beside it. Every question the layout asks about an
// element by name (is it void, does a browser read its content as text, does
// it close an open <p>, which of the H lists holds it) is answered here, so
// that a new element or a corrected flag is one edit.
#ifndef QUILLON_ENGINE_ELEMENTS_H_
#define QUILLON_ENGINE_ELEMENTS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace quillon {

enum ElementFlag : uint32_t {
  // Has no content and no end tag (br, img, meta, ...): never opens a level.
  kElVoid = 1u << 0,
  // The H lists: elements that hold content a reader sees as a block,
  // paragraphs and headings included (indent what follows: sections, lists
  // and items, tables and their parts, forms, p, h1-h6, dt, dd, ...), the
  // elements without content and options (lines of their own),
  // and elements whose content must not change (kept as written).
  kElIndentList = 1u << 1,
  kElLineList = 1u << 2,
  kElKept = 1u << 3,
  // A browser reads the content as text up to the element's own end tag:
  // no tag, comment or code starts inside it.
  kElRawText = 1u << 4,
  // Laid out as a block by current browsers and by a plain text browser:
  // white space beside its tags is never rendered.
  kElBlock = 1u << 5,
  // td, th, tr: a block only inside a table; elsewhere a browser drops it.
  kElTablePart = 1u << 6,
  // Only the opening tag is a block (br, hr, li, dd, td, th).
  kElOpeningOnly = 1u << 7,
  // </p>: a block even with no p open (a browser makes an empty p of it).
  kElClosesAlone = 1u << 8,
  // html, head, body: blocks only before the page's first text.
  kElFrame = 1u << 9,
  // Its start tag closes an open p.
  kElClosesP = 1u << 10,
  // A browser's "special" element: the search for an open li, dt or dd to
  // close stops at one (but for address, div and p).
  kElSpecial = 1u << 11,
  // An end tag's search for its element does not look past one (html, table,
  // td, th, caption, template, ...).
  kElScope = 1u << 12,
  // b, i, a, font, ...: a browser that meets its end tag with blocks opened
  // inside it keeps those blocks open and ends only this element.
  kElFormatting = 1u << 13,
  kElHeading = 1u << 14,
  // svg, math: inside them "<x/>" is a whole element, and elements are
  // svg's or math's own until a start tag breaks out.
  kElForeign = 1u << 15,
  // May stand in the head; any other start tag there ends the head.
  kElHeadContent = 1u << 16,
  // code, kbd, samp, tt, var: pages' stylesheets often show their white
  // space (white-space: pre-wrap), so the blanks of a line inside one show.
  kElKeepsBlanks = 1u << 17,
  // foreignObject, desc (svg), mi, mo, mn, ms, mtext, annotation-xml (math):
  // where svg or math content holds HTML again. Opened inside svg or math,
  // one bounds the search of an end tag, as table cells do.
  kElIntegration = 1u << 18,
  // A start tag that ends svg or math content: inside it, a browser closes
  // the svg or math elements first (b, div, p, table, ul, ...).
  kElBreaksOut = 1u << 19,
};

namespace element_table {

struct ElementRow {
  std::string_view szName;
  uint32_t nFlags;
};

// Shorthands for the table only.
inline constexpr uint32_t V = kElVoid, I = kElIndentList, L = kElLineList, K = kElKept,
                          R = kElRawText, B = kElBlock, T = kElTablePart, O = kElOpeningOnly,
                          A = kElClosesAlone, F = kElFrame, P = kElClosesP, S = kElSpecial,
                          X = kElScope, M = kElFormatting, H = kElHeading, G = kElForeign,
                          E = kElHeadContent, C = kElKeepsBlanks, N = kElIntegration,
                          Z = kElBreaksOut;

// Sorted by name. The H lists follow the content model: every element a
// browser lays out as a box of its own and that holds content indents it,
// whether the content is flow (sections, lists and their items, tables and
// their parts, forms, figures, details, ...) or text (p, headings, dt,
// legend, ...), so that a line's level is its depth in the page; elements
// without content (meta, link, hr, col, ...) and options get lines of their
// own; elements whose text a browser shows or runs as written are kept.
// The block flags stay with the elements that every browser, a text browser
// included, lays out as blocks: w3m draws section, nav and the like inline.
inline constexpr ElementRow kElements[] = {
    {"a", M},
    {"abbr", 0},
    {"address", B | I | P | S},
    {"annotation-xml", N},
    {"applet", S | X},
    {"area", V | S},
    {"article", I | P | S},
    {"aside", I | P | S},
    {"audio", I},
    {"b", M | Z},
    {"base", V | L | S | E},
    {"basefont", V | S | E},
    {"bdi", 0},
    {"bdo", 0},
    {"bgsound", V | S | E},
    {"big", M | Z},
    {"blockquote", B | I | P | S | Z},
    {"body", B | F | I | S | Z},
    {"br", B | O | V | S | Z},
    {"button", S},
    {"canvas", 0},
    {"caption", I | S | X},
    {"center", B | I | P | S | Z},
    {"cite", 0},
    {"code", M | C | Z},
    {"col", V | L | S},
    {"colgroup", I | S},
    {"data", 0},
    {"datalist", I},
    {"dd", B | O | I | P | S | Z},
    {"del", 0},
    {"desc", N},
    {"details", I | P | S},
    {"dfn", 0},
    {"dialog", I | P | S},
    {"dir", B | I | P | S},
    {"div", B | I | P | S | Z},
    {"dl", B | I | P | S | Z},
    {"dt", B | I | P | S | Z},
    {"em", M | Z},
    {"embed", V | S | Z},
    {"fieldset", I | P | S},
    {"figcaption", B | I | P | S},
    {"figure", B | I | P | S},
    {"font", M},
    {"footer", I | P | S},
    {"foreignobject", N},
    {"form", B | I | P | S},
    {"frame", V | S},
    {"frameset", I | S},
    {"h1", B | I | P | S | H | Z},
    {"h2", B | I | P | S | H | Z},
    {"h3", B | I | P | S | H | Z},
    {"h4", B | I | P | S | H | Z},
    {"h5", B | I | P | S | H | Z},
    {"h6", B | I | P | S | H | Z},
    {"head", B | F | I | S | Z},
    {"header", I | P | S},
    {"hgroup", I | P | S},
    {"hr", B | O | V | L | P | S | Z},
    {"html", B | F | I | S | X},
    {"i", M | Z},
    {"iframe", K | R | S},
    {"img", V | S | Z},
    {"input", V | S},
    {"ins", 0},
    {"kbd", C},
    {"keygen", V | S},
    {"label", 0},
    {"legend", I},
    {"li", B | O | I | P | S | Z},
    {"link", V | L | S | E},
    {"listing", B | K | P | S | Z},
    {"main", I | P | S},
    {"map", I},
    {"mark", 0},
    {"marquee", S | X},
    {"math", G | I},
    {"menu", B | I | P | S | Z},
    {"meta", V | L | S | E | Z},
    {"meter", 0},
    {"mi", N},
    {"mn", N},
    {"mo", N},
    {"ms", N},
    {"mtext", N},
    {"nav", I | P | S},
    {"nobr", M | Z},
    {"noembed", K | R | S},
    {"noframes", K | R | S | E},
    {"noscript", K | R | S | E},
    {"object", S | X},
    {"ol", B | I | P | S | Z},
    {"optgroup", I},
    {"option", L},
    {"output", 0},
    {"p", B | A | I | P | S | Z},
    {"param", V | S},
    {"picture", I},
    {"plaintext", K | R | P | S},
    {"pre", B | K | P | S | Z},
    {"progress", 0},
    {"q", 0},
    {"rp", 0},
    {"rt", 0},
    {"ruby", Z},
    {"s", M | Z},
    {"samp", C},
    {"script", K | R | S | E},
    {"search", I | P | S},
    {"section", I | P | S},
    {"select", I},
    {"slot", 0},
    {"small", M | Z},
    {"source", V},
    {"span", Z},
    {"strike", M | Z},
    {"strong", M | Z},
    {"style", K | R | S | E},
    {"sub", Z},
    {"summary", I | P | S},
    {"sup", Z},
    {"svg", G | I},
    {"table", B | I | P | S | X | Z},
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
    {"tt", M | C | Z},
    {"u", M | Z},
    {"ul", B | I | P | S | Z},
    {"var", C | Z},
    {"video", I},
    {"wbr", V},
    {"xmp", B | K | R | P | S},
};
}  // namespace element_table

// The row of a name spelt in lower case, for constants: kElementLi and the
// like are found once, when the program is built.
constexpr int ElementRowOf(std::string_view szName) {
  for (size_t i = 0; i < std::size(element_table::kElements); ++i) {
    if (element_table::kElements[i].szName == szName) return static_cast<int>(i);
  }
  return -1;
}

// The rows the html layout names one by one.
inline constexpr int kElTdRow = ElementRowOf("td");
inline constexpr int kElThRow = ElementRowOf("th");
inline constexpr int kElTrRow = ElementRowOf("tr");
inline constexpr int kElTableRow = ElementRowOf("table");
inline constexpr int kElHeadRow = ElementRowOf("head");
inline constexpr int kElARow = ElementRowOf("a");
inline constexpr int kElTbodyRow = ElementRowOf("tbody");
inline constexpr int kElTheadRow = ElementRowOf("thead");
inline constexpr int kElTfootRow = ElementRowOf("tfoot");
inline constexpr int kElCaptionRow = ElementRowOf("caption");
inline constexpr int kElScriptRow = ElementRowOf("script");
inline constexpr int kElStyleRow = ElementRowOf("style");

// The row of szName, lowered in ASCII and cut at its first '/' (a browser
// reads <br/> as br), or -1 when HTML does not define it.
[[nodiscard]] int FindElement(std::string_view szName);

namespace formatting_names {

// A name of up to 7 bytes, lowered, with its length in the top byte.
inline constexpr size_t kMaxPacked = 7;
constexpr uint64_t Pack(std::string_view szName) {
  uint64_t nKey = uint64_t{szName.size()} << 56;
  for (size_t i = 0; i < szName.size(); ++i) {
    nKey |= uint64_t{static_cast<uint8_t>(AsciiLower(szName[i]))} << (8 * i);
  }
  return nKey;
}

// The formatting elements' keys in a table of 64 slots, placed by a
// multiplier chosen when the program is built so that no two share a slot:
// one multiply and one compare answer for any name.
inline constexpr int kSlotBits = 6;
struct Table {
  uint64_t nMultiplier = 0;
  uint64_t nSlots[size_t{1} << kSlotBits] = {};
  // By a name's first byte, in either case, the second bytes that may
  // follow it in a formatting element's name (kSecondBits), kEndsAfterOne
  // when the name may end there: most tags (div, li, p, h2, img, span, td,
  // br) are turned away by the two bytes alone.
  uint32_t nSecondOf[256] = {};
};

// The bit of a byte in Table::nSecondOf: one per letter, either case, and
// '/' ends the name as a browser reads it.
inline constexpr uint32_t kEndsAfterOne = uint32_t{1} << 26;
constexpr uint32_t SecondBitOf(char c) {
  if (c >= 'a' && c <= 'z') return uint32_t{1} << (c - 'a');
  if (c >= 'A' && c <= 'Z') return uint32_t{1} << (c - 'A');
  return c == '/' ? kEndsAfterOne : 0;
}
inline constexpr auto kSecondBits = [] {
  std::array<uint32_t, 256> nBits = {};
  for (int c = 0; c < 256; ++c) nBits[static_cast<size_t>(c)] = SecondBitOf(static_cast<char>(c));
  return nBits;
}();
static_assert(std::all_of(std::begin(element_table::kElements), std::end(element_table::kElements),
                          [](const element_table::ElementRow& row) {
                            return (row.nFlags & kElFormatting) == 0 ||
                                   row.szName.size() <= kMaxPacked;
                          }),
              "a formatting element's name must fit a packed key");
inline constexpr Table kTable = [] {
  for (uint64_t nTry = 1;; ++nTry) {
    Table table;
    table.nMultiplier = nTry * 0x9e3779b97f4a7c15u;
    bool bPlaced = true;
    for (const element_table::ElementRow& row : element_table::kElements) {
      if ((row.nFlags & kElFormatting) == 0) continue;
      const uint64_t nKey = Pack(row.szName);
      uint64_t& nSlot = table.nSlots[(nKey * table.nMultiplier) >> (64 - kSlotBits)];
      bPlaced = bPlaced && nSlot == 0;
      nSlot = nKey;
    }
    if (!bPlaced) continue;
    for (const element_table::ElementRow& row : element_table::kElements) {
      if ((row.nFlags & kElFormatting) == 0) continue;
      const char c = row.szName[0];
      const uint32_t nSecond = row.szName.size() == 1 ? kEndsAfterOne : SecondBitOf(row.szName[1]);
      table.nSecondOf[static_cast<uint8_t>(c)] |= nSecond;
      table.nSecondOf[static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)] |= nSecond;
    }
    return table;
  }
}();

}  // namespace formatting_names

// Whether FindElement(szName) is a formatting element (the ones a browser
// keeps open behind an element that ends around them), without the search:
// the html layout asks it of every tag inside an element it keeps whole.
[[nodiscard]] inline bool NamesFormattingElement(std::string_view szName) {
  using namespace formatting_names;
  if (szName.empty()) return false;
  const uint32_t nSecond =
      szName.size() == 1 ? kEndsAfterOne : kSecondBits[static_cast<uint8_t>(szName[1])];
  if ((kTable.nSecondOf[static_cast<uint8_t>(szName[0])] & nSecond) == 0) return false;
  uint64_t nKey = 0;
  size_t n = 0;
  for (const char c : szName) {
    if (c == '/') break;
    if (n == kMaxPacked) return false;
    nKey |= uint64_t{static_cast<uint8_t>(AsciiLower(c))} << (8 * n++);
  }
  nKey |= uint64_t{n} << 56;
  return n != 0 && kTable.nSlots[(nKey * kTable.nMultiplier) >> (64 - kSlotBits)] == nKey;
}

namespace element_table {
// The flags of row i at i + 1, behind a 0 for -1: the layout asks for an
// element's flags several times a block, and one load without a test
// answers (the test and the wider rows of kElements cost the html layout
// 0.4 instructions a byte of real pages).
inline constexpr auto kFlagsAfterNone = [] {
  std::array<uint32_t, std::size(kElements) + 1> nFlags = {};
  for (size_t i = 0; i < std::size(kElements); ++i) nFlags[i + 1] = kElements[i].nFlags;
  return nFlags;
}();
}  // namespace element_table

// The flags of row nId (0 for -1).
[[nodiscard]] inline uint32_t ElementFlags(int nId) {
  return element_table::kFlagsAfterNone[static_cast<size_t>(nId + 1)];
}

// The lowered name of row nId.
[[nodiscard]] inline std::string_view ElementName(int nId) {
  return nId < 0 ? std::string_view() : element_table::kElements[nId].szName;
}

// The comma-separated names of every element with the flag: what the list
// keyword H stands for.
[[nodiscard]] std::string ElementsWith(uint32_t nFlag);

}  // namespace quillon

#endif  // QUILLON_ENGINE_ELEMENTS_H_
