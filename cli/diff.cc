#include "cli/diff.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace quillon {

namespace {

// The edits the search looks for before it gives up on the shortest script.
// Its memory grows with their square: 2,000 edits keep it near 16 MB, and a
// page whose every line is re-indented still diffs in one hunk, correctly.
constexpr int kMaxEdits = 2000;

enum class Op { kSame, kDelete, kInsert };

std::vector<std::string_view> SplitLines(std::string_view sz) {
  std::vector<std::string_view> lines;
  size_t nStart = 0;
  while (nStart < sz.size()) {
    const size_t nEnd = sz.find('\n', nStart);
    const size_t nNext = nEnd == std::string_view::npos ? sz.size() : nEnd + 1;
    lines.push_back(sz.substr(nStart, nNext - nStart));
    nStart = nNext;
  }
  return lines;
}

// Myers' greedy search: round d finds, on each diagonal k (x - y) from -d to
// d, the furthest x that d edits reach. pFrontier points at diagonal 0 of
// the round before. Whether diagonal k is entered from k + 1 by an insertion
// (a step down) rather than from k - 1 by a deletion: the furthest wins, and
// the edge diagonals have one neighbour only.
bool StepsDown(int k, int d, const int* pFrontier) {
  return k == -d || (k != d && pFrontier[k - 1] < pFrontier[k + 1]);
}

// Behind the run of lines a and b share from line x of a on diagonal k.
int SlideDiagonal(const std::vector<int>& a, const std::vector<int>& b, int x, int k) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  for (int y = x - k; x < n && y < m && a[x] == b[y]; ++y) ++x;
  return x;
}

// The search's rounds until one reaches the ends of a and b: trace[d] holds
// x for k in [-d, d] as round d found it, for the way back. False past
// kMaxEdits.
bool SearchFrontiers(const std::vector<int>& a, const std::vector<int>& b,
                     std::vector<std::vector<int>>& trace) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  const int nMax = std::min(n + m, kMaxEdits);
  std::vector<int> v(2 * static_cast<size_t>(nMax) + 3, 0);
  int* pFrontier = v.data() + nMax + 1;
  for (int d = 0; d <= nMax; ++d) {
    bool bFound = false;
    for (int k = -d; k <= d; k += 2) {
      const int x = StepsDown(k, d, pFrontier) ? pFrontier[k + 1] : pFrontier[k - 1] + 1;
      pFrontier[k] = SlideDiagonal(a, b, x, k);
      bFound = bFound || (pFrontier[k] >= n && pFrontier[k] - k >= m);
    }
    trace.emplace_back(pFrontier - d, pFrontier + d + 1);
    if (bFound) return true;
  }
  return false;
}

// The shortest edit script from a to b, or false past kMaxEdits: the
// search's rounds walked back from the ends, each round one edit and the
// shared lines slid over before it.
bool ShortestScript(const std::vector<int>& a, const std::vector<int>& b, std::vector<Op>& ops) {
  std::vector<std::vector<int>> trace;
  if (!SearchFrontiers(a, b, trace)) return false;
  std::vector<Op> reversed;
  int x = static_cast<int>(a.size());
  int y = static_cast<int>(b.size());
  for (int d = static_cast<int>(trace.size()) - 1; d > 0; --d) {
    const int* pFrontier = trace[d - 1].data() + (d - 1);  // [-(d-1), d-1]
    const int k = x - y;
    const bool bDown = StepsDown(k, d, pFrontier);
    const int nPrevK = bDown ? k + 1 : k - 1;
    const int nPrevX = pFrontier[nPrevK];
    const int nMoveX = bDown ? nPrevX : nPrevX + 1;
    reversed.insert(reversed.end(), static_cast<size_t>(std::max(0, x - nMoveX)), Op::kSame);
    reversed.push_back(bDown ? Op::kInsert : Op::kDelete);
    x = nPrevX;
    y = nPrevX - nPrevK;
  }
  reversed.insert(reversed.end(), static_cast<size_t>(x), Op::kSame);
  ops.insert(ops.end(), reversed.rbegin(), reversed.rend());
  return true;
}

