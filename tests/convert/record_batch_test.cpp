// The loop in which two batches of records take turns: every record is
// worked on once and drained in record order, whatever the batch sizes and
// the number of threads, and a failure stops the loop with nothing of the
// caller's still being worked on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "convert/record_batch.h"

using namespace palmdoc;

namespace {

struct Batch {
  std::uint32_t first = 0;
  std::size_t count = 0;
  std::vector<std::uint32_t> worked;  // the record number each slot was worked as
};

struct TurnsRun {
  std::size_t batch_size = 1;
  std::uint32_t fail_fill_at = 0;   // the record whose batch cannot be filled; 0: none
  std::uint32_t fail_drain_at = 0;  // the record whose batch cannot be drained; 0: none
  std::vector<std::uint32_t> drained;
  std::atomic<std::size_t> started{0};
  std::atomic<std::size_t> worked{0};

  Failure go(RecordWorkers& workers, std::uint32_t last) {
    Batch batches[2];
    return process_in_turns(
        workers, batches, 1, last,
        [&](Batch& b) {
          if (b.first == fail_fill_at) return Failure::reading;
          b.count = std::min<std::size_t>(batch_size, last - b.first + 1);
          b.worked.assign(b.count, 0);
          started += b.count;
          return Failure::none;
        },
        [&](Batch& b, std::size_t k) {
          b.worked[k] = b.first + static_cast<std::uint32_t>(k);
          ++worked;
        },
        [&](const Batch& b) {
          if (b.first == fail_drain_at) return Failure::writing;
          drained.insert(drained.end(), b.worked.begin(), b.worked.end());
          return Failure::none;
        });
  }
};

std::vector<std::uint32_t> one_to(std::uint32_t last) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t i = 1; i <= last; ++i) v.push_back(i);
  return v;
}

TEST(RecordTurns, EveryRecordIsWorkedOnceAndDrainedInOrder) {
  struct Case {
    std::uint32_t last;
    std::size_t batch_size;
    unsigned threads;
  };
  const Case cases[] = {{0, 3, 1}, {1, 3, 1}, {3, 3, 1}, {7, 3, 1}, {7, 3, 4}, {8, 1, 2}, {1000, 7, 4}, {5, 100, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "last " << c.last << ", batch " << c.batch_size << ", threads " << c.threads);
    RecordWorkers workers(c.threads);
    TurnsRun run;
    run.batch_size = c.batch_size;
    EXPECT_EQ(run.go(workers, c.last), Failure::none);
    EXPECT_EQ(run.drained, one_to(c.last));
    EXPECT_EQ(run.worked.load(), c.last);
  }
}

// With one thread the workers do nothing until a batch is finished, so a
// batch left in work when the loop returns shows as records never worked.
TEST(RecordTurns, AFailureStopsTheLoopWithNoBatchLeftInWork) {
  {
    RecordWorkers workers(1);
    TurnsRun run;
    run.batch_size = 4;
    run.fail_fill_at = 9;  // the third batch cannot be read
    EXPECT_EQ(run.go(workers, 20), Failure::reading);
    EXPECT_EQ(run.drained, one_to(4));  // the second batch was worked but never written
    EXPECT_EQ(run.worked.load(), run.started.load());
  }
  {
    RecordWorkers workers(1);
    TurnsRun run;
    run.batch_size = 4;
    run.fail_drain_at = 5;  // the second batch cannot be written
    EXPECT_EQ(run.go(workers, 20), Failure::writing);
    EXPECT_EQ(run.drained, one_to(4));
    EXPECT_EQ(run.started.load(), 12u);  // the third batch was already in work
    EXPECT_EQ(run.worked.load(), run.started.load());
  }
}

// The next batch is read while the one before is in work, so that what the
// reading costs (the text stages of --book) overlaps the records' work.
// With one thread nothing is worked before the loop finishes a batch: when
// a batch is read, the batch before it is started and not yet worked.
TEST(RecordTurns, TheNextBatchIsReadWhileTheOneBeforeIsInWork) {
  RecordWorkers workers(1);
  Batch batches[2];
  std::size_t worked = 0;
  std::size_t started = 0;
  std::vector<std::size_t> worked_when_read;
  std::vector<std::size_t> started_when_read;
  const Failure f = process_in_turns(
      workers, batches, 1, 12,
      [&](Batch& b) {
        worked_when_read.push_back(worked);
        started_when_read.push_back(started);
        b.count = std::min<std::size_t>(3, 12 - b.first + 1);
        started += b.count;
        return Failure::none;
      },
      [&](Batch&, std::size_t) { ++worked; }, [&](const Batch&) { return Failure::none; });
  EXPECT_EQ(f, Failure::none);
  EXPECT_EQ(started_when_read, (std::vector<std::size_t>{0, 3, 6, 9}));
  EXPECT_EQ(worked_when_read, (std::vector<std::size_t>{0, 0, 3, 6}));
  EXPECT_EQ(worked, 12u);
}

}  // namespace
