// Whole books through the C interface: round trips in every compression,
// the same books as the program writes, the key text wiped, the statuses
// and their names, palmdoc_info, and the stream forms in flat memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "palmdoc.h"
#include "support/run_program.h"
#include "support/test_support.h"

extern "C" int c_book_round_trip(const char* text);

namespace {

using testsupport::Bytes;

// A palmdoc_buffer that frees itself.
struct Buffer {
  palmdoc_buffer b{nullptr, 0};
  ~Buffer() { palmdoc_buffer_free(&b); }
  Bytes bytes() const { return b.data == nullptr ? Bytes{} : Bytes(b.data, b.data + b.size); }
};

struct Info {
  palmdoc_book_info i{};
  ~Info() { palmdoc_book_info_free(&i); }
};

// The header's dates, the only bytes two writers of the same book differ in.
Bytes without_dates(Bytes pdb) {
  for (std::size_t k = 36; k < 48 && k < pdb.size(); ++k) pdb[k] = 0;
  return pdb;
}

struct Kind {
  const char* name;
  palmdoc_compression compression;
  bool best;
  std::vector<std::string> flags;  // the program's options for the same book
  const char* key;                 // the key text, for the encrypted kinds
};

const Kind kinds[] = {
    {"stored", PALMDOC_STORED, false, {"-c"}, nullptr},
    {"doc", PALMDOC_DOC, false, {}, nullptr},
    {"doc best", PALMDOC_DOC, true, {"--best"}, nullptr},
    {"zlib", PALMDOC_ZLIB, false, {"-z"}, nullptr},
    {"zlib best", PALMDOC_ZLIB, true, {"-z", "--best"}, nullptr},
    {"password", PALMDOC_ZLIB_PASSWORD, false, {"-psecret pass"}, "secret pass"},
    {"hotsync", PALMDOC_ZLIB_HOTSYNC, false, {"-hPat"}, "Pat"},
};

palmdoc_status encode(const Bytes& text, const Kind& kind, Buffer& out, std::string* key_after = nullptr) {
  palmdoc_options o;
  palmdoc_options_init(&o);
  o.title = "A Book";
  o.compression = kind.compression;
  o.best = kind.best ? 1 : 0;
  std::string key = kind.key != nullptr ? kind.key : "";
  if (kind.key != nullptr) {
    o.key_text = key.data();
    o.key_text_length = key.size();
  }
  const palmdoc_status s = palmdoc_encode(text.data(), text.size(), &o, &out.b);
  if (key_after != nullptr) *key_after = key;
  return s;
}

palmdoc_status decode(const Bytes& pdb, const char* key, Buffer& out) {
  palmdoc_options o;
  palmdoc_options_init(&o);
  std::string k = key != nullptr ? key : "";
  if (key != nullptr) {
    o.key_text = k.data();
    o.key_text_length = k.size();
  }
  return palmdoc_decode(pdb.data(), pdb.size(), &o, &out.b);
}

TEST(BookApi, EveryCompressionRoundTripsAndMatchesTheProgram) {
  testsupport::ScratchDir dir;
  // Three records and a bit, with line ends and control bytes that cleanup takes out.
  Bytes text = testsupport::text_like(3 * 8192 + 100, 11);
  text[10] = 0x01;
  text[500] = '\r';
  testsupport::write_file(dir.file("text.txt"), text);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Buffer book;
    ASSERT_EQ(encode(text, kind, book), PALMDOC_OK);
    std::vector<std::string> args = kind.flags;
    args.insert(args.end(), {"A Book", dir.file("text.txt"), dir.file("p.pdb")});
    const testsupport::ProgramResult run = testsupport::run_palmdoc(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Bytes program_book = testsupport::read_file(dir.file("p.pdb"));
    Info ours, theirs;
    ASSERT_EQ(palmdoc_info(book.b.data, book.b.size, &ours.i), PALMDOC_OK);
    ASSERT_EQ(palmdoc_info(program_book.data(), program_book.size(), &theirs.i), PALMDOC_OK);
    EXPECT_EQ(ours.i.compression, static_cast<std::uint16_t>(kind.compression));
    EXPECT_EQ(ours.i.compression, theirs.i.compression);
    EXPECT_EQ(ours.i.text_length, theirs.i.text_length);
    EXPECT_EQ(ours.i.text_records, theirs.i.text_records);
    EXPECT_EQ(ours.i.record_size, theirs.i.record_size);
    EXPECT_EQ(ours.i.iterations, theirs.i.iterations);
    EXPECT_EQ(ours.i.crypt_flags, theirs.i.crypt_flags);
    EXPECT_STREQ(ours.i.name, "A Book");
    if (kind.key == nullptr) {
      // Unencrypted books are the program's byte for byte, dates apart.
      EXPECT_EQ(without_dates(book.bytes()), without_dates(program_book));
    } else {
      EXPECT_EQ(book.b.size, program_book.size());  // salts differ, sizes do not
    }
    // Both books decode to the same text, by the library and by the program.
    Buffer back, back_program;
    ASSERT_EQ(decode(book.bytes(), kind.key, back), PALMDOC_OK);
    ASSERT_EQ(decode(program_book, kind.key, back_program), PALMDOC_OK);
    EXPECT_EQ(back.bytes(), back_program.bytes());
    testsupport::write_file(dir.file("ours.pdb"), book.bytes());
    std::vector<std::string> dargs = {"-d"};
    if (kind.key != nullptr) dargs.push_back(std::string(kind.compression == PALMDOC_ZLIB_HOTSYNC ? "-h" : "-p") + kind.key);
    dargs.insert(dargs.end(), {dir.file("ours.pdb"), dir.file("ours.txt")});
    const testsupport::ProgramResult d = testsupport::run_palmdoc(dargs);
    ASSERT_EQ(d.exit_code, 0) << d.err;
    EXPECT_EQ(testsupport::read_file(dir.file("ours.txt")), back.bytes());
    EXPECT_EQ(back.b.size, ours.i.text_length);
  }
}

// palm_charset "auto" when encoding chooses the set from the text's letters,
// as the program's --book does: a Russian text is stored in CP1251.
TEST(BookApi, AutoPalmCharsetChoosesFromTheLetters) {
  const std::string russian = "Лодки вернулись поздно вечером.\n";
  palmdoc_options o;
  palmdoc_options_init(&o);
  o.title = "Гавань";
  o.charset = "UTF-8";
  o.palm_charset = "auto";
  Buffer book;
  ASSERT_EQ(palmdoc_encode(reinterpret_cast<const std::uint8_t*>(russian.data()), russian.size(), &o, &book.b),
            PALMDOC_OK);
  Buffer stored;
  ASSERT_EQ(decode(book.bytes(), nullptr, stored), PALMDOC_OK);
  EXPECT_EQ(testsupport::text_of(stored.bytes()),
            "\xCB\xEE\xE4\xEA\xE8 \xE2\xE5\xF0\xED\xF3\xEB\xE8\xF1\xFC \xEF\xEE\xE7\xE4\xED\xEE "
            "\xE2\xE5\xF7\xE5\xF0\xEE\xEC.\n");
  // The title too.
  EXPECT_EQ(testsupport::text_of(Bytes(book.b.data, book.b.data + 6)), "\xC3\xE0\xE2\xE0\xED\xFC");
}

TEST(BookApi, KeyTextIsWipedOnSuccessAndOnFailure) {
  const Bytes text = testsupport::to_bytes("a short secret text\n");
  std::string key_after;
  Buffer book;
  ASSERT_EQ(encode(text, kinds[5], book, &key_after), PALMDOC_OK);
  EXPECT_EQ(key_after, std::string(std::strlen("secret pass"), '\0'));

  // Failures: a bad iteration count, a key text too short, a wrong key.
  palmdoc_options o;
  palmdoc_options_init(&o);
  o.compression = PALMDOC_ZLIB_PASSWORD;
  std::string key = "long enough key";
  o.key_text = key.data();
  o.key_text_length = key.size();
  o.iterations = 5000;
  Buffer none;
  EXPECT_EQ(palmdoc_encode(text.data(), text.size(), &o, &none.b), PALMDOC_ERR_ARGUMENT);
  EXPECT_EQ(key, std::string(key.size(), '\0'));

  std::string short_key = "short";
  o.iterations = 0;
  o.key_text = short_key.data();
  o.key_text_length = short_key.size();
  EXPECT_EQ(palmdoc_encode(text.data(), text.size(), &o, &none.b), PALMDOC_ERR_KEY_TEXT);
  EXPECT_EQ(short_key, std::string(short_key.size(), '\0'));

  std::string wrong = "not the password";
  palmdoc_options d;
  palmdoc_options_init(&d);
  d.key_text = wrong.data();
  d.key_text_length = wrong.size();
  EXPECT_EQ(palmdoc_decode(book.b.data, book.b.size, &d, &none.b), PALMDOC_ERR_WRONG_KEY);
  EXPECT_EQ(wrong, std::string(wrong.size(), '\0'));
  EXPECT_EQ(none.b.data, nullptr);
}

// With its character set guessed, a file that is no text (a picture here)
// is refused as text that is not valid, never made a book; named, the
// character set is taken at its word.
TEST(BookApi, GuessedCharsetRefusesAFileThatIsNoText) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1};
  const Bytes text = testsupport::to_bytes("Grüße aus München\n");
  Buffer out;
  palmdoc_options o;
  palmdoc_options_init(&o);
  o.charset = "auto";
  EXPECT_EQ(palmdoc_encode(png.data(), png.size(), &o, &out.b), PALMDOC_ERR_INVALID_TEXT);
  EXPECT_EQ(out.b.data, nullptr);
  Buffer book;
  EXPECT_EQ(palmdoc_encode(text.data(), text.size(), &o, &book.b), PALMDOC_OK);
  o.charset = "ISO-8859-1";
  Buffer named;
  EXPECT_EQ(palmdoc_encode(png.data(), png.size(), &o, &named.b), PALMDOC_OK);
}

