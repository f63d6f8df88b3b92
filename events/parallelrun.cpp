// Work spread over the usable processors.
#include "events/parallelrun.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane {

int UsableProcessors() {
  return std::max(1, QThread::idealThreadCount());
}

void RunInParallel(size_t count, int threads, const std::function<void(size_t, int)>& work) {
  std::atomic<size_t> next{0};
  const auto run = [&](int thread) {
    // Each fetch_add hands out a different index, so no piece runs twice; relaxed order suffices
    // because only the number must be unique.
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i, thread);
  };
  std::vector<std::thread> helpers;
  // With count 3 and threads 8 this is 3: the caller and two helpers.
  const size_t wanted = std::min(count, size_t(std::max(1, threads)));
  for (size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(run, int(t));
    } catch (const std::system_error&) {
      // Fewer threads still finish everything, since all draw from the same counter.
      break;
    }
  }
  run(0);
  // Helpers use next and work by reference, so they must end before this returns.
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace corvane
