// The html layout's width (FormatConfig::nWidth): when an element that
// would stay whole on its line is laid out like any other element instead.
// Its line breaks then go only where the layout puts them between blocks
// (html_layout.cc, MayBreakBeforeTag and MayBreakAfter), so the page renders
// as before; text and inline markup keep their line. An inner header of the
// engine.
#ifndef QUILLON_ENGINE_LINE_BREAKS_H_
#define QUILLON_ENGINE_LINE_BREAKS_H_

#include <cstdint>

#include "engine/elements.h"
#include "engine/pass.h"

namespace quillon {

// Whether writing the element whose start tag is pass.block, from
// pass.pBlock up to its closing tag at pClose, would take the output line
// past the width, when the element begins its output line. The line is measured in bytes from where it began, its
// indentation and whatever stands before the element included; the closing
// tag is counted as "</name>". Nothing is read: the check costs the same on
// a line of megabytes, and an element too wide is never walked for
// KeepWhole's other checks. Decided from the output line and the element's
// own bytes alone, it comes out the same on a second run, where the
// element stands at the same place of the same line.
[[nodiscard]] inline bool PassesWidth(const Pass& pass, const char* pClose, const Context& ctx) {
  // An element that does not begin its output line touches what stands
  // before it, and its inner edges may not take a line break (below).
  if (ctx.st.html.bMidLine) return false;
  const uint64_t nWidth = static_cast<uint64_t>(ctx.cfg.nWidth);
  const uint64_t nWritten = ctx.out.Written();
  const uint64_t nColumn =
      nWritten >= ctx.st.html.nLineStartAt ? nWritten - ctx.st.html.nLineStartAt : 0;
  const uint64_t nElement =
      static_cast<uint64_t>(pClose - pass.pBlock) + pass.block.szName.size() + 3;
  return nColumn + nElement > nWidth;
}

// With a width, more elements are laid out over lines, and a page's
// stylesheet may lay out any of them inline: the items of a menu or an index
// (display: inline), the divs of a grid (inline-block). White space added
// between two such elements that touched shows as a space, and so does white
// space added inside one that touches its neighbour. White space next to
// white space never shows: the two collapse. So with a width a line break
// that no blank justifies goes only at a block's inner edges, and only where
// the white space it adds meets other white space: behind a start tag that
// begins its output line or follows a blank, and before an end tag that end
// tags alone separate from a blank or the line's end; and between the rows
// and cells of a table, where white space is never laid out. The same holds
// on every line, not only for elements the width laid out, so a second run
// finds the same breaks allowed.
enum EdgeKind : uint8_t {
  kEdgeOther = 0,
  kEdgeBlockStart,      // behind a start tag of a block that met white space
  kEdgeBlockEnd,        // before an end tag of a block that meets white space
  kEdgeTablePartStart,  // before the start tag of a row or cell
  kEdgeTablePartEnd,    // behind the end tag of a row or cell
};

// A table, its sections, rows and cells: white space between their tags is
// never laid out, whichever side of a tag it stands.
inline constexpr int kTableRows[] = {ElementRowOf("table"), ElementRowOf("tbody"),
                                     ElementRowOf("thead"), ElementRowOf("tfoot")};
[[nodiscard]] inline bool IsTableStructure(int nElement) {
  return (ElementFlags(nElement) & kElTablePart) || nElement == kTableRows[0] ||
         nElement == kTableRows[1] || nElement == kTableRows[2] || nElement == kTableRows[3];
}

// What a tag written last leaves behind it. bEnd: it was an end tag or it
// ended a whole element; bBoundary: the layout takes it as a block's tag;
// bAfterBlank: it began its output line or followed a blank.
[[nodiscard]] inline EdgeKind EdgeBehind(bool bEnd, int nElement, bool bBoundary,
                                         bool bAfterBlank) {
  const uint32_t nFlags = ElementFlags(nElement);
  if (bEnd) return (nFlags & kElTablePart) ? kEdgeTablePartEnd : kEdgeOther;
  if (!bBoundary || (nFlags & kElVoid)) return kEdgeOther;
  return bAfterBlank || IsTableStructure(nElement) ? kEdgeBlockStart : kEdgeOther;
}

// What a tag that comes next stands for in front of it. bBlankBehind: end
// tags alone separate it from a blank or the line's end.
[[nodiscard]] inline EdgeKind EdgeBefore(bool bEnd, int nElement, bool bBoundary,
                                         bool bBlankBehind) {
  if (bEnd) {
    return bBoundary && (bBlankBehind || IsTableStructure(nElement)) ? kEdgeBlockEnd : kEdgeOther;
  }
  return (ElementFlags(nElement) & kElTablePart) ? kEdgeTablePartStart : kEdgeOther;
}

// Whether a line break may stand between what nBehind and nBefore describe
// when no blank stands there.
[[nodiscard]] inline bool BreakShowsNothing(uint8_t nBehind, uint8_t nBefore) {
  return nBehind == kEdgeBlockStart || nBefore == kEdgeBlockEnd ||
         (nBehind == kEdgeTablePartEnd && nBefore == kEdgeTablePartStart);
}

// Whether from p on only end tags (at most a few) come before a blank or pEnd.
[[nodiscard]] bool OnlyEndTagsBeforeBlank(const char* p, const char* pEnd);

}  // namespace quillon

#endif  // QUILLON_ENGINE_LINE_BREAKS_H_
