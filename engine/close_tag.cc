#include "engine/close_tag.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/byte_scan.h"
#include "engine/kmp.h"
#include "engine/large_array.h"
#include "engine/scanner.h"

namespace quillon {

namespace {

// How far the plain loop may always look before a search is handed to the
// index. Closing tags in ordinary pages stand within a few hundred bytes.
constexpr std::ptrdiff_t kNearWindow = 1024;

// From this length on, a line whose walks have crossed a quarter of it is
// indexed: such a line (deep nesting, megabytes on one line) goes on asking
// for far closers, and walking the rest of its length first only added to
// the index's cost (the 8 MB nested line: 10.9 -> 9.3 instructions a byte
// in the default layout). Shorter lines, a minified page among them, more
// often find every closer within their length and never need the index:
// there a quarter cost more than it saved.
constexpr std::ptrdiff_t kIndexEarlyFrom = std::ptrdiff_t{1} << 20;

// Returns the first '<' in [p, pEnd), or pEnd. Tags stand a few bytes apart
// on a minified line, so a call per tag must cost little more than the bytes
// it crosses: an inline vector loop rather than a library call per hit.
const char* FindLt(const char* p, const char* pEnd) { return byte_scan::FindAnyOf<'<'>(p, pEnd); }

// Whether "<" + szName (nSkip 1) or "</" + szName (nSkip 2, the slash
// checked by the caller) starts at the '<' at p and fits by pEnd.
inline bool TagTextAt(const char* p, const char* pEnd, size_t nSkip, std::string_view szName) {
  if (pEnd - p < static_cast<std::ptrdiff_t>(nSkip + szName.size())) return false;
  // Tag names are a few bytes: a loop, where memcmp was a call per '<'.
  for (size_t i = 0; i < szName.size(); ++i) {
    if (p[nSkip + i] != szName[i]) return false;
  }
  return true;
}

// What a walk has seen of one name's texts, and its answer once it has one.
struct Pairing {
  std::string_view szName;
  int64_t nOpenMinusClose = 0;
  const char* pClose = nullptr;

