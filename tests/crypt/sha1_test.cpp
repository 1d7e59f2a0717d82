// SHA-1: known digests around the padding boundaries, messages fed in
// pieces of every size, the compression function on its own and the 64-bit
// byte count.
#include "crypt/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::to_bytes;
using testsupport::to_hex;

// Hashes messages through the start, add and finish calls and compares the results with fixed
// digests or with a one-call hash of the same bytes. digest_of gives that one-call result, while
// the piecewise tests drive a context themselves, since a partly filled block has to carry over
// from one add to the next. The last two tests reach into the context's fields to check the
// compression step and the byte counter separately.
std::string digest_of(const Bytes& message) {
  Sha1Context context;
  sha1_start(context);
  sha1_add(context, message.data(), message.size());
  std::uint8_t digest[20];
  sha1_finish(context, digest);
  return to_hex(digest, 20);
}

// Bytes (7i + 3) mod 256; their digests come from an independent SHA-1.
Bytes pattern(std::size_t length) {
  Bytes out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

// Padding takes at least 9 bytes, a 0x80 and an 8-byte length. So 55 bytes still fit one 64-byte
// block (55 + 9 = 64), while 56 spill into a second.
TEST(Sha1, DigestsOnBothSidesOfTheLengthFieldBoundary) {
  struct Case {
    Bytes message;
    const char* digest;
  } const cases[] = {
      {Bytes{}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {to_bytes("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {pattern(55), "ddf57317ef34bfee3b6df83d359098930eb278bc"},  // one final block
      {to_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),  // 56: two
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {pattern(63), "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
      {pattern(64), "bede92be29c3874e1b54ddc77988d606fc857a8e"},
      {pattern(65), "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
      {to_bytes("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
            "klmnopqrlmnopqrsmnopqrstnopqrstu"),
       "a49b2446a02c645bf419f995b67091253a04a259"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(digest_of(c.message), c.digest) << "length " << c.message.size();
  }
}

TEST(Sha1, MillionAsInPiecesOfEverySizeFromOneTo130) {
  const Bytes million(1000000, 'a');
  Sha1Context context;
  sha1_start(context);
  std::size_t done = 0;
  // The size runs from 1 to 130 and then returns to 1, as 130 % 130 + 1 = 1. One round adds 8515
  // bytes; after 117 rounds, the last piece, of size 87, is cut to the 4 bytes that remain.
  for (std::size_t piece = 1; done < million.size(); piece = piece % 130 + 1) {
    const std::size_t take = std::min(piece, million.size() - done);
    sha1_add(context, million.data() + done, take);
    done += take;
  }
  std::uint8_t digest[20];
  sha1_finish(context, digest);
  EXPECT_EQ(to_hex(digest, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, SplittingALongMessageDoesNotChangeTheDigest) {
  const Bytes message = testsupport::random_bytes(3000, 17);
  const std::string whole = digest_of(message);
  for (std::size_t piece = 1; piece <= 130; ++piece) {
    Sha1Context context;
    sha1_start(context);
    for (std::size_t at = 0; at < message.size(); at += piece) {
      sha1_add(context, message.data() + at, std::min(piece, message.size() - at));
    }
    // An empty add just before the finish must not disturb the pending block.
    sha1_add(context, message.data(), 0);
    std::uint8_t digest[20];
    sha1_finish(context, digest);
    ASSERT_EQ(to_hex(digest, 20), whole) << "pieces of " << piece;
  }
}

// The padded block of "abc", compressed from the initial chaining value by
// hand, gives the digest of "abc"; the byte count is not the compression
// function's business.
TEST(Sha1, CompressAloneUpdatesOnlyTheChainingWords) {
  Sha1Context context;
  sha1_start(context);
  // Arbitrary values, there only to reveal a write: compression must leave both count words as
  // they are.
  context.byte_count[0] = 0x12345678;
  context.byte_count[1] = 0x9abcdef0;
  std::memset(context.block, 0, sizeof context.block);
  context.block[0] = 'a';
  context.block[1] = 'b';
  context.block[2] = 'c';
  context.block[3] = 0x80;
  // The message length in bits, 3 * 8 = 24, in the last byte of the big-endian length field.
  context.block[63] = 24;
  // Kept for comparison, because the compression must not use the block as scratch space.
  const Bytes block_before(context.block, context.block + 64);
  sha1_compress(context);
  EXPECT_EQ(context.byte_count[0], 0x12345678u);
  EXPECT_EQ(context.byte_count[1], 0x9abcdef0u);
  EXPECT_EQ(Bytes(context.block, context.block + 64), block_before);
  const std::uint32_t expected[5] = {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(context.chaining[i], expected[i]) << i;
}

TEST(Sha1, ByteCountCarriesIntoTheHighWord) {
  Sha1Context context;
  sha1_start(context);
  // This is 2^32 - 64, a multiple of 64, so it agrees with a context that has no partial block
  // pending. Adding 100 bytes gives 2^32 + 36: 36 in the low word and a carry of 1 into the high
  // one.
  context.byte_count[0] = 0xffffffc0;
  const Bytes block(100, 'x');
  sha1_add(context, block.data(), block.size());
  EXPECT_EQ(context.byte_count[0], 36u);
  EXPECT_EQ(context.byte_count[1], 1u);
}

}  // namespace
