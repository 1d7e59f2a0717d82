// The key-text scrambling. Both variants add the character (times a
// multiplier) and the step counter to the accumulator, pass it through four
// tests of single bits that shift, multiply or add, and finally add the
// position weight times the character. They differ in the order and kind of
// the bit tests and in their constants. The step counter moves on with every
// attempt, so a rejected attempt is retried from a different state; the
// position weight moves on only with every accepted one.
#include "crypt/password_prep.h"

#include "common/secure_wipe.h"

namespace palmdoc {

namespace {

std::uint8_t add8(std::uint8_t a, unsigned b) { return static_cast<std::uint8_t>(a + b); }
std::uint8_t mul8(std::uint8_t a, unsigned b) { return static_cast<std::uint8_t>(a * b); }

}  // namespace

bool scramble_attempt(ScrambleState& s, std::uint8_t c, bool hotsync) {
  s.step = add8(s.step, 1);
  std::uint8_t acc = s.accumulator;
  if (hotsync) {
    acc = add8(add8(acc, mul8(c, hotsync_character_multiplier)), s.step);
    if (acc & 1) acc = add8(acc, hotsync_addend);
    if (acc & 2) acc = mul8(mul8(acc, static_cast<std::uint8_t>(s.weight - 1)), hotsync_weight_multiplier);
    if (acc & 4) acc = static_cast<std::uint8_t>(acc >> hotsync_first_shift);
    if (acc & 128) acc = static_cast<std::uint8_t>(acc >> hotsync_second_shift);
  } else {
    acc = add8(add8(acc, mul8(c, password_character_multiplier)), s.step);
    if (acc & 1) acc = static_cast<std::uint8_t>(acc >> password_first_shift);
    if (acc & 4) acc = mul8(mul8(acc, static_cast<std::uint8_t>(s.weight - 1)), password_weight_multiplier);
    if (acc & 2) acc = static_cast<std::uint8_t>(acc >> password_second_shift);
    if (acc & 128) acc = add8(acc, password_addend);
  }
  acc = add8(acc, mul8(s.weight, c));
  s.accumulator = acc;
  return acc >= 32;
}

std::size_t scramble_password(const char* text, std::uint8_t (&prepared)[prepared_key_capacity],
                              bool hotsync) {
  // The laid-out text. A Hotsync name of fewer than 8 characters keeps the
  // filler's characters from its own length on; a longer one stands alone.
  char laid_out[prepared_key_capacity] = {};
  std::size_t length = 0;
  while (length < max_laid_out_length && text[length] != '\0') {
    laid_out[length] = text[length];
    ++length;
  }
  if (hotsync) {
    for (; length < hotsync_min_length; ++length) laid_out[length] = hotsync_filler[length];
  }

  ScrambleState state;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<std::uint8_t>(laid_out[i]);
    while (!scramble_attempt(state, c, hotsync)) {
    }
    prepared[i] = state.accumulator;
    state.weight = add8(state.weight, 1);
  }
  prepared[length] = 0;
  // The laid-out text and the accumulator are as secret as the key text.
  secure_wipe(laid_out);
  secure_wipe(state);
  return length;
}

}  // namespace palmdoc