  // Counts the texts that start at the '<' at q, which may be either or both;
  // returns true when q starts the answer.
  bool Visit(const char* q, const char* pEnd) {
    if (q + 1 < pEnd && q[1] == '/' && TagTextAt(q, pEnd, 2, szName)) {
      if (nOpenMinusClose == 0) {
        pClose = q;
        return true;
      }
      --nOpenMinusClose;
    }
    if (TagTextAt(q, pEnd, 1, szName)) ++nOpenMinusClose;
    return false;
  }
};

// Visits every '<' in [p, pLimit) in order, until one answers.
bool PairEveryLt(const char* p, const char* pLimit, const char* pEnd, Pairing& pairing) {
  for (const char* q = FindLt(p, pLimit); q < pLimit; q = FindLt(q + 1, pLimit)) {
    if (pairing.Visit(q, pEnd)) return true;
  }
  return false;
}

// Visits every '<' in [p, pLimit) that a byte c or "/" + c follows, in order,
// until one answers: the name's texts start at no other '<'.
bool PairTagStartsByteByByte(const char* p, const char* pLimit, const char* pEnd, char c,
                             Pairing& pairing) {
  for (; p < pLimit; ++p) {
    if (*p != '<' || pEnd - p < 2) continue;
    if ((p[1] == c || (p[1] == '/' && pEnd - p >= 3 && p[2] == c)) && pairing.Visit(p, pEnd)) {
      return true;
    }
  }
  return false;
}

#if defined(__SSE2__)
// The bytes a block's mask looks at: its 16, and the two behind them.
constexpr std::ptrdiff_t kBlockReach = byte_scan::kWidth + 2;

// Bit i set when q + i is a '<' that c or "/" + c follows; reads q[0, 18).
inline uint32_t TagStartsWith(const char* q, char c) {
  using namespace byte_scan;
  const Lanes v1 = Load(q + 1);
  const Lanes mOpen = Equal(v1, c);
  const Lanes mClose = And(Equal(v1, '/'), Equal(Load(q + 2), c));
  return Hits(And(Equal(Load(q), '<'), Or(mOpen, mClose)));
}

// Visits the hits of nHits, bit i standing for q + i, in order.
inline bool PairHits(const char* q, uint64_t nHits, const char* pEnd, Pairing& pairing) {
  for (; nHits != 0; nHits &= nHits - 1) {
    if (pairing.Visit(q + __builtin_ctzll(nHits), pEnd)) return true;
  }
  return false;
}
#endif

// PairTagStartsByteByByte 16 bytes at a time. Bytes from pLine on may be read:
// the last bytes of a walk are looked at in the block that ends where the walk
// does, reaching back over bytes already seen, where a byte loop cost more than
// the vector steps on the lines of ordinary pages, whose walks are a few dozen
// bytes.
bool PairTagStarts(const char* pLine, const char* p, const char* pLimit, const char* pEnd, char c,
                   Pairing& pairing) {
#if defined(__SSE2__)
  // A block reads two bytes behind its 16: past pEnd - 2 no text of a name
  // but "<" + c at pEnd - 2 can start, which the byte loop below looks at.
  if (pEnd - pLine >= kBlockReach) {
    const char* pBlocksEnd = pLimit - pLine < (pEnd - pLine) - 2 ? pLimit : pEnd - 2;
    // Four blocks a step on long walks (a minified page's far closing tags):
    // the loop leaves a quarter as often.
    constexpr std::ptrdiff_t w = byte_scan::kWidth;
    for (; pBlocksEnd - p >= 4 * w; p += 4 * w) {
      const uint64_t nHits = uint64_t{TagStartsWith(p, c)} |
                             uint64_t{TagStartsWith(p + w, c)} << w |
                             uint64_t{TagStartsWith(p + 2 * w, c)} << (2 * w) |
                             uint64_t{TagStartsWith(p + 3 * w, c)} << (3 * w);
      if (PairHits(p, nHits, pEnd, pairing)) return true;
    }
    for (; pBlocksEnd - p >= w; p += w) {
      if (PairHits(p, TagStartsWith(p, c), pEnd, pairing)) return true;
    }
    if (p < pBlocksEnd) {
      const char* q = pBlocksEnd - w;
      const auto nSeen = static_cast<unsigned>(p - q);
      if (PairHits(q, TagStartsWith(q, c) >> nSeen << nSeen, pEnd, pairing)) return true;
      p = pBlocksEnd;
    }
  }
#else
  (void)pLine;
#endif
  return PairTagStartsByteByByte(p, pLimit, pEnd, c, pairing);
}

// The pairing of opening and closing texts, over those that start before
// pStop. bSure is false when the answer depends on what starts at or behind
// pStop. Bytes from pLine on may be read.
//
// Pairing the k-th opening text with the k-th closing text and stopping at
// the first closing text that comes no later than its partner finds the first
// closing text before which as many opening as closing texts start. So one
// walk over the line's '<' with a running count gives the answer, looking at
// each '<' once for both texts.
const char* PairCloseTag(const char* pLine, const char* p, const char* pStop, const char* pEnd,
                         std::string_view szName, bool& bSure) {
  const char* pLimit = std::min(pStop, pEnd);
  Pairing pairing{szName};
  const bool bFound = szName.empty() ? PairEveryLt(p, pLimit, pEnd, pairing)
                                     : PairTagStarts(pLine, p, pLimit, pEnd, szName[0], pairing);
  bSure = bFound || pStop >= pEnd;
  return pairing.pClose;
}

// Appends the offsets of every occurrence of szNeedle (not empty) in the
// line, overlapping ones included: a needle that holds '<' can overlap itself.
template <class Offset>
void CollectOverlapping(const char* pLine, const char* pEnd, const std::string& szNeedle,
                        LargeArray<Offset>& nOffsets) {
  KmpMatcher matcher(szNeedle);
  const size_t nLine = static_cast<size_t>(pEnd - pLine);
  for (size_t i = 0; i < nLine; ++i) {
    if (matcher.Step(pLine[i])) nOffsets.push_back(static_cast<Offset>(i + 1 - szNeedle.size()));
  }
}

// The bytes that end the name filed for a tag start. A tag's name ends at a
// blank or '>'; '<' ends it here too, so that the filed names never overlap
// and the whole filing reads each byte of the line about once.
constexpr std::array<bool, 256> kEndsFiledName = [] {
  std::array<bool, 256> bEnds = kEndsTagName;
  bEnds['<'] = true;
  return bEnds;
}();
inline bool EndsFiledName(char c) { return kEndsFiledName[static_cast<uint8_t>(c)]; }

// Whether every occurrence of "<" + szName and "</" + szName is a tag start
// whose filed name begins with szName: the name holds no byte that ends a
// filed name, and does not start with the '/' that makes "<" a closing start.
bool IsFiledName(std::string_view szName) {
  if (szName.empty() || szName[0] == '/') return false;
  for (char c : szName) {
    if (EndsFiledName(c)) return false;
  }
  return true;
}

// Orders filed names byte by byte as unsigned, a name before its extensions.
// p and q point at names that end at a filing end byte or at pEnd.
int CompareFiled(const char* p, const char* q, const char* pEnd) {
  for (;; ++p, ++q) {
    const bool bEndP = p == pEnd || EndsFiledName(*p);
    const bool bEndQ = q == pEnd || EndsFiledName(*q);
    if (bEndP || bEndQ) return bEndP == bEndQ ? 0 : (bEndP ? -1 : 1);
    if (*p != *q) return static_cast<unsigned char>(*p) < static_cast<unsigned char>(*q) ? -1 : 1;
  }
}

// Compares the filed name at p with szName: below zero when it sorts before
// szName and does not begin with it, zero when it begins with szName, above
// zero when it sorts after.
int CompareWithPrefix(const char* p, const char* pEnd, std::string_view szName) {
  for (const char c : szName) {
    if (p == pEnd || EndsFiledName(*p)) return -1;
    if (*p != c) return static_cast<unsigned char>(*p) < static_cast<unsigned char>(c) ? -1 : 1;
    ++p;
  }
  return 0;
}

// Tells the filed names that begin with a name that IsFiledName accepts.
// Tag names are a few bytes, so the common test is one compare of eight
// bytes read at once: a byte loop was most of the cost of asking a line of
// deep nesting for its names.
class NamePrefix {
 public:
  // The bytes a name may need to be read at once: eight, and the byte behind.
  static constexpr std::ptrdiff_t kReach = sizeof(uint64_t) + 1;

