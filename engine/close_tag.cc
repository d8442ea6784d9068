#include "engine/close_tag.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace quillon {

namespace {

// How far the plain loop may look before a search is handed to the index.
// Closing tags in ordinary pages stand within a few hundred bytes, so the
// index, which costs a pass over the whole line, is built only for long lines.
constexpr std::ptrdiff_t kNearWindow = 1024;

// Returns the first position in [p, pStop) where "<" + szName (or "</" +
// szName when bClosing) starts and fits by pEnd, or nullptr.
const char* FindTagText(const char* p, const char* pStop, const char* pEnd, bool bClosing,
                        std::string_view szName) {
  const size_t nSkip = bClosing ? 2 : 1;
  const std::ptrdiff_t nLen = static_cast<std::ptrdiff_t>(nSkip + szName.size());
  if (pEnd - p < nLen) return nullptr;
  const char* pLastStart = std::min(pStop, pEnd - nLen + 1);
  while (p < pLastStart) {
    const void* pHit = std::memchr(p, '<', static_cast<size_t>(pLastStart - p));
    if (pHit == nullptr) return nullptr;
    p = static_cast<const char*>(pHit);
    if ((!bClosing || p[1] == '/') &&
        std::memcmp(p + nSkip, szName.data(), szName.size()) == 0) {
      return p;
    }
    ++p;
  }
  return nullptr;
}

// The pairing loop over occurrences that start before pStop. bSure is false
// when the answer depends on what starts at or behind pStop.
const char* PairCloseTag(const char* p, const char* pStop, const char* pEnd,
                         std::string_view szName, bool& bSure) {
  const char* pOpen = FindTagText(p, pStop, pEnd, false, szName);
  const char* pClose = FindTagText(p, pStop, pEnd, true, szName);
  // An opening text not found before pStop lies behind any closing text that
  // was, so a missing opening never makes the answer unsure.
  while (pClose != nullptr && pOpen != nullptr && pClose > pOpen) {
    pOpen = FindTagText(pOpen + 1, pStop, pEnd, false, szName);
    pClose = FindTagText(pClose + 1, pStop, pEnd, true, szName);
  }
  bSure = pClose != nullptr || pStop >= pEnd;
  return pClose;
}

// Appends the offsets of every occurrence of szPrefix + szName in the line,
// overlapping ones included.
void CollectOccurrences(const char* pLine, const char* pEnd, std::string_view szPrefix,
                        std::string_view szName, std::vector<uint32_t>& nOffsets) {
  if (szName.find('<') == std::string_view::npos) {
    // The needle's only '<' is its first byte, so no two occurrences overlap
    // and a failed comparison stops before the next '<': linear.
    const bool bClosing = szPrefix.size() == 2;
    for (const char* p = pLine; (p = FindTagText(p, pEnd, pEnd, bClosing, szName)) != nullptr;
         ++p) {
      nOffsets.push_back(static_cast<uint32_t>(p - pLine));
    }
    return;
  }
  // A name holding '<' can overlap itself; Knuth-Morris-Pratt keeps it linear.
  std::string szNeedle(szPrefix);
  szNeedle.append(szName);
  const size_t nLen = szNeedle.size();
  std::vector<size_t> nFail(nLen + 1, 0);
  for (size_t i = 1, k = 0; i < nLen; ++i) {
    while (k > 0 && szNeedle[i] != szNeedle[k]) k = nFail[k];
    if (szNeedle[i] == szNeedle[k]) ++k;
    nFail[i + 1] = k;
  }
  const size_t nLine = static_cast<size_t>(pEnd - pLine);
  for (size_t i = 0, k = 0; i < nLine; ++i) {
    while (k > 0 && pLine[i] != szNeedle[k]) k = nFail[k];
    if (pLine[i] == szNeedle[k]) ++k;
    if (k == nLen) {
      nOffsets.push_back(static_cast<uint32_t>(i + 1 - nLen));
      k = nFail[k];
    }
  }
}

}  // namespace

