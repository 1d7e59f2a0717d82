// The zlib record unpacker against zlib's own uncompress: on streams of every
// kind zlib writes, on every record of the corpus, on damaged copies of them
// and on hand-made streams that test the decoder's limits. The two must agree
// on whether a record is damaged and on the text of a sound one
// (codectest::zlib_unpacked checks both on every call).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

#include "codec/zlib_record.h"
#include "codec_test_helpers.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using codectest::Bytes;

// A zlib record made by deflateInit2 with the given settings.
Bytes deflated(const Bytes& text, int level, int window_bits, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, strategy), Z_OK);
  Bytes out(2 + deflateBound(&z, uLong(text.size())));
  z.next_in = const_cast<Bytef*>(text.data());
  z.avail_in = uInt(text.size());
  z.next_out = out.data() + 2;
  z.avail_out = uInt(out.size() - 2);
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(2 + z.total_out);
  deflateEnd(&z);
  out[0] = std::uint8_t(text.size() >> 8);
  out[1] = std::uint8_t(text.size());
  return out;
}

std::vector<Bytes> texts() {
  std::vector<Bytes> t;
  for (std::size_t n : {0, 1, 5, 64, 300, 4096, 8192}) {
    t.push_back(testsupport::text_like(n, std::uint32_t(n) + 7));
    t.push_back(testsupport::random_bytes(n, std::uint32_t(n) + 7));
  }
  t.push_back(Bytes(8192, ' '));
  t.push_back(Bytes(40000, 'z'));  // back-references reach past 32 KB of text
  return t;
}

// Records of every kind of block zlib writes: stored (level 0), fixed and
// dynamic Huffman codes, every strategy, small and large windows.
std::vector<Bytes> sound_records() {
  std::vector<Bytes> records;
  for (const Bytes& text : texts()) {
    for (int level = 0; level <= 9; ++level) records.push_back(deflated(text, level, MAX_WBITS, Z_DEFAULT_STRATEGY));
    for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
      records.push_back(deflated(text, 6, MAX_WBITS, strategy));
    for (int window_bits : {9, 12}) records.push_back(deflated(text, 9, window_bits, Z_DEFAULT_STRATEGY));
  }
  return records;
}

TEST(ZlibUnpackDifferential, SoundRecordsOfEveryKind) {
  for (const Bytes& record : sound_records()) {
    const codectest::Unpacked back = codectest::zlib_unpacked(record);
    ASSERT_TRUE(back.ok) << codectest::show(record);
  }
}

TEST(ZlibUnpackDifferential, EveryRecordOfTheCorpus) {
  const auto path = testsupport::corpus_path();
  if (!path) GTEST_SKIP() << "corpus not found beside the checkout";
  const Bytes corpus = testsupport::read_file(*path);
  std::size_t records = 0;
  for (std::size_t at = 0; at < corpus.size(); at += 8192, ++records) {
    const Bytes text(corpus.begin() + at, corpus.begin() + std::min(corpus.size(), at + 8192));
    const codectest::Unpacked back = codectest::zlib_unpacked(codectest::zlib_packed(text));
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.text, text);
  }
  EXPECT_GT(records, 100u);
}