TEST(BookApi, FailuresHaveTheirStatus) {
  const Bytes text = testsupport::to_bytes("Chapter 1\n\nSome text.\n");
  Buffer out;
  palmdoc_options o;
  palmdoc_options_init(&o);
  o.compression = PALMDOC_ZLIB_HOTSYNC;  // no key text
  EXPECT_EQ(palmdoc_encode(text.data(), text.size(), &o, &out.b), PALMDOC_ERR_KEY_TEXT);
  palmdoc_options_init(&o);
  o.compression = static_cast<palmdoc_compression>(3);
  EXPECT_EQ(palmdoc_encode(text.data(), text.size(), &o, &out.b), PALMDOC_ERR_ARGUMENT);
  palmdoc_options_init(&o);
  o.chapters = 1;
  o.chapter_pattern = "(unclosed";
  EXPECT_EQ(palmdoc_encode(text.data(), text.size(), &o, &out.b), PALMDOC_ERR_CHAPTER_PATTERN);
  // A pattern no matcher could bound: refused, not run for minutes.
  for (const char* unbounded : {"(.*)\\1$", "^(.*)(.*)\\2\\1$", "x{1,1000}{1,1000}"}) {
    o.chapter_pattern = unbounded;
    EXPECT_EQ(palmdoc_encode(text.data(), text.size(), &o, &out.b), PALMDOC_ERR_CHAPTER_PATTERN) << unbounded;
  }
  palmdoc_options_init(&o);
  o.charset = "NO-SUCH-CHARSET";
  EXPECT_EQ(palmdoc_encode(text.data(), text.size(), &o, &out.b), PALMDOC_ERR_CHARSET);
  palmdoc_options_init(&o);
  o.charset = "UTF-8";
  const Bytes bad_utf8 = {'a', 0xC3, 0x28, '\n'};
  EXPECT_EQ(palmdoc_encode(bad_utf8.data(), bad_utf8.size(), &o, &out.b), PALMDOC_ERR_INVALID_TEXT);
  palmdoc_options_init(&o);
  o.struct_size = sizeof o + 1;  // a newer header's struct (a smaller one is an older header's: accepted)
  EXPECT_EQ(palmdoc_encode(text.data(), text.size(), &o, &out.b), PALMDOC_ERR_ARGUMENT);
  EXPECT_EQ(palmdoc_encode(text.data(), text.size(), nullptr, nullptr), PALMDOC_ERR_ARGUMENT);

  Buffer book;
  ASSERT_EQ(encode(text, kinds[6], book), PALMDOC_OK);
  EXPECT_EQ(decode(book.bytes(), nullptr, out), PALMDOC_ERR_ENCRYPTED);
  const Bytes garbage = testsupport::random_bytes(5000, 3);
  EXPECT_EQ(decode(garbage, nullptr, out), PALMDOC_ERR_NOT_DOC);
  // A book cut inside its record list.
  Buffer plain;
  ASSERT_EQ(encode(testsupport::text_like(20000, 4), kinds[1], plain), PALMDOC_OK);
  const Bytes cut(plain.b.data, plain.b.data + 90);
  EXPECT_EQ(decode(cut, nullptr, out), PALMDOC_ERR_READ);
  // A book whose record 0 names a compression nobody knows.
  Bytes odd = plain.bytes();
  const std::size_t record0 = 78 + 8 * (odd[77] | odd[76] << 8);
  odd[record0] = 0x12;  // under the creator "REAd" the type is left to the reader, who does not know it
  EXPECT_EQ(decode(odd, nullptr, out), PALMDOC_ERR_UNKNOWN_COMPRESSION);
  // A record that does not decode: the text before it comes back, flagged.
  Bytes damaged = plain.bytes();
  damaged.push_back(0x80);
  damaged.push_back(0x00);  // the last record ends with a back-reference of distance 0
  Buffer partial;
  EXPECT_EQ(decode(damaged, nullptr, partial), PALMDOC_ERR_DAMAGED_BOOK);
  EXPECT_GT(partial.b.size, 0u);
}

