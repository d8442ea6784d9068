// The content of a region a browser reads as text, not markup: comments,
// embedded code, and the elements whose content is raw text (script, style,
// textarea, title, plaintext, ...). The html layout cuts it into blocks here,
// up to the region's own closer. An inner header of the engine.
#ifndef QUILLON_ENGINE_RAW_TEXT_H_
#define QUILLON_ENGINE_RAW_TEXT_H_

#include <cstdint>
#include <string_view>

#include "engine/scanner.h"

namespace quillon {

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

}  // namespace quillon

#endif  // QUILLON_ENGINE_RAW_TEXT_H_
