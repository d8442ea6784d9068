#include "engine/line_breaks.h"

#include "engine/html_layout.h"
#include "engine/scanner.h"

namespace quillon {

namespace {

// Past this many end tags in a row the answer is no: a line of thousands of
// them would otherwise be crossed once for each.
constexpr int kMaxEndTags = 16;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

bool OnlyEndTagsBeforeBlank(const char* p, const char* pEnd) {
  for (int i = 0; i <= kMaxEndTags; ++i) {
    if (p == pEnd || IsBlank(*p)) return true;
    if (pEnd - p < 3 || p[0] != '<' || p[1] != '/') return false;
    Block block;
    const char* pAfterName = GetBlockHtml(p, pEnd, block);
    if (!block.bClose || block.szName.empty() || block.szName[0] == '-' ||
        block.szName[0] == '?') {
      return false;
    }
    uint8_t nState = kTagAttrs;
    p = FindTagEndHtml(pAfterName, pEnd, nState);
    if (nState != kTagNone) return true;  // the tag runs to the line's end
  }
  return false;
}

}  // namespace quillon
