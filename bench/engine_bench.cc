// Throughput of the engine's hot units on one long line of growing length
// (64 KiB to 16 MiB), in bytes of the line per second. The line is the one
// gen_nested writes for bench/run.py: deep, irregular nesting whose closing
// tags are often far away or absent, and statistically the same at every
// length. A unit that is linear in the line keeps its bytes per second as the
// line grows; bytes per second that fall by the length factor mean a search
// rescans the line for every tag.
//
//   build/bench/engine_bench --benchmark_filter=Process
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/nested_line.h"
#include "cli/args.h"
#include "engine/classifier.h"
#include "engine/close_tag.h"
#include "engine/engine.h"
#include "engine/scanner.h"

namespace {

using namespace quillon;

constexpr int64_t kShortestLine = int64_t{64} << 10;
constexpr int64_t kLongestLine = int64_t{16} << 20;
// The plain closing-tag search is quadratic on this line by design; past
// 1 MiB one iteration takes minutes and says nothing new.
constexpr int64_t kLongestPlainSearch = int64_t{1} << 20;

// The line of nLen bytes plus its line feed, generated once per length: the
// generator is slower than some of the units measured.
const std::string& NestedLine(int64_t nLen) {
  static std::map<int64_t, std::string> lines;
  auto [it, bNew] = lines.try_emplace(nLen);
  if (bNew) {
    it->second.resize(static_cast<size_t>(nLen) + 1);
    GenerateNestedLine(it->second.data(), static_cast<size_t>(nLen), 0, 0);
    it->second.back() = '\n';
  }
  return it->second;
}

// The settings of the typical call, "quillon 2 D D D".
const FormatConfig& TypicalConfig() {
  static const FormatConfig cfg = [] {
    const char* const argv[] = {"quillon", "2", "D", "D", "D"};
    return ParseArgs(5, argv).cfg;
  }();
  return cfg;
}

struct OpeningTag {
  const char* pTagRest;  // just behind the name, where a search starts
  std::string_view szName;
};

// Every opening tag of the indent or line class on the line: the tags the
// layout may look up a closing tag for. Process looks up only those it meets
// outside elements already written whole, so this asks for more searches
// than a real run does.
std::vector<OpeningTag> ListedOpenings(const std::string& szLine) {
  const FormatConfig& cfg = TypicalConfig();
  std::vector<OpeningTag> tags;
  const char* p = szLine.data();
  const char* pEnd = p + szLine.size();
  Block block;
  while (p < pEnd) {
    p = GetBlock(p, pEnd, block);
    if (block.bClose || block.szName.empty()) continue;
    const TagClass nClass = ClassifyName(cfg, block.szName).nClass;
    if (nClass == kClassIndent || nClass == kClassLine) tags.push_back({p, block.szName});
  }
  return tags;
}

void SetLineBytes(benchmark::State& state, const std::string& szLine) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(szLine.size()));
}

// Cutting the line into blocks as a pass does: GetBlock, and FindTagEnd to
// complete each named tag.
void BM_CutBlocks(benchmark::State& state) {
  const std::string& szLine = NestedLine(state.range(0));
  const char* pEnd = szLine.data() + szLine.size();
  for (auto _ : state) {
    Block block;
    int64_t nBlocks = 0;
    for (const char* p = szLine.data(); p < pEnd; ++nBlocks) {
      p = GetBlock(p, pEnd, block);
      if (!block.szName.empty() && block.szName[0] != '-' && block.szName[0] != '?') {
        p = FindTagEnd(p, pEnd);
      }
    }
    benchmark::DoNotOptimize(nBlocks);
  }
  SetLineBytes(state, szLine);
}
BENCHMARK(BM_CutBlocks)->RangeMultiplier(4)->Range(kShortestLine, kLongestLine);

// One closing-tag search that crosses the whole line: "<p>" is never closed,
// so the search for "</p" reads every '<' to the end.
void BM_FindCloseTagAcrossLine(benchmark::State& state) {
  const std::string& szLine = NestedLine(state.range(0));
  const char* pEnd = szLine.data() + szLine.size();
  for (auto _ : state) benchmark::DoNotOptimize(FindCloseTag(szLine.data(), pEnd, "p"));
  SetLineBytes(state, szLine);
}
BENCHMARK(BM_FindCloseTagAcrossLine)->RangeMultiplier(4)->Range(kShortestLine, kLongestLine);

// The closing-tag lookups of a whole line through the index the layout uses,
// index building included.
void BM_CloseTagIndexAllOpenings(benchmark::State& state) {
  const std::string& szLine = NestedLine(state.range(0));
  const std::vector<OpeningTag> tags = ListedOpenings(szLine);
  for (auto _ : state) {
    CloseTagIndex index(szLine.data(), szLine.data() + szLine.size());
    for (const OpeningTag& tag : tags)
      benchmark::DoNotOptimize(index.Find(tag.pTagRest, tag.szName));
  }
  SetLineBytes(state, szLine);
  state.counters["searches"] = static_cast<double>(tags.size());
}
BENCHMARK(BM_CloseTagIndexAllOpenings)->RangeMultiplier(4)->Range(kShortestLine, kLongestLine);

// The same lookups with the plain pairing loop: what the index saves.
void BM_FindCloseTagAllOpenings(benchmark::State& state) {
  const std::string& szLine = NestedLine(state.range(0));
  const char* pEnd = szLine.data() + szLine.size();
  const std::vector<OpeningTag> tags = ListedOpenings(szLine);
  for (auto _ : state) {
    for (const OpeningTag& tag : tags) {
      benchmark::DoNotOptimize(FindCloseTag(tag.pTagRest, pEnd, tag.szName));
    }
  }
  SetLineBytes(state, szLine);
  state.counters["searches"] = static_cast<double>(tags.size());
}
BENCHMARK(BM_FindCloseTagAllOpenings)
    ->RangeMultiplier(4)
    ->Range(kShortestLine, kLongestPlainSearch)
    ->Unit(benchmark::kMillisecond);

// Process on the whole line into an in-memory Output: the engine's own work,
// without the write calls.
void BM_ProcessInMemory(benchmark::State& state) {
  const std::string& szLine = NestedLine(state.range(0));
  const char* pEnd = szLine.data() + szLine.size();
  for (auto _ : state) {
    FormatRun run(TypicalConfig());
    FormatState st;
    Output out;
    Process(szLine.data(), pEnd, run, st, out);
    benchmark::DoNotOptimize(out.Text().data());
  }
  SetLineBytes(state, szLine);
}
BENCHMARK(BM_ProcessInMemory)->RangeMultiplier(4)->Range(kShortestLine, kLongestLine);

// Process as the program runs it on input that is all there, flushing at
// every Output::kFlushSize and at the end, to a sink that drops the bytes:
// the cost of the flushes without the system calls.
void BM_ProcessFlushing(benchmark::State& state) {
  const std::string& szLine = NestedLine(state.range(0));
  const char* pEnd = szLine.data() + szLine.size();
  int64_t nFlushes = 0;
  for (auto _ : state) {
    FormatRun run(TypicalConfig());
    FormatState st;
    Output out(
        [](void* pCount, std::string_view) {
          ++*static_cast<int64_t*>(pCount);
          return true;
        },
        &nFlushes);
    Process(szLine.data(), pEnd, run, st, out);
    out.Flush();
  }
  SetLineBytes(state, szLine);
  state.counters["flushes"] =
      benchmark::Counter(static_cast<double>(nFlushes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProcessFlushing)->RangeMultiplier(4)->Range(kShortestLine, kLongestLine);

}  // namespace

BENCHMARK_MAIN();
