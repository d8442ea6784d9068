#include "engine/html_tokenizer.h"

#include "engine/byte_scan.h"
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

// Between attributes: blanks, the bytes that may begin a name as pages
// write it, and the rest ('>', '<', '=', '/' and quotes), which the full
// reading takes.
enum : uint8_t { kAttrName = 0, kAttrBlank, kAttrOther };
struct AttrByteTable {
  uint8_t nClass[256] = {};
  constexpr AttrByteTable() {
    for (const char c : {' ', '\t', '\n', '\r', '\f'}) nClass[static_cast<uint8_t>(c)] = kAttrBlank;
    for (const char c : {'>', '<', '=', '/', '"', '\''})
      nClass[static_cast<uint8_t>(c)] = kAttrOther;
  }
};
constexpr AttrByteTable kAttrBytes;

// Crosses the bytes of a name or an unquoted value that leave the state as
// it is; names and values are most of a tag outside its quotes.
const char* SkipInert(const char* p, const char* pEnd, uint8_t nStop) {
  while (p < pEnd && (kTagBytes.nStops[static_cast<uint8_t>(*p)] & nStop) == 0) ++p;
  return p;
}

// Crosses attributes as pages mostly write them, blanks and then a name
// with or without ="value" or ='value', and stops where the tokenizer's
// full reading must go on: at '>', at the end of the line, or at any other
// byte, with nState as the tokenizer has it there. Most of a tag's bytes
// then cost a table load or a vector step rather than a turn of the loop.
const char* CrossCommonAttributes(const char* p, const char* pEnd, uint8_t& nState) {
  for (;;) {
    while (p < pEnd && kAttrBytes.nClass[static_cast<uint8_t>(*p)] == kAttrBlank) ++p;
    if (p == pEnd || kAttrBytes.nClass[static_cast<uint8_t>(*p)] != kAttrName) return p;
    const char* q = SkipInert(p + 1, pEnd, kStopsName);
    if (pEnd - q < 2 || *q != '=' || (q[1] != '"' && q[1] != '\'')) {
      nState = kTagAttrName;
      return q;
    }
    const char* pQuote = q[1] == '"' ? byte_scan::FindAnyOf<'"', '<'>(q + 2, pEnd)
                                     : byte_scan::FindAnyOf<'\'', '<'>(q + 2, pEnd);
    if (pQuote == pEnd || *pQuote == '<') {
      // "<?" may stand in the value: the full reading decides.
      nState = q[1] == '"' ? kTagDoubleQuoted : kTagSingleQuoted;
      return q + 2;
    }
    p = pQuote + 1;
  }
}

}  // namespace

const char* FindTagEndHtml(const char* p, const char* pEnd, uint8_t& nState) {
  if (nState == kTagAttrs) {
    p = CrossCommonAttributes(p, pEnd, nState);
    if (nState == kTagAttrs && p < pEnd && *p == '>') {
      nState = kTagNone;
      return p + 1;
    }
  }
  while (p < pEnd) {
    const char c = *p;
    if (c == '<' && pEnd - p >= 2 && p[1] == '?' && nState != kTagBogus) {
      // Embedded code holds quotes and '>' of its own: a template's
      // <?= $a["x"] ?> stands for one value, wherever it stands.
      p = EndOfEmbeddedCode(p, pEnd);
      if (p == nullptr) return pEnd;
      continue;
    }
    switch (nState) {
      case kTagBogus:
        if (c == '>') {
          nState = kTagNone;
          return p + 1;
        }
        break;
      case kTagDoubleQuoted:
      case kTagSingleQuoted: {
        // Values are long next to the bytes around them: cross them in bulk.
        const char* q = nState == kTagDoubleQuoted ? byte_scan::FindAnyOf<'"', '<'>(p, pEnd)
                                                   : byte_scan::FindAnyOf<'\'', '<'>(p, pEnd);
        if (q == pEnd) return pEnd;
        if (*q == '<') {
          if (pEnd - q >= 2 && q[1] == '?') {
            p = q;
            continue;
          }
          p = q + 1;
          continue;
        }
        // Between attributes, blanks leave the state as it is.
        nState = kTagAttrs;
        p = byte_scan::SkipAllOf<' ', '\t', '\n', '\r', '\f'>(q + 1, pEnd);
        continue;
      }
      default:
        if (c == '>' && nState != kTagDoubleQuoted && nState != kTagSingleQuoted) {
          nState = kTagNone;
          return p + 1;
        }
        if (IsHtmlBlank(c)) {
          if (nState == kTagAttrName) nState = kTagAfterName;
          if (nState == kTagUnquoted) nState = kTagAttrs;
        } else if (nState == kTagBeforeValue) {
          nState = c == '"' ? kTagDoubleQuoted : c == '\'' ? kTagSingleQuoted : kTagUnquoted;
        } else if (nState == kTagUnquoted) {
          // Quotes inside an unquoted value are part of it.
        } else if (c == '=' && (nState == kTagAttrName || nState == kTagAfterName)) {
          nState = kTagBeforeValue;
        } else if (c == '/') {
          nState = kTagAttrs;
        } else if (nState != kTagAttrName) {
          // Anything else, a quote or "=" included, begins a name.
          nState = kTagAttrName;
        }
        ++p;
        if (nState == kTagAttrName) {
          p = SkipInert(p, pEnd, kStopsName);
          // name="value": straight into the quotes, as '=' and a quote
          // behind it would take the tokenizer.
          if (pEnd - p >= 2 && *p == '=' && (p[1] == '"' || p[1] == '\'')) {
            nState = p[1] == '"' ? kTagDoubleQuoted : kTagSingleQuoted;
            p += 2;
          }
        } else if (nState == kTagUnquoted) {
          p = SkipInert(p, pEnd, kStopsValue);
        }
        continue;
    }
    ++p;
  }
  return pEnd;
}

}  // namespace quillon
