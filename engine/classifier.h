// Tag classes. The engine knows tags only through the three lists of the run
// settings and the two marker names; membership is a substring test on a
// list's text, never a comparison with its comma-separated items.
#ifndef QUILLON_ENGINE_CLASSIFIER_H_
#define QUILLON_ENGINE_CLASSIFIER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/engine.h"

namespace quillon {

enum TagClass { kClassPlain = 0, kClassVerbatim = 1, kClassIndent = 2, kClassLine = 3 };

// Returns whether szName, with ASCII A-Z lowered, occurs anywhere in szList as
// a run of bytes. The list is not lowered, so its capitals never match. An
// empty name, or one that begins with a comma, is in no list.
[[nodiscard]] bool InList(std::string_view szList, std::string_view szName);

struct Classification {
  TagClass nClass = kClassPlain;
  RegionKind nKind = kModeNone;  // set for the marker names only
};

// Classifies a block by its name: the verbatim list, then the marker names,
// then the indent list and the line list, each later match overriding the
// class but not the region kind. A name that begins with '-' or '?' is never
// completed as a tag, so it stays out of the indent and line classes.
[[nodiscard]] Classification ClassifyName(const FormatConfig& cfg, std::string_view szName);

// ClassifyName for one FormatConfig, answered from a memo when the name was
// met before. A class depends only on the name and the lists, and a page uses
// few distinct names. Keeps a reference to cfg, whose lists must not change.
class NameClassifier {
 public:
  // Longer names are searched every time: the memo holds its names inline.
  static constexpr size_t kMaxMemoName = 64;

  explicit NameClassifier(const FormatConfig& cfg) : cfg_(cfg) {}

  [[nodiscard]] Classification Classify(std::string_view szName) {
    // Text runs, nearly half the blocks of a page, have no name: no call.
    if (szName.empty()) return {};
    return ClassifyNamed(szName);
  }

 private:
  static constexpr int kSlotBits = 9;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  struct Slot {
    uint64_t nKey = 0;  // the name's first 8 bytes, as NameKey packs them
    uint8_t nLen = 0;   // 0: empty (empty names are never looked up)
    uint8_t nClass = 0;
    uint8_t nKind = 0;
    char szName[kMaxMemoName];
  };

  Classification ClassifyNamed(std::string_view szName);

  const FormatConfig& cfg_;
  Slot slots_[kSlots];
};

}  // namespace quillon

#endif  // QUILLON_ENGINE_CLASSIFIER_H_