  explicit NamePrefix(std::string_view szName) : szName_(szName) {
    if (szName.size() > sizeof(uint64_t)) return;
    std::memcpy(&nWant_, szName.data(), szName.size());
    std::memset(&nMask_, 0xff, szName.size());
  }

  // Whether the name is short enough for BegunAtFar.
  bool IsShort() const { return nMask_ != 0; }

  // Whether the filed name at pName, kReach bytes or more before the line's
  // end, begins with the name, which IsShort. The name holds no byte that
  // ends a filed name, so equal bytes mean the filed name goes on.
  bool BegunAtFar(const char* pName) const {
    uint64_t nHere;
    std::memcpy(&nHere, pName, sizeof nHere);
    return ((nHere ^ nWant_) & nMask_) == 0;
  }
  // The same for any filed name before pEnd.
  bool BegunAt(const char* pName, const char* pEnd) const {
    return IsShort() && pEnd - pName >= kReach ? BegunAtFar(pName)
                                               : CompareWithPrefix(pName, pEnd, szName_) == 0;
  }
  // Whether the filed name at pName, which BegunAt, is the name itself.
  bool EndsAt(const char* pName, const char* pEnd) const {
    const char* pAfter = pName + szName_.size();
    return pAfter == pEnd || EndsFiledName(*pAfter);
  }
  // The same where BegunAtFar.
  bool EndsAtFar(const char* pName) const { return EndsFiledName(pName[szName_.size()]); }

 private:
  std::string_view szName_;
  uint64_t nWant_ = 0;
  uint64_t nMask_ = 0;  // 0xff for each byte of the name; 0 for a longer name
};

}  // namespace

// The index proper, with offsets into the line of type Offset.
template <class Offset>
class CloseTagIndex::Index {
 public:
  Index(const char* pLine, const char* pEnd) : pLine_(pLine), pEnd_(pEnd) {}

  const char* Find(const char* p, std::string_view szName) { return Answer(IndexFor(szName), p); }

  // Find for a name indexed before, with bKnown true; else bKnown false.
  const char* FindKnown(const char* p, std::string_view szName, bool& bKnown) {
    const auto it = names_.find(szName);
    bKnown = it != names_.end();
    return bKnown ? Answer(it->second, p) : nullptr;
  }

 private:
  struct NameIndex;

