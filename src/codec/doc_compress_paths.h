// The Doc compressor's separate paths. Each gives exactly the bytes of the
// format's rule (see doc_compress_stretches.cpp) on any record it takes;
// doc_compress picks one by the record's length. They are declared here so
// that the tests can hold every path to the rule, whichever one
// doc_compress picks on the machine that builds them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdoc {

// The longest record the chain compressor takes: its chains hold 16-bit
// positions in arrays of this many entries, on the stack. The converter's
// records (at most doc_compress_max_input bytes) all fit.
inline constexpr std::size_t doc_compress_chains_max_input = 4608;

// The chain compressor (doc_compress.cpp), for records of at most
// doc_compress_chains_max_input bytes, with the fastest compare the target
// has (SSE2 where the compiler may use it).
std::size_t doc_compress_chains(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

// The same compressor with plain 64-bit compares only, as it runs on targets
// without SSE2 (aarch64, WebAssembly).
std::size_t doc_compress_chains_portable(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

// Whether doc_compress leaves a record of up to
// doc_compress_chains_max_input bytes to doc_compress_stretches as one that
// repeats densely: at over a quarter of the positions 32, 40, 48, ... (up to
// 64 of them, each followed by at least two bytes), the three bytes there
// also start somewhere in the 32 bytes before. With the fastest compares the
// target has, and with the plain ones.
bool doc_compress_repeats_densely(const std::uint8_t* text, std::size_t length);
bool doc_compress_repeats_densely_portable(const std::uint8_t* text, std::size_t length);

// The compressor of texts of any length (doc_compress_stretches.cpp), which
// doc_compress uses above doc_compress_chains_max_input bytes.
std::size_t doc_compress_stretches(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

}  // namespace palmdoc
