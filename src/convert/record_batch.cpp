// A small fixed team of threads for batches of records. Threads are started
// with pthread_create, whose failure is a result rather than an exception;
// without helpers the caller does all the work when it finishes a batch.
// Records are handed out one at a time through an atomic counter, so a slow
// record never leaves the other threads idle.
#include "convert/record_batch.h"

#include <sched.h>

#include <algorithm>

namespace palmdoc {

unsigned processors_available() {
#if defined(__EMSCRIPTEN__)
  // WebAssembly without shared memory (a page served without cross-origin
  // isolation) has no threads: one processor.
  return 1;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  int available = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) available = CPU_COUNT(&set);
  return static_cast<unsigned>(std::max(available, 1));
#endif
}

unsigned record_threads_available(unsigned limit) {
  const unsigned most = limit == 0 ? max_record_threads : std::min(limit, max_record_threads);
  return std::clamp(processors_available(), 1u, most);
}

unsigned record_threads(unsigned wanted) { return std::clamp(wanted, 1u, max_record_threads); }

RecordWorkers::RecordWorkers(unsigned threads) {
  threads = std::clamp<unsigned>(threads, 1, max_record_threads);
  while (helper_count_ + 1 < threads) {
    if (pthread_create(&helpers_[helper_count_], nullptr, helper_main, this) != 0) break;
    ++helper_count_;
  }
}

RecordWorkers::~RecordWorkers() {
  finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (unsigned k = 0; k < helper_count_; ++k) pthread_join(helpers_[k], nullptr);
}

void* RecordWorkers::helper_main(void* self) {
  static_cast<RecordWorkers*>(self)->helper_loop();
  return nullptr;
}

void RecordWorkers::take_records() {
  for (;;) {
    const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= count_) return;
    work_(context_, i);
  }
}

void RecordWorkers::helper_loop() {
  unsigned seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    lock.unlock();
    take_records();
    lock.lock();
    if (--busy_helpers_ == 0) done_.notify_one();
  }
}

void RecordWorkers::start(std::size_t count, Work work, void* context) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ = work;
    context_ = context;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    busy_helpers_ = helper_count_;
    ++generation_;
  }
  if (helper_count_ > 0) start_.notify_all();
}

void RecordWorkers::finish() {
  take_records();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busy_helpers_ == 0; });
}

}  // namespace palmdoc
