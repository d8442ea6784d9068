// The html layout's memory of the page's nesting: the elements a browser
// would have open (implied end tags, void elements, table parts, foreign
// content), kept in HtmlLayoutState (engine.h) so that the level follows the
// page's structure. The rules are data in html_tree.cc: named element sets
// and scopes, one row per implied end, one scope per end tag's name. An
// inner header of the engine.
#ifndef QUILLON_ENGINE_HTML_TREE_H_
#define QUILLON_ENGINE_HTML_TREE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/engine.h"
#include "engine/scanner.h"

namespace quillon {

// The functions below take the tag's row in the element table (FindElement,
// as the classifier remembers it), -1 for a name HTML does not define.

// Before a start tag is written: closes what its start closes in a browser
// (an open li at a new li, cells and rows at a new row, an open p at a
// block, the head at anything that does not belong in it, ...), and lowers
// st.indent for every indenting element closed.
void CloseImpliedBy(const Block& block, int nElement, FormatState& st);

// After a start tag is written: opens its element, raising st.indent when
// bIndents. Void elements, <!...> and "<x/>" inside svg or math open none.
void OpenElement(const Block& block, int nElement, bool bIndents, FormatState& st);

// An end tag: closes its element and every element opened inside it that is
// still open, lowering st.indent as they close. Changes nothing when no
// element of the name is open where the end tag stands. bIndents: the end
// tag's class indents (counted past the stack's depth, where names are not
// kept).
void CloseElement(const Block& block, int nElement, bool bIndents, FormatState& st);

// Closes the open elements from the stack's position nDepth up, lowering
// st.indent for those that indent (a template's else drops what the branch
// before it opened).
void CloseElementsFrom(size_t nDepth, FormatState& st);

// Whether the end tag `block` (on the stack, not past it) ends an open
// element that is laid out: one not opened with the hidden attribute.
[[nodiscard]] bool EndTagClosesShownElement(const HtmlLayoutState& h, const Block& block,
                                            int nElement);

// How many elements of the element table's row nId are open.
[[nodiscard]] int64_t OpenCount(const FormatState& st, int nId);

// Whether the tag szTag (from its "<" on) carries the attribute "hidden".
[[nodiscard]] bool HasHiddenAttribute(std::string_view szTag);

// The same for the tag `block` of row nElement, answered from what the
// tokenizer learnt of its attributes (Block::nAttributes) where that is all
// of them, else read from its text.
[[nodiscard]] bool HasHiddenAttribute(const Block& block, int nElement);

// Output text written while st.html.nRaiseAtLineEnd names an element: a
// line end before anything but blanks makes that element indent (st.indent
// rises for the lines that follow); anything else ends the wait. The html
// layout calls it for every block it writes and for every line end it adds;
// a listed tag ends the wait as it is written.
void NoteTextBehindOpening(std::string_view szText, FormatState& st);

}  // namespace quillon

#endif  // QUILLON_ENGINE_HTML_TREE_H_
