// The salt generator: a pool of random bytes stirred with the SHA-1
// compression function.
//
// A 260-byte random pool gathers bytes from an entropy function; a 260-byte
// output pool holds the bytes handed out. Each refill moves the random pool
// to the output side, gathers 260 fresh bytes, folds the old pool into them
// and stirs both pools, so no byte that was handed out can be computed
// backwards from the pool that remains. The pool is plain data; the entropy
// source is a plain function pointer so that it stays so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace palmdoc {

// Writes between 1 and `length` bytes to the start of `buffer` and returns
// how many it wrote. It must never deliver nothing for a positive length.
using EntropyFunction = std::uint32_t (*)(std::uint8_t* buffer, std::uint32_t length);

inline constexpr std::size_t entropy_pool_size = 260;

struct EntropyPool {
  std::uint8_t random_pool[entropy_pool_size];  // gathers entropy
  std::uint8_t output_pool[entropy_pool_size];  // what pool_draw hands out
  std::uint32_t position;                       // output bytes handed out since the last refill
  EntropyFunction entropy;
};
static_assert(std::is_trivially_copyable_v<EntropyPool>);

// Zeroes the pool, stores the entropy function and fills both pools.
void pool_begin(EntropyPool& pool, EntropyFunction entropy);
// Writes `length` random bytes to `output`.
void pool_draw(EntropyPool& pool, std::uint8_t* output, std::size_t length);
// Zeroes every byte of the pool, the entropy function included.
void pool_end(EntropyPool& pool);

// The system's entropy function: min(length, 8) bytes of the operating
// system's random source (getrandom), each XORed with the matching byte of a
// fast monotonic counter in nanoseconds taken as a 64-bit value, least
// significant byte first. When the random source fails, the counter's bytes
// alone.
std::uint32_t read_entropy(std::uint8_t* buffer, std::uint32_t length);

}  // namespace palmdoc
