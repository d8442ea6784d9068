// The html layout's reading of a tag as a browser's tokenizer reads it:
// where a block begins (a '<' that starts no tag is text), the state inside
// a tag head (quoted values, names, bogus "<!...>"), and where the tag ends,
// across lines. An inner header of the engine.
#ifndef QUILLON_ENGINE_HTML_TOKENIZER_H_
#define QUILLON_ENGINE_HTML_TOKENIZER_H_

#include <cstdint>
#include <string_view>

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

[[nodiscard]] inline bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// White space as HTML's tokenizer knows it.
[[nodiscard]] inline bool IsHtmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The name a browser reads: up to the first '/' (<br/> is br).
[[nodiscard]] inline std::string_view ElementNameOf(std::string_view szName) {
  const size_t nSlash = szName.find('/');
  return nSlash == std::string_view::npos ? szName : szName.substr(0, nSlash);
}

// GetBlock as a browser cuts: a '<' that does not start a tag (one not
// followed by a letter, by '/' and a letter, by '!' or by '?') is text.
const char* GetBlockHtml(const char* p, const char* pEnd, Block& block);

// The state in which the attributes of a tag head begin.
[[nodiscard]] TagState TagStateAfterName(const Block& block);

// GetBlockHtml and TagStateAfterName in one look at the byte behind '<':
// cuts the block at p (p < pEnd) into block and returns the position behind
// it. nState becomes the state in which a tag head's attributes begin
// (kTagBogus behind "<!", kTagAttrs for any other tag), and kTagNone for
// every block that is not a tag head: text, a lone '>', a comment or code
// marker. The byte behind '<' decides all of it once; reading it first to
// tell text from a tag and then again to cut the tag cost a page a
// twentieth of its instructions.
[[nodiscard]] inline const char* CutBlockHtml(const char* p, const char* pEnd, Block& block,
                                              TagState& nState) {
  nState = kTagNone;
  if (*p != '<' || pEnd - p < 2) return GetBlock(p, pEnd, block);
  const char c = p[1];
  const char* pName = p + 1;
  if (IsAsciiLetter(c)) {
    block.bClose = false;
    nState = kTagAttrs;
  } else if (c == '/' && pEnd - p >= 3 && IsAsciiLetter(p[2])) {
    block.bClose = true;
    pName = p + 2;
    nState = kTagAttrs;
  } else if (c == '!') {
    if (pEnd - p >= 4 && p[2] == '-' && p[3] == '-') {
      block = {std::string_view(p, 4), kNameComment, false};
      return p + 4;
    }
    block.bClose = false;
    nState = kTagBogus;
  } else if (c == '?') {
    block = {std::string_view(p, 2), kNameCode, false};
    return p + 2;
  } else {
    return CutTextRun(p, p + 1, pEnd, block);
  }
  // The name's first byte, a letter or '!', never ends it.
  const char* pNameEnd = SkipTagName(pName + 1, pEnd);
  block.szText = std::string_view(p, static_cast<size_t>(pNameEnd - p));
  block.szName = std::string_view(pName, static_cast<size_t>(pNameEnd - pName));
  return pNameEnd;
}

// Returns the position behind the '>' that ends a tag, reading from p in
// state nState: the first '>' outside a quoted attribute value, stepping over
// every embedded "<?...?>". Sets nState to kTagNone when the tag ends on the
// line, else to the state at pEnd, and returns pEnd.
[[nodiscard]] const char* FindTagEndHtml(const char* p, const char* pEnd, uint8_t& nState);

// What FindTagEndHtml learns of a tag's attributes on the way to its end
// (Block::nAttributes): the layout asks every block-level start tag whether
// it is hidden and every element it opens whether its style keeps blanks,
// and reading each tag again for those names was a thirtieth of its work.
enum TagAttributes : uint8_t {
  // The reading named every attribute up to the '>' on the line: each is a
  // name followed by a blank, a '>' or ="value" ('value'), with no '<' in a
  // value, just as FindAttribute (kept_blanks.h) reads them.
  kAttributesNamed = 1,
  // Of those, one is named hidden, or style (ASCII case ignored).
  kAttributeHidden = 2,
  kAttributeStyle = 4,
};

// FindTagEndHtml from a tag's attributes (nState kTagAttrs behind its name),
// setting nAttributes to what it learnt of them, 0 when it could not name
// them all.
[[nodiscard]] const char* FindTagEndHtml(const char* p, const char* pEnd, uint8_t& nState,
                                         uint8_t& nAttributes);

}  // namespace quillon

#endif  // QUILLON_ENGINE_HTML_TOKENIZER_H_
