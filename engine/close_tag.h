// The search for the closing tag that matches an opening tag later on the
// same line. An element found this way is written whole on one output line.
#ifndef QUILLON_ENGINE_CLOSE_TAG_H_
#define QUILLON_ENGINE_CLOSE_TAG_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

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
// within the line's length in all (or a short window each); past that, the
// first call for a name indexes that name's occurrences on the whole line,
// once, and every call for it then costs two binary searches.
// Without this a minified page (one line of megabytes, thousands of div and
// li whose closing tags are far away or absent) takes quadratic time.
class CloseTagIndex {
 public:
  // The line must outlive the index; so must every name passed to Find.
  CloseTagIndex(const char* pLine, const char* pEnd)
      : pLine_(pLine), pEnd_(pEnd), nBudget_(pEnd - pLine) {}

  // FindCloseTag(p, pEnd, szName) for p in [pLine, pEnd].
  [[nodiscard]] const char* Find(const char* p, std::string_view szName);

  // The same answer, always through the index; for tests.
  [[nodiscard]] const char* FindIndexed(const char* p, std::string_view szName);

 private:
  // The occurrences of one name as offsets into the line. For the closing
  // occurrence J, its balance is (openings before it) - J; the answer for a
  // position with a openings and b closings before it is the first J >= b
  // whose balance is a - b. byBalance lists the J grouped by balance, each
  // group in increasing order, and nBalanceStart says where each group begins.
  struct NameIndex {
    std::vector<uint32_t> nOpens;
    std::vector<uint32_t> nCloses;
    std::vector<uint32_t> nBalanceStart;
    std::vector<uint32_t> nByBalance;
  };

  // The line's "<" filed by the byte behind them, and its "</" by the byte
  // behind the slash, each list in line order.
  struct TagStarts {
    std::vector<uint32_t> nOpens[256];
    std::vector<uint32_t> nCloses[256];
  };

  const NameIndex& IndexFor(std::string_view szName);
  void CollectOccurrences(std::string_view szName, NameIndex& index);
  void SortTagStarts();

  const char* pLine_;
  const char* pEnd_;
  std::ptrdiff_t nBudget_;  // how far plain walks may still reach on this line
  // Made for the first name indexed: most lines never need one, and making
  // and destroying an empty map for every line cost 2% of a page's time.
  std::unique_ptr<std::unordered_map<std::string_view, NameIndex>> pNames_;
  std::unique_ptr<TagStarts> pStarts_;  // made for the first name indexed
};

}  // namespace quillon

#endif  // QUILLON_ENGINE_CLOSE_TAG_H_
