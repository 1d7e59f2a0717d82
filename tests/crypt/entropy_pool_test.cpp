// The salt generator: known outputs for fixed entropy across refills, draws
// in pieces, independence from how the entropy arrives, the wipe, and the
// system's entropy function (the random source with the clock mixed in).
#include "crypt/entropy_pool.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::to_hex;

std::uint32_t zero_entropy(std::uint8_t* buffer, std::uint32_t length) {
  std::memset(buffer, 0, length);
  return length;
}

// Bytes 0x00, 0x01, ... 0xff, 0x00, ... across all calls, delivered at most
// `Chunk` per call.
std::uint8_t next_count = 0;
template <std::uint32_t Chunk>
std::uint32_t counting_entropy(std::uint8_t* buffer, std::uint32_t length) {
  const std::uint32_t n = length < Chunk ? length : Chunk;
  for (std::uint32_t i = 0; i < n; ++i) buffer[i] = next_count++;
  return n;
}

std::vector<std::uint32_t> requested_lengths;
std::uint32_t recording_entropy(std::uint8_t* buffer, std::uint32_t length) {
  requested_lengths.push_back(length);
  return counting_entropy<8>(buffer, length);
}

EntropyPool started(EntropyFunction entropy) {
  next_count = 0;
  EntropyPool pool;
  pool_begin(pool, entropy);
  return pool;
}

Bytes draw(EntropyPool& pool, std::size_t length) {
  Bytes out(length);
  pool_draw(pool, out.data(), length);
  return out;
}

bool same_pools(const EntropyPool& a, const EntropyPool& b) {
  return std::memcmp(a.random_pool, b.random_pool, sizeof a.random_pool) == 0 &&
         std::memcmp(a.output_pool, b.output_pool, sizeof a.output_pool) == 0;
}

// 600 bytes drawn at once after the start. The output pool holds 260 bytes,
// so the pieces at 252 and 512 run across the first and second refill. The
// first three rows are the generator's published examples; the others were
// recorded from this implementation once it gave those.
TEST(EntropyPool, KnownOutputsForFixedEntropy) {
  const struct {
    EntropyFunction entropy;
    std::size_t at;
    const char* bytes;
  } cases[] = {
      {zero_entropy, 0, "2ac3d22b6a5bbe97d9557c1a8ec9d59b"},
      {zero_entropy, 16, "e30c3bf02687e99cc89269f77493a2f7"},
      {counting_entropy<8>, 0, "3686a09c94c689246cbdbc592c7d5c25"},
      {zero_entropy, 252, "8c59a26f2f552efa1f90d0f6ee07131e"},
      {zero_entropy, 512, "2df326b9bfa0161753af845f733bf399"},
      {zero_entropy, 584, "05cd5890c5a6c1aa8aa99df545bff9ae"},
      {counting_entropy<8>, 252, "c18dfc7186dc691401a72d55881de69b"},
      {counting_entropy<8>, 512, "777d1170720a83c6b57962a48b44cf93"},
      {counting_entropy<8>, 584, "07d216490ac787a52039892b7582751b"},
  };
  for (const auto& c : cases) {
    EntropyPool pool = started(c.entropy);
    const Bytes stream = draw(pool, 600);
    EXPECT_EQ(to_hex(stream.data() + c.at, 16), c.bytes) << "at " << c.at;
  }
}

TEST(EntropyPool, StartReadsTheSource66TimesEachForWhatIsStillMissing) {
  requested_lengths.clear();
  started(recording_entropy);
  std::vector<std::uint32_t> expected;
  for (int refill = 0; refill < 2; ++refill) {
    for (std::uint32_t gathered = 0; gathered < 260; gathered += 8) expected.push_back(260 - gathered);
  }
  EXPECT_EQ(requested_lengths, expected);
}

// Each draw continues where the last one stopped, also across refills and
// when a draw ends exactly on the end of the output pool (260 bytes), so
// draws in any pieces give the stream of one draw, whose bytes the known
// outputs above pin down.
TEST(EntropyPool, DrawsInPiecesContinueOneStream) {
  const std::vector<std::size_t> splits[] = {
      {16, 12, 8, 250, 300, 1}, {260, 16, 244, 67}, {259, 1, 260, 67}, {1, 585, 1}};
  for (const auto& pieces : splits) {
    std::size_t total = 0;
    for (const std::size_t length : pieces) total += length;
    // The pools read one shared counting sequence: finish with one before
    // starting the other.
    EntropyPool one_draw = started(counting_entropy<8>);
    const Bytes stream = draw(one_draw, total);
    EntropyPool pool = started(counting_entropy<8>);
    Bytes drawn;
    for (const std::size_t length : pieces) {
      const Bytes part = draw(pool, length);
      drawn.insert(drawn.end(), part.begin(), part.end());
    }
    EXPECT_EQ(drawn, stream) << pieces.size() << " pieces";
  }
}

