// What both layouts share of the line processor: the indentation writer.
// The pass itself is pass_loop.h; Process, which runs it over a line, is
// declared in engine.h and defined in processor.cc with the default layout.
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
// count of 0 or less writes nothing. Inline: both layouts call it for
// nearly every line they write.
inline void putSpace(Output& out, int nUnit, int64_t nLevel, std::string_view szBase) {
  const int64_t nBase = static_cast<int64_t>(szBase.size());
  if (nLevel >= 0) {
    if (nBase > 0) out.Put(szBase);
    if (nUnit == kUnitTab) {
      out.PutRepeated('\t', static_cast<uint64_t>(nLevel));
    } else if (nUnit > 0) {
      out.PutRepeated(' ', static_cast<uint64_t>(nLevel) * static_cast<uint64_t>(nUnit));
    }
    return;
  }
  // Below level 0 only the base's length counts; a negative unit then gives
  // spaces, as the product of two negatives does.
  const bool bTabs = nUnit == kUnitTab;
  const int64_t nCount = bTabs ? nBase + nLevel : nBase + nLevel * nUnit;
  if (nCount > 0) out.PutRepeated(bTabs ? '\t' : ' ', static_cast<uint64_t>(nCount));
}

// The kind of the region named szexTag: a comment for "--", code for "?",
// none for any other name (pre, script, ...) and for no region at all.
[[nodiscard]] RegionKind KindOfRegion(std::string_view szexTag);

}  // namespace quillon

#endif  // QUILLON_ENGINE_PROCESSOR_H_
