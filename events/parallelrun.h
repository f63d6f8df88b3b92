// Work spread over the processors this process may use: the calling thread and helpers take
// numbered pieces in turn until none is left.
#pragma once

#include <cstddef>
#include <functional>

namespace corvane {

// The processors this process may run on (its affinity, not the machine's), at least one.
int UsableProcessors();

// Calls work(i, thread) once for each i below count, on at most `threads` threads, the calling
// one among them (thread 0; the others 1, 2, ..., so each may keep scratch of its own); each
// thread takes the next i not yet taken, so pieces start in increasing order. Returns when every
// call has returned. Without a thread to spare, the calling thread does it all.
void RunInParallel(size_t count, int threads, const std::function<void(size_t, int)>& work);

}  // namespace corvane
