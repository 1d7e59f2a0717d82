// Bookmark tags on the way into the encoder: the tags come out of the text,
// the bookmarks they set count the stored text, the records follow the text
// records, and a book goes round (encode, decode with tags, encode again)
// to the same records. The stage is checked against a plain reference that
// works on the whole text at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/doc_front.h"
#include "codec/clean_text.h"
#include "common/byte_order.h"
#include "convert/bookmark_tags.h"
#include "format/doc_info.h"
#include "convert/doc_to_text.h"
#include "convert/text_to_doc.h"
#include "support/memory_text.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::write_file;

// --- A plain reference ---------------------------------------------------

struct Expected {
  std::string text;  // without the tags, before cleanup
  std::vector<Bookmark> bookmarks;
};

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string cleaned(const std::string& t) { return testsupport::plainly_cleaned(t); }

Expected plain_tags(const std::string& raw, bool strip) {
  // The end tags: from the end, white space and "<name>" tags with no line
  // break or bracket in the name; "<* name *>" is an inline tag and "<*>" a
  // break, and either stops them.
  std::vector<std::string> end_names;
  std::size_t body_end = raw.size();
  std::size_t i = raw.size();
  for (;;) {
    while (i > 0 && white(raw[i - 1])) --i;
    if (i == 0 || raw[i - 1] != '>') break;
    const std::size_t open = raw.find_last_of("<>\r\n\f", i - 2 < raw.size() ? i - 2 : std::string::npos);
    if (open == std::string::npos || raw[open] != '<') break;
    const std::string name = raw.substr(open + 1, i - 2 - open);
    if (name.empty() || name.size() > 255) break;
    if (name.size() >= 4 && name.substr(0, 2) == "* " && name.substr(name.size() - 2) == " *") break;
    if (name == "*") break;
    end_names.insert(end_names.begin(), name);
    body_end = open;
    i = open;
  }
  // The inline tags.
  Expected e;
  std::vector<std::pair<std::size_t, std::string>> inline_marks;
  for (std::size_t at = 0; at < body_end;) {
    if (raw.compare(at, 3, "<* ") == 0 && at + 3 <= body_end) {
      const std::size_t close = raw.find(" *>", at + 3);
      if (close != std::string::npos && close + 3 <= body_end && close - at - 3 <= 255 &&
          raw.find_first_of("\r\n", at + 3) >= close) {
        inline_marks.emplace_back(e.text.size(), raw.substr(at + 3, close - at - 3));
        at = close + 3;
        continue;
      }
    }
    if (raw.compare(at, 3, "<*>") == 0 && at + 3 <= body_end) {
      at += 3;  // a break
      continue;
    }
    e.text += raw[at++];
  }
  // Offsets in the stored text: what cleanup keeps before the mark (a CR
  // just before it goes when a line feed follows it).
  const auto offset = [&](std::size_t p) -> std::uint32_t {
    if (!strip) return static_cast<std::uint32_t>(p);
    std::size_t kept = cleaned(e.text.substr(0, p)).size();
    if (p > 0 && e.text[p - 1] == '\r' && p < e.text.size() && e.text[p] == '\n') --kept;
    return static_cast<std::uint32_t>(kept);
  };
  struct Mark {
    std::uint32_t offset;
    int group;
    std::size_t tag;
    std::size_t seq;
    std::string name;
  };
  std::vector<Mark> marks;
  for (std::size_t k = 0; k < inline_marks.size(); ++k) {
    marks.push_back({offset(inline_marks[k].first), 0, 0, k, inline_marks[k].second});
  }
  // End tag names are looked for in the stored text: after cleanup when
  // the records are cleaned.
  const std::string stored = strip ? cleaned(e.text) : e.text;
  for (std::size_t k = 0; k < end_names.size(); ++k) {
    for (std::size_t p = stored.find(end_names[k]); p != std::string::npos; p = stored.find(end_names[k], p + 1)) {
      marks.push_back({static_cast<std::uint32_t>(p), 1, k, p, end_names[k]});
    }
  }
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    return std::tie(a.offset, a.group, a.tag, a.seq) < std::tie(b.offset, b.group, b.tag, b.seq);
  });
  for (const Mark& m : marks) e.bookmarks.push_back({m.name.substr(0, 15), m.offset});
  return e;
}