TEST(BookApi, EveryStatusHasItsOwnName) {
  std::vector<std::string> names;
  for (int s = PALMDOC_OK; s <= PALMDOC_ERR_INTERNAL; ++s) {
    const char* name = palmdoc_strerror(static_cast<palmdoc_status>(s));
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::string(name), "unknown status") << s;
    for (const std::string& other : names) EXPECT_NE(other, name);
    names.emplace_back(name);
  }
  EXPECT_STREQ(palmdoc_strerror(static_cast<palmdoc_status>(99)), "unknown status");
  EXPECT_STREQ(palmdoc_version(), PALMDOC_VERSION_TEXT);
  // The header's version macros agree with the library and with each other.
  EXPECT_STREQ(PALMDOC_VERSION_STRING, palmdoc_version());
  EXPECT_EQ(std::to_string(PALMDOC_VERSION_MAJOR) + "." + std::to_string(PALMDOC_VERSION_MINOR),
            PALMDOC_VERSION_STRING);
}

TEST(BookApi, InfoShowsBookmarksAndRefusesGarbage) {
  const Bytes text = testsupport::to_bytes("<* Opening *>The start.\n\n<* Middle part *>More text here.\n");
  palmdoc_options o;
  palmdoc_options_init(&o);
  o.title = "Marked";
  o.bookmarks = 1;
  Buffer book;
  ASSERT_EQ(palmdoc_encode(text.data(), text.size(), &o, &book.b), PALMDOC_OK);
  Info info;
  ASSERT_EQ(palmdoc_info(book.b.data, book.b.size, &info.i), PALMDOC_OK);
  EXPECT_STREQ(info.i.name, "Marked");
  EXPECT_STREQ(info.i.type, "TEXt");
  EXPECT_STREQ(info.i.creator, "REAd");
  EXPECT_EQ(info.i.text_records, 1u);
  EXPECT_EQ(info.i.record_list_count, 4u);
  ASSERT_EQ(info.i.bookmark_count, 2u);
  EXPECT_STREQ(info.i.bookmarks[0].name, "Opening");
  EXPECT_EQ(info.i.bookmarks[0].offset, 0u);
  EXPECT_EQ(info.i.bookmarks[0].record, 2u);
  EXPECT_TRUE(info.i.bookmarks[0].sound);
  EXPECT_STREQ(info.i.bookmarks[1].name, "Middle part");
  EXPECT_EQ(info.i.bookmarks[1].offset, std::strlen("The start.\n\n"));
  // The decoder gives them back as tags.
  Buffer back;
  ASSERT_EQ(palmdoc_decode(book.b.data, book.b.size, &o, &back.b), PALMDOC_OK);
  EXPECT_EQ(back.bytes(), text);

  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    Bytes garbage = testsupport::random_bytes(seed * 13, seed);
    Info none;
    EXPECT_EQ(palmdoc_info(garbage.data(), garbage.size(), &none.i), PALMDOC_ERR_NOT_DOC);
    EXPECT_EQ(none.i.bookmarks, nullptr);
  }
  // The front of a real book and then garbage in its record list.
  Bytes mangled = book.bytes();
  for (std::size_t k = 78; k < 78 + 8 * 4; ++k) mangled[k] = 0xFF;
  Info mangled_info;
  EXPECT_NE(palmdoc_info(mangled.data(), mangled.size(), &mangled_info.i), PALMDOC_OK);
  EXPECT_EQ(palmdoc_info(nullptr, 0, &mangled_info.i), PALMDOC_ERR_NOT_DOC);
  EXPECT_EQ(palmdoc_info(book.b.data, book.b.size, nullptr), PALMDOC_ERR_ARGUMENT);
}

