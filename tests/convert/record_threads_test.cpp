// The setting that holds a run's records to a number of threads: a run over
// many files gives each file one thread, and no helper thread may start.
// The threads are counted from inside the run, in /proc/self/task, at each
// record the converters report.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "convert/doc_to_text.h"
#include "convert/record_batch.h"
#include "convert/text_to_doc.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::ScratchDir;

std::size_t threads_of_process() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// The most threads the process had at any record of a run.
struct ThreadCountingReport : ConversionReport {
  std::mutex mutex;
  std::size_t most = 0;
  void note() {
    const std::size_t now = threads_of_process();
    std::lock_guard<std::mutex> lock(mutex);
    most = std::max(most, now);
  }
  void record_encoded(std::uint32_t, std::uint32_t, std::size_t, std::size_t) override { note(); }
  void record_decoded(std::uint32_t) override { note(); }
};

struct ThreadsSeen {
  std::size_t encoding = 0;
  std::size_t decoding = 0;
};

// Encodes and decodes a text of many batches of records.
ThreadsSeen run_with(unsigned threads) {
  ScratchDir dir;
  testsupport::write_file(dir.file("in.txt"), testsupport::text_like(2 * 1024 * 1024, 7));
  RunSettings settings;
  settings.threads = threads;
  ThreadsSeen seen;
  ThreadCountingReport encoding;
  EXPECT_TRUE(text_to_doc(settings, "T", dir.file("in.txt"), dir.file("book.pdb"), encoding).ok());
  seen.encoding = encoding.most;
  ThreadCountingReport decoding;
  EXPECT_TRUE(doc_to_text(settings, dir.file("book.pdb"), dir.file("out.txt"), decoding).ok());
  seen.decoding = decoding.most;
  EXPECT_EQ(testsupport::read_file(dir.file("out.txt")), testsupport::read_file(dir.file("in.txt")));
  return seen;
}

TEST(RecordThreads, OneThreadStartsNoHelpers) {
  if (threads_of_process() != 1) GTEST_SKIP() << "the test process already has other threads";
  const ThreadsSeen one = run_with(1);
  EXPECT_EQ(one.encoding, 1u);
  EXPECT_EQ(one.decoding, 1u);
  // Without the limit, the same runs take helpers where there are processors
  // for them: the count above would have seen them.
  if (record_threads_available() > 1) {
    const ThreadsSeen all = run_with(record_threads_available());
    EXPECT_GT(all.encoding, 1u);
    EXPECT_GT(all.decoding, 1u);
  }
}

// 0 means the calling thread only, as in palmdoc_options, and no number
// starts more than max_record_threads.
TEST(RecordThreads, ZeroIsTheCallingThreadAndEveryNumberIsKeptToTheLimit) {
  EXPECT_EQ(record_threads(0), 1u);
  EXPECT_EQ(record_threads(1), 1u);
  EXPECT_EQ(record_threads(3), 3u);
  EXPECT_EQ(record_threads(max_record_threads + 1), max_record_threads);
  EXPECT_EQ(record_threads(~0u), max_record_threads);
  EXPECT_EQ(RunSettings{}.threads, 1u);
  if (threads_of_process() != 1) GTEST_SKIP() << "the test process already has other threads";
  const ThreadsSeen zero = run_with(0);
  EXPECT_EQ(zero.encoding, 1u);
  EXPECT_EQ(zero.decoding, 1u);
}

}  // namespace