// The edit script over whole lines: the common beginning and end, and the
// middle searched, or replaced whole when the search gives up.
std::vector<Op> LineScript(const std::vector<std::string_view>& oldLines,
                           const std::vector<std::string_view>& newLines) {
  size_t nHead = 0;
  while (nHead < oldLines.size() && nHead < newLines.size() && oldLines[nHead] == newLines[nHead]) {
    ++nHead;
  }
  size_t nTail = 0;
  while (nTail < oldLines.size() - nHead && nTail < newLines.size() - nHead &&
         oldLines[oldLines.size() - 1 - nTail] == newLines[newLines.size() - 1 - nTail]) {
    ++nTail;
  }
  // Lines as numbers, so that the search compares ints.
  std::unordered_map<std::string_view, int> ids;
  auto number = [&](const std::vector<std::string_view>& lines) {
    std::vector<int> numbers;
    for (size_t i = nHead; i < lines.size() - nTail; ++i) {
      numbers.push_back(ids.emplace(lines[i], static_cast<int>(ids.size())).first->second);
    }
    return numbers;
  };
  const std::vector<int> a = number(oldLines);
  const std::vector<int> b = number(newLines);

  std::vector<Op> ops(nHead, Op::kSame);
  if (!ShortestScript(a, b, ops)) {
    ops.insert(ops.end(), a.size(), Op::kDelete);
    ops.insert(ops.end(), b.size(), Op::kInsert);
  }
  ops.insert(ops.end(), nTail, Op::kSame);
  return ops;
}

void AppendLine(std::string& szOut, char cMark, std::string_view szLine) {
  szOut += cMark;
  szOut.append(szLine);
  if (szLine.empty() || szLine.back() != '\n') szOut += "\n\\ No newline at end of file\n";
}

// "-START,COUNT": a hunk without lines of one side names the line before it.
std::string HunkRange(char cSign, size_t nStart, size_t nCount) {
  return std::string(1, cSign) + std::to_string(nCount == 0 ? nStart : nStart + 1) + "," +
         std::to_string(nCount);
}

// Where each op stands in the two files: the lines of old and of new
// before it (one more entry for the end).
struct OpPlaces {
  std::vector<size_t> oldAt;
  std::vector<size_t> newAt;
};

OpPlaces PlacesOf(const std::vector<Op>& ops) {
  OpPlaces at{std::vector<size_t>(ops.size() + 1), std::vector<size_t>(ops.size() + 1)};
  for (size_t i = 0; i < ops.size(); ++i) {
    at.oldAt[i + 1] = at.oldAt[i] + (ops[i] != Op::kInsert ? 1 : 0);
    at.newAt[i + 1] = at.newAt[i] + (ops[i] != Op::kDelete ? 1 : 0);
  }
  return at;
}

// The end of the hunk whose first change is ops[i]: kDiffContext ops after
// the last change that is no further than twice that from the one before it.
size_t HunkEnd(const std::vector<Op>& ops, size_t i) {
  size_t nLastChange = i;
  for (size_t j = i; j < ops.size(); ++j) {
    if (ops[j] != Op::kSame) {
      nLastChange = j;
    } else if (j - nLastChange > 2 * kDiffContext) {
      break;
    }
  }
  return std::min(ops.size(), nLastChange + 1 + kDiffContext);
}

// The "---" and "+++" lines. A name holding a blank ends with a tab, as git
// writes it: patch reads the name up to a tab, where one ends it.
std::string NameLines(std::string_view szPath) {
  const std::string_view szEnd = szPath.find(' ') != std::string_view::npos ? "\t\n" : "\n";
  std::string szOut = "--- ";
  szOut.append(szPath);
  szOut.append(szEnd);
  szOut += "+++ ";
  szOut.append(szPath);
  szOut.append(szEnd);
  return szOut;
}

}  // namespace

std::string UnifiedDiff(std::string_view szOld, std::string_view szNew, std::string_view szPath) {
  if (szOld == szNew) return {};
  const std::vector<std::string_view> oldLines = SplitLines(szOld);
  const std::vector<std::string_view> newLines = SplitLines(szNew);
  const std::vector<Op> ops = LineScript(oldLines, newLines);
  const OpPlaces at = PlacesOf(ops);
  std::string szOut = NameLines(szPath);
  for (size_t i = 0; i < ops.size();) {
    if (ops[i] == Op::kSame) {
      ++i;
      continue;
    }
    // A hunk: from kDiffContext lines before this change on.
    const size_t nBegin = i >= kDiffContext ? i - kDiffContext : 0;
    const size_t nEnd = HunkEnd(ops, i);
    szOut += "@@ " + HunkRange('-', at.oldAt[nBegin], at.oldAt[nEnd] - at.oldAt[nBegin]) + " " +
             HunkRange('+', at.newAt[nBegin], at.newAt[nEnd] - at.newAt[nBegin]) + " @@\n";
    for (size_t h = nBegin; h < nEnd; ++h) {
      if (ops[h] == Op::kInsert) {
        AppendLine(szOut, '+', newLines[at.newAt[h]]);
      } else {
        AppendLine(szOut, ops[h] == Op::kSame ? ' ' : '-', oldLines[at.oldAt[h]]);
      }
    }
    i = nEnd;
  }
  return szOut;
}

}  // namespace quillon
