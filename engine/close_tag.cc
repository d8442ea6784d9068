#include "engine/close_tag.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "engine/byte_scan.h"
#include "engine/kmp.h"

namespace quillon {

namespace {

// How far the plain loop may always look before a search is handed to the
// index. Closing tags in ordinary pages stand within a few hundred bytes.
constexpr std::ptrdiff_t kNearWindow = 1024;

// Returns the first '<' in [p, pEnd), or pEnd. Tags stand a few bytes apart
// on a minified line, so a call per tag must cost little more than the bytes
// it crosses: an inline vector loop rather than a library call per hit.
const char* FindLt(const char* p, const char* pEnd) { return byte_scan::FindAnyOf<'<'>(p, pEnd); }

// Whether "<" + szName (nSkip 1) or "</" + szName (nSkip 2, the slash
// checked by the caller) starts at the '<' at p and fits by pEnd.
inline bool TagTextAt(const char* p, const char* pEnd, size_t nSkip, std::string_view szName) {
  if (pEnd - p < static_cast<std::ptrdiff_t>(nSkip + szName.size())) return false;
  return szName.empty() || (p[nSkip] == szName[0] &&
                            std::memcmp(p + nSkip + 1, szName.data() + 1, szName.size() - 1) == 0);
}

// Returns the first position in [p, pLimit) that starts "<" + c or "</" + c,
// or pLimit; pLimit <= pEnd, and bytes up to pEnd may be read. A name's walk
// stops only where its first byte follows, so on a minified page the search
// for </html> crosses the other tags at the speed of a vector compare.
const char* FindTagStartWith(const char* p, const char* pLimit, const char* pEnd, char c) {
#if defined(__SSE2__)
  // Each step reads the 16 bytes at q and the two behind them.
  const char* pStop = pEnd - p >= byte_scan::kWidth + 2 ? std::min(pLimit, pEnd - 2) : p;
  const bool bHit = byte_scan::CrossBlocks(p, pStop, [c](const char* q) {
    using namespace byte_scan;
    const Lanes v1 = Load(q + 1);
    const Lanes mOpen = Equal(v1, c);
    const Lanes mClose = And(Equal(v1, '/'), Equal(Load(q + 2), c));
    return Hits(And(Equal(Load(q), '<'), Or(mOpen, mClose)));
  });
  if (bHit) return p;
#endif
  for (; p < pLimit; ++p) {
    if (*p != '<' || pEnd - p < 2) continue;
    if (p[1] == c || (p[1] == '/' && pEnd - p >= 3 && p[2] == c)) return p;
  }
  return pLimit;
}

// The pairing of opening and closing texts, over those that start before
// pStop. bSure is false when the answer depends on what starts at or behind
// pStop.
//
// Pairing the k-th opening text with the k-th closing text and stopping at
// the first closing text that comes no later than its partner finds the first
// closing text before which as many opening as closing texts start. So one
// walk over the line's '<' with a running count gives the answer, looking at
// each '<' once for both texts.
const char* PairCloseTag(const char* p, const char* pStop, const char* pEnd,
                         std::string_view szName, bool& bSure) {
  const char* pLimit = std::min(pStop, pEnd);
  int64_t nOpenMinusClose = 0;
  auto next = [&](const char* q) {
    return szName.empty() ? FindLt(q, pLimit) : FindTagStartWith(q, pLimit, pEnd, szName[0]);
  };
  for (const char* q = next(p); q < pLimit; q = next(q + 1)) {
    if (q + 1 < pEnd && q[1] == '/' && TagTextAt(q, pEnd, 2, szName)) {
      if (nOpenMinusClose == 0) {
        bSure = true;
        return q;
      }
      --nOpenMinusClose;
    }
    if (TagTextAt(q, pEnd, 1, szName)) ++nOpenMinusClose;
  }
  bSure = pStop >= pEnd;
  return nullptr;
}

bool StartsWith(const char* p, const char* pEnd, std::string_view szName) {
  return static_cast<size_t>(pEnd - p) >= szName.size() && !szName.empty() && p[0] == szName[0] &&
         std::memcmp(p + 1, szName.data() + 1, szName.size() - 1) == 0;
}

// Appends the offsets of every occurrence of szNeedle (not empty) in the
// line, overlapping ones included: a needle that holds '<' can overlap itself.
void CollectOverlapping(const char* pLine, const char* pEnd, const std::string& szNeedle,
                        std::vector<uint32_t>& nOffsets) {
  KmpMatcher matcher(szNeedle);
  const size_t nLine = static_cast<size_t>(pEnd - pLine);
  for (size_t i = 0; i < nLine; ++i) {
    if (matcher.Step(pLine[i])) nOffsets.push_back(static_cast<uint32_t>(i + 1 - szNeedle.size()));
  }
}

}  // namespace

const char* FindCloseTag(const char* p, const char* pEnd, std::string_view szName) {
  bool bSure = true;
  return PairCloseTag(p, pEnd, pEnd, szName, bSure);
}

const char* CloseTagIndex::Find(const char* p, std::string_view szName) {
  if (pNames_ && pNames_->count(szName) != 0) return FindIndexed(p, szName);
  // The plain walk costs the distance it crosses. On one line it may cross the
  // line's length in all, and any search a window wide; past that, the name
  // is indexed. A few far-reaching elements (a minified page from <html> to
  // </html>) then cost one sweep and no index, while many unclosed tags
  // cannot make the walks quadratic.
  const std::ptrdiff_t nAllowed = std::max(kNearWindow, nBudget_);
  const char* pStop = pEnd_ - p <= nAllowed ? pEnd_ : p + nAllowed;
  bool bSure = false;
  const char* pClose = PairCloseTag(p, pStop, pEnd_, szName, bSure);
  nBudget_ -= (pClose != nullptr ? pClose : pStop) - p;
  return bSure ? pClose : FindIndexed(p, szName);
}

const char* CloseTagIndex::FindIndexed(const char* p, std::string_view szName) {
  // Offsets are 32 bits to keep the index small; a longer line is searched
  // the plain way.
  if (static_cast<uint64_t>(pEnd_ - pLine_) >= std::numeric_limits<uint32_t>::max() ||
      szName.empty()) {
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

void CloseTagIndex::CollectOccurrences(std::string_view szName, NameIndex& index) {
  if (szName.find('<') != std::string_view::npos) {
    std::string szNeedle = "</";
    szNeedle.append(szName);
    CollectOverlapping(pLine_, pEnd_, szNeedle, index.nCloses);
    szNeedle.erase(1, 1);
    CollectOverlapping(pLine_, pEnd_, szNeedle, index.nOpens);
    return;
  }
  // Each needle's only '<' is its first byte, so its occurrences are among
  // the line's tag starts and no two of them overlap.
  if (!pStarts_) SortTagStarts();
  const size_t nKey = static_cast<uint8_t>(szName[0]);
  for (const uint32_t nOffset : pStarts_->nOpens[nKey]) {
    if (StartsWith(pLine_ + nOffset + 1, pEnd_, szName)) index.nOpens.push_back(nOffset);
  }
  for (const uint32_t nOffset : pStarts_->nCloses[nKey]) {
    if (StartsWith(pLine_ + nOffset + 2, pEnd_, szName)) index.nCloses.push_back(nOffset);
  }
}

void CloseTagIndex::SortTagStarts() {
  // One sweep over the line's '<' files each under the byte behind it, and
  // each "</" also under the byte behind the slash, in line order: a name then
  // looks only at the tags that begin with its first byte.
  pStarts_ = std::make_unique<TagStarts>();
  for (const char* p = FindLt(pLine_, pEnd_); p + 1 < pEnd_; p = FindLt(p + 1, pEnd_)) {
    const uint32_t nOffset = static_cast<uint32_t>(p - pLine_);
    pStarts_->nOpens[static_cast<uint8_t>(p[1])].push_back(nOffset);
    if (p[1] == '/' && p + 2 < pEnd_) pStarts_->nCloses[static_cast<uint8_t>(p[2])].push_back(nOffset);
  }
}

const CloseTagIndex::NameIndex& CloseTagIndex::IndexFor(std::string_view szName) {
  if (!pNames_) pNames_ = std::make_unique<std::unordered_map<std::string_view, NameIndex>>();
  auto [it, bNew] = pNames_->try_emplace(szName);
  NameIndex& index = it->second;
  if (!bNew) return index;
  CollectOccurrences(szName, index);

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