TEST(BookApi, TheHeaderWorksFromC) { EXPECT_EQ(c_book_round_trip("A book encoded from C.\n"), 0); }

// The stream forms: a synthetic text of 100 MiB goes in through the read
// function and comes back out of the decoder's write function, checked byte
// by byte, while the process's peak memory grows by less than 64 MiB.
struct Synthetic {
  Bytes block = testsupport::text_like(1 << 20, 21);
  std::uint64_t size = 100ull << 20;
  std::uint64_t position = 0;
  bool mismatch = false;
};

long read_synthetic(void* context, std::uint8_t* buffer, std::size_t size) {
  auto* s = static_cast<Synthetic*>(context);
  std::size_t n = 0;
  while (n < size && s->position < s->size) {
    const std::size_t at = s->position % s->block.size();
    const std::size_t take = static_cast<std::size_t>(
        std::min<std::uint64_t>({size - n, s->block.size() - at, s->size - s->position}));
    std::memcpy(buffer + n, s->block.data() + at, take);
    n += take;
    s->position += take;
  }
  return static_cast<long>(n);
}

int check_synthetic(void* context, const std::uint8_t* data, std::size_t size) {
  auto* s = static_cast<Synthetic*>(context);
  for (std::size_t k = 0; k < size; ++k, ++s->position) {
    if (s->position >= s->size || data[k] != s->block[s->position % s->block.size()]) {
      s->mismatch = true;
      return 1;
    }
  }
  return 0;
}

