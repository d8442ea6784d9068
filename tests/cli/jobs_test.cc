#include "cli/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillon {
namespace {

struct JobsCase {
  const char* szName;
  size_t nItems;
  unsigned nJobs;
  size_t nWindow;
};

// Whatever the threads and the window, every item is worked once and emitted
// once, in order, after its own work; a worker's calls never overlap; and no
// more than nWindow items are worked ahead of the last one emitted.
TEST(RunInOrderTest, EmitsEveryItemOnceInOrderWithinTheWindow) {
  const JobsCase kCases[] = {
      {"nothing to do", 0, 4, 8},
      {"one item, many threads", 1, 4, 8},
      {"one thread", 50, 1, 8},
      {"more threads than items", 3, 8, 8},
      {"window of one", 200, 4, 1},
      {"window of zero is taken as one", 60, 3, 0},
      {"wide window", 500, 4, 64},
  };
  for (const JobsCase& c : kCases) {
    SCOPED_TRACE(c.szName);
    std::vector<std::atomic<int>> nWorked(c.nItems);
    std::vector<std::atomic<int>> nBusy(c.nJobs == 0 ? 1 : c.nJobs);
    std::mutex mu;
    std::vector<size_t> emitted;
    std::atomic<size_t> nStarted{0};
    std::atomic<size_t> nEmittedSoFar{0};
    std::atomic<size_t> nWorstAhead{0};
    std::atomic<bool> bOverlap{false}, bBadWorker{false}, bEarlyEmit{false};

    RunInOrder(
        c.nItems, c.nJobs, c.nWindow,
        [&](size_t i, unsigned nWorker) {
          if (nWorker >= std::max(1u, c.nJobs)) {
            bBadWorker = true;
            return;
          }
          if (nBusy[nWorker].fetch_add(1) != 0) bOverlap = true;
          const size_t nAhead = ++nStarted - nEmittedSoFar.load();
          size_t nWorst = nWorstAhead.load();
          while (nAhead > nWorst && !nWorstAhead.compare_exchange_weak(nWorst, nAhead)) {
          }
          // Uneven work, so that items finish out of order.
          if (i % 7 == 0) std::this_thread::yield();
          ++nWorked[i];
          nBusy[nWorker].fetch_sub(1);
        },
        [&](size_t i) {
          if (nWorked[i].load() != 1) bEarlyEmit = true;
          std::lock_guard<std::mutex> lock(mu);
          emitted.push_back(i);
          ++nEmittedSoFar;
        });

    EXPECT_FALSE(bBadWorker);
    EXPECT_FALSE(bOverlap);
    EXPECT_FALSE(bEarlyEmit);
    ASSERT_EQ(emitted.size(), c.nItems);
    for (size_t i = 0; i < c.nItems; ++i) {
      EXPECT_EQ(emitted[i], i);
      EXPECT_EQ(nWorked[i].load(), 1);
    }
    if (c.nJobs > 1) {
      EXPECT_LE(nWorstAhead.load(), std::max<size_t>(c.nWindow, 1));
    }
  }
}

TEST(RunInOrderTest, CountsAtLeastOneCore) { EXPECT_GE(CountCores(), 1u); }

}  // namespace
}  // namespace quillon
