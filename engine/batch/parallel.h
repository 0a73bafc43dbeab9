#pragma once
// A range of independent rows split over threads: each thread takes the next
// chunk until none is left, so rows of uneven cost still share out evenly.
// The calling thread is one of the workers.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace flipstone {

// 0 means one per core.
inline int worker_count(int threads, size_t chunks) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), std::max<size_t>(chunks, 1)));
}

// Calls body(begin, end) on every chunk of [0, count). The first exception a
// body throws stops the handing out of chunks and is rethrown here, once
// every thread has stopped; so is a stop that `stop` reports.
template <typename Body>
void parallel_chunks(size_t count, size_t chunk, int threads, Body&& body, const std::atomic<bool>* stop = nullptr) {
  const size_t chunks = (count + chunk - 1) / chunk;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_lock;
  auto work = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed) || (stop != nullptr && stop->load(std::memory_order_relaxed))) return;
      const size_t c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      try {
        body(c * chunk, std::min(count, (c + 1) * chunk));
      } catch (...) {
        std::lock_guard<std::mutex> hold(error_lock);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  const int workers = worker_count(threads, chunks);
  std::vector<std::thread> others;
  others.reserve(static_cast<size_t>(workers - 1));
  try {
    for (int i = 1; i < workers; ++i) others.emplace_back(work);
  } catch (...) {
    // No thread to be had: the ones running and this one do the work.
  }
  work();
  for (std::thread& t : others) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace flipstone