TEST(EntropyPool, OnlyTheSequenceOfEntropyBytesMatters) {
  EntropyPool by_one = started(counting_entropy<1>);
  EntropyPool by_eight = started(counting_entropy<8>);
  EntropyPool by_seven = started(counting_entropy<7>);
  EXPECT_TRUE(same_pools(by_one, by_eight));
  EXPECT_TRUE(same_pools(by_seven, by_eight));
  // The refills during drawing read the source too; continue the sequence.
  const std::uint8_t count_after_start = next_count;
  next_count = count_after_start;
  const Bytes a = draw(by_one, 600);
  next_count = count_after_start;
  const Bytes b = draw(by_eight, 600);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(same_pools(by_one, by_eight));
}

TEST(EntropyPool, DrawOfNothingChangesNothing) {
  EntropyPool pool = started(counting_entropy<8>);
  draw(pool, 5);
  EntropyPool before;
  std::memcpy(&before, &pool, sizeof pool);
  std::uint8_t untouched = 0x77;
  pool_draw(pool, &untouched, 0);
  EXPECT_EQ(std::memcmp(&before, &pool, sizeof pool), 0);
  EXPECT_EQ(untouched, 0x77);
}

TEST(EntropyPool, EndZeroesEveryByte) {
  EntropyPool pool = started(counting_entropy<8>);
  draw(pool, 300);
  pool_end(pool);
  std::uint8_t bytes[sizeof pool];
  std::memcpy(bytes, &pool, sizeof pool);
  for (std::size_t i = 0; i < sizeof bytes; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_EQ(pool.entropy, nullptr);
}

std::uint64_t monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// What the stand-in for the system's random source below delivers.
enum class RandomSource { system, fixed, failing };
RandomSource random_source = RandomSource::system;
constexpr std::uint8_t fixed_random_byte = 0xa5;

}  // namespace

// The test program's own getrandom takes the place of the C library's for
// the code linked into it: by default it asks the kernel, and a test can make
// it deliver a fixed byte or fail as a kernel without the call does.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) noexcept {
  switch (random_source) {
    case RandomSource::fixed:
      std::memset(buffer, fixed_random_byte, length);
      return static_cast<ssize_t>(length);
    case RandomSource::failing:
      errno = ENOSYS;
      return -1;
    case RandomSource::system:
      break;
  }
  return syscall(SYS_getrandom, buffer, length, flags);
}

namespace {

// At most 8 bytes a call, each the random source's byte XOR the clock's
// (least significant byte first, read during the call); the clock's alone
// when the random source fails.
TEST(EntropyPool, ReadEntropyMixesTheRandomSourceWithTheClock) {
  for (RandomSource source : {RandomSource::fixed, RandomSource::failing}) {
    random_source = source;
    const std::uint8_t mixed = source == RandomSource::fixed ? fixed_random_byte : 0;
    for (std::uint32_t length : {1u, 4u, 8u, 9u, 260u}) {
      std::uint8_t buffer[16];
      std::memset(buffer, 0xee, sizeof buffer);
      const std::uint64_t before = monotonic_ns();
      const std::uint32_t written = read_entropy(buffer, length);
      const std::uint64_t after = monotonic_ns();
      const std::uint32_t expected = length < 8 ? length : 8;
      ASSERT_EQ(written, expected) << length;
      for (std::size_t i = written; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xee) << length;
      std::uint64_t value = 0;
      for (std::uint32_t i = 0; i < written; ++i) value |= std::uint64_t{static_cast<std::uint8_t>(buffer[i] ^ mixed)} << (8 * i);
      const std::uint64_t mask = written == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * written)) - 1;
      if (written == 8) {
        EXPECT_LE(before, value) << static_cast<int>(mixed);
        EXPECT_LE(value, after) << static_cast<int>(mixed);
      } else if ((before & ~mask) == (after & ~mask)) {
        // Only the low bytes are present; they are comparable when the high
        // bytes did not move during the call.
        EXPECT_LE(before & mask, value) << length << " " << static_cast<int>(mixed);
        EXPECT_LE(value, after & mask) << length << " " << static_cast<int>(mixed);
      }
    }
  }
  random_source = RandomSource::system;

  // From the real source, even the clock's top byte, which stays the same
  // for years, varies from call to call: 32 equal ones would happen by
  // chance once in 2^248 runs.
  std::set<std::uint8_t> top_bytes;
  for (int i = 0; i < 32; ++i) {
    std::uint8_t buffer[8];
    ASSERT_EQ(read_entropy(buffer, sizeof buffer), 8u);
    top_bytes.insert(buffer[7]);
  }
  EXPECT_GT(top_bytes.size(), 1u);
}

}  // namespace