// Damaged copies of sound records: every bit of small records flipped in
// turn, random bytes changed in larger ones, cut short and lengthened.
TEST(ZlibUnpackDifferential, DamagedRecords) {
  std::mt19937 rng(77);
  std::size_t damaged = 0, variants = 0;
  auto check = [&](const Bytes& v) {
    ++variants;
    if (!codectest::zlib_unpacked(v).ok) ++damaged;
  };
  for (const Bytes& sound : sound_records()) {
    if (sound.size() <= 200) {
      for (std::size_t bit = 16; bit < 8 * sound.size(); ++bit) {
        Bytes v = sound;
        v[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        check(v);
      }
      for (std::size_t n = 0; n < sound.size(); ++n) check(Bytes(sound.begin(), sound.begin() + n));
    } else {
      for (int i = 0; i < 40; ++i) {
        Bytes v = sound;
        for (int k = 0, changes = 1 + int(rng() % 3); k < changes; ++k)
          v[2 + rng() % (v.size() - 2)] ^= std::uint8_t(1 + rng() % 255);
        check(v);
      }
      for (int i = 0; i < 10; ++i) check(Bytes(sound.begin(), sound.begin() + 2 + rng() % (sound.size() - 2)));
    }
    Bytes longer = sound;
    longer.push_back(std::uint8_t(rng()));
    check(longer);  // bytes after the end of the stream are ignored
  }
  EXPECT_GT(damaged, variants / 2);
}

// Every two-byte zlib header in front of one deflate body: the method, the
// window size, the check bits and the preset-dictionary flag.
TEST(ZlibUnpackDifferential, EveryHeader) {
  const Bytes sound = codectest::by_compress2(testsupport::text_like(500, 3));
  std::size_t accepted = 0, valid = 0;
  for (unsigned header = 0; header < 0x10000; ++header) {
    Bytes v = sound;
    v[2] = std::uint8_t(header >> 8);
    v[3] = std::uint8_t(header);
    if (codectest::zlib_unpacked(v).ok) ++accepted;
    // Method 8, a window of 2^8 to 2^15 bytes, no dictionary, check bits
    // that make the header a multiple of 31.
    if (((header >> 8) & 15) == 8 && (header >> 12) <= 7 && (header & 0x20) == 0 && header % 31 == 0) ++valid;
  }
  EXPECT_EQ(accepted, valid);
  EXPECT_GT(valid, 0u);
}

// Writes deflate bits least significant first, and Huffman codes most
// significant bit first, as the format packs them.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) put((value >> i) & 1);
  }
  void code(std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) put((value >> i) & 1);
  }
  // A symbol of the fixed literal/length code.
  void fixed_symbol(int s) {
    if (s < 144) code(0x30 + s, 8);
    else if (s < 256) code(0x190 + s - 144, 9);
    else if (s < 280) code(s - 256, 7);
    else code(0xC0 + s - 280, 8);
  }
  // A stored block of the bytes, not the last one.
  void stored(const Bytes& data) {
    bits(0, 3);
    align();
    const auto n = std::uint16_t(data.size());
    for (std::uint16_t v : {n, std::uint16_t(~n)}) {
      out_.push_back(std::uint8_t(v));
      out_.push_back(std::uint8_t(v >> 8));
    }
    out_.insert(out_.end(), data.begin(), data.end());
  }
  // The zlib record: prefix, header, these bits and the Adler-32 of `text`.
  Bytes record(const Bytes& text) {
    align();
    // Sized first: g++ 12 wrongly warns (-Warray-bounds) about inserting
    // into a vector that holds four bytes.
    Bytes r(4 + out_.size());
    r[2] = 0x78;
    r[3] = 0x01;
    std::copy(out_.begin(), out_.end(), r.begin() + 4);
    const uLong a = adler32(1, text.data(), uInt(text.size()));
    for (int i = 3; i >= 0; --i) r.push_back(std::uint8_t(a >> (8 * i)));
    return r;
  }

 private:
  void put(unsigned bit) {
    acc_ |= bit << filled_;
    if (++filled_ == 8) align();
  }
  void align() {
    if (filled_ != 0) out_.push_back(std::uint8_t(acc_));
    acc_ = 0;
    filled_ = 0;
  }
  Bytes out_;
  unsigned acc_ = 0;
  int filled_ = 0;
};

