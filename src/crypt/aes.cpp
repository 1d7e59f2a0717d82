// AES block encryption (FIPS 197), table driven and unrolled.
//
// Each inner round is four lookups per column in the round tables, which fold
// SubBytes, ShiftRows and MixColumns into one word per state byte; the last
// round, which has no MixColumns, uses tables holding the bare S-box value in
// each byte position. The state is kept as four column words, byte 4c of the
// block in the least significant position of column c, so loads and stores
// are the same on every host.
//
// The rounds are one straight sequence of fourteen: a 256-bit key runs all of
// it, a 192-bit key enters two rounds later and a 128-bit key four rounds
// later, so the three key sizes share the final ten rounds and no round has a
// loop or a branch. The key expansion is written out separately for each key
// length for the same reason.
//
// The tables are computed by the compiler from the S-box (constexpr), so they
// are constants in the program: nothing is computed at start-up and the
// cipher has no initialisation order to get wrong.
//
// Table lookups indexed by key-dependent bytes make the cipher's memory
// accesses, and so its cache footprint and timing, depend on the key: this
// implementation is not constant-time (see aes.h).
#include "crypt/aes.h"

#include "common/byte_order.h"

namespace palmdoc {

namespace {

// The S-box (SubBytes) of the standard.
constexpr std::uint8_t sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Multiplication by 2 in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t times_2(std::uint8_t x) {
  return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1b : 0));
}

constexpr std::uint32_t rotate_left(std::uint32_t v, unsigned n) {
  return n == 0 ? v : (v << n) | (v >> (32 - n));
}

// Round table 0 entry x holds the MixColumns column of S[x]: 2*S[x], S[x],
// S[x], 3*S[x] from the low byte up. Round table r is table 0 rotated left
// by 8r bits, which is the same column for the byte in row r. Last-round
// table r holds S[x] alone in byte r. The compiler fills all eight tables
// from the S-box, so they are as constant as if they were written out.
struct Tables {
  std::uint32_t round[4][256];
  std::uint32_t last_round[4][256];
};

constexpr Tables make_tables() {
  Tables t{};
  for (unsigned x = 0; x < 256; ++x) {
    const std::uint32_t s = sbox[x];
    const std::uint32_t s2 = times_2(sbox[x]);
    const std::uint32_t column = s2 | (s << 8) | (s << 16) | ((s2 ^ s) << 24);
    for (unsigned r = 0; r < 4; ++r) {
      t.round[r][x] = rotate_left(column, 8 * r);
      t.last_round[r][x] = s << (8 * r);
    }
  }
  return t;
}

alignas(64) constexpr Tables tables = make_tables();

// Checked while compiling, with S[0x00] = 0x63 and the standard's example
// S[0x53] = 0xed: a wrong S-box entry or table layout stops the build.
static_assert(tables.round[0][0x00] == 0xa56363c6 && tables.round[3][0x00] == 0xc6a56363);
static_assert(tables.round[0][0x53] == 0x2cededc1 && tables.last_round[2][0x53] == 0x00ed0000);

constexpr const std::uint32_t (&round_table_0)[256] = tables.round[0];
constexpr const std::uint32_t (&round_table_1)[256] = tables.round[1];
constexpr const std::uint32_t (&round_table_2)[256] = tables.round[2];
constexpr const std::uint32_t (&round_table_3)[256] = tables.round[3];
constexpr const std::uint32_t (&last_round_table_0)[256] = tables.last_round[0];
constexpr const std::uint32_t (&last_round_table_1)[256] = tables.last_round[1];
constexpr const std::uint32_t (&last_round_table_2)[256] = tables.last_round[2];
constexpr const std::uint32_t (&last_round_table_3)[256] = tables.last_round[3];

constexpr std::uint32_t round_constants[10] = {
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36,
};


inline std::uint32_t byte0(std::uint32_t v) { return v & 0xff; }
inline std::uint32_t byte1(std::uint32_t v) { return (v >> 8) & 0xff; }
inline std::uint32_t byte2(std::uint32_t v) { return (v >> 16) & 0xff; }
inline std::uint32_t byte3(std::uint32_t v) { return v >> 24; }

// SubWord(RotWord(w)): the last-round tables hold S[x] in every byte
// position, so the rotation is only a choice of table.
inline std::uint32_t sub_rot_word(std::uint32_t w) {
  return last_round_table_0[byte1(w)] ^ last_round_table_1[byte2(w)] ^
         last_round_table_2[byte3(w)] ^ last_round_table_3[byte0(w)];
}

inline std::uint32_t sub_word(std::uint32_t w) {
  return last_round_table_0[byte0(w)] ^ last_round_table_1[byte1(w)] ^
         last_round_table_2[byte2(w)] ^ last_round_table_3[byte3(w)];
}

void expand_128(std::uint32_t* w) {
  // Unrolled: the step count is fixed per key length.
#pragma GCC unroll 10
  for (int r = 0; r < 10; ++r, w += 4) {
    w[4] = w[0] ^ sub_rot_word(w[3]) ^ round_constants[r];
    w[5] = w[1] ^ w[4];
    w[6] = w[2] ^ w[5];
    w[7] = w[3] ^ w[6];
  }
}

