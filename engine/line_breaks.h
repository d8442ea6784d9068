// Where the html layout may add a line break: beside the tag of an element
// a browser lays out as a block, where white space shows nothing; and its
// width (FormatConfig::nWidth): when an element that would stay whole on its
// line is laid out like any other element instead. Its line breaks then go
// only where the layout puts them between blocks (html_layout.cc,
// MayBreakBefore and MayBreakAfter), so the page renders as before; text
// and inline markup keep their line. An inner header of the engine.
#ifndef QUILLON_ENGINE_LINE_BREAKS_H_
#define QUILLON_ENGINE_LINE_BREAKS_H_

#include <cstdint>

#include "engine/elements.h"
#include "engine/pass.h"

namespace quillon {

// Whether the block is a tag of a block-level element, as a browser would
// take it at this point of the page: white space beside it starts or ends a
// line box and is never rendered. bKnownOpen: the block is the closing tag of
// an element that is known to be open.
[[nodiscard]] bool IsBoundary(const FormatState& st, const Block& block, int nElement,
                              bool bKnownOpen = false);

// Text a page leaves loose inside a table, outside its cells, is moved in
// front of the table by a browser, where a line break added before the
// table would stand between it and what came before.
[[nodiscard]] inline bool OpensTable(const Block& block, int nElement) {
  return nElement == kElTableRow && !block.bClose;
}

// Whether the tag leaves a browser reading a table's structure, where text
// is loose: a table, section or row opened, or a cell or row closed.
[[nodiscard]] bool LeavesInTable(const Block& block, int nElement);

// Whether the block that begins at p is a tag of a block-level element.
[[nodiscard]] bool BoundaryTagAt(Context& ctx, const char* p, const char* pEnd);

// Whether writing the element whose start tag is pass.block, from
// pass.pBlock up to its closing tag at pClose, would take the output line
// past the width; never for a list (kWholeListRows). The line is measured in bytes from where it
// began, its indentation and whatever stands before the element included; the closing tag is
// counted as "</name>". Nothing is read: the check costs the same on a line of megabytes, and an
// element too wide is never walked for WholeUpTo's other checks. Decided from the output line and
// the element's own bytes alone, it comes out the same on a second run, where the element stands at
// the same place of the same line. The lists a width leaves whole: their items are what stylesheets
// most often lay out inline (a menu, an index's letters), where a line break added between two
// items that touched shows as a space.
inline constexpr int kWholeListRows[] = {ElementRowOf("ul"), ElementRowOf("ol"),
                                         ElementRowOf("menu")};

[[nodiscard]] inline bool PassesWidth(const Pass& pass, const char* pClose, const Context& ctx) {
  for (const int nRow : kWholeListRows) {
    if (pass.nElement == nRow) return false;
  }
  const uint64_t nWidth = static_cast<uint64_t>(ctx.cfg.nWidth);
  const uint64_t nWritten = ctx.out.Written();
  const uint64_t nColumn = nWritten >= ctx.st.line.nStartAt ? nWritten - ctx.st.line.nStartAt : 0;
  const uint64_t nElement =
      static_cast<uint64_t>(pClose - pass.pBlock) + pass.block.szName.size() + 3;
  return nColumn + nElement > nWidth;
}

}  // namespace quillon

#endif  // QUILLON_ENGINE_LINE_BREAKS_H_
