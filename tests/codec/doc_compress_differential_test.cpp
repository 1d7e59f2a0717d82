// The fast compressor against the plain reference of the compression rule,
// on generated records of many shapes, on every record of the corpus and of
// texts of other shapes (long repeated lines, accented UTF-8, random
// records), with a round trip through the decompressor for each. Every path
// of the compressor is held to the reference on every record it takes, not
// only the one doc_compress picks on this machine: the chain compressor with
// its SIMD compares and with the plain ones other targets use, and the
// compressor of long texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/clean_text.h"
#include "codec/doc_compress.h"
#include "codec/doc_compress_paths.h"
#include "codec/doc_decompress.h"
#include "codec_test_helpers.h"
#include "doc_compress_reference.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using codectest::Bytes;

struct Sample {
  std::string name;
  Bytes text;
};

Bytes from_alphabet(std::size_t length, const Bytes& alphabet, std::mt19937& rng) {
  Bytes out(length);
  for (auto& b : out) b = alphabet[rng() % alphabet.size()];
  return out;
}

Bytes periodic(std::size_t length, std::size_t period, std::mt19937& rng, std::size_t mutate_every) {
  Bytes unit = from_alphabet(period, codectest::bytes("abcdefgh XYZ\n"), rng);
  Bytes out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = unit[i % period];
  if (mutate_every != 0)
    for (std::size_t i = rng() % mutate_every; i < length; i += 1 + rng() % mutate_every) out[i] = static_cast<std::uint8_t>(rng());
  return out;
}

Bytes runs(std::size_t length, std::mt19937& rng) {
  Bytes out;
  while (out.size() < length) out.insert(out.end(), 1 + rng() % 300, static_cast<std::uint8_t>(rng()));
  out.resize(length);
  return out;
}

// Random bytes (so that chance matches are rare) with the first `unit`
// bytes copied to each of the offsets.
Bytes with_copies(std::size_t length, std::size_t unit, std::initializer_list<std::size_t> offsets, std::uint32_t seed) {
  Bytes out = testsupport::random_bytes(length, seed);
  for (std::size_t at : offsets) std::copy(out.begin(), out.begin() + unit, out.begin() + at);
  return out;
}