// --- Sources for the stage ------------------------------------------------

using MemorySource = testsupport::MemoryTextSource;

struct StageOutput {
  std::string text;
  std::vector<Bookmark> bookmarks;
  ConversionResult result;
};

// Reads the stage to its end in pieces of the given sizes, in turn.
StageOutput through_stage(const std::string& raw, bool strip, bool sized, const std::vector<std::size_t>& reads) {
  MemorySource inner(raw, sized);
  BookmarkTagSource stage(inner, strip, "book.txt");
  StageOutput out;
  out.result = stage.open();
  if (!out.result.ok()) return out;
  std::vector<std::uint8_t> buffer;
  for (std::size_t k = 0;; ++k) {
    const std::size_t want = reads[k % reads.size()];
    buffer.resize(want);
    std::size_t got = 0;
    out.result = stage.read_some(buffer.data(), want, got);
    if (!out.result.ok()) return out;
    out.text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < want) break;
  }
  out.bookmarks = stage.bookmarks();
  return out;
}

std::string describe(const std::vector<Bookmark>& bookmarks) {
  std::string s;
  for (const Bookmark& b : bookmarks) s += std::to_string(b.offset) + ":" + b.name + " ";
  return s;
}

void expect_stage_matches_reference(const std::string& raw, const std::string& what) {
  for (bool strip : {true, false}) {
    const Expected e = plain_tags(raw, strip);
    for (bool sized : {true, false}) {
      for (const std::vector<std::size_t>& reads :
           {std::vector<std::size_t>{4096}, std::vector<std::size_t>{1, 7, 300}, std::vector<std::size_t>{262144}}) {
        const StageOutput out = through_stage(raw, strip, sized, reads);
        SCOPED_TRACE(what + (strip ? " cleaned" : " raw") + (sized ? " sized" : " unsized") + " reads of " +
                     std::to_string(reads[0]));
        ASSERT_TRUE(out.result.ok());
        ASSERT_TRUE(out.text == e.text);
        ASSERT_EQ(describe(out.bookmarks), describe(e.bookmarks));
      }
    }
  }
}

TEST(BookmarkTagSource, SmallTextsGiveWhatThePlainReferenceGives) {
  const struct {
    const char* what;
    std::string raw;
  } cases[] = {
      {"no tags", "Just a text.\n"},
      {"inline tags", "<* Start *>One\r\ntwo<* Mid *>\r\nthree <* End *>"},
      {"tag between CR and LF", "a\r<* x *>\nb"},
      {"tag after a control byte", "a\x01<* x *>b\x02"},
      {"tags at the same place", "x<* A *><* B *>y"},
      {"long name", "<* A name longer than fifteen bytes *>text"},
      {"empty name", "a<*  *>b"},
      {"not tags", "<*x *> <* a\nb *> <* unclosed <*> <* *> < * a * > <<* In *>"},
      {"name too long", "<* " + std::string(256, 'n') + " *>x<* " + std::string(255, 'm') + " *>y"},
      {"end tags", "The cat sat on the mat. The cat.\n<cat>\n  <mat>\t<sat on>\n\n"},
      {"end tags, overlapping", "aaaa\n<aa>"},
      {"end tag absent from the text", "Nothing here.\n<missing>\n"},
      {"long end tag names, overlapping and across line ends",
       "one chapter one chapter one\r\nchapter one\rchapter\n<one chapter one> <chapter one> <r one\x01>"},
      {"end tag with a line break is text", "one two\n<one\ntwo>"},
      {"empty end tag", "text <>"},
      {"inline tag ends the end tags", "a b<* x *>\n<a> <b>"},
      {"only an end tag", "<alone>"},
      {"brackets in the text", "if a<b and c>d then\n<then>"},
      {"end tag after text on its line", "the end<end>"},
      {"end tags and inline tags", "<* Top *>Chapter 1\r\nText.\r\nChapter 2\r\n<Chapter>\r\n"},
      {"end tag name across bytes cleanup drops", "a\x01" "b\x02 ab a\x08" "b\n<ab> <b>"},
      {"end tag names beside line ends cleanup changes", "x\r\ny x\fy x\ry\r\n<y>"},
      {"empty", ""},
      {"white space only", " \n\t "},
      {"breaks", "<*>a<<*>* b *><*>"},
      {"break keeps a tag from forming", "<<*>* x *>"},
      {"break ends the end tags", "See <Chapter>\n<*>\n<p>\n"},
      {"break inside a tag is its name", "<* a<*>b *>c"},
      {"break at the end", "x <a><*>"},
  };
  for (const auto& c : cases) {
    expect_stage_matches_reference(c.raw, c.what);
    if (HasFatalFailure()) return;
  }
  // The reference agrees with what the tags mean on small cases.
  const Expected e = plain_tags("a\r<* x *>\nb\n<b>", true);
  EXPECT_EQ(e.text, "a\r\nb\n");
  EXPECT_EQ(describe(e.bookmarks), "1:x 2:b ");
  // End tag names are found in the stored text, which cleanup has made
  // "ab ab": not in the bytes before it.
  EXPECT_EQ(describe(plain_tags("a\x01" "b ab\n<ab>", true).bookmarks), "0:ab 3:ab ");
  EXPECT_EQ(describe(plain_tags("a\x01" "b ab\n<ab>", false).bookmarks), "4:ab ");
}