const char* FindCloseTag(const char* p, const char* pEnd, std::string_view szName) {
  bool bSure = true;
  return PairCloseTag(p, pEnd, pEnd, szName, bSure);
}

const char* CloseTagIndex::Find(const char* p, std::string_view szName) {
  if (pEnd_ - p <= kNearWindow) return FindCloseTag(p, pEnd_, szName);
  bool bSure = false;
  const char* pClose = PairCloseTag(p, p + kNearWindow, pEnd_, szName, bSure);
  return bSure ? pClose : FindIndexed(p, szName);
}

const char* CloseTagIndex::FindIndexed(const char* p, std::string_view szName) {
  // Offsets are 32 bits to keep the index small; a longer line is searched
  // the plain way.
  if (static_cast<uint64_t>(pEnd_ - pLine_) >= std::numeric_limits<uint32_t>::max()) {
    return FindCloseTag(p, pEnd_, szName);
  }
  const NameIndex& index = IndexFor(szName);
  const uint32_t nOffset = static_cast<uint32_t>(p - pLine_);
  const size_t nOpensBefore = static_cast<size_t>(
      std::lower_bound(index.nOpens.begin(), index.nOpens.end(), nOffset) - index.nOpens.begin());
  const size_t nClosesBefore = static_cast<size_t>(
      std::lower_bound(index.nCloses.begin(), index.nCloses.end(), nOffset) -
      index.nCloses.begin());
  // Balances run from 1 - nCloses to nOpens; group g holds balance g - nCloses.
  const size_t nGroup = nOpensBefore + index.nCloses.size() - nClosesBefore;
  if (nGroup + 1 >= index.nBalanceStart.size()) return nullptr;
  const auto itBegin = index.nByBalance.begin() + index.nBalanceStart[nGroup];
  const auto itEnd = index.nByBalance.begin() + index.nBalanceStart[nGroup + 1];
  const auto it = std::lower_bound(itBegin, itEnd, static_cast<uint32_t>(nClosesBefore));
  return it == itEnd ? nullptr : pLine_ + index.nCloses[*it];
}

const CloseTagIndex::NameIndex& CloseTagIndex::IndexFor(std::string_view szName) {
  auto [it, bNew] = names_.try_emplace(szName);
  NameIndex& index = it->second;
  if (!bNew) return index;
  CollectOccurrences(pLine_, pEnd_, "<", szName, index.nOpens);
  CollectOccurrences(pLine_, pEnd_, "</", szName, index.nCloses);

  const size_t nOpens = index.nOpens.size();
  const size_t nCloses = index.nCloses.size();
  // The balance of closing J is its openings-before count minus J, so from one
  // J to the next it drops by at most one: the first J at or behind a start
  // whose balance is at most the target has exactly the target.
  auto forEachGroup = [&](auto&& fn) {
    size_t nOpensBefore = 0;
    for (size_t j = 0; j < nCloses; ++j) {
      while (nOpensBefore < nOpens && index.nOpens[nOpensBefore] < index.nCloses[j]) {
        ++nOpensBefore;
      }
      fn(j, nOpensBefore + nCloses - j);
    }
  };
  index.nBalanceStart.assign(nOpens + nCloses + 2, 0);
  forEachGroup([&](size_t, size_t nGroup) { ++index.nBalanceStart[nGroup + 1]; });
  for (size_t g = 1; g < index.nBalanceStart.size(); ++g) {
    index.nBalanceStart[g] += index.nBalanceStart[g - 1];
  }
  index.nByBalance.resize(nCloses);
  std::vector<uint32_t> nFill(index.nBalanceStart.begin(), index.nBalanceStart.end() - 1);
  forEachGroup([&](size_t j, size_t nGroup) {
    index.nByBalance[nFill[nGroup]++] = static_cast<uint32_t>(j);
  });
  return index;
}

}  // namespace quillon