std::vector<Sample> generated_records() {
  std::vector<Sample> s;
  std::mt19937 rng(2024);
  const Bytes escapes_and_pairs = codectest::hex("00 01 02 08 09 20 20 20 41 5A 61 7F 80 81 BF C0 FF");
  const Bytes small_alphabet = codectest::bytes("ab");

  for (std::size_t n = 0; n <= 64; ++n) {
    const std::string len = std::to_string(n);
    s.push_back({"random " + len, testsupport::random_bytes(n, std::uint32_t(n))});
    s.push_back({"text " + len, testsupport::text_like(n, std::uint32_t(n))});
    s.push_back({"two letters " + len, from_alphabet(n, small_alphabet, rng)});
    s.push_back({"escapes and pairs " + len, from_alphabet(n, escapes_and_pairs, rng)});
    s.push_back({"all a " + len, Bytes(n, 'a')});
    s.push_back({"all spaces " + len, Bytes(n, ' ')});
    s.push_back({"period 3 " + len, periodic(n, 3, rng, 0)});
  }
  for (std::size_t n : {100, 1000, 2047, 2048, 2049, 3000, 4095, 4096}) {
    const std::string len = std::to_string(n);
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      s.push_back({"random " + len, testsupport::random_bytes(n, seed)});
      s.push_back({"text " + len, testsupport::text_like(n, seed)});
    }
    s.push_back({"two letters " + len, from_alphabet(n, small_alphabet, rng)});
    s.push_back({"four letters " + len, from_alphabet(n, codectest::bytes("acgt"), rng)});
    s.push_back({"escapes and pairs " + len, from_alphabet(n, escapes_and_pairs, rng)});
    s.push_back({"runs " + len, runs(n, rng)});
  }
  for (std::uint8_t b : {0x00, 0x01, 0x20, 0x41, 0x80, 0xFF}) {
    s.push_back({"all equal 4095 of " + std::to_string(b), Bytes(4095, b)});
    s.push_back({"all equal 4096 of " + std::to_string(b), Bytes(4096, b)});
  }
  for (std::size_t period = 1; period <= 24; ++period) {
    s.push_back({"period " + std::to_string(period), periodic(4096, period, rng, 0)});
    s.push_back({"period " + std::to_string(period) + " mutated", periodic(4096, period, rng, 100)});
  }
  // Matches at the edge of the window, and the farthest occurrence winning
  // over nearer ones of the same length.
  for (std::size_t unit : {3, 4, 9, 10, 11, 12}) {
    for (std::size_t d : {2045, 2046, 2047, 2048, 2049}) {
      const std::string name = "unit " + std::to_string(unit) + " at " + std::to_string(d);
      s.push_back({name, with_copies(4096, unit, {d}, std::uint32_t(unit * d))});
      s.push_back({name + " and nearer", with_copies(4096, unit, {700, 1500, d}, std::uint32_t(unit + d))});
      s.push_back({name + " repeated", with_copies(4096, unit, {d, 2 * d - 1 < 4096 - unit ? 2 * d - 1 : 3000}, std::uint32_t(d))});
    }
  }
  // Runs of one byte of every length up to past the length at which the
  // compressor stops measuring them, each followed by a short word, as in
  // indented or aligned text: the longest match may be the run that ends
  // where p's run ends, or a longer run cut short.
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 lines(seed);
    Bytes text;
    while (text.size() < 4096) {
      const std::size_t run = 1 + lines() % (seed <= 2 ? 12 : 45);
      text.insert(text.end(), run, seed % 2 ? ' ' : '-');
      const Bytes word = from_alphabet(1 + lines() % 3, codectest::bytes("ab"), lines);
      text.insert(text.end(), word.begin(), word.end());
    }
    text.resize(4096);
    s.push_back({"runs and words " + std::to_string(seed), text});
  }
  // Longer than one index stretch: encoded in several, with the window
  // carried across.
  for (std::size_t n : {4500, 4501, 4607, 4608, 4609, 6000, 9000}) {
    const std::string len = std::to_string(n);
    s.push_back({"text " + len, testsupport::text_like(n, 99)});
    s.push_back({"four letters " + len, from_alphabet(n, codectest::bytes("acgt"), rng)});
    s.push_back({"period 7 mutated " + len, periodic(n, 7, rng, 50)});
    s.push_back({"all a " + len, Bytes(n, 'a')});
    s.push_back({"copies across stretches " + len, with_copies(n, 10, {2047, 4094, 4500 - 10, n - 11}, 5)});
  }
  return s;
}

struct Path {
  const char* name;
  codectest::DocCompressPath compress;
  std::size_t max_input;
};

const Path compressor_paths[] = {
    {"doc_compress", doc_compress, std::numeric_limits<std::size_t>::max()},
    {"chains", doc_compress_chains, doc_compress_chains_max_input},
    {"chains with portable compares", doc_compress_chains_portable, doc_compress_chains_max_input},
    {"stretches", doc_compress_stretches, std::numeric_limits<std::size_t>::max()},
};

void expect_same_as_reference(const Bytes& text, const std::string& name) {
  const Bytes plain = reference::doc_compress(text);
  for (const Path& path : compressor_paths) {
    if (text.size() > path.max_input) continue;
    const Bytes fast = codectest::compressed_by(path.compress, text);
    ASSERT_EQ(fast.size(), plain.size()) << name << ", " << path.name;
    const auto diff = std::mismatch(fast.begin(), fast.end(), plain.begin());
    ASSERT_TRUE(diff.first == fast.end())
        << name << ", " << path.name << ": first difference at byte " << (diff.first - fast.begin());
  }
  const codectest::Decoded back = codectest::decompressed(plain);
  ASSERT_TRUE(back.complete) << name;
  ASSERT_TRUE(back.text == text) << name << ": round trip differs";
}

TEST(DocCompressDifferential, GeneratedRecordsMatchTheReference) {
  for (const Sample& sample : generated_records()) expect_same_as_reference(sample.text, sample.name);
}

