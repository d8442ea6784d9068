// Tag classes. The engine knows tags only through the three lists of the run
// settings and the two marker names; membership is a substring test on a
// list's text, never a comparison with its comma-separated items.
#ifndef QUILLON_ENGINE_CLASSIFIER_H_
#define QUILLON_ENGINE_CLASSIFIER_H_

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

// ClassifyName, answered from memo when the name was met before.
[[nodiscard]] Classification ClassifyNameMemo(const FormatConfig& cfg, NameClassMemo& memo,
                                              std::string_view szName);

}  // namespace quillon

#endif  // QUILLON_ENGINE_CLASSIFIER_H_
