// The unified diff --diff prints: what --write would change in one file, in
// the form `patch -p0` and `git apply -p0` read.
#ifndef QUILLON_CLI_DIFF_H_
#define QUILLON_CLI_DIFF_H_

#include <string>
#include <string_view>

namespace quillon {

// The lines around each change that a hunk shows, as diff -u does.
inline constexpr size_t kDiffContext = 3;

// A unified diff from szOld to szNew, both named szPath in the "---" and
// "+++" lines (followed by a tab when it holds a blank); empty when they are
// equal. Lines are compared whole, their
// line ends included (a CR LF line differs from the same text with LF), and
// a last line without a line end is marked "\ No newline at end of file".
// The edit is the shortest where it differs in at most a few thousand lines;
// past that, what lies between the first and the last difference is one
// hunk. Either way the diff applies to szOld to give szNew.
[[nodiscard]] std::string UnifiedDiff(std::string_view szOld, std::string_view szNew,
                                      std::string_view szPath);

}  // namespace quillon

#endif  // QUILLON_CLI_DIFF_H_