// Every record of a text as the converter cuts it: 4096-byte pieces, as
// they are (-b) and as cleanup leaves them (the default); and pieces of
// other lengths up to the largest the chain compressor takes, so that
// records end at every kind of byte.
void expect_records_same_as_reference(const Bytes& text, const std::string& what) {
  for (std::size_t at = 0; at < text.size(); at += 4096) {
    const std::size_t end = std::min(text.size(), at + 4096);
    const Bytes record(text.begin() + at, text.begin() + end);
    const std::string name = what + " record at " + std::to_string(at);
    expect_same_as_reference(record, name);
    const Bytes cleaned = codectest::cleaned(record);
    if (cleaned != record) expect_same_as_reference(cleaned, name + ", cleaned");
  }
  for (const std::size_t length : {0, 1, 5, 11, 12, 16, 17, 31, 300, 2047, 2049, 4095, 4500, 4608, 4609}) {
    if (length > text.size()) break;
    for (const std::size_t at : {std::size_t{0}, text.size() / 2, text.size() - length}) {
      expect_same_as_reference(Bytes(text.begin() + at, text.begin() + at + length),
                               what + " text of " + std::to_string(length) + " at " + std::to_string(at));
    }
  }
}

TEST(DocCompressDifferential, CorpusRecordsMatchTheReference) {
  const auto path = testsupport::corpus_path();
  if (!path) GTEST_SKIP() << "corpus brown.txt not found beside the checkout (set PALMDOC_CORPUS)";
  expect_records_same_as_reference(testsupport::read_file(*path), "corpus");
}

// Log-like lines, many of them long and repeated whole or with one field
// changed, indented and aligned with runs of blanks: most positions have
// many candidates of the longest length, and the farthest back must win.
Bytes repeated_lines(std::size_t length, std::uint32_t seed) {
  static const std::string_view hosts[] = {"alpha", "bravo", "charlie", "delta"};
  static const std::string_view messages[] = {
      "GET /index.html HTTP/1.1 200 5120 \"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101\"",
      "connection from 192.168.1.20 port 51234 closed by the remote end after 30 seconds of idle time",
      "    at org.example.server.RequestHandler.handle(RequestHandler.java:142)",
      "--------------------------------------------------------------------------------",
      "\t\t\tcache miss for key user:1234:profile, fetching from the primary store",
  };
  std::mt19937 rng(seed);
  std::string text;
  std::string previous;
  while (text.size() < length) {
    std::string line;
    if (!previous.empty() && rng() % 3 == 0) {
      line = previous;  // the same line again
    } else {
      line = "2024-03-" + std::to_string(10 + rng() % 10) + " 12:" + std::to_string(10 + rng() % 50) + ":" +
             std::to_string(10 + rng() % 50) + " " + std::string(hosts[rng() % 4]) + " app[" +
             std::to_string(1000 + rng() % 8) + "]:" + std::string(1 + rng() % 12, ' ') +
             std::string(messages[rng() % 5]);
    }
    text += line + "\n";
    previous = line;
  }
  text.resize(length);
  return codectest::bytes(text);
}

// Prose in French and German words with their accented letters in UTF-8,
// two bytes each, so that escaped bytes come in runs.
Bytes accented_text(std::size_t length, std::uint32_t seed) {
  static const std::string_view words[] = {
      "été", "déjà", "château", "forêt", "où", "très", "élève", "Noël", "garçon", "naïve", "cœur", "à", "le",
      "la", "et", "über", "Größe", "schön", "Mädchen", "Straße", "für", "Brücke", "und", "der", "die",
      "Ærø", "São", "Paulo", "Çà", "l'été", "—", "«", "»", "…"};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < length) {
    text += words[rng() % std::size(words)];
    const unsigned r = rng() % 14;
    text += r == 0 ? ".\n" : r == 1 ? ", " : " ";
  }
  text.resize(length);
  return codectest::bytes(text);
}

// Code-like lines behind 0 to 40 blanks, and rows of "-=-=" and "* * *"
// between short lines of words: most positions have many candidates of the
// longest length, near and far.
Bytes indented_code(std::size_t length, std::uint32_t seed) {
  static const std::string_view statements[] = {"x = 1;", "return y;", "}", "if (a) {", "total += values[i];"};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < length) text += std::string(rng() % 41, ' ') + std::string(statements[rng() % 5]) + "\n";
  text.resize(length);
  return codectest::bytes(text);
}

Bytes rows_and_words(std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < length) {
    switch (rng() % 4) {
      case 0: for (int i = 0; i < 36; ++i) text += "-="; break;
      case 1: text += "* * * * * * * * * * * * * * * * * * * *"; break;
      default: text += "the rows of the table and the words between them";
    }
    text += "\n";
  }
  text.resize(length);
  return codectest::bytes(text);
}

