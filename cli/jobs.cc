#include "cli/jobs.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

unsigned CountCores() { return std::max(1u, std::thread::hardware_concurrency()); }

// One function, though its complexity is 13: the workers' loop, the
// emitting and the window share one lock and the counts it guards, and
// reading them in one place is how their locking is checked.
void RunInOrder(size_t nItems, unsigned nJobs, size_t nWindow,
                const std::function<void(size_t i, unsigned nWorker)>& work,
                const std::function<void(size_t i)>& emit) {
  if (nJobs <= 1 || nItems <= 1) {
    for (size_t i = 0; i < nItems; ++i) {
      work(i, 0);
      emit(i);
    }
    return;
  }
  nWindow = std::max<size_t>(nWindow, 1);

  std::mutex mu;
  std::condition_variable cvWindow;   // items were emitted: the window moved
  std::vector<char> done(nItems, 0);  // read and set only under mu
  size_t nNext = 0;                   // the next item a worker takes
  size_t nEmitted = 0;                // items emitted so far
  bool bEmitting = false;             // a worker is emitting

  auto runWorker = [&](unsigned nWorker) {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      cvWindow.wait(lock, [&] { return nNext >= nItems || nNext < nEmitted + nWindow; });
      if (nNext >= nItems) return;
      const size_t i = nNext++;
      lock.unlock();
      work(i, nWorker);
      lock.lock();
      done[i] = 1;
      // The worker that finds the next item in order done emits it and every
      // done item behind it; the others go back to work. With a thread of
      // its own waiting to emit, every item of a tree of small pages cost a
      // wake-up, and two workers took no less time than one.
      if (bEmitting) continue;
      bEmitting = true;
      const size_t nBefore = nEmitted;
      while (nEmitted < nItems && done[nEmitted] != 0) {
        const size_t k = nEmitted;
        lock.unlock();
        emit(k);
        lock.lock();
        nEmitted = k + 1;
      }
      bEmitting = false;
      if (nEmitted != nBefore) cvWindow.notify_all();
    }
  };

  // The calling thread is one of the workers.
  const unsigned nThreads = static_cast<unsigned>(std::min<size_t>(nJobs, nItems));
  std::vector<std::thread> workers;
  workers.reserve(nThreads - 1);
  for (unsigned t = 1; t < nThreads; ++t) workers.emplace_back(runWorker, t);
  runWorker(0);
  for (std::thread& worker : workers) worker.join();
}

}  // namespace quillon
