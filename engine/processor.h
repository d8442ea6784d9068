// The line processor: one pass over a line, block by block, with the tag
// layout and the verbatim-region step it dispatches to. Process itself is
// declared in engine.h.
#ifndef QUILLON_ENGINE_PROCESSOR_H_
#define QUILLON_ENGINE_PROCESSOR_H_

#include <cstdint>
#include <string_view>

#include "engine/engine.h"

namespace quillon {

// Writes the indentation of one line at nLevel. At level 0 and above: szBase,
// then one tab per level (nUnit kUnitTab) or nLevel * nUnit spaces (none when
// nUnit <= 0). Below level 0 the base itself is not written, only counted:
// size(szBase) + nLevel tabs, or size(szBase) + nLevel * nUnit spaces, and a
// count of 0 or less writes nothing.
void putSpace(Output& out, int nUnit, int64_t nLevel, std::string_view szBase);

// The kind of the region named szexTag: a comment for "--", code for "?",
// none for any other name (pre, script, ...) and for no region at all.
[[nodiscard]] RegionKind KindOfRegion(std::string_view szexTag);

}  // namespace quillon

#endif  // QUILLON_ENGINE_PROCESSOR_H_
