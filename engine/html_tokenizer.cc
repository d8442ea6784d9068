#include "engine/html_tokenizer.h"

#include <string_view>

#include "engine/byte_scan.h"
#include "engine/engine.h"
#include "engine/php_region.h"

namespace quillon {

const char* GetBlockHtml(const char* p, const char* pEnd, Block& block) {
  if (*p == '<' && pEnd - p >= 2) {
    const char c = p[1];
    const bool bTag = IsAsciiLetter(c) || c == '!' || c == '?' ||
                      (c == '/' && pEnd - p >= 3 && IsAsciiLetter(p[2]));
    if (!bTag) return CutTextRun(p, p + 1, pEnd, block);
  }
  return GetBlock(p, pEnd, block);
}

TagState TagStateAfterName(const Block& block) {
  return !block.szName.empty() && block.szName[0] == '!' ? kTagBogus : kTagAttrs;
}

namespace {

// The bytes that end an attribute's name (kStopsName) or a value without
// quotes (kStopsValue), and '<', where embedded code may begin: every other
// byte leaves the tokenizer where it stands.
constexpr uint8_t kStopsName = 1, kStopsValue = 2;
struct TagByteTable {
  uint8_t nStops[256] = {};
  constexpr TagByteTable() {
    for (const char c : {' ', '\t', '\n', '\r', '\f', '>', '<'}) {
      nStops[static_cast<uint8_t>(c)] = kStopsName | kStopsValue;
    }
    nStops[static_cast<uint8_t>('=')] = kStopsName;
    nStops[static_cast<uint8_t>('/')] = kStopsName;
  }
};
constexpr TagByteTable kTagBytes;

// Between attributes: blanks, '/' (which leaves the tokenizer between
// attributes, as a blank does, but behind a name begins no value), the
// bytes that may begin a name as pages write it, and the rest ('>', '<',
// '=' and quotes), which end the common reading.
// The two that leave the tokenizer between attributes come last, so that
// one compare crosses them.
enum : uint8_t { kAttrName = 0, kAttrOther, kAttrBlank, kAttrSlash };
struct AttrByteTable {
  uint8_t nClass[256] = {};
  constexpr AttrByteTable() {
    for (const char c : {' ', '\t', '\n', '\r', '\f'}) nClass[static_cast<uint8_t>(c)] = kAttrBlank;
    nClass[static_cast<uint8_t>('/')] = kAttrSlash;
    for (const char c : {'>', '<', '=', '"', '\''}) nClass[static_cast<uint8_t>(c)] = kAttrOther;
  }
};
constexpr AttrByteTable kAttrBytes;

uint8_t ClassOf(char c) { return kAttrBytes.nClass[static_cast<uint8_t>(c)]; }

// Crosses the bytes of a name or an unquoted value that leave the state as
// it is; names and values are most of a tag outside its quotes.
const char* SkipInert(const char* p, const char* pEnd, uint8_t nStop) {
  while (p < pEnd && (kTagBytes.nStops[static_cast<uint8_t>(*p)] & nStop) == 0) ++p;
  return p;
}

// The bit of TagAttributes that the attribute name [p, q) stands for, if any.
uint8_t AttributeBitOf(const char* p, const char* q) {
  const std::string_view szName(p, static_cast<size_t>(q - p));
  if (szName.size() == 5 && SameIgnoringAsciiCase(szName, "style")) return kAttributeStyle;
  if (szName.size() == 6 && SameIgnoringAsciiCase(szName, "hidden")) return kAttributeHidden;
  return 0;
}

// Crosses attributes as pages mostly write them, blanks and then a name with
// ="value", ='value', =value or no value, and stops where the tokenizer's
// full reading must go on: at '>', at the end of the line, or at any other
// byte, with nState as the tokenizer has it there. Most of a tag's bytes
// then cost a table load or a vector step rather than a turn of the loop.
// kNoteNames: ORs into nNamed the TagAttributes bit of each name it crosses.
template <bool kNoteNames>
const char* CrossCommonAttributes(const char* p, const char* pEnd, uint8_t& nState,
                                  uint8_t& nNamed) {
  for (;;) {
    while (p < pEnd && ClassOf(*p) >= kAttrBlank) ++p;
    if (p == pEnd || ClassOf(*p) != kAttrName) return p;
    const char* q = SkipInert(p + 1, pEnd, kStopsName);
    if constexpr (kNoteNames) nNamed |= AttributeBitOf(p, q);
    if (q == pEnd) {
      nState = kTagAttrName;
      return q;
    }
    if (*q == '=') {
      if (pEnd - q >= 2 && (q[1] == '"' || q[1] == '\'')) {
        const char* pQuote = q[1] == '"' ? byte_scan::FindAnyOf<'"', '<'>(q + 2, pEnd)
                                         : byte_scan::FindAnyOf<'\'', '<'>(q + 2, pEnd);
        if (pQuote == pEnd || *pQuote == '<') {
          // "<?" may stand in the value: the full reading decides.
          nState = q[1] == '"' ? kTagDoubleQuoted : kTagSingleQuoted;
          return q + 2;
        }
        p = pQuote + 1;
        continue;
      }
      // A value without quotes (width=100) runs to a blank or the '>'. A '<'
      // in it may begin code, and blanks or a '>' behind the '=' leave the
      // tokenizer waiting for the value: the full reading takes those.
      if (pEnd - q < 2 || (ClassOf(q[1]) != kAttrName && ClassOf(q[1]) != kAttrSlash)) {
        nState = kTagAttrName;
        return q;
      }
      p = SkipInert(q + 2, pEnd, kStopsValue);
      if (p == pEnd || *p == '<') {
        nState = kTagUnquoted;
        return p;
      }
      continue;
    }
    if (ClassOf(*q) == kAttrBlank) {
      // A name without a value, or blanks before its '=': behind them an
      // '=' still begins the value, and a quote or a '<' is read in that
      // state by the full reading.
      p = q + 1;
      while (p < pEnd && ClassOf(*p) == kAttrBlank) ++p;
      if (p == pEnd || (ClassOf(*p) == kAttrOther && *p != '>')) {
        nState = kTagAfterName;
        return p;
      }
      continue;
    }
    // Behind a name, '>' ends the tag and '/' leaves the tokenizer between
    // attributes; '<' may begin code.
    if (*q == '<') {
      nState = kTagAttrName;
      return q;
    }
    p = q;
  }
}

}  // namespace

namespace {

// The state one byte leaves the tokenizer in, read between attributes, in
// a name or an unquoted value, or behind '=' (any state but a quoted value
// and "<!..."), where the byte is not the '>' that ends the tag.
TagState StateAfterByte(char c, TagState nState) {
  if (IsHtmlBlank(c)) {
    if (nState == kTagAttrName) return kTagAfterName;
    return nState == kTagUnquoted ? kTagAttrs : nState;
  }
  if (nState == kTagBeforeValue) {
    return c == '"' ? kTagDoubleQuoted : c == '\'' ? kTagSingleQuoted : kTagUnquoted;
  }
  // Quotes inside an unquoted value are part of it.
  if (nState == kTagUnquoted) return nState;
  if (c == '=' && (nState == kTagAttrName || nState == kTagAfterName)) return kTagBeforeValue;
  if (c == '/') return kTagAttrs;
  // Anything else, a quote or "=" included, begins a name.
  return kTagAttrName;
}

// Crosses the bytes that leave nState as it is, behind the byte that led
// into it: the rest of a name or of an unquoted value. name="value" goes
// straight into the quotes, as '=' and a quote behind it would take the
// tokenizer.
const char* CrossInert(const char* p, const char* pEnd, TagState& nState) {
  if (nState == kTagAttrName) {
    p = SkipInert(p, pEnd, kStopsName);
    if (pEnd - p >= 2 && *p == '=' && (p[1] == '"' || p[1] == '\'')) {
      nState = p[1] == '"' ? kTagDoubleQuoted : kTagSingleQuoted;
      p += 2;
    }
  } else if (nState == kTagUnquoted) {
    p = SkipInert(p, pEnd, kStopsValue);
  }
  return p;
}

// Crosses a quoted value in bulk (values are long next to the bytes around
// them) up to its closing quote and the blanks behind it, which leave the
// tokenizer between attributes; or up to embedded code ("<?"), which the
// reading steps over; or to pEnd.
const char* CrossQuotedValue(const char* p, const char* pEnd, TagState& nState) {
  for (;;) {
    const char* q = nState == kTagDoubleQuoted ? byte_scan::FindAnyOf<'"', '<'>(p, pEnd)
                                               : byte_scan::FindAnyOf<'\'', '<'>(p, pEnd);
    if (q == pEnd) return pEnd;
    if (*q == '<') {
      if (pEnd - q >= 2 && q[1] == '?') return q;
      p = q + 1;
      continue;
    }
    nState = kTagAttrs;
    return byte_scan::SkipAllOf<' ', '\t', '\n', '\r', '\f'>(q + 1, pEnd);
  }
}

// FindTagEndHtml behind its common case. The dispatch on the tokenizer's
// state stays one switch, as the browser's own description is one table of
// states; each state's work is a function of its own.
const char* ReadToTagEnd(const char* p, const char* pEnd, TagState& nState) {
  while (p < pEnd) {
    if (*p == '<' && pEnd - p >= 2 && p[1] == '?' && nState != kTagBogus) {
      // Embedded code holds quotes and '>' of its own: a template's
      // <?= $a["x"] ?> stands for one value, wherever it stands.
      p = EndOfEmbeddedCode(p, pEnd);
      if (p == nullptr) return pEnd;
      continue;
    }
    switch (nState) {
      case kTagBogus:
        p = byte_scan::FindAnyOf<'>'>(p, pEnd);
        if (p == pEnd) return pEnd;
        nState = kTagNone;
        return p + 1;
      case kTagDoubleQuoted:
      case kTagSingleQuoted:
        p = CrossQuotedValue(p, pEnd, nState);
        break;
      default:
        if (*p == '>') {
          nState = kTagNone;
          return p + 1;
        }
        nState = StateAfterByte(*p, nState);
        p = CrossInert(p + 1, pEnd, nState);
        break;
    }
  }
  return pEnd;
}

}  // namespace

namespace {

template <bool kNoteNames>
const char* FindTagEnd(const char* p, const char* pEnd, uint8_t& nState, uint8_t& nAttributes) {
  // The state is stored in a byte across lines (HtmlLayoutState::nTagState).
  auto nTagState = static_cast<TagState>(nState);
  if (nTagState == kTagAttrs) {
    uint8_t nNamed = 0;
    p = CrossCommonAttributes<kNoteNames>(p, pEnd, nState, nNamed);
    nTagState = static_cast<TagState>(nState);
    if (nTagState == kTagAttrs && p < pEnd && *p == '>') {
      nAttributes = nNamed | kAttributesNamed;
      nState = kTagNone;
      return p + 1;
    }
  }
  nAttributes = 0;
  p = ReadToTagEnd(p, pEnd, nTagState);
  nState = nTagState;
  return p;
}

}  // namespace

const char* FindTagEndHtml(const char* p, const char* pEnd, uint8_t& nState) {
  uint8_t nAttributes;
  return FindTagEnd<false>(p, pEnd, nState, nAttributes);
}

const char* FindTagEndHtml(const char* p, const char* pEnd, uint8_t& nState, uint8_t& nAttributes) {
  return FindTagEnd<true>(p, pEnd, nState, nAttributes);
}

}  // namespace quillon
