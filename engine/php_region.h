// PHP regions read as PHP reads them. A region opened by "<?php" (the
// letters in any case) or "<?=" ends at the first "?>" outside PHP's
// strings and block comments: a string may hold "?>" ("<?xml ...?>" in a
// feed writer), and ending the region there would lay the program after it
// out as markup, inside its own string literals. Any other "<?" region still
// ends at the first "?>". Everything here works on one line [p, pEnd) and on
// the reading state that carries over in PhpReadState (engine.h).
#ifndef QUILLON_ENGINE_PHP_REGION_H_
#define QUILLON_ENGINE_PHP_REGION_H_

#include <cstdint>

#include "engine/engine.h"
#include "engine/scanner.h"

namespace quillon {

// Where the reading of a code region stands (PhpReadState::nMode).
enum PhpMode : uint8_t {
  kPhpNone = 0,  // no code region is read as PHP
  kPhpOther,     // a "<?" region that is not PHP is open: its first "?>" ends it
  kPhpEnded,     // the block just cut ended a PHP region
  // Inside a PHP region:
  kPhpCode,
  kPhpSingleQuoted,  // '...'
  kPhpDoubleQuoted,  // "..."
  kPhpBackticks,     // `...`
  kPhpBlockComment,  // /* ... */
  kPhpLineComment,   // // or #, up to the line end or "?>"
  kPhpHeredocHead,   // behind <<<LABEL, before the line end where the body begins
  kPhpHeredocBody,   // at the start of a line of a heredoc's or nowdoc's body
};

// Reads [p, pEnd) as PHP from where php stands (a mode of a PHP region; in
// kPhpHeredocBody, p is a line's start or its first byte that is not a
// space or tab). Returns the position behind the "?>" that ends the region,
// leaving php in kPhpEnded, or pEnd with php where the line leaves it.
// Linear in the bytes read.
const char* ReadPhp(const char* p, const char* pEnd, PhpReadState& php);

// The end of an embedded "<?...?>" at pOpen inside a tag: behind its "?>",
// read as PHP for a PHP region and as the first "?>" otherwise, within the
// line; nullptr when it does not end on the line.
[[nodiscard]] const char* EndOfEmbeddedCode(const char* pOpen, const char* pEnd);

// Returns the first "<?php" (in any case) or "<?=" in [p, pEnd), or pEnd.
[[nodiscard]] const char* FindPhpOpener(const char* p, const char* pEnd);

// Whether the closing text at pClose stands inside a PHP region that opens
// in [pOpener, pClose), read within the line [.., pEnd), where it closes
// nothing.
[[nodiscard]] bool ClosingTextInPhp(const char* pOpener, const char* pClose, const char* pEnd);

// After the pass's region step for block, with p just behind it: a code
// region that has just opened is read as PHP from here when it is one, and
// a code region that is not PHP is forgotten once it has closed.
void FollowCodeRegion(const Block& block, const char* p, const char* pEnd, FormatState& st);

// While a PHP region is open, cuts the next block at p: the region's text up
// to the end of the line, or up to and including the "?>" that ends it, which
// makes the block the closing marker. Returns the position behind it, or
// nullptr when no PHP region is open and the layout cuts as usual.
inline const char* CutPhpBlock(const char* p, const char* pEnd, FormatState& st, Block& block) {
  // One byte test per block: nearly always no code region is open.
  if (st.php.nMode == kPhpNone) return nullptr;
  if (st.php.nMode < kPhpCode) {
    if (st.php.nMode == kPhpEnded) st.php.nMode = kPhpNone;
    return nullptr;
  }
  const char* pAfter = ReadPhp(p, pEnd, st.php);
  const bool bClosed = st.php.nMode == kPhpEnded;
  block = {std::string_view(p, static_cast<size_t>(pAfter - p)),
           bClosed ? kNameCode : std::string_view(), bClosed};
  return pAfter;
}

// Whether the block just cut (and handled) ended a PHP region: its line's
// blanks are the region's own, as on every line inside it.
[[nodiscard]] inline bool EndedPhpRegion(const FormatState& st) {
  return st.php.nMode == kPhpEnded;
}

}  // namespace quillon

#endif  // QUILLON_ENGINE_PHP_REGION_H_