  const char* Answer(NameIndex& index, const char* p) {
    const Offset nOffset = static_cast<Offset>(p - pLine_);
    const size_t nOpensBefore = CountBelow(index.pOpens, index.nOpens, nOffset, index.nOpensSeen);
    const size_t nClosesBefore =
        CountBelow(index.pCloses, index.nCloses, nOffset, index.nClosesSeen);
    // The first closing J at or behind nClosesBefore whose balance is
    // nOpensBefore - nClosesBefore; balances are stored shifted by nCloses.
    const Balance want{static_cast<Offset>(nOpensBefore + index.nCloses - nClosesBefore),
                       static_cast<Offset>(nClosesBefore)};
    const auto it = std::lower_bound(index.byBalance.begin(), index.byBalance.end(), want);
    if (it == index.byBalance.end() || it->nBalance != want.nBalance) return nullptr;
    return pLine_ + index.pCloses[it->nClose];
  }

  // The number of offsets in the ascending pSorted[0, n) below nOffset. The
  // pass asks from left to right, a few tags on each time, so the search
  // starts from the last answer, nSeen, and gallops; a binary search of the
  // whole array was most of the cost of an answer.
  static size_t CountBelow(const Offset* pSorted, size_t n, Offset nOffset, size_t& nSeen) {
    size_t nLow = 0;
    size_t nHigh = nSeen;
    if (nSeen == 0 || pSorted[nSeen - 1] < nOffset) {
      // At least nSeen lie below: widen [nLow, nHigh] until pSorted[nHigh]
      // does not.
      nLow = nSeen;
      for (size_t nStep = 1; nHigh < n && pSorted[nHigh] < nOffset; nStep *= 2) {
        nLow = nHigh + 1;
        nHigh += nStep;
      }
      nHigh = std::min(nHigh, n);
    }
    nSeen =
        static_cast<size_t>(std::lower_bound(pSorted + nLow, pSorted + nHigh, nOffset) - pSorted);
    return nSeen;
  }

  // For the closing occurrence J of a name, its balance (openings before it)
  // - J, shifted by the number of closings to stay unsigned. The answer for a
  // position with a openings and b closings before it is the first J >= b
  // whose balance is a - b: balances drop by at most one from one J to the
  // next, so none before it can be lower.
  struct Balance {
    Offset nBalance;
    Offset nClose;  // J
    bool operator<(const Balance& other) const {
      return nBalance != other.nBalance ? nBalance < other.nBalance : nClose < other.nClose;
    }
  };

  // One name's occurrences as offsets in line order: a run of the filing
  // when a single filed name holds them all, else copies of their own.
  struct NameIndex {
    const Offset* pOpens = nullptr;
    size_t nOpens = 0;
    const Offset* pCloses = nullptr;
    size_t nCloses = 0;
    LargeArray<Offset> nOwnOpens;
    LargeArray<Offset> nOwnCloses;
    LargeArray<Balance> byBalance;
    // Where the last answer's searches ended.
    size_t nOpensSeen = 0;
    size_t nClosesSeen = 0;
  };

  // Tag starts filed by the first byte of their name, and within a group,
  // once it is first asked for, by name and then offset.
  struct Filing {
    LargeArray<Offset> nStarts;
    size_t nGroupStart[257] = {};
    bool bSorted[256] = {};
    uint8_t nScans[256] = {};  // names a group has answered by a plain scan
  };

  NameIndex& IndexFor(std::string_view szName);
  void FileTagStarts();
  // Sorts a group's offsets by filed name, then by offset.
  void SortFiled(Offset* pBegin, Offset* pFinish, size_t nSkip);
  // The occurrences in filing f of the names that begin with szName, in line
  // order: a run of the filing, or owned copies where other names share it.
  void Collect(Filing& filing, size_t nSkip, std::string_view szName, const Offset*& pOut,
               size_t& nOut, LargeArray<Offset>& nOwn);
  // Collect by a scan of the group in line order.
  void CollectByScan(Filing& filing, size_t nSkip, std::string_view szName, const Offset*& pOut,
                     size_t& nOut, LargeArray<Offset>& nOwn);
  // Whether the filed names of the tag starts in [pBegin, pFinish), in line
  // order, all begin with the prefix's name; if so, bAllAre tells whether
  // they all are that name.
  bool AllBeginWith(const Offset* pBegin, const Offset* pFinish, size_t nSkip,
                    const NamePrefix& prefix, bool& bAllAre) const;
  // Collect by two binary searches in the group sorted by name.
  void CollectFromSorted(Filing& filing, size_t nSkip, std::string_view szName, const Offset*& pOut,
                         size_t& nOut, LargeArray<Offset>& nOwn);

