// The html layout's reading of markup and its memory of the page's nesting.
// It reads tags as a browser's tokenizer does (quoted attribute values, real
// tag starts, raw text up to its own end tag) and follows the elements a
// browser would have open (implied end tags, void elements), so that line
// breaks go only where they cannot show and the level follows the page's
// structure. Everything here works on one line [p, pEnd) and on the state
// that carries over in HtmlLayoutState (engine.h).
#ifndef QUILLON_ENGINE_HTML_LAYOUT_H_
#define QUILLON_ENGINE_HTML_LAYOUT_H_

#include <cstdint>
#include <string_view>

#include "engine/engine.h"
#include "engine/scanner.h"

namespace quillon {

// Where the tokenizer stands inside a tag (HtmlLayoutState::nTagState).
enum TagState : uint8_t {
  kTagNone = 0,      // not inside a tag
  kTagAttrs,         // between attributes
  kTagAttrName,      // in an attribute's name
  kTagAfterName,     // behind a name: "=" still begins its value
  kTagBeforeValue,   // behind "="
  kTagDoubleQuoted,  // in a "..." value
  kTagSingleQuoted,  // in a '...' value
  kTagUnquoted,      // in a value without quotes
  kTagBogus,         // in <!...>: the first ">" ends it
};

// GetBlock as a browser cuts: a '<' that does not start a tag (one not
// followed by a letter, by '/' and a letter, by '!' or by '?') is text.
const char* GetBlockHtml(const char* p, const char* pEnd, Block& block);

// The state in which the attributes of a tag head begin.
[[nodiscard]] TagState TagStateAfterName(const Block& block);

// Returns the position behind the '>' that ends a tag, reading from p in
// state nState: the first '>' outside a quoted attribute value, stepping over
// every embedded "<?...?>". Sets nState to kTagNone when the tag ends on the
// line, else to the state at pEnd, and returns pEnd.
[[nodiscard]] const char* FindTagEndHtml(const char* p, const char* pEnd, uint8_t& nState);

// Whether a browser reads tags inside the open region szexTag: not in a
// comment, in code, or in an element whose content is raw text.
[[nodiscard]] bool RegionHoldsMarkup(std::string_view szexTag);
// The same for a region whose element row (FindElement) is known.
[[nodiscard]] bool RegionHoldsMarkup(std::string_view szexTag, int nElement);

// Inside a region that holds no markup: cuts the next block at p. The
// region's content is one text block; its closer ("-->", "--!>", "?>", or the
// element's own end tag: "</" and its name in any case, then a blank, '/' or
// '>') ends it. A comment or code closer comes as the closing marker block;
// an end tag as its tag head, which the caller completes. <plaintext> never
// ends.
// A script's content is read with the tokenizer's escapes ("<!--" and a
// "<script" inside it), whose state nScriptState carries.
const char* CutRawRegion(const char* p, const char* pEnd, std::string_view szexTag,
                         uint8_t& nScriptState, Block& block);

// Whether the closing tag head `block` ends the open region szexTag: the
// same name in any case, read up to its first '/'.
[[nodiscard]] bool ClosesRegionHtml(std::string_view szexTag, const Block& block);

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

// Whether the end tag `block` would close an open element.
[[nodiscard]]  // How many elements of the element table's row nId are open.
[[nodiscard]] int64_t
OpenCount(const FormatState& st, int nId);

// Output text written while st.html.nRaiseAtLineEnd names an element: a
// line end before anything but blanks makes that element indent (st.indent
// rises for the lines that follow); anything else ends the wait. The html
// layout calls it for every block it writes and for every line end it adds;
// a listed tag ends the wait as it is written.
void NoteTextBehindOpening(std::string_view szText, FormatState& st);

}  // namespace quillon

#endif  // QUILLON_ENGINE_HTML_LAYOUT_H_