// 52 words: eight steps of six, the last one cut to four words.
void expand_192(std::uint32_t* w) {
  // Unrolled: the step count is fixed per key length.
#pragma GCC unroll 10
  for (int r = 0; r < 8; ++r, w += 6) {
    w[6] = w[0] ^ sub_rot_word(w[5]) ^ round_constants[r];
    w[7] = w[1] ^ w[6];
    w[8] = w[2] ^ w[7];
    w[9] = w[3] ^ w[8];
    if (r == 7) return;
    w[10] = w[4] ^ w[9];
    w[11] = w[5] ^ w[10];
  }
}

// 60 words: seven steps of eight, the last one cut to four words. The fifth
// word of each step takes SubWord without rotation or round constant.
void expand_256(std::uint32_t* w) {
  // Unrolled: the step count is fixed per key length.
#pragma GCC unroll 10
  for (int r = 0; r < 7; ++r, w += 8) {
    w[8] = w[0] ^ sub_rot_word(w[7]) ^ round_constants[r];
    w[9] = w[1] ^ w[8];
    w[10] = w[2] ^ w[9];
    w[11] = w[3] ^ w[10];
    if (r == 6) return;
    w[12] = w[4] ^ sub_word(w[11]);
    w[13] = w[5] ^ w[12];
    w[14] = w[6] ^ w[13];
    w[15] = w[7] ^ w[14];
  }
}

struct State {
  std::uint32_t c0, c1, c2, c3;
};

// One inner round: column c takes row r from column c + r (ShiftRows), and
// the round tables supply SubBytes and MixColumns.
inline State full_round(State s, const std::uint32_t* k) {
  return State{
      round_table_0[byte0(s.c0)] ^ round_table_1[byte1(s.c1)] ^ round_table_2[byte2(s.c2)] ^
          round_table_3[byte3(s.c3)] ^ k[0],
      round_table_0[byte0(s.c1)] ^ round_table_1[byte1(s.c2)] ^ round_table_2[byte2(s.c3)] ^
          round_table_3[byte3(s.c0)] ^ k[1],
      round_table_0[byte0(s.c2)] ^ round_table_1[byte1(s.c3)] ^ round_table_2[byte2(s.c0)] ^
          round_table_3[byte3(s.c1)] ^ k[2],
      round_table_0[byte0(s.c3)] ^ round_table_1[byte1(s.c0)] ^ round_table_2[byte2(s.c1)] ^
          round_table_3[byte3(s.c2)] ^ k[3],
  };
}

inline State last_round(State s, const std::uint32_t* k) {
  return State{
      last_round_table_0[byte0(s.c0)] ^ last_round_table_1[byte1(s.c1)] ^
          last_round_table_2[byte2(s.c2)] ^ last_round_table_3[byte3(s.c3)] ^ k[0],
      last_round_table_0[byte0(s.c1)] ^ last_round_table_1[byte1(s.c2)] ^
          last_round_table_2[byte2(s.c3)] ^ last_round_table_3[byte3(s.c0)] ^ k[1],
      last_round_table_0[byte0(s.c2)] ^ last_round_table_1[byte1(s.c3)] ^
          last_round_table_2[byte2(s.c0)] ^ last_round_table_3[byte3(s.c1)] ^ k[2],
      last_round_table_0[byte0(s.c3)] ^ last_round_table_1[byte1(s.c0)] ^
          last_round_table_2[byte2(s.c1)] ^ last_round_table_3[byte3(s.c2)] ^ k[3],
  };
}

}  // namespace

bool aes_expand_key(AesEncryptContext& schedule, const std::uint8_t* key, std::uint32_t key_length) {
  schedule.status = 16;
  std::uint32_t key_words;
  switch (key_length) {
    case 16: case 128: key_words = 4; break;
    case 24: case 192: key_words = 6; break;
    case 32: case 256: key_words = 8; break;
    default:
      schedule.rounds = 0;
      return false;
  }
  schedule.status = 17;
  std::uint32_t* w = schedule.round_keys;
  for (std::uint32_t i = 0; i < key_words; ++i) w[i] = load_le32(key + 4 * i);
  switch (key_words) {
    case 4: expand_128(w); schedule.rounds = 10; break;
    case 6: expand_192(w); schedule.rounds = 12; break;
    default: expand_256(w); schedule.rounds = 14; break;
  }
  return true;
}

bool aes_encrypt_block(const AesEncryptContext& schedule, const std::uint8_t* input, std::uint8_t* output) {
  if ((schedule.status & 1) == 0) return false;
  const std::uint32_t* k = schedule.round_keys;
  State s{load_le32(input) ^ k[0], load_le32(input + 4) ^ k[1], load_le32(input + 8) ^ k[2],
          load_le32(input + 12) ^ k[3]};
  // k moves on by two round keys for each pair of leading rounds a shorter
  // key skips, so the shared tail always ends on the schedule's last key.
  switch (schedule.rounds) {
    case 14:
      s = full_round(s, k + 4);
      s = full_round(s, k + 8);
      k += 8;
      [[fallthrough]];
    case 12:
      s = full_round(s, k + 4);
      s = full_round(s, k + 8);
      k += 8;
      [[fallthrough]];
    default:
      s = full_round(s, k + 4);
      s = full_round(s, k + 8);
      s = full_round(s, k + 12);
      s = full_round(s, k + 16);
      s = full_round(s, k + 20);
      s = full_round(s, k + 24);
      s = full_round(s, k + 28);
      s = full_round(s, k + 32);
      s = full_round(s, k + 36);
      s = last_round(s, k + 40);
  }
  store_le32(output, s.c0);
  store_le32(output + 4, s.c1);
  store_le32(output + 8, s.c2);
  store_le32(output + 12, s.c3);
  return true;
}

}  // namespace palmdoc