  const char* pLine_;
  const char* pEnd_;
  std::unordered_map<std::string_view, NameIndex> names_;
  std::unique_ptr<Filing> pOpens_;   // "<" + a name not starting with '/'
  std::unique_ptr<Filing> pCloses_;  // "</" + a name
};

template <class Offset>
void CloseTagIndex::Index<Offset>::FileTagStarts() {
  // Two sweeps over the line's '<': the first counts each group, so the
  // filing is allocated once at its exact size (a line of "<p>" holds a tag
  // start every three bytes, and a growing vector would double that).
  pOpens_ = std::make_unique<Filing>();
  pCloses_ = std::make_unique<Filing>();
  // file(k, p, c) for every '<' at p with a byte c behind it, or behind its
  // '/': k 1 for "</" + c, else 0. A '<' that starts no name ("< ", "<>") is
  // filed too, in a group no name asks for: on a line of deep nesting a
  // branch per '<' on what follows it cost more than the slot.
  // The last two bytes are left out: "</" there names nothing, and "<" + c
  // there opens after every closing tag, so no answer counts it.
  // A tag start's group is 256 * k + c: one index into flat arrays, where two
  // cost more instructions per '<' than the slot's write.
  auto sweep = [this](auto&& file) {
    if (pEnd_ - pLine_ < 3) return;
    byte_scan::ForEachOf<'<'>(pLine_, pEnd_ - 2, [&](const char* p) {
      const unsigned k = p[1] == '/';
      file(p, k << 8 | static_cast<uint8_t>(p[1 + k]));
    });
  };
  // A group holds fewer tag starts than the line has bytes.
  Offset nCount[2 * 256] = {};
  sweep([&](const char*, unsigned nGroup) { ++nCount[nGroup]; });
  Filing* pFilings[2] = {pOpens_.get(), pCloses_.get()};
  Offset* pNext[2 * 256];
  for (size_t k = 0; k < 2; ++k) {
    Filing& f = *pFilings[k];
    for (size_t i = 0; i < 256; ++i) f.nGroupStart[i + 1] = f.nGroupStart[i] + nCount[256 * k + i];
    // Left unset: every slot is filled below.
    f.nStarts.resize(f.nGroupStart[256]);
    for (size_t i = 0; i < 256; ++i) pNext[256 * k + i] = f.nStarts.data() + f.nGroupStart[i];
  }
  const char* pLine = pLine_;
  sweep([&](const char* p, unsigned nGroup) { *pNext[nGroup]++ = static_cast<Offset>(p - pLine); });
}

template <class Offset>
void CloseTagIndex::Index<Offset>::SortFiled(Offset* pBegin, Offset* pFinish, size_t nSkip) {
  // Comparing names byte by byte was two fifths of the html layout's work
  // on a minified page, whose groups hold many names. Each name's first
  // seven bytes and its length (up to 8) make a key that orders as the names
  // do; only names that share seven bytes and are longer than that are
  // compared further.
  const char* pLine = pLine_;
  const char* pEnd = pEnd_;
  const auto keyOf = [&](Offset nOffset) {
    const char* pName = pLine + nOffset + nSkip;
    uint64_t nKey = 0;
    size_t nLen = 0;
    while (nLen < 8 && pName + nLen < pEnd && !EndsFiledName(pName[nLen])) {
      if (nLen < 7) nKey |= uint64_t{static_cast<uint8_t>(pName[nLen])} << (56 - 8 * nLen);
      ++nLen;
    }
    return nKey | nLen;
  };
  const auto before = [&](const std::pair<uint64_t, Offset>& a,
                          const std::pair<uint64_t, Offset>& b) {
    if (a.first != b.first) return a.first < b.first;
    if ((a.first & 0xff) == 8) {
      const int n = CompareFiled(pLine + a.second + nSkip, pLine + b.second + nSkip, pEnd);
      if (n != 0) return n < 0;
    }
    return a.second < b.second;
  };
  // Offsets are filed in line order, so a group of one name is sorted
  // already: the common case of a long line of one listed tag, checked
  // without a copy.
  bool bSorted = true;
  std::pair<uint64_t, Offset> last{};
  for (const Offset* q = pBegin; bSorted && q < pFinish; ++q) {
    const std::pair<uint64_t, Offset> here{keyOf(*q), *q};
    bSorted = q == pBegin || !before(here, last);
    last = here;
  }
  if (bSorted) return;
  LargeArray<std::pair<uint64_t, Offset>> keyed;
  keyed.reserve(static_cast<size_t>(pFinish - pBegin));
  for (const Offset* q = pBegin; q < pFinish; ++q) keyed.emplace_back(keyOf(*q), *q);
  std::sort(keyed.begin(), keyed.end(), before);
  for (size_t i = 0; i < keyed.size(); ++i) pBegin[i] = keyed[i].second;
}

template <class Offset>
void CloseTagIndex::Index<Offset>::Collect(Filing& filing, size_t nSkip, std::string_view szName,
                                           const Offset*& pOut, size_t& nOut,
                                           LargeArray<Offset>& nOwn) {
  // A group holds the names of one first byte. Most often they all begin
  // with the name asked for (one name: div, li; or "b" among b and br), and
  // the group in line order is its run: no copy. Otherwise a line asks for
  // few of the group's names: a scan per name picks its run in line order and
  // costs less than sorting the group (a fifth of the html layout's work on
  // minified pages). Past a few names the group is sorted once, so a line of
  // thousands of names still costs a sort and a search each.
  constexpr uint8_t kScansBeforeSort = 4;
  const size_t nKey = static_cast<uint8_t>(szName[0]);
  if (!filing.bSorted[nKey] && filing.nScans[nKey] < kScansBeforeSort) {
    CollectByScan(filing, nSkip, szName, pOut, nOut, nOwn);
  } else {
    CollectFromSorted(filing, nSkip, szName, pOut, nOut, nOwn);
  }
}

template <class Offset>
void CloseTagIndex::Index<Offset>::CollectByScan(Filing& filing, size_t nSkip,
                                                 std::string_view szName, const Offset*& pOut,
                                                 size_t& nOut, LargeArray<Offset>& nOwn) {
  const size_t nKey = static_cast<uint8_t>(szName[0]);
  Offset* pBegin = filing.nStarts.data() + filing.nGroupStart[nKey];
  Offset* pFinish = filing.nStarts.data() + filing.nGroupStart[nKey + 1];
  const char* pBase = pLine_ + nSkip;
  const char* pEnd = pEnd_;
  const NamePrefix prefix(szName);
  // Every name filed under szName's first byte begins with that byte, so a
  // one-byte name needs no look at the line, where each tag start would be a
  // cache miss on a line of megabytes.
  bool bAllExact = false;
  if (szName.size() == 1 || AllBeginWith(pBegin, pFinish, nSkip, prefix, bAllExact)) {
    // A group of one name in line order is sorted already.
    filing.bSorted[nKey] = bAllExact;
    filing.nScans[nKey] += !bAllExact;
    pOut = pBegin;
    nOut = static_cast<size_t>(pFinish - pBegin);
    return;
  }
  ++filing.nScans[nKey];
  // Room for the whole group at once: pages that no match reaches are
  // never touched, where growing by doubling would touch each size.
  nOwn.clear();
  nOwn.reserve(static_cast<size_t>(pFinish - pBegin));
  for (const Offset* q = pBegin; q < pFinish; ++q) {
    if (prefix.BegunAt(pBase + *q, pEnd)) nOwn.push_back(*q);
  }
  pOut = nOwn.data();
  nOut = nOwn.size();
}

template <class Offset>
bool CloseTagIndex::Index<Offset>::AllBeginWith(const Offset* pBegin, const Offset* pFinish,
                                                size_t nSkip, const NamePrefix& prefix,
                                                bool& bAllAre) const {
  // The tag starts far enough from the line's end to be read eight bytes at
  // once come first, and need no test of that each.
  const char* pBase = pLine_ + nSkip;
  const std::ptrdiff_t nFar = (pEnd_ - pBase) - NamePrefix::kReach;
  const Offset* pFar = pBegin;
  if (prefix.IsShort() && nFar >= 0) {
    pFar = std::upper_bound(pBegin, pFinish, static_cast<Offset>(nFar));
  }
  bool bAll = true;
  for (const Offset* q = pBegin; q < pFar; ++q) {
    if (!prefix.BegunAtFar(pBase + *q)) return false;
    bAll &= prefix.EndsAtFar(pBase + *q);
  }
  for (const Offset* q = pFar; q < pFinish; ++q) {
    if (!prefix.BegunAt(pBase + *q, pEnd_)) return false;
    bAll &= prefix.EndsAt(pBase + *q, pEnd_);
  }
  bAllAre = bAll;
  return true;
}

template <class Offset>
void CloseTagIndex::Index<Offset>::CollectFromSorted(Filing& filing, size_t nSkip,
                                                     std::string_view szName, const Offset*& pOut,
                                                     size_t& nOut, LargeArray<Offset>& nOwn) {
  const size_t nKey = static_cast<uint8_t>(szName[0]);
  Offset* pBegin = filing.nStarts.data() + filing.nGroupStart[nKey];
  Offset* pFinish = filing.nStarts.data() + filing.nGroupStart[nKey + 1];
  const char* pLine = pLine_;
  const char* pEnd = pEnd_;
  if (!filing.bSorted[nKey]) {
    SortFiled(pBegin, pFinish, nSkip);
    filing.bSorted[nKey] = true;
  }
  Offset* pFirst = std::partition_point(pBegin, pFinish, [&](Offset a) {
    return CompareWithPrefix(pLine + a + nSkip, pEnd, szName) < 0;
  });
  Offset* pLast = std::partition_point(pFirst, pFinish, [&](Offset a) {
    return CompareWithPrefix(pLine + a + nSkip, pEnd, szName) == 0;
  });
  if (pFirst == pLast ||
      CompareFiled(pLine + *pFirst + nSkip, pLine + pLast[-1] + nSkip, pEnd) == 0) {
    pOut = pFirst;
    nOut = static_cast<size_t>(pLast - pFirst);
    return;
  }
  // Several names begin with szName ("td" and "tdx"): their runs merge.
  nOwn.assign(pFirst, pLast);
  std::sort(nOwn.begin(), nOwn.end());
  pOut = nOwn.data();
  nOut = nOwn.size();
}

template <class Offset>
typename CloseTagIndex::Index<Offset>::NameIndex& CloseTagIndex::Index<Offset>::IndexFor(
    std::string_view szName) {
  auto [it, bNew] = names_.try_emplace(szName);
  NameIndex& index = it->second;
  if (!bNew) return index;
  if (IsFiledName(szName)) {
    if (!pOpens_) FileTagStarts();
    Collect(*pOpens_, 1, szName, index.pOpens, index.nOpens, index.nOwnOpens);
    Collect(*pCloses_, 2, szName, index.pCloses, index.nCloses, index.nOwnCloses);
  } else {
    // A name with a blank, '<' or '>' in it, or one starting with '/': its
    // texts may overlap, and are looked for in the whole line. Names from tag
    // heads hold none of these but '<', and only on a malformed page.
    std::string szNeedle = "</";
    szNeedle.append(szName);
    CollectOverlapping(pLine_, pEnd_, szNeedle, index.nOwnCloses);
    szNeedle.erase(1, 1);
    CollectOverlapping(pLine_, pEnd_, szNeedle, index.nOwnOpens);
    index.pOpens = index.nOwnOpens.data();
    index.nOpens = index.nOwnOpens.size();
    index.pCloses = index.nOwnCloses.data();
    index.nCloses = index.nOwnCloses.size();
  }
  if (index.nCloses == 0) return index;
  // The balance of closing j: the openings before it plus the closings from
  // it on.
  LargeArray<Offset> nBalanceOf(index.nCloses);
  size_t nOpensBefore = 0;
  Offset nLow = ~Offset{0}, nHigh = 0;
  for (size_t j = 0; j < index.nCloses; ++j) {
    while (nOpensBefore < index.nOpens && index.pOpens[nOpensBefore] < index.pCloses[j]) {
      ++nOpensBefore;
    }
    const auto nBalance = static_cast<Offset>(nOpensBefore + index.nCloses - j);
    nBalanceOf[j] = nBalance;
    nLow = std::min(nLow, nBalance);
    nHigh = std::max(nHigh, nBalance);
  }
  index.byBalance.resize(index.nCloses);
  // Where the balances span no more than a few times the closings, a
  // counting sort by balance, filled in J order, leaves each balance's
  // closings in J order, as the pairs' order asks, in linear time: the
  // comparison sort was two fifths of the work on a long line of deep
  // nesting. A wider span (many openings, few closings) would cost memory
  // out of proportion to the closings, and takes the comparison sort.
  const size_t nSpan = static_cast<size_t>(nHigh - nLow) + 1;
  if (nSpan > 2 * index.nCloses + 64) {
    for (size_t j = 0; j < index.nCloses; ++j) {
      index.byBalance[j] = {nBalanceOf[j], static_cast<Offset>(j)};
    }
    std::sort(index.byBalance.begin(), index.byBalance.end());
    return index;
  }
  LargeArray<Offset> nStartOf(nSpan + 1, 0);
  for (const Offset nBalance : nBalanceOf) ++nStartOf[static_cast<size_t>(nBalance - nLow) + 1];
  for (size_t i = 1; i <= nSpan; ++i) nStartOf[i] += nStartOf[i - 1];
  for (size_t j = 0; j < index.nCloses; ++j) {
    index.byBalance[nStartOf[nBalanceOf[j] - nLow]++] = {nBalanceOf[j], static_cast<Offset>(j)};
  }
  return index;
}

const char* FindCloseTag(const char* p, const char* pEnd, std::string_view szName) {
  bool bSure = true;
  return PairCloseTag(p, p, pEnd, pEnd, szName, bSure);
}

struct CloseTagIndex::Indexes {
  // One of them, by the line's length.
  std::unique_ptr<Index<uint32_t>> pNarrow;
  std::unique_ptr<Index<uint64_t>> pWide;
};

void CloseTagIndex::ReleaseIndexes() {
  delete pIndexes_;
  pIndexes_ = nullptr;
}

const char* CloseTagIndex::Find(const char* p, std::string_view szName) {
  if (pIndexes_ != nullptr || pEnd_ - p > kNearWindow) return FindFar(p, szName);
  // Every walk may cross a window: on the short lines of ordinary pages this
  // is every search, and it needs none of the allowance's sums.
  bool bSure = true;
  const char* pClose = PairCloseTag(pLine_, p, pEnd_, pEnd_, szName, bSure);
  nWalked_ += (pClose != nullptr ? pClose : pEnd_) - p;
  return pClose;
}

const char* CloseTagIndex::FindFar(const char* p, std::string_view szName) {
  if (pIndexes_ != nullptr) {
    bool bKnown = false;
    const char* pClose = nullptr;
    if (pIndexes_->pNarrow) pClose = pIndexes_->pNarrow->FindKnown(p, szName, bKnown);
    if (pIndexes_->pWide) pClose = pIndexes_->pWide->FindKnown(p, szName, bKnown);
    if (bKnown) return pClose;
  }
  // The plain walk costs the distance it crosses. On one line it may cross the
  // line's length in all, and any search a window wide; past that, the name
  // is indexed. A few far-reaching elements (a minified page from <html> to
  // </html>) then cost one sweep and no index, while many unclosed tags
  // cannot make the walks quadratic.
  const std::ptrdiff_t nLine = pEnd_ - pLine_;
  const std::ptrdiff_t nBudget = nLine >= kIndexEarlyFrom ? nLine / 4 : nLine;
  const std::ptrdiff_t nAllowed = std::max(kNearWindow, nBudget - nWalked_);
  const char* pStop = pEnd_ - p <= nAllowed ? pEnd_ : p + nAllowed;
  bool bSure = false;
  const char* pClose = PairCloseTag(pLine_, p, pStop, pEnd_, szName, bSure);
  nWalked_ += (pClose != nullptr ? pClose : pStop) - p;
  return bSure ? pClose : FindIndexed(p, szName);
}

const char* CloseTagIndex::FindIndexed(const char* p, std::string_view szName) {
  if (szName.empty()) return FindCloseTag(p, pEnd_, szName);
  if (pIndexes_ == nullptr) pIndexes_ = new Indexes;
  if (static_cast<uint64_t>(pEnd_ - pLine_) >= nWideFrom_) {
    if (!pIndexes_->pWide) pIndexes_->pWide = std::make_unique<Index<uint64_t>>(pLine_, pEnd_);
    return pIndexes_->pWide->Find(p, szName);
  }
  if (!pIndexes_->pNarrow) {
    pIndexes_->pNarrow = std::make_unique<Index<uint32_t>>(pLine_, pEnd_);
  }
  return pIndexes_->pNarrow->Find(p, szName);
}

}  // namespace quillon
