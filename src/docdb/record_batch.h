// Working on a batch of records on more than one processor. Every record is
// encoded or decoded on its own, so a batch can be split into contiguous
// ranges, one per thread, and the results put back in record order by the
// caller. The output bytes do not depend on the number of threads.
//
// The helper threads live as long as the RecordWorkers object, for a whole
// conversion: a thread started per batch would cost more than it saves, and
// would not move to an idle processor soon enough to help.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>

// How many threads are worth using: the processors available to the
// process, at most `max_record_threads`, at least 1.
unsigned record_threads_available();

inline constexpr unsigned max_record_threads = 8;

class RecordWorkers {
 public:
  // Starts up to threads - 1 helper threads; fewer when some cannot start.
  explicit RecordWorkers(unsigned threads);
  ~RecordWorkers();
  RecordWorkers(const RecordWorkers&) = delete;
  RecordWorkers& operator=(const RecordWorkers&) = delete;

  // Calls work(context, begin, end) over contiguous ranges that cover
  // [0, count), the calling thread taking the first range, and returns when
  // all are done.
  void run(std::size_t count, void (*work)(void* context, std::size_t begin, std::size_t end), void* context);

  // The same with any callable taking (begin, end).
  template <typename Work>
  void run(std::size_t count, Work& work) {
    run(count, [](void* c, std::size_t begin, std::size_t end) { (*static_cast<Work*>(c))(begin, end); }, &work);
  }

 private:
  static void* helper_main(void* self);
  void helper_loop(unsigned index);

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  unsigned generation_ = 0;
  bool stopping_ = false;
  unsigned pending_ = 0;
  void (*work_)(void*, std::size_t, std::size_t) = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0;

  struct Helper {
    RecordWorkers* owner;
    unsigned index;
    pthread_t id;
  };
  Helper helpers_[max_record_threads];
  unsigned helper_count_ = 0;
};