// A dynamic block holding the one literal 'a', that declares `litlen` and
// `distance` code lengths: literals 0-127 of 8 bits, end of block of 1 bit,
// one distance code of 1 bit.
Bytes dynamic_a(int litlen, int distance) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits(litlen - 257, 5);
  w.bits(distance - 1, 5);
  w.bits(19 - 4, 4);
  // Code-length code: lengths 0, 1 and 8 and a repeat code, 2 bits each.
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int s : order) w.bits(s == 0 || s == 1 || s == 8 || s == 18 ? 2 : 0, 3);
  auto length = [&](int l) { w.code(l == 0 ? 0 : l == 1 ? 1 : 2, 2); };
  for (int s = 0; s < litlen + distance; ++s)
    length(s < 128 ? 8 : s == 256 || s == litlen ? 1 : 0);
  w.code(128 + 'a', 8);
  w.code(0, 1);
  return w.record(codectest::bytes("a"));
}

// Streams no deflater writes, at the edges of what the format allows. zlib
// refuses literal/length symbols 286 and 287 and distance codes 30 and 31
// (even where the distance would reach back into the text), and accepts a
// distance code with a single code of one bit.
TEST(ZlibUnpackDifferential, HandMadeStreams) {
  Bytes long_text(33000);
  for (std::size_t i = 0; i < long_text.size(); ++i) long_text[i] = std::uint8_t(i * 7 + i / 300);
  std::vector<std::pair<std::string, Bytes>> cases;
  for (int s : {int{'a'}, 286, 287}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_symbol('a');
    w.fixed_symbol(s);
    w.fixed_symbol(256);
    cases.emplace_back("fixed symbol " + std::to_string(s), w.record(codectest::bytes(s == 'a' ? "aa" : "a")));
  }
  for (int distance_code : {29, 30, 31}) {
    // 33000 stored bytes, then a copy of three bytes from 24577, 32769 or
    // 49153 bytes back (the first distance of each code).
    BitWriter w;
    w.stored(long_text);
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_symbol(257);
    w.code(distance_code, 5);
    w.bits(0, distance_code == 29 ? 13 : 14);
    w.fixed_symbol(256);
    Bytes text = long_text;
    const std::size_t back = distance_code == 29 ? 24577 : distance_code == 30 ? 32769 : 49153;
    for (int k = 0; k < 3; ++k) text.push_back(back <= text.size() ? text[text.size() - back] : 0);
    cases.emplace_back("distance code " + std::to_string(distance_code), w.record(text));
  }
  // A dynamic header may declare up to 288 literal/length and 32 distance
  // codes; deflate uses 286 and 30, and zlib refuses a header that declares
  // more even when the stream never uses them.
  for (const auto& [litlen, distance] : {std::pair{286, 30}, {257, 1}, {287, 30}, {288, 30}, {286, 31}, {286, 32}})
    cases.emplace_back("dynamic block, " + std::to_string(litlen) + " and " + std::to_string(distance) + " codes",
                       dynamic_a(litlen, distance));
  // Runs of 258 spaces in fixed codes (symbol 285), one of them written as
  // symbol 287 instead, far from the end of the stream: a fast loop may take
  // it as a length too, and the Adler-32 of the text still matches.
  for (int symbol : {285, 286, 287}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_symbol(' ');
    for (int k = 0; k < 31; ++k) {
      w.fixed_symbol(k == 3 ? symbol : 285);
      w.code(0, 5);  // distance 1
    }
    w.fixed_symbol(256);
    cases.emplace_back("fixed runs with symbol " + std::to_string(symbol), w.record(Bytes(1 + 31 * 258, ' ')));
  }

  const struct {
    std::size_t index;
    bool ok;
  } expected[] = {{0, true},  {1, false}, {2, false},  {3, true},  {4, false}, {5, false}, {6, true},
                  {7, true},  {8, false}, {9, false},  {10, false}, {11, false}, {12, true}, {13, false},
                  {14, false}};
  ASSERT_EQ(cases.size(), std::size(expected));
  for (const auto& e : expected) {
    SCOPED_TRACE(cases[e.index].first);
    EXPECT_EQ(codectest::zlib_unpacked(cases[e.index].second).ok, e.ok);
  }
}

}  // namespace