TEST(DocCompressDifferential, IndentedCodeAndRowsMatchTheReference) {
  expect_records_same_as_reference(indented_code(24 * 4096, 9), "indented code");
  expect_records_same_as_reference(rows_and_words(24 * 4096, 10), "rows and words");
}

// The sample that sends densely repeating records to the compressor of long
// texts, as its rule reads, byte by byte: both of its versions (the one
// this machine uses and the plain one other targets use) must agree with
// it, or one target would pick its compressors by another rule than it
// says (the bytes out would still be the same).
bool repeats_densely_plainly(const Bytes& text) {
  std::size_t sampled = 0, near = 0;
  for (std::size_t i = 32; i + 2 < text.size() && sampled < 64; i += 8, ++sampled) {
    for (std::size_t d = 1; d <= 32; ++d) {
      if (std::equal(text.begin() + i - d, text.begin() + i - d + 3, text.begin() + i)) {
        ++near;
        break;
      }
    }
  }
  return near * 4 > sampled;
}

TEST(DocCompressDifferential, DenseRepeatSampleFollowsItsRule) {
  std::vector<Sample> samples = generated_records();
  for (const auto& [what, text] : {std::pair{"indented code", indented_code(8 * 4096, 3)},
                                   std::pair{"rows and words", rows_and_words(8 * 4096, 4)},
                                   std::pair{"repeated lines", repeated_lines(8 * 4096, 5)},
                                   std::pair{"accented text", accented_text(8 * 4096, 6)}}) {
    for (std::size_t at = 0; at + 600 <= text.size(); at += 600)
      samples.push_back({std::string(what) + " at " + std::to_string(at), Bytes(text.begin() + at, text.begin() + at + 600)});
  }
  std::size_t dense = 0;
  for (const Sample& sample : samples) {
    const bool expected = repeats_densely_plainly(sample.text);
    dense += expected;
    EXPECT_EQ(doc_compress_repeats_densely(sample.text.data(), sample.text.size()), expected) << sample.name;
    EXPECT_EQ(doc_compress_repeats_densely_portable(sample.text.data(), sample.text.size()), expected) << sample.name;
  }
  // Both answers are among the cases.
  EXPECT_GT(dense, samples.size() / 10);
  EXPECT_LT(dense, samples.size() - samples.size() / 10);
}

TEST(DocCompressDifferential, RepeatedLinesMatchTheReference) {
  expect_records_same_as_reference(repeated_lines(48 * 4096, 7), "repeated lines");
}

TEST(DocCompressDifferential, AccentedTextMatchesTheReference) {
  expect_records_same_as_reference(accented_text(48 * 4096, 8), "accented text");
}

// Records of every length up to past the largest the chain compressor
// takes, of random bytes and of random bytes from alphabets of two to
// sixteen letters (where runs and short periods abound).
TEST(DocCompressDifferential, RandomRecordsMatchTheReference) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    const std::size_t length = round < 100 ? rng() % 64 : rng() % (doc_compress_chains_max_input + 200);
    const std::size_t letters = 2 + rng() % 15;
    Bytes alphabet(letters);
    for (auto& b : alphabet) b = static_cast<std::uint8_t>(rng());
    const Bytes text = round % 3 == 0 ? testsupport::random_bytes(length, rng()) : from_alphabet(length, alphabet, rng);
    expect_same_as_reference(text, "random record " + std::to_string(round) + " of " + std::to_string(length));
  }
}

// The smallest records: each decodes to its text with both decoders, is
// never longer than the default compressor's record, and (up to the largest
// input it parses) has exactly the fewest bytes any valid record can have.
void expect_smallest(const Bytes& text, const std::string& name, bool check_size) {
  Bytes best(doc_compress_bound(text.size()));
  best.resize(doc_compress_best(text.data(), text.size(), best.data()));
  const codectest::Decoded back = codectest::decompressed(best);
  ASSERT_TRUE(back.complete) << name;
  ASSERT_TRUE(back.text == text) << name << ": round trip differs";
  ASSERT_TRUE(reference::doc_decompress(best) == text) << name << ": the plain decoder reads other text";
  ASSERT_LE(best.size(), codectest::compressed(text).size()) << name;
  if (check_size && text.size() <= doc_compress_max_input) {
    ASSERT_EQ(best.size(), reference::smallest_size(text)) << name;
  }
}