// Long texts with tags everywhere, around line ends and across the pieces
// the stage reads and hands out.
TEST(BookmarkTagSource, LongRandomTextsGiveWhatThePlainReferenceGives) {
  const std::vector<std::string> pieces = {
      "word ", "Chapter ", "\r\n", "\r", "\n", "\x01", "\x0c", "<* Tag *>", "<* A *>", "<* open", "<*x *>", "<",
      " *>", "<<* B *>", "alpha", "beta", "al", "pha", "<*>", "*"};
  std::mt19937 rng(1234);
  for (int round = 0; round < 6; ++round) {
    std::string raw;
    const std::size_t length = round < 3 ? 3000 : 150000 + 40000 * round;
    while (raw.size() < length) raw += pieces[rng() % pieces.size()];
    raw += round % 2 == 0 ? "\n<alpha>  <Chapter>\n<beta>\r\n<word Chapter >\n<alphabeta>\n<Chapter \x01>" : "<* last *>";
    expect_stage_matches_reference(raw, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

// A text that cannot be read at an offset is copied aside only as far as
// the text records can hold it (65534 records; of 16 bytes here, to keep
// the copy small): a longer one is refused before the rest is read.
TEST(BookmarkTagSource, CopiesAsideNoMoreThanTheRecordsHold) {
  constexpr std::size_t record_size = 16;
  constexpr std::size_t limit = 65534 * record_size;
  for (const std::size_t length : {limit, limit + 1, 3 * limit}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'x');
    MemorySource inner(text, false);
    BookmarkTagSource stage(inner, true, "book.txt", record_size);
    const ConversionResult r = stage.open();
    if (length <= limit) {
      EXPECT_TRUE(r.ok());
    } else {
      EXPECT_EQ(r.failure, Failure::too_large);
      EXPECT_EQ(r.subject, "book.txt");
      EXPECT_LE(inner.taken(), limit + (1 << 16));
    }
  }
}

// --- Through the encoder ---------------------------------------------------

struct Mode {
  const char* name;
  bool compress;
  bool zlib;
  bool strip;
};

RunSettings settings_for(const Mode& m, bool bookmarks) {
  RunSettings s;
  s.compression = m.zlib ? CompressionType::zlib : m.compress ? CompressionType::doc : CompressionType::stored;
  s.clean = m.strip;
  s.bookmarks = bookmarks;
  if (m.zlib) s.record_size = 8192;
  return s;
}

const Mode modes[] = {{"stored", false, false, false}, {"stored+clean", false, false, true},
                      {"doc+clean", true, false, true}, {"zlib+clean", true, true, true},
                      {"zlib", true, true, false}};

Bytes encode(const std::string& text, const RunSettings& s, ConversionResult* result = nullptr) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), text);
  ConversionReport quiet;
  const ConversionResult r = text_to_doc(s, "Book", dir.file("in.txt"), dir.file("out.pdb"), quiet);
  if (result != nullptr) *result = r;
  if (!r.ok()) return {};
  return read_file(dir.file("out.pdb"));
}

