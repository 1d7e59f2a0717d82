// Working on batches of records on more than one processor. Every record is
// encoded or decoded on its own, so the records of a batch can be taken one
// at a time by whichever thread is free, and the results put back in record
// order by the caller. The output bytes do not depend on the threads.
//
// A batch is started and then finished: between the two, the helper
// threads work on it while the caller does something else (reads the next
// batch, writes the previous one); finishing makes the caller take records
// too until none is left. The helpers live as long as the RecordWorkers
// object, for a whole conversion: a thread started per batch costs more than
// it saves, and does not move to an idle processor soon enough to help.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "convert/conversion.h"

namespace palmdoc {

// How many threads are worth using: the processors available to the
// process, at most `max_record_threads` and at most `limit` when it is not
// 0, at least 1.
unsigned record_threads_available(unsigned limit = 0);

// The processors available to the process, at least 1.
unsigned processors_available();

// The threads for a run that asks for `wanted` (RunSettings::threads, the
// C interface's palmdoc_options.threads): 0 and 1 mean the calling thread
// only, any other number is kept to max_record_threads.
unsigned record_threads(unsigned wanted);

// The most threads one run uses on its records, whoever asks: beyond eight,
// the one thread that reads the text and writes the records in order is
// what holds a run back, and more helpers only take memory.
inline constexpr unsigned max_record_threads = 8;

class RecordWorkers {
 public:
  using Work = void (*)(void* context, std::size_t index);

  // Starts up to threads - 1 helper threads; fewer when some cannot start.
  explicit RecordWorkers(unsigned threads);
  // Finishes the batch in hand, if any, then stops the helpers.
  ~RecordWorkers();
  RecordWorkers(const RecordWorkers&) = delete;
  RecordWorkers& operator=(const RecordWorkers&) = delete;

  // Hands out work(context, i) for every i in [0, count) to the helpers.
  // The work and its context must stay valid until finish() returns; a
  // batch must be finished before the next one starts.
  void start(std::size_t count, Work work, void* context);

  // Takes records of the started batch on the calling thread until none is
  // left, then waits until the helpers are done with theirs.
  void finish();

  // The same with any callable taking the record's index.
  template <typename Callable>
  void start(std::size_t count, Callable& work) {
    start(count, [](void* c, std::size_t i) { (*static_cast<Callable*>(c))(i); }, &work);
  }

 private:
  static void* helper_main(void* self);
  void helper_loop();
  void take_records();

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  unsigned generation_ = 0;
  bool stopping_ = false;
  unsigned busy_helpers_ = 0;
  Work work_ = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};

  pthread_t helpers_[max_record_threads];
  unsigned helper_count_ = 0;
};

// Takes the records first..last through two batches that take turns: while
// the workers process one batch, the next one is read and the one before it
// is written out in record order, so that reading (and the text stages that
// prepare what is read: character sets, reflow, chapters), the processors
// and writing stay busy together. The calling thread reads, then takes
// records of the batch in work until none is left, then writes.
//
// A Batch has the members `std::uint32_t first` (set here) and
// `std::size_t count`. fill(batch) reads the records from batch.first on
// into the batch, sets batch.count (at most the records left; 0 only when
// the text ended before `last`, which a text of unknown size finds out by
// reading) and returns Failure::none or what stopped it; the workers then run
// work(batch, k) for each k in [0, count); drain(batch) writes out a
// processed batch and returns Failure::none or what stopped it. On a failure
// the batch in work is finished first, so nothing is still working on the
// caller's buffers when this returns.
template <typename Batch, typename Fill, typename Work, typename Drain>
Failure process_in_turns(RecordWorkers& workers, Batch (&batches)[2], std::uint32_t first, std::uint32_t last,
                         Fill&& fill, Work&& work, Drain&& drain) {
  if (first > last) return Failure::none;
  Batch* in_work = nullptr;
  auto run = [&](std::size_t k) { work(*in_work, k); };
  batches[0].first = first;
  if (const Failure f = fill(batches[0]); f != Failure::none) return f;
  if (batches[0].count == 0) return Failure::none;
  in_work = &batches[0];
  workers.start(batches[0].count, run);
  for (unsigned turn = 0;; turn ^= 1) {
    Batch& done = batches[turn];
    Batch& next = batches[turn ^ 1];
    const std::uint32_t next_first = done.first + static_cast<std::uint32_t>(done.count);
    // The next batch is read while the workers process this one.
    bool more = false;
    if (next_first <= last) {
      next.first = next_first;
      if (const Failure f = fill(next); f != Failure::none) {
        workers.finish();
        return f;
      }
      more = next.count > 0;
    }
    workers.finish();
    if (more) {
      in_work = &next;
      workers.start(next.count, run);
    }
    if (const Failure f = drain(done); f != Failure::none) {
      workers.finish();
      return f;
    }
    if (!more) return Failure::none;
  }
}

}  // namespace palmdoc
