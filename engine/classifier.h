// Tag classes. The engine knows tags only through the three lists of the run
// settings and the two marker names. By default membership is a substring
// test on a list's text, never a comparison with its comma-separated items;
// the html layout compares whole names instead, and knows the few elements
// whose content or surroundings a browser treats specially.
#ifndef QUILLON_ENGINE_CLASSIFIER_H_
#define QUILLON_ENGINE_CLASSIFIER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/engine.h"
#include "engine/scanner.h"

namespace quillon {

enum TagClass { kClassPlain = 0, kClassVerbatim = 1, kClassIndent = 2, kClassLine = 3 };

// Returns whether szName, with ASCII A-Z lowered, occurs anywhere in szList as
// a run of bytes. The list is not lowered, so its capitals never match. An
// empty name, or one that begins with a comma, is in no list.
[[nodiscard]] bool InList(std::string_view szList, std::string_view szName);

// The html layout's list test: whether the tag name szName, lowered in ASCII
// and cut at its first '/' (a browser reads <br/> as br), equals one of the
// comma-separated items of szList. Spaces and tabs around an item are
// ignored; everything else in an item counts, so an item holding '<', '/' or
// a blank inside it names no tag and matches nothing, and an item in capitals
// matches nothing either.
[[nodiscard]] bool InNameSet(std::string_view szList, std::string_view szName);

struct Classification {
  TagClass nClass = kClassPlain;
  // The name's row in the element table (FindElement), or -1: the html
  // layout asks about the element at every tag, and the memo answers once.
  int16_t nElement = -1;
};

// Classifies a block by its name: the verbatim list, then the marker names,
// then the indent list and the line list, each later match overriding the
// class but not the region kind. A name that begins with '-' or '?' is never
// completed as a tag, so it stays out of the indent and line classes. With
// cfg.bHtml the lists are tested with InNameSet, and an element whose content
// must not change (the element table's kept elements) is verbatim whatever
// the lists say.
[[nodiscard]] Classification ClassifyName(const FormatConfig& cfg, std::string_view szName);

// ClassifyName for one FormatConfig, answered from a memo when the name was
// met before. A class depends only on the name and the lists, and a page uses
// few distinct names. Keeps a reference to cfg: when its lists or layout
// change, Forget what the memo holds.
class NameClassifier {
 public:
  // Longer names are searched every time: the memo holds its names in place.
  static constexpr size_t kMaxMemoName = 64;

  explicit NameClassifier(const FormatConfig& cfg);

  // The html layout: whether a start tag whose name begins with the ASCII
  // letter c1 followed by the byte c2 may be verbatim, by the first two bytes
  // of every name that is. A line's region openers are looked for at every
  // '<' on it, and this answers no for nearly all of them without cutting
  // and classifying the tag.
  [[nodiscard]] bool MayBeVerbatimHtml(char c1, char c2) const {
    const unsigned nRow = static_cast<unsigned>(AsciiLower(c1) - 'a');
    const auto nCol = static_cast<uint8_t>(AsciiLower(c2));
    return nRow < 26 && (verbatimPairs_[nRow][nCol / 8] >> (nCol % 8) & 1) != 0;
  }

  [[nodiscard]] Classification Classify(std::string_view szName) {
    // Text runs, nearly half the blocks of a page, have no name: no call.
    if (szName.empty()) return {};
    return ClassifyKeyed(szName.data(), szName.size(), KeyOf(szName.data(), szName.size()));
  }
  // Classify for the name [pName, pNameEnd) of a line that goes on to pEnd,
  // for a caller that has just read the name: the bytes behind the name, up
  // to pEnd, may be read too, so a short name is taken in one load.
  [[nodiscard]] Classification ClassifyAt(const char* pName, const char* pNameEnd,
                                          const char* pEnd) {
    const auto nLen = static_cast<size_t>(pNameEnd - pName);
    if (nLen == 0) return {};
    uint64_t nKey;
    if (pEnd - pName >= 8) {
      nKey = Load8(pName);
      if (nLen < 8) nKey &= ~uint64_t{0} >> (64 - 8 * nLen);
    } else {
      nKey = KeyOf(pName, nLen);
    }
    return ClassifyKeyed(pName, nLen, nKey);
  }
  // Empties the memo, and learns the verbatim names of cfg's lists again.
  void Forget();

 private:
  static constexpr int kSlotBits = 9;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static constexpr size_t kProbes = 8;
  // The bytes of a name the key holds.
  static constexpr size_t kKeyBytes = 8;
  // The memo's hot part: a page's tags are answered from these 8 KiB alone.
  struct Slot {
    uint64_t nKey = 0;  // the name's first 8 bytes, zero-padded
    uint8_t nLen = 0;   // 0: empty (empty names are never looked up)
    uint8_t nClass = 0;
    int16_t nElement = -1;
  };

  // The 8 bytes at p, the first in the lowest bits.
  static uint64_t Load8(const char* p) {
    uint64_t n;
    std::memcpy(&n, p, sizeof n);
    if constexpr (std::endian::native == std::endian::big) n = __builtin_bswap64(n);
    return n;
  }
  static uint32_t Load4(const char* p) {
    uint32_t n;
    std::memcpy(&n, p, sizeof n);
    if constexpr (std::endian::native == std::endian::big) n = __builtin_bswap32(n);
    return n;
  }
  // The key of the name [p, p + nLen), nLen > 0, reading no byte outside it:
  // its first 8 bytes, the first in the lowest bits, zero above a shorter
  // name. Two overlapping loads give the bytes of a name of 4 to 8, and the
  // first, middle and last byte all of a shorter one.
  static uint64_t KeyOf(const char* p, size_t nLen) {
    if (nLen >= 8) return Load8(p);
    if (nLen >= 4) return Load4(p) | uint64_t{Load4(p + nLen - 4)} << (8 * (nLen - 4));
    return uint64_t{static_cast<uint8_t>(p[0])} |
           uint64_t{static_cast<uint8_t>(p[nLen / 2])} << (8 * (nLen / 2)) |
           uint64_t{static_cast<uint8_t>(p[nLen - 1])} << (8 * (nLen - 1));
  }
  // The slot where a name of up to 8 bytes is looked for first.
  static size_t HomeOf(uint64_t nKey, size_t nLen) {
    return static_cast<size_t>(((nKey + nLen) * 0x9e3779b97f4a7c15u) >> (64 - kSlotBits));
  }

  // Nearly every tag name is 8 bytes or shorter and sits in its home slot:
  // a load, a multiply and a compare, inline; everything else out of line.
  Classification ClassifyKeyed(const char* pName, size_t nLen, uint64_t nKey) {
    if (nLen <= kKeyBytes) {
      const Slot& slot = slots_[HomeOf(nKey, nLen)];
      if (slot.nKey == nKey && slot.nLen == nLen) {
        return {static_cast<TagClass>(slot.nClass), slot.nElement};
      }
    }
    return ClassifyNamed(pName, nLen, nKey);
  }
  Classification ClassifyNamed(const char* pName, size_t nLen, uint64_t nKey);

  // Marks the names the settings make verbatim in verbatimPairs_.
  void NoteVerbatimNames();
  void NoteVerbatimName(std::string_view szName);

  const FormatConfig& cfg_;
  Slot slots_[kSlots];
  // The bytes of each slot's name past its key.
  char szTails_[kSlots][kMaxMemoName - kKeyBytes];
  // Bit c2 of row c1 - 'a': a verbatim name begins with c1, c2.
  uint8_t verbatimPairs_[26][32] = {};
};

}  // namespace quillon

#endif  // QUILLON_ENGINE_CLASSIFIER_H_
