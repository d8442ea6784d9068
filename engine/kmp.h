// Knuth-Morris-Pratt: a search that stays linear however the needle repeats
// itself. The engine uses it where a plain compare at every candidate could
// cost the text's length times the needle's: a long tag name against a list
// (a 50,000-byte name against a 100,000-byte list cost seconds per tag before
// it), and closing-tag texts whose name holds '<', which can overlap
// themselves. The common searches (short names, names without '<') do not
// come here: memchr and a compare of a byte or two beat building a table.
#ifndef QUILLON_ENGINE_KMP_H_
#define QUILLON_ENGINE_KMP_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillon {

// Finds a needle in a text fed to it byte by byte. Keeps a view of the
// needle, which must not be empty and must outlive the matcher.
class KmpMatcher {
 public:
  explicit KmpMatcher(std::string_view szNeedle)
      : szNeedle_(szNeedle), nFail_(szNeedle.size() + 1, 0) {
    // nFail_[i] is the length of the longest proper prefix of the needle's
    // first i bytes that is also their suffix: where a match goes on after a
    // mismatch behind those i bytes.
    for (size_t i = 1, k = 0; i < szNeedle_.size(); ++i) {
      while (k > 0 && szNeedle_[i] != szNeedle_[k]) k = nFail_[k];
      if (szNeedle_[i] == szNeedle_[k]) ++k;
      nFail_[i + 1] = k;
    }
  }

  // Takes the text's next byte; returns true when an occurrence of the needle
  // ends with it. Occurrences may overlap: the next one is looked for from
  // inside this one.
  bool Step(char c) {
    while (nMatched_ > 0 && c != szNeedle_[nMatched_]) nMatched_ = nFail_[nMatched_];
    if (c == szNeedle_[nMatched_]) ++nMatched_;
    if (nMatched_ < szNeedle_.size()) return false;
    nMatched_ = nFail_[nMatched_];
    return true;
  }

 private:
  std::string_view szNeedle_;
  std::vector<size_t> nFail_;
  size_t nMatched_ = 0;
};

}  // namespace quillon

#endif  // QUILLON_ENGINE_KMP_H_
