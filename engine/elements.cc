/*
 * Finds an element's row by name and turns tag-list arguments into comma-separated names, both
 * from one constant table. FindElement searches by halving, and the static_asserts hold the table
 * to the order and name length it relies on. ExpandTagList gets its H lists from ElementsWith. No
 * state is kept between calls.
 */
#include "engine/elements.h"

#include <algorithm>
#include <iterator>

#include "engine/html_tokenizer.h"
#include "engine/scanner.h"

namespace quillon {

namespace {

using element_table::ElementRow;
using element_table::kElements;

// The html layout counts open elements per row of the table, in arrays of
// this size.
static_assert(std::size(kElements) <= HtmlLayoutState::kKnownElements);
static_assert(std::is_sorted(std::begin(kElements), std::end(kElements),
                             [](const ElementRow& a, const ElementRow& b) {
                               return a.szName < b.szName;
                             }));

constexpr size_t kLongestName = 14;  // "annotation-xml"
static_assert(std::all_of(std::begin(kElements), std::end(kElements),
                          [](const ElementRow& row) { return row.szName.size() <= kLongestName; }));

}  // namespace

int FindElement(std::string_view szName) {
  szName = ElementNameOf(szName);
  // Must come before the copy: a longer name would overrun szLower, and could match no row anyway.
  if (szName.empty() || szName.size() > kLongestName) return -1;
  char szLower[kLongestName];
  for (size_t i = 0; i < szName.size(); ++i) szLower[i] = AsciiLower(szName[i]);
  const std::string_view szKey(szLower, szName.size());
  const auto* pEnd = std::end(kElements);
  const auto* pHit =
      std::lower_bound(std::begin(kElements), pEnd, szKey,
                       [](const ElementRow& row, std::string_view sz) { return row.szName < sz; });
  // lower_bound stops at the first row not below the key, so a miss lands on a neighbour: "bold"
  // stops at "br", and the comparison makes it -1.
  return pHit != pEnd && pHit->szName == szKey ? static_cast<int>(pHit - std::begin(kElements))
                                               : -1;
}

std::string ExpandTagList(std::string_view szArg, TagList nList) {
  std::string szList;
  if (!szArg.empty() && szArg[0] == 'D') {
    szList = nList == TagList::kIndent ? kDefaultIndentTags
             : nList == TagList::kLine ? kDefaultLineTags
                                       : kDefaultPreTags;
  } else if (!szArg.empty() && szArg[0] == 'H') {
    szList = ElementsWith(nList == TagList::kIndent ? kElIndentList
                          : nList == TagList::kLine ? kElLineList
                                                    : kElKept);
  } else {
    return std::string(szArg);
  }
  // No separator is added, so the argument brings its own comma: "H,x-card" for kLine gives
  // "base,col,hr,link,meta,option,x-card".
  szList.append(szArg.substr(1));
  return szList;
}

std::string ElementsWith(uint32_t nFlag) {
  std::string szList;
  for (const ElementRow& row : kElements) {
    // With several bits in nFlag, a row holding any one of them is listed.
    if ((row.nFlags & nFlag) == 0) continue;
    if (!szList.empty()) szList += ',';
    szList.append(row.szName);
  }
  return szList;
}

}  // namespace quillon
