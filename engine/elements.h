// What the html layout knows about HTML's elements: one table, one row per
// element, its flags beside it. Every question the layout asks about an
// element by name (is it void, does a browser read its content as text, does
// it close an open <p>, which of the H lists holds it) is answered here, so
// that a new element or a corrected flag is one edit.
#ifndef QUILLON_ENGINE_ELEMENTS_H_
#define QUILLON_ENGINE_ELEMENTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace quillon {

enum ElementFlag : uint32_t {
  // Has no content and no end tag (br, img, meta, ...): never opens a level.
  kElVoid = 1u << 0,
  // The H lists: elements that hold blocks (indent what follows), blocks
  // that hold text and the head's elements (lines of their own), and
  // elements whose content must not change (kept as written).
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
  // svg, math: inside them "<x/>" is a whole element.
  kElForeign = 1u << 15,
  // May stand in the head; any other start tag there ends the head.
  kElHeadContent = 1u << 16,
};

// Room for every row of the table; FormatState counts open elements per row.
inline constexpr size_t kMaxElements = 160;

// The row of szName, lowered in ASCII and cut at its first '/' (a browser
// reads <br/> as br), or -1 when HTML does not define it.
[[nodiscard]] int FindElement(std::string_view szName);

// The flags of row nId (0 for -1).
[[nodiscard]] uint32_t ElementFlags(int nId);

// The lowered name of row nId.
[[nodiscard]] std::string_view ElementName(int nId);

// The comma-separated names of every element with the flag: what the list
// keyword H stands for.
[[nodiscard]] std::string ElementsWith(uint32_t nFlag);

}  // namespace quillon

#endif  // QUILLON_ENGINE_ELEMENTS_H_
