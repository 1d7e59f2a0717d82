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
#include <mutex>

// How many threads are worth using: the processors available to the
// process, at most `max_record_threads`, at least 1.
unsigned record_threads_available();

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
