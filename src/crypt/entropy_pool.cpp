// The salt generator's pool.
//
// The mixing pass walks the buffer in 20-byte steps. Each step takes the 20
// bytes before it (wrapping to the end of the buffer) as a SHA-1 chaining
// value, the 64 bytes from its position on (wrapping to the start) as the
// message block, and writes the compressed chaining value over its own 20
// bytes. Steps run over the same buffer one after another, so every step
// chains from the one before and the last steps see bytes rewritten in the
// same pass: a change to any byte spreads through the whole buffer. Chaining
// words are read and written least significant byte first, while the block
// is read as SHA-1 reads any message block.
//
// The entropy comes from the operating system's random source (getrandom),
// with a fast clock's bytes mixed in; the pool reads both 66 times while it
// starts. Where the system source fails, the clock alone remains: its low
// bytes change from one read to the next, which keeps salts apart in
// practice but rests on timing noise only.
#include "crypt/entropy_pool.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/secure_wipe.h"
#include "crypt/sha1.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/random.h>
#include <time.h>
#if defined(__EMSCRIPTEN__)
#include <unistd.h>
#endif

#include <cerrno>

namespace palmdoc {
#endif

namespace {

constexpr std::size_t step_size = 20;

// One stirring pass of 13 SHA-1 compressions over a 260-byte buffer, in place.
void pool_mix(std::uint8_t* buffer) {
  Sha1Context sha;
  for (std::size_t i = 0; i < entropy_pool_size; i += step_size) {
    const std::uint8_t* chain = buffer + (i == 0 ? entropy_pool_size : i) - step_size;
    for (int w = 0; w < 5; ++w) sha.chaining[w] = load_le32(chain + 4 * w);
    const std::size_t direct = entropy_pool_size - i < sizeof sha.block
                                   ? entropy_pool_size - i
                                   : sizeof sha.block;
    std::memcpy(sha.block, buffer + i, direct);
    std::memcpy(sha.block + direct, buffer, sizeof sha.block - direct);
    sha1_compress(sha);
    for (int w = 0; w < 5; ++w) store_le32(buffer + i + 4 * w, sha.chaining[w]);
  }
  secure_wipe(sha);
}

// Moves the random pool to the output pool, gathers fresh bytes, combines
// and stirs both pools.
void pool_refill(EntropyPool& pool) {
  std::memcpy(pool.output_pool, pool.random_pool, entropy_pool_size);
  for (std::uint32_t gathered = 0; gathered < entropy_pool_size;) {
    gathered += pool.entropy(pool.random_pool + gathered,
                             static_cast<std::uint32_t>(entropy_pool_size) - gathered);
  }
  for (std::size_t j = 0; j < entropy_pool_size; ++j) {
    pool.random_pool[j] ^= static_cast<std::uint8_t>(~pool.output_pool[j]);
  }
  pool_mix(pool.random_pool);
  pool_mix(pool.output_pool);
}

}  // namespace

void pool_begin(EntropyPool& pool, EntropyFunction entropy) {
  std::memset(&pool, 0, sizeof pool);
  pool.entropy = entropy;
  pool_refill(pool);
  for (int i = 0; i < 20; ++i) pool_mix(pool.random_pool);
  pool_refill(pool);
}

void pool_draw(EntropyPool& pool, std::uint8_t* output, std::size_t length) {
  while (length != 0) {
    const std::size_t left = entropy_pool_size - pool.position;
    const std::size_t take = length < left ? length : left;
    std::memcpy(output, pool.output_pool + pool.position, take);
    output += take;
    length -= take;
    pool.position += static_cast<std::uint32_t>(take);
    if (pool.position == entropy_pool_size) {
      pool_refill(pool);
      pool.position = 0;
    }
  }
}

void pool_end(EntropyPool& pool) { secure_wipe(pool); }

std::uint32_t read_entropy(std::uint8_t* buffer, std::uint32_t length) {
  std::uint64_t counter;
  const std::uint32_t count = length < 8 ? length : 8;
  std::uint8_t system_bytes[8] = {};
#if defined(_WIN32)
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  counter = static_cast<std::uint64_t>(ticks.QuadPart);
#else
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  counter = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
            static_cast<std::uint64_t>(now.tv_nsec);
  // A few bytes never come short once the source is ready (it may wait for
  // that early at boot); a signal may interrupt the call, which is retried.
  // Any other failure (an old kernel without the call, a filter that
  // forbids it) leaves the clock alone.
#if defined(__EMSCRIPTEN__)
  // In a browser: the page's crypto.getRandomValues, through getentropy.
  if (getentropy(system_bytes, count) != 0) std::memset(system_bytes, 0, sizeof system_bytes);
#else
  for (std::uint32_t got = 0; got < count;) {
    const ssize_t n = getrandom(system_bytes + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::memset(system_bytes, 0, sizeof system_bytes);
      break;
    }
    got += static_cast<std::uint32_t>(n);
  }
#endif
#endif
  for (std::uint32_t i = 0; i < count; ++i) {
    buffer[i] = static_cast<std::uint8_t>(counter >> (8 * i)) ^ system_bytes[i];
  }
  secure_wipe(system_bytes);
  return count;
}

}  // namespace palmdoc