long read_file(void* context, std::uint8_t* buffer, std::size_t size) {
  return static_cast<long>(std::fread(buffer, 1, size, static_cast<std::FILE*>(context)));
}

int write_file(void* context, const std::uint8_t* data, std::size_t size) {
  return std::fwrite(data, 1, size, static_cast<std::FILE*>(context)) == size ? 0 : 1;
}

long peak_kib() {
  struct rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(BookApi, StreamsConvertAHundredMegabytesInFlatMemory) {
  Synthetic source;
  std::FILE* book = std::tmpfile();
  ASSERT_NE(book, nullptr);
  const long start = peak_kib();
  palmdoc_options o;
  palmdoc_options_init(&o);
  o.clean = 0;  // the text comes back byte for byte
  o.threads = 2;
  ASSERT_EQ(palmdoc_encode_stream(read_synthetic, &source, write_file, book, &o), PALMDOC_OK);
  EXPECT_EQ(source.position, source.size);
  std::rewind(book);
  Synthetic expected;
  ASSERT_EQ(palmdoc_decode_stream(read_file, book, check_synthetic, &expected, &o), PALMDOC_OK);
  EXPECT_FALSE(expected.mismatch);
  EXPECT_EQ(expected.position, expected.size);
  EXPECT_LT(peak_kib() - start, 64 * 1024);
  std::fclose(book);
}

TEST(BookApi, StreamFailuresOfTheCallbacksAreReported) {
  const auto failing_read = [](void*, std::uint8_t*, std::size_t) -> long { return -1; };
  const auto failing_write = [](void*, const std::uint8_t*, std::size_t) -> int { return 1; };
  Synthetic small;
  small.size = 10000;
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(palmdoc_encode_stream(failing_read, nullptr, write_file, sink, nullptr), PALMDOC_ERR_READ);
  EXPECT_EQ(palmdoc_encode_stream(read_synthetic, &small, failing_write, nullptr, nullptr), PALMDOC_ERR_WRITE);
  EXPECT_EQ(palmdoc_decode_stream(failing_read, nullptr, write_file, sink, nullptr), PALMDOC_ERR_READ);
  EXPECT_EQ(palmdoc_encode_stream(nullptr, nullptr, write_file, sink, nullptr), PALMDOC_ERR_ARGUMENT);
  std::fclose(sink);
}

}  // namespace

