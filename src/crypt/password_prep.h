// Preparation of the key text: the password or Hotsync name as the user gave
// it is not used for the key derivation directly. It is first laid out (a
// Hotsync name shorter than 8 characters is filled up to 8 from the filler
// text "TolvaneP") and then scrambled by a running 8-bit accumulator into one
// byte from 32 to 255 per character. The result, with its length, is the
// password that PBKDF2 sees.
//
// The scrambling makes attempts on each character until one leaves the
// accumulator at 32 or more. The constants below are part of the file format:
// a reader must use exactly these values to arrive at the same keys, so they
// can never change. They were chosen so that every character is accepted
// after a bounded number of attempts, whatever state the previous characters
// left behind (the tests check every case).
//
// The preparation adds no strength of its own: it is a fixed, public mapping.
// The protection of an encrypted document rests on the key derivation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdoc {

// Shared by both variants.
inline constexpr std::uint8_t scramble_accumulator_start = 197;
inline constexpr std::uint8_t scramble_step_start = 164;
inline constexpr std::uint8_t scramble_weight_start = 106;

// The Hotsync-name variant.
inline constexpr std::uint8_t hotsync_character_multiplier = 233;
inline constexpr std::uint8_t hotsync_weight_multiplier = 11;
inline constexpr std::uint8_t hotsync_addend = 126;
inline constexpr std::uint8_t hotsync_first_shift = 2;
inline constexpr std::uint8_t hotsync_second_shift = 2;

// The password variant.
inline constexpr std::uint8_t password_character_multiplier = 137;
inline constexpr std::uint8_t password_weight_multiplier = 203;
inline constexpr std::uint8_t password_addend = 37;
inline constexpr std::uint8_t password_first_shift = 1;
inline constexpr std::uint8_t password_second_shift = 2;

// A Hotsync name shorter than this is filled up from the filler text.
inline constexpr char hotsync_filler[] = "TolvaneP";
inline constexpr std::size_t hotsync_min_length = 8;

// The longest laid-out text: a Hotsync name is cut after 33 characters, and
// the password variant stops there too, so the prepared text and its zero
// byte always fit in prepared_key_capacity bytes.
inline constexpr std::size_t max_laid_out_length = 33;
inline constexpr std::size_t prepared_key_capacity = max_laid_out_length + 1;

// The running state of the scrambling; all arithmetic is modulo 256.
struct ScrambleState {
  std::uint8_t accumulator = scramble_accumulator_start;
  std::uint8_t step = scramble_step_start;
  std::uint8_t weight = scramble_weight_start;
};

// One attempt on `character`: returns true when it is accepted (the
// accumulator is then the output byte). The weight is left to the caller,
// which adds one after an accepted attempt.
bool scramble_attempt(ScrambleState& state, std::uint8_t character, bool hotsync);

// Writes the prepared form of the zero-terminated `text` and a zero byte into
// `prepared` and returns its length (without the zero byte). No output byte
// is below 32, so the length can also be counted up to the zero byte.
std::size_t scramble_password(const char* text, std::uint8_t (&prepared)[prepared_key_capacity],
                              bool hotsync);

}  // namespace palmdoc
