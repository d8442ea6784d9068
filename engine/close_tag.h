// The search for the closing tag that matches an opening tag later on the
// same line. An element found this way is written whole on one output line.
#ifndef QUILLON_ENGINE_CLOSE_TAG_H_
#define QUILLON_ENGINE_CLOSE_TAG_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillon {

// Returns the position of the "<" of the closing tag that matches an opening
// tag named szName, searching [p, pEnd), or nullptr. The search texts are
// "<" + szName and "</" + szName, case-sensitive, and find longer names too
// ("<td" finds "<tdx"). One closing text is skipped for every opening text met
// before it, so nested elements of the same name pair up. Occurrences may
// overlap ("a<a" occurs twice in "<a<a<a").
//
// This is a plain walk, linear in the distance to the answer; on a long line
// with many unclosed tags use CloseTagIndex.
[[nodiscard]] const char* FindCloseTag(const char* p, const char* pEnd, std::string_view szName);

// Answers FindCloseTag for any number of positions and names on one line.
// Calls are answered by the plain walk while the walks on the line stay
// within the line's length in all (a quarter of it on a line of a megabyte
// or more), or a short window each; past that, the
// first call for a name indexes that name's occurrences on the whole line,
// once, and every call for it then costs a few binary searches.
// Without this a minified page (one line of megabytes, thousands of div and
// li whose closing tags are far away or absent) takes quadratic time.
//
// The first name indexed files every tag start of the line by the name that
// follows it, once; a name's occurrences are then the tag starts whose names
// begin with it, a contiguous run of that filing, so a line of thousands of
// distinct names costs no more than a line of one. Memory: one offset per
// '<', plus up to three per occurrence of the names indexed; an array
// of half a megabyte or more takes whole 2 MiB stretches (large_memory).
class CloseTagIndex {
 public:
  // Offsets into lines shorter than this fit in 32 bits, which halves the
  // index; longer lines get 64-bit offsets.
  static constexpr uint64_t kWideFrom = uint64_t{1} << 32;

  // The line must outlive the index; so must every name passed to Find.
  // nWideFrom is for tests, which make short lines take the 64-bit offsets.
  CloseTagIndex(const char* pLine, const char* pEnd, uint64_t nWideFrom = kWideFrom)
      : pLine_(pLine), pEnd_(pEnd), nWideFrom_(nWideFrom) {}
  ~CloseTagIndex() {
    if (pIndexes_ != nullptr) ReleaseIndexes();
  }
  CloseTagIndex(const CloseTagIndex&) = delete;
  CloseTagIndex& operator=(const CloseTagIndex&) = delete;

  // FindCloseTag(p, pEnd, szName) for p in [pLine, pEnd].
  [[nodiscard]] const char* Find(const char* p, std::string_view szName);

  // The same answer, always through the index; for tests.
  [[nodiscard]] const char* FindIndexed(const char* p, std::string_view szName);

 private:
  template <class Offset>
  class Index;
  // The index of the line, with offsets of 32 or 64 bits by its length.
  struct Indexes;

  void ReleaseIndexes();
  // Find where a name is indexed, or its walk may reach past the window.
  [[gnu::noinline]] const char* FindFar(const char* p, std::string_view szName);

  const char* pLine_;
  const char* pEnd_;
  uint64_t nWideFrom_;
  // How far plain walks have reached on this line: they may cross its
  // length in all before names are indexed.
  std::ptrdiff_t nWalked_ = 0;
  // Made for the first name indexed.
  Indexes* pIndexes_ = nullptr;
};

}  // namespace quillon

#endif  // QUILLON_ENGINE_CLOSE_TAG_H_