TEST(DocCompressBest, GeneratedRecordsAreTheSmallest) {
  for (const Sample& sample : generated_records()) expect_smallest(sample.text, sample.name, true);
}

TEST(DocCompressBest, CorpusRecordsAreTheSmallest) {
  const auto path = testsupport::corpus_path();
  if (!path) GTEST_SKIP() << "corpus brown.txt not found beside the checkout (set PALMDOC_CORPUS)";
  const Bytes corpus = testsupport::read_file(*path);
  std::size_t greedy = 0, best = 0;
  for (std::size_t at = 0, k = 0; at < corpus.size(); at += 4096, ++k) {
    const Bytes record(corpus.begin() + at, corpus.begin() + std::min(corpus.size(), at + 4096));
    // The plain search for the smallest size is slow: every 16th record.
    expect_smallest(record, "corpus record at " + std::to_string(at), k % 16 == 0);
    Bytes out(doc_compress_bound(record.size()));
    best += doc_compress_best(record.data(), record.size(), out.data());
    greedy += codectest::compressed(record).size();
  }
  EXPECT_LT(best, greedy);
}

// Known records where the optimal parse departs from the default rule.
TEST(DocCompressBest, KnownAnswers) {
  const struct {
    const char* text_hex;
    const char* record_hex;
  } cases[] = {
      {"", ""},
      {"61", "61"},
      {"61 20 62", "61 E2"},
      // Two escaped bytes around a plain one: one run of three beats two runs.
      {"80 61 81", "03 80 61 81"},
      // A match may cover the last byte.
      {"61 62 63 61 62 63", "61 62 63 80 18"},
      // Of the parses of equal size, the one that takes the cheapest token
      // at each position first: two literals, then ten bytes at distance 1.
      {"61 61 61 61 61 61 61 61 61 61 61 61", "61 61 80 0F"},
  };
  for (const auto& c : cases) {
    const Bytes text = codectest::hex(c.text_hex);
    Bytes out(doc_compress_bound(text.size()));
    out.resize(doc_compress_best(text.data(), text.size(), out.data()));
    EXPECT_EQ(codectest::show(out), codectest::show(codectest::hex(c.record_hex))) << c.text_hex;
  }
}

// Well-formed records of every kind of token in any order, including orders
// the compressor never writes (a run right after a run, short distances at
// the start), decoded against the plain reference decoder.
TEST(DocDecompressDifferential, RandomTokenStreamsMatchTheReference) {
  std::mt19937 rng(77);
  for (int round = 0; round < 400; ++round) {
    Bytes record;
    std::size_t text_length = 0;
    const std::size_t tokens = rng() % 600;
    for (std::size_t t = 0; t < tokens; ++t) {
      switch (rng() % 4) {
        case 0: {  // literal
          const std::uint8_t b = static_cast<std::uint8_t>(rng() % 0x78);
          record.push_back(b == 0 ? 0x00 : static_cast<std::uint8_t>(b + 0x08));
          text_length += 1;
          break;
        }
        case 1: {  // raw run
          const std::size_t n = 1 + rng() % 8;
          record.push_back(static_cast<std::uint8_t>(n));
          for (std::size_t k = 0; k < n; ++k) record.push_back(static_cast<std::uint8_t>(rng()));
          text_length += n;
          break;
        }
        case 2:  // space pair
          record.push_back(static_cast<std::uint8_t>(0xC0 + rng() % 0x40));
          text_length += 2;
          break;
        default: {
          if (text_length == 0) break;
          const std::size_t distance = 1 + rng() % std::min<std::size_t>(text_length, rng() % 2 ? 12 : 2047);
          const std::size_t length = 3 + rng() % 8;
          const unsigned v = 0x8000u | unsigned(distance << 3) | unsigned(length - 3);
          record.push_back(static_cast<std::uint8_t>(v >> 8));
          record.push_back(static_cast<std::uint8_t>(v));
          text_length += length;
        }
      }
    }
    const codectest::Decoded d = codectest::decompressed(record);
    ASSERT_TRUE(d.complete) << codectest::show(record);
    ASSERT_EQ(d.text, reference::doc_decompress(record)) << codectest::show(record);
  }
}

}  // namespace
