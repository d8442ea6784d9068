// Reading a script's or a style's content just far enough to know whether
// the blanks at the start of its lines are blanks between tokens, which
// JavaScript and CSS ignore, or text inside a token. Only the line breaks
// matter: one inside a template literal, a string continued with a
// backslash, or a regular expression (for a style: inside a string) makes
// the next line's blanks part of a value. The reader keeps no more than a
// few flags and counts from line to line (CodeScanState, engine.h) and reads
// each byte once.
#ifndef QUILLON_ENGINE_SCRIPT_SCAN_H_
#define QUILLON_ENGINE_SCRIPT_SCAN_H_

#include <cstdint>
#include <string_view>

#include "engine/engine.h"

namespace quillon {

// What a script or style element holds, as a browser decides it from the
// start tag.
enum class CodeLanguage : uint8_t {
  kOther = 0,  // data (JSON, templates, import maps, an unknown type): not read
  kScript,     // a classic script: "<!--" and "-->" at a line's start are comments
  kModule,     // a module script
  kStyle,      // CSS
};

// The language of the element whose start tag is szTag (from its '<' to its
// '>'): a script with no type, an empty one or a JavaScript MIME type is a
// classic script (a language attribute counts as HTML says), "module" a
// module; a style with no type, an empty one or text/css is CSS; anything
// else is kOther. bStyle: the element is a style, else a script. An
// attribute value holding a character reference is taken as unknown.
[[nodiscard]] CodeLanguage LanguageOfStartTag(std::string_view szTag, bool bStyle);

// A fresh reading of content in the language nLanguage.
void BeginCodeScan(CodeLanguage nLanguage, CodeScanState& s);

// Reads [p, pEnd), the next stretch of the content (whole lines, or the
// content's first or last part on the line of its start or end tag), and
// sets s.bBreakInToken when a line break stands inside a token. Once it is
// set, reading stops: nothing can unset it. A reader that has lost its way
// (nesting deeper than it follows) sets it as well.
void ScanCode(const char* p, const char* pEnd, CodeScanState& s);

}  // namespace quillon

#endif  // QUILLON_ENGINE_SCRIPT_SCAN_H_