std::string decode(const Bytes& doc, bool bookmarks) {
  ScratchDir dir;
  write_file(dir.file("in.pdb"), doc);
  RunSettings s;
  s.bookmarks = bookmarks;
  ConversionReport quiet;
  EXPECT_TRUE(doc_to_text(s, dir.file("in.pdb"), dir.file("out.txt"), quiet).ok());
  const Bytes text = read_file(dir.file("out.txt"));
  return std::string(text.begin(), text.end());
}

DocFileInfo info_of(const Bytes& doc) {
  ScratchDir dir;
  write_file(dir.file("in.pdb"), doc);
  DocFileInfo info;
  EXPECT_TRUE(read_doc_file_info(dir.file("in.pdb"), info).ok());
  return info;
}

Bytes masked_dates(Bytes doc) {
  if (doc.size() >= 44) std::fill(doc.begin() + 36, doc.begin() + 44, 0);
  return doc;
}

// A book of several records whose tags sit at record boundaries, beside
// line ends and at the end, in every mode.
std::string tagged_book() {
  std::string book;
  for (int chapter = 1; chapter <= 6; ++chapter) {
    book += "<* Chapter " + std::to_string(chapter) + " *>Chapter " + std::to_string(chapter) + "\r\n";
    while (book.size() % 4096 != 4094) book += static_cast<char>('a' + book.size() % 26);
    book += "\r<* Cut " + std::to_string(chapter) + " *>\n";
  }
  return book + "The end.<* End *>\n<Chapter>\n";
}

TEST(BookmarkEncoding, TagsBecomeBookmarkRecordsAfterTheTextRecords) {
  const std::string book = tagged_book();
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    const Bytes doc = encode(book, settings_for(m, true));
    ASSERT_FALSE(doc.empty());
    const Expected e = plain_tags(book, m.strip);
    const std::string stored = m.strip ? cleaned(e.text) : e.text;
    EXPECT_TRUE(decode(doc, false) == stored);
    const DocFileInfo info = info_of(doc);
    const std::uint32_t n = info.index.records;
    EXPECT_EQ(info.index.info.record_count, n);
    EXPECT_EQ(info.index.info.text_length, stored.size());
    EXPECT_EQ(info.index.header.num_records, 1 + n + e.bookmarks.size());
    ASSERT_EQ(info.bookmarks.size(), e.bookmarks.size());
    for (std::size_t k = 0; k < e.bookmarks.size(); ++k) {
      EXPECT_TRUE(info.bookmarks[k].sound_size());
      EXPECT_EQ(info.bookmarks[k].name, e.bookmarks[k].name);
      EXPECT_EQ(info.bookmarks[k].offset, e.bookmarks[k].offset);
    }
    // Each bookmark points where its tag stood.
    for (const Bookmark& b : e.bookmarks) {
      if (b.name.rfind("Chapter", 0) == 0) {
        EXPECT_EQ(stored.compare(b.offset, 7, "Chapter"), 0) << b.name;
      }
      if (b.name.rfind("Cut", 0) == 0) {
        EXPECT_EQ(stored[b.offset], '\n') << b.name;
      }
    }
  }
}

// Encoding with bookmarks, decoding with bookmarks and encoding that text
// again gives the same records. A text that cleanup changes (CR LF line
// ends) is cut into records by its source bytes the first time and by its
// cleaned bytes the second, so its records settle from the second encoding
// on; its text and bookmarks are the same at once.
TEST(BookmarkEncoding, RoundTripGivesTheSameRecords) {
  std::string clean_book = tagged_book();
  clean_book.erase(std::remove(clean_book.begin(), clean_book.end(), '\r'), clean_book.end());
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    const RunSettings s = settings_for(m, true);
    const Bytes first = encode(clean_book, s);
    const std::string tagged = decode(first, true);
    const Bytes second = encode(tagged, s);
    EXPECT_TRUE(masked_dates(first) == masked_dates(second));
    EXPECT_EQ(decode(second, true), tagged);

    const Bytes crlf_first = encode(tagged_book(), s);
    const std::string crlf_tagged = decode(crlf_first, true);
    const Bytes crlf_second = encode(crlf_tagged, s);
    EXPECT_EQ(decode(crlf_second, true), crlf_tagged);
    EXPECT_TRUE(masked_dates(encode(decode(crlf_second, true), s)) == masked_dates(crlf_second));
    if (!m.strip) {
      EXPECT_TRUE(masked_dates(crlf_first) == masked_dates(crlf_second));
    }
  }
}

