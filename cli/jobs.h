// Running independent pieces of work on several threads while their results
// come out in order, the same for every number of threads.
#ifndef QUILLON_CLI_JOBS_H_
#define QUILLON_CLI_JOBS_H_

#include <cstddef>
#include <functional>

namespace quillon {

// How many threads "one per core" means here; at least 1.
[[nodiscard]] unsigned CountCores();

// Calls work(i, nWorker) for every i in [0, nItems) on nJobs threads, the
// calling thread among them, and emit(i) in increasing order of i, each
// once work(i) is done, on whichever of the threads finds it next. nWorker,
// below nJobs, names the thread: calls with the same one never overlap, so a
// worker can keep what it reuses from item to item. work calls run
// concurrently with each other and with emit; emit calls never overlap, and
// each sees what the calls before it did. At most nWindow items are worked
// ahead of the last one emitted, which bounds what the caller holds for
// them. With nJobs 1 no thread is started.
void RunInOrder(size_t nItems, unsigned nJobs, size_t nWindow,
                const std::function<void(size_t i, unsigned nWorker)>& work,
                const std::function<void(size_t i)>& emit);

}  // namespace quillon

#endif  // QUILLON_CLI_JOBS_H_
