#include "cli/jobs.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

unsigned CountCores() { return std::max(1u, std::thread::hardware_concurrency()); }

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
  std::condition_variable cvDone;     // an item finished: the emitter may go on
  std::condition_variable cvEmitted;  // an item was emitted: the window moved
  std::vector<char> done(nItems, 0);  // char, not bool: set from several threads
  size_t nNext = 0;                   // the next item a worker takes
  size_t nEmitted = 0;                // items emitted so far

  auto runWorker = [&](unsigned nWorker) {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      cvEmitted.wait(lock, [&] { return nNext >= nItems || nNext < nEmitted + nWindow; });
      if (nNext >= nItems) return;
      const size_t i = nNext++;
      lock.unlock();
      work(i, nWorker);
      lock.lock();
      done[i] = 1;
      cvDone.notify_one();
    }
  };

  // The calling thread only emits, so the workers alone fill the cores.
  std::vector<std::thread> workers;
  const unsigned nThreads = static_cast<unsigned>(std::min<size_t>(nJobs, nItems));
  workers.reserve(nThreads);
  for (unsigned t = 0; t < nThreads; ++t) workers.emplace_back(runWorker, t);

  for (size_t i = 0; i < nItems; ++i) {
    {
      std::unique_lock<std::mutex> lock(mu);
      cvDone.wait(lock, [&] { return done[i] != 0; });
    }
    emit(i);
    {
      std::lock_guard<std::mutex> lock(mu);
      nEmitted = i + 1;
    }
    cvEmitted.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace quillon
