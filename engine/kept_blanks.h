// Where a page's blanks may show: elements whose white space a stylesheet
// keeps. The html layout asks it of every start tag it follows; a line that
// begins inside such an element keeps its leading blanks as written.
#ifndef QUILLON_ENGINE_KEPT_BLANKS_H_
#define QUILLON_ENGINE_KEPT_BLANKS_H_

#include <string_view>

namespace quillon {

// The value of the first attribute of szTag (from its "<" on) named szName
// (ASCII case ignored), names and values read as the tokenizer reads them;
// a browser keeps the first of two attributes of one name. An attribute
// without a value gives an empty one. False when there is none. The tag's
// own name is taken up to a blank or '>', so "<p/hidden>" has no attribute.
[[nodiscard]] bool FindAttribute(std::string_view szTag, std::string_view szName,
                                 std::string_view& szValue);

// Whether the start tag szTag (from its "<" on, read as a browser's
// tokenizer reads its attributes) has a style attribute whose last
// white-space (or white-space-collapse) declaration keeps blanks: pre,
// pre-wrap, pre-line, break-spaces, or one of the preserve keywords.
[[nodiscard]] bool StyleKeepsBlanks(std::string_view szTag);

}  // namespace quillon

#endif  // QUILLON_ENGINE_KEPT_BLANKS_H_