namespace {

std::string title_of(const std::string& text, const char* charset) {
  Buffer title;
  const palmdoc_status s = palmdoc_text_title(reinterpret_cast<const uint8_t*>(text.data()), text.size(), charset, &title.b);
  EXPECT_EQ(s, PALMDOC_OK);
  return std::string(title.b.data != nullptr ? reinterpret_cast<const char*>(title.b.data) : "", title.b.size);
}

// Collects the notices of one call.
struct Notices {
  std::vector<palmdoc_notice_kind> kinds;
  std::vector<std::uint64_t> numbers;
  std::vector<std::string> names;
  static void take(void* context, const palmdoc_notice* n) {
    auto* self = static_cast<Notices*>(context);
    self->kinds.push_back(n->kind);
    self->numbers.push_back(n->number);
    self->names.emplace_back(n->name != nullptr ? n->name : "");
  }
};

}  // namespace

TEST(BookApi, TextTitleIsTheGutenbergTitleLineInUtf8) {
  const struct {
    std::string text;
    const char* charset;
    std::string title;
  } cases[] = {
      {"The Project Gutenberg eBook\r\n\r\nTitle: Moby Dick\r\n\r\nAuthor: Melville\r\n", nullptr, "Moby Dick"},
      {"\xEF\xBB\xBFTitle:   A Tale of Two\n        Cities  \n\nAuthor: X\n", "UTF-8", "A Tale of Two Cities"},
      {"Title: Caf\xE9 au lait\n\nsome text with \xE9t\xE9 in it, quite French, \xE0 la fa\xE7on.\n", "ISO-8859-1",
       "Caf\xC3\xA9 au lait"},
      {"No header here.\nJust text: Title: is not at the start of this line.\n", "auto", ""},
      {"Title:\nTitle: Second\n", nullptr, "Second"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_of(c.text, c.charset), c.title) << c.text;
  // Only the first 32 KB are searched, as the program searches them.
  EXPECT_EQ(title_of(std::string(40000, 'x') + "\nTitle: Late\n", nullptr), "");
  Buffer out;
  EXPECT_EQ(palmdoc_text_title(nullptr, 1, nullptr, &out.b), PALMDOC_ERR_ARGUMENT);
  EXPECT_EQ(palmdoc_text_title(reinterpret_cast<const uint8_t*>("Title: x\n"), 9, "", &out.b), PALMDOC_ERR_CHARSET);
}

TEST(BookApi, NoticesTellWhatTheProgramNotes) {
  const std::string text =
      "A Title\n\n\nI.\n\nIt was a caf\xC3\xA9 by the sea, and the light was kept there every night.\n\n\n"
      "II.\n\nAnd then the keeper wrote one line, and it ended there.\n";
  palmdoc_options o;
  palmdoc_options_init(&o);
  o.charset = "auto";
  o.chapters = 1;
  Notices encoding;
  o.notice = Notices::take;
  o.notice_context = &encoding;
  Buffer book;
  ASSERT_EQ(palmdoc_encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &o, &book.b), PALMDOC_OK);
  ASSERT_EQ(encoding.kinds.size(), 2u);
  EXPECT_EQ(encoding.kinds[0], PALMDOC_NOTICE_CHARSET_GUESSED);
  EXPECT_EQ(encoding.names[0], "UTF-8");
  EXPECT_EQ(encoding.kinds[1], PALMDOC_NOTICE_CHAPTERS_FOUND);
  EXPECT_EQ(encoding.numbers[1], 2u);
  Info info;
  ASSERT_EQ(palmdoc_info(book.b.data, book.b.size, &info.i), PALMDOC_OK);
  EXPECT_EQ(info.i.bookmark_count, encoding.numbers[1]);

  // A damaged record: a back-reference at its start points before the text.
  Bytes damaged = book.bytes();
  const std::size_t record1 = (std::size_t{damaged[86]} << 24) | (std::size_t{damaged[87]} << 16) |
                              (std::size_t{damaged[88]} << 8) | damaged[89];
  damaged[record1] = 0xBF;
  damaged[record1 + 1] = 0xFF;
  palmdoc_options_init(&o);
  o.charset = "UTF-8";
  o.palm_charset = "auto";
  Notices decoding;
  o.notice = Notices::take;
  o.notice_context = &decoding;
  Buffer out;
  EXPECT_EQ(palmdoc_decode(damaged.data(), damaged.size(), &o, &out.b), PALMDOC_ERR_DAMAGED_BOOK);
  ASSERT_EQ(decoding.kinds.size(), 2u);
  EXPECT_EQ(decoding.kinds[0], PALMDOC_NOTICE_PALM_CHARSET_GUESSED);
  EXPECT_EQ(decoding.names[0], "CP1252");
  EXPECT_EQ(decoding.kinds[1], PALMDOC_NOTICE_RECORD_DAMAGED);
  EXPECT_EQ(decoding.numbers[1], 1u);

  // Text that is not text in its character set: where, before the status.
  const Bytes bad = {'a', 'b', 0xC3, 0x28, '\n'};
  palmdoc_options_init(&o);
  o.charset = "UTF-8";
  Notices invalid;
  o.notice = Notices::take;
  o.notice_context = &invalid;
  Buffer refused;
  EXPECT_EQ(palmdoc_encode(bad.data(), bad.size(), &o, &refused.b), PALMDOC_ERR_INVALID_TEXT);
  ASSERT_EQ(invalid.kinds.size(), 1u);
  EXPECT_EQ(invalid.kinds[0], PALMDOC_NOTICE_INVALID_TEXT);
  EXPECT_EQ(invalid.names[0], "UTF-8");
  EXPECT_EQ(invalid.numbers[0], 2u);
}