// Text whose own bytes look like tags: a literal opener before a bookmark
// set by an end tag, and a stored text that ends like an end tag. Decoded
// with bookmarks and encoded again, the book keeps its text and bookmarks.
TEST(BookmarkEncoding, RoundTripKeepsTextThatLooksLikeTags) {
  const std::string texts[] = {"Type <* for a footnote mark, see Notes.\n...\n<Notes>\n",
                               "See <Chapter>\n\x01", "<* A *>x <<*>* y *> <*> *> <"};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    const RunSettings s = settings_for(m, true);
    for (const std::string& text : texts) {
      const Bytes first = encode(text, s);
      const Bytes second = encode(decode(first, true), s);
      EXPECT_EQ(decode(second, false), decode(first, false)) << text;
      const DocFileInfo a = info_of(first);
      const DocFileInfo b = info_of(second);
      ASSERT_EQ(a.bookmarks.size(), b.bookmarks.size()) << text;
      for (std::size_t k = 0; k < a.bookmarks.size(); ++k) {
        EXPECT_EQ(a.bookmarks[k].name, b.bookmarks[k].name);
        EXPECT_EQ(a.bookmarks[k].offset, b.bookmarks[k].offset);
      }
    }
  }
}

// Without bookmarks nothing changes; with bookmarks and no tags the file is
// the one written without.
TEST(BookmarkEncoding, TagsStayTextWithoutBookmarksAndNoTagsChangeNothing) {
  const std::string with_tags = "a<* x *>b\n<a>\n";
  const std::string plain = "Plain text.\r\nNo tags.\n";
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    const Bytes doc = encode(with_tags, settings_for(m, false));
    EXPECT_EQ(decode(doc, false), m.strip ? cleaned(with_tags) : with_tags);
    EXPECT_TRUE(info_of(doc).bookmarks.empty());
    EXPECT_TRUE(masked_dates(encode(plain, settings_for(m, true))) == masked_dates(encode(plain, settings_for(m, false))));
  }
}

// Record 0 counting no text records makes every record after it text, so a
// text that is empty once its tags are out keeps one empty text record.
TEST(BookmarkEncoding, EmptyTextWithBookmarksKeepsOneEmptyTextRecord) {
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    const Bytes doc = encode("<* A *><* B *>", settings_for(m, true));
    const DocFileInfo info = info_of(doc);
    EXPECT_EQ(info.index.info.record_count, 1);
    EXPECT_EQ(info.index.records, 1u);
    EXPECT_EQ(info.bookmarks.size(), 2u);
    EXPECT_EQ(decode(doc, false), "");
    EXPECT_EQ(decode(doc, true), "<* A *><* B *>");
    // An end tag with no text to find its name in sets no bookmark.
    EXPECT_EQ(info_of(encode("<A>\n", settings_for(m, true))).index.header.num_records, 1);
  }
}

// Every bookmark is a record: the text records and the bookmark records
// together must fit the 65534 records a file can hold.
TEST(BookmarkEncoding, TooManyRecordsWithTheBookmarksIsTooLarge) {
  const Mode doc{"doc+clean", true, false, true};
  const struct {
    std::size_t occurrences;
    bool fits;
  } cases[] = {{65518, true}, {65519, false}, {70000, false}};
  for (const auto& c : cases) {
    // 16 or more text records, and one bookmark per "x".
    const std::string text = std::string(c.occurrences, 'x') + "\n<x>";
    ConversionResult r;
    const Bytes out = encode(text, settings_for(doc, true), &r);
    const std::uint32_t n = static_cast<std::uint32_t>((c.occurrences + 1 + 4095) / 4096);
    SCOPED_TRACE(std::to_string(c.occurrences) + " bookmarks, " + std::to_string(n) + " text records");
    if (c.fits) {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(load_be16(out.data() + 76), 1 + n + c.occurrences);
    } else {
      EXPECT_EQ(r.failure, Failure::too_large);
    }
  }
}

}  // namespace
