// A small fixed team of threads for batches of records. Threads are started
// with pthread_create, whose failure is a result rather than an exception;
// a team that could not be formed simply does all the work on the caller.
#include "docdb/record_batch.h"

#include <sched.h>

#include <algorithm>

// Splits a batch into contiguous index ranges, one for the caller and one for each helper thread.
// run() publishes the batch under the mutex and bumps a generation number that wakes the helpers,
// works on the first range itself, then blocks until the pending count reaches zero. Batches
// therefore never overlap, and the context need only outlive the call.
unsigned record_threads_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int available = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) available = CPU_COUNT(&set);
  return static_cast<unsigned>(std::clamp(available, 1, static_cast<int>(max_record_threads)));
}

RecordWorkers::RecordWorkers(unsigned threads) {
  threads = std::clamp<unsigned>(threads, 1, max_record_threads);
  for (unsigned k = 0; k + 1 < threads; ++k) {
    Helper& h = helpers_[helper_count_];
    h.owner = this;
    h.index = helper_count_ + 1;
    // Counting a helper only once it has started keeps the indexes gapless, so no range is left
    // without a thread.
    if (pthread_create(&h.id, nullptr, helper_main, &h) != 0) break;
    ++helper_count_;
  }
}

RecordWorkers::~RecordWorkers() {
  {
    // Set under the mutex, so a helper between testing its condition and going to sleep cannot
    // miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (unsigned k = 0; k < helper_count_; ++k) pthread_join(helpers_[k].id, nullptr);
}

void* RecordWorkers::helper_main(void* argument) {
  Helper* h = static_cast<Helper*>(argument);
  h->owner->helper_loop(h->index);
  return nullptr;
}

void RecordWorkers::helper_loop(unsigned index) {
  unsigned seen = 0;
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    const auto work = work_;
    void* const context = context_;
    const std::size_t count = count_;
    const std::size_t parts = helper_count_ + 1;
    lock.unlock();

    // With 10 records and 3 helpers the bounds are 0, 2, 5, 7, 10: the caller takes 0-1, the
    // helpers 2-4, 5-6 and 7-9.
    const std::size_t begin = count * index / parts;
    const std::size_t end = count * (index + 1) / parts;
    if (begin < end) work(context, begin, end);

    lock.lock();
    // A helper whose range was empty counts down too, since run() expects every helper to report.
    if (--pending_ == 0) done_.notify_one();
  }
}

void RecordWorkers::run(std::size_t count, void (*work)(void*, std::size_t, std::size_t), void* context) {
  if (count == 0) return;
  if (helper_count_ == 0 || count == 1) {
    work(context, 0, count);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ = work;
    context_ = context;
    count_ = count;
    pending_ = helper_count_;
    ++generation_;
  }
  start_.notify_all();
  const std::size_t first_end = count / (helper_count_ + 1);
  if (first_end > 0) work(context, 0, first_end);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
}
