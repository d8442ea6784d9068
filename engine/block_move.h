// Script and style blocks that move with their start tags, in the html
// layout. When a start tag that ends its line's markup moves, the lines of
// its content and the line of its end tag are shifted by the same amount, so
// that the block keeps its shape and the end tag stands below the start tag.
// Whether that is safe depends on the whole content (a template literal on
// its last line can hold a line break), so the block's lines are held, up to
// kMaxHeld bytes, until its end tag; they are then written, shifted or as
// they stood. Past kMaxHeld, or as soon as the content shows it may not
// move, the lines go out as they stand. The state lives in
// FormatState::move (engine.h).
#ifndef QUILLON_ENGINE_BLOCK_MOVE_H_
#define QUILLON_ENGINE_BLOCK_MOVE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/engine.h"

namespace quillon {

// What a block may hold back before its lines go out as they stand: large
// enough for any hand-written script, small next to the lines a stream holds
// anyway.
inline constexpr size_t kMaxHeld = size_t{1} << 20;

// At a script's or style's start tag szTag, which begins its output line and
// its input line, where it stood behind szOldBlanks and is now indented to
// nLevel: notes how it moved and begins reading its content. Returns false
// (nothing to do) when the tag did not move or its content is not JavaScript
// or CSS.
bool NoteMovingStartTag(std::string_view szTag, bool bStyle, std::string_view szOldBlanks,
                        int64_t nLevel, const FormatConfig& cfg, MovingBlockState& m);

// After the line on which such a start tag opened its region, [pContent,
// pEnd) being the content that followed it there: begins holding the lines
// that follow, unless the content already shows the block may not move.
void BeginHolding(const char* pContent, const char* pEnd, const FormatState& st,
                  MovingBlockState& m);

// While lines are held: reads the line [p, pEnd) ahead of the pass. Returns
// true when it was held (nothing is written). Returns false when the held
// lines must be written now, followed by this line: the block ends on it
// (the shift for its lines is then decided, st.move.nShift), the content
// shows it may not move, or holding would pass kMaxHeld.
bool HoldLine(const char* p, const char* pEnd, const FormatConfig& cfg, FormatState& st);

// Writes the blanks szPrefix that begin a line of a region's content, shifted
// when the region's block moves; szRest is the rest of the line (a line of
// blanks alone is not shifted).
void PutContentLinePrefix(std::string_view szPrefix, std::string_view szRest,
                          const MovingBlockState& m, Output& out);

}  // namespace quillon

#endif  // QUILLON_ENGINE_BLOCK_MOVE_H_
