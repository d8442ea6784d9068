// Cutting a line into blocks. Every function here works on one line held in
// memory, [p, pEnd), and on positions inside it; none writes output and none
// relies on a terminator.
#ifndef QUILLON_ENGINE_SCANNER_H_
#define QUILLON_ENGINE_SCANNER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/engine.h"

namespace quillon {

// Names the scanner gives to comment and code markers.
inline constexpr std::string_view kNameComment = "--";
inline constexpr std::string_view kNameCode = "?";

// One block as cut by GetBlock. Both views point into the line.
struct Block {
  std::string_view szText;  // the block's bytes as they stand in the input
  // The tag name as written (without "<" and "/"), kNameComment or kNameCode
  // for markers, empty for text runs and a lone ">".
  std::string_view szName;
  // 1 for a closing tag or closing marker, 0 for anything else.
  bool bClose = false;
  // What the html layout's tokenizer learnt of a tag's attributes while it
  // looked for the tag's end (TagAttributes, html_tokenizer.h); 0 when it
  // learnt nothing, and for every other block.
  uint8_t nAttributes = 0;
};

// SkipLineStartBlanks for a run that may be long: 16 bytes at a time.
[[nodiscard]] const char* SkipBlankRun(const char* p, const char* pEnd);
// Returns the first position in [p, pEnd) that is not a space or a tab (the
// blanks dropped at the start of a line), or pEnd.
[[nodiscard]] inline const char* SkipLineStartBlanks(const char* p, const char* pEnd) {
  if (pEnd - p >= 16 && (*p == ' ' || *p == '\t')) return SkipBlankRun(p, pEnd);
  while (p < pEnd && (*p == ' ' || *p == '\t')) ++p;
  return p;
}
// Skips spaces, tabs, carriage returns and line feeds: where a step asks
// whether anything follows on a line, these count as nothing.
[[nodiscard]] inline const char* SkipTrailingBlanks(const char* p, const char* pEnd) {
  while (p < pEnd && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  return p;
}

// Returns the first position in [p, pEnd) holding '<' or '>', or pEnd.
[[nodiscard]] const char* FindAngle(const char* p, const char* pEnd);

// Returns the first occurrence of szNeedle inside [p, pEnd), or nullptr; an
// empty needle occurs at p when p < pEnd.
[[nodiscard]] const char* FindText(const char* p, const char* pEnd, std::string_view szNeedle);

// The bytes that end a tag name: one table load per byte of a name instead
// of five compares took a page's name scans from 5.4% to 4.2% of its
// instructions.
inline constexpr std::array<bool, 256> kEndsTagName = [] {
  std::array<bool, 256> bEnds{};
  for (const char c : {' ', '\t', '\n', '\r', '>'}) bEnds[static_cast<uint8_t>(c)] = true;
  return bEnds;
}();

// Returns the end of the tag name that begins at p, as GetBlock cuts it.
[[nodiscard]] inline const char* SkipTagName(const char* p, const char* pEnd) {
  while (p < pEnd && !kEndsTagName[static_cast<uint8_t>(*p)]) ++p;
  return p;
}

// Cuts a text run that begins at pStart, looking for its end from p (the
// html layout starts a run at a '<' that opens no tag). Returns the position
// just behind it.
const char* CutTextRun(const char* pStart, const char* p, const char* pEnd, Block& block);

// Cuts the block that begins at p (p < pEnd) into block and returns the
// position just behind it. A tag head stops in front of the first blank or
// ">" behind its name; FindTagEnd finds where the tag really ends. Inline:
// it runs once per block in both layouts.
inline const char* GetBlock(const char* p, const char* pEnd, Block& block) {
  const char* pStart = p;
  const char c = *p++;
  if (p == pEnd) {
    // A single byte at the end of the line is a block of its own, even "<".
    block = {std::string_view(pStart, 1), {}, false};
    return p;
  }
  if (c == '<') {
    if (*p == '?') {
      block = {std::string_view(pStart, 2), kNameCode, false};
      return p + 1;
    }
    if (pEnd - p >= 3 && p[0] == '!' && p[1] == '-' && p[2] == '-') {
      block = {std::string_view(pStart, 4), kNameComment, false};
      return p + 3;
    }
    block.bClose = (*p == '/');
    if (block.bClose) ++p;
    const char* pName = p;
    p = SkipTagName(p, pEnd);
    block.szText = std::string_view(pStart, static_cast<size_t>(p - pStart));
    block.szName = std::string_view(pName, static_cast<size_t>(p - pName));
    return p;
  }
  if (c == '>') {
    block = {std::string_view(pStart, 1), {}, false};
    return p;
  }
  return CutTextRun(pStart, p, pEnd, block);
}

// FindTagEnd for a tag whose attributes do not begin with its '>'.
[[nodiscard]] const char* FindTagEndAfter(const char* p, const char* pEnd);

// Returns the position just behind the ">" that ends the tag whose
// attributes begin at p, stepping over every embedded "<?...?>" that stands
// before that ">". Returns pEnd when the tag does not end on this line.
// Inline for the tag whose '>' follows its name directly ("<tr>", "</td>"),
// the most common tag of all: no call and no vector setup for it.
[[nodiscard]] inline const char* FindTagEnd(const char* p, const char* pEnd) {
  if (p < pEnd && *p == '>') return p + 1;
  return FindTagEndAfter(p, pEnd);
}

}  // namespace quillon

#endif  // QUILLON_ENGINE_SCANNER_H_
