// The C interface over the table of refused settings that every entry
// point's tests read: each case gives its status from palmdoc_encode,
// palmdoc_decode and their file and stream forms, before any input is
// read or any output made; palmdoc_error_detail names the rule; the key
// text is wiped. Also the struct_size policy: an older, smaller struct
// gets defaults for the fields it lacks, a larger one is refused.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "palmdoc.h"
#include "support/settings_rule_cases.h"
#include "support/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::SettingsRuleCase;

struct Buffer {
  palmdoc_buffer b{nullptr, 0};
  ~Buffer() { palmdoc_buffer_free(&b); }
};

palmdoc_status status_named(const std::string& name) {
  if (name == "ARGUMENT") return PALMDOC_ERR_ARGUMENT;
  if (name == "CHARSET") return PALMDOC_ERR_CHARSET;
  if (name == "KEY_TEXT") return PALMDOC_ERR_KEY_TEXT;
  ADD_FAILURE() << "no status " << name;
  return PALMDOC_OK;
}

// The options of a case. The strings live in the case; the key is copied
// into `key`, which the call wipes. False for an option the C interface
// does not have (book is the program's and the Python module's).
bool options_of(const SettingsRuleCase& c, palmdoc_options& o, std::string& key) {
  palmdoc_options_init(&o);
  for (const auto& [name, value] : c.options) {
    if (name == "compression") {
      o.compression = value == "password"  ? PALMDOC_ZLIB_PASSWORD
                      : value == "hotsync" ? PALMDOC_ZLIB_HOTSYNC
                      : value == "zlib"    ? PALMDOC_ZLIB
                      : value == "stored"  ? PALMDOC_STORED
                                           : PALMDOC_DOC;
    } else if (name == "key") {
      key = value;
      o.key_text = key.data();
      o.key_text_length = key.size();
    } else if (name == "iterations") {
      o.iterations = static_cast<std::uint16_t>(std::stoi(value));
    } else if (name == "crypt_flags") {
      o.crypt_flags = static_cast<std::uint8_t>(std::stoi(value));
    } else if (name == "charset") {
      o.charset = value.c_str();
    } else if (name == "palm_charset") {
      o.palm_charset = value.c_str();
    } else if (name == "chapter_pattern") {
      o.chapter_pattern = value.c_str();
    } else if (name == "chapters") {
      o.chapters = 1;
    } else if (name == "bookmarks") {
      o.bookmarks = 1;
    } else if (name == "reflow") {
      o.reflow = 1;
    } else {
      EXPECT_EQ(name, "book") << c.name << ": an option the C interface lacks";
      return false;
    }
  }
  return true;
}

long read_nothing(void* context, std::uint8_t*, std::size_t) {
  *static_cast<bool*>(context) = true;
  return 0;
}

int write_nothing(void* context, const std::uint8_t*, std::size_t) {
  *static_cast<bool*>(context) = true;
  return 0;
}

TEST(SettingsRulesApi, EveryCaseGivesItsStatusBeforeAnythingIsRead) {
  testsupport::ScratchDir dir;
  const Bytes text = testsupport::to_bytes("CHAPTER I\n\nSome text.\n");
  testsupport::write_file(dir.file("in.txt"), text);
  Buffer book;
  ASSERT_EQ(palmdoc_encode(text.data(), text.size(), nullptr, &book.b), PALMDOC_OK);
  testsupport::write_file(dir.file("in.pdb"), Bytes(book.b.data, book.b.data + book.b.size));
  int run = 0;
  for (const SettingsRuleCase& c : testsupport::settings_rule_cases()) {
    SCOPED_TRACE(c.name);
    palmdoc_options o;
    std::string key;
    if (!options_of(c, o, key)) continue;
    ++run;
    const palmdoc_status expected = status_named(c.status);
    const std::string key_given = key;
    // Each form of the call, with a fresh key each time.
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(form);
      key = key_given;
      Buffer out;
      bool touched = false;
      palmdoc_status s;
      if (form == 0) {
        s = c.decoding ? palmdoc_decode(book.b.data, book.b.size, &o, &out.b)
                       : palmdoc_encode(text.data(), text.size(), &o, &out.b);
        EXPECT_EQ(out.b.data, nullptr);
      } else if (form == 1) {
        s = c.decoding ? palmdoc_decode_stream(read_nothing, &touched, write_nothing, &touched, &o)
                       : palmdoc_encode_stream(read_nothing, &touched, write_nothing, &touched, &o);
      } else {
        s = c.decoding ? palmdoc_decode_file(dir.file("in.pdb").c_str(), dir.file("out.txt").c_str(), &o)
                       : palmdoc_encode_file(dir.file("in.txt").c_str(), dir.file("out.pdb").c_str(), &o);
      }
      EXPECT_EQ(s, expected);
      EXPECT_FALSE(touched);
      EXPECT_FALSE(testsupport::file_exists(dir.file("out.txt")));
      EXPECT_FALSE(testsupport::file_exists(dir.file("out.pdb")));
      // The detail says more than the status's name.
      EXPECT_STRNE(palmdoc_error_detail(), "");
      EXPECT_STRNE(palmdoc_error_detail(), palmdoc_strerror(expected));
      EXPECT_EQ(key, std::string(key_given.size(), '\0'));
    }
  }
  EXPECT_GT(run, 0);
}

TEST(SettingsRulesApi, TheDetailNamesTheRuleAndASuccessClearsIt) {
  const Bytes text = testsupport::to_bytes("Some text.\n");
  palmdoc_options o;
  palmdoc_options_init(&o);
  o.charset = "UTF-8";
  o.palm_charset = "UTF-16";
  Buffer out;
  ASSERT_EQ(palmdoc_encode(text.data(), text.size(), &o, &out.b), PALMDOC_ERR_CHARSET);
  EXPECT_STREQ(palmdoc_error_detail(),
               "UTF-16 cannot be a Palm character set: Palm readers need ASCII text to stay ASCII");
  palmdoc_options_init(&o);
  o.bookmarks = 1;
  o.compression = PALMDOC_ZLIB_PASSWORD;
  std::string key = "secret123";
  o.key_text = key.data();
  o.key_text_length = key.size();
  ASSERT_EQ(palmdoc_encode(text.data(), text.size(), &o, &out.b), PALMDOC_ERR_ARGUMENT);
  EXPECT_NE(std::string(palmdoc_error_detail()).find("bookmarks cannot go with encryption"), std::string::npos);
  Buffer book;
  ASSERT_EQ(palmdoc_encode(text.data(), text.size(), nullptr, &book.b), PALMDOC_OK);
  EXPECT_STREQ(palmdoc_error_detail(), "");
  // A failure the library can say no more about gives the status's name.
  Buffer decoded;
  EXPECT_EQ(palmdoc_decode(text.data(), text.size(), nullptr, &decoded.b), PALMDOC_ERR_NOT_DOC);
  EXPECT_STREQ(palmdoc_error_detail(), palmdoc_strerror(PALMDOC_ERR_NOT_DOC));
}

// A struct from an older header is shorter: the library reads only the
// fields that lie wholly within its struct_size and gives the others their
// defaults. Cut just before `bookmarks`, a struct that asks for bookmarks
// (and for no character set, and a wrong key text) encodes with the
// defaults: the tags stay in the text, and the key fields are neither read
// nor wiped.
TEST(SettingsRulesApi, AnOlderSmallerStructGetsDefaultsForTheFieldsItLacks) {
  const Bytes text = testsupport::to_bytes("<* Mark *>Text.\n");
  palmdoc_options o;
  palmdoc_options_init(&o);
  o.title = "Old caller";
  o.bookmarks = 1;
  o.charset = "NO-SUCH-SET";
  std::string key = "not read";
  o.key_text = key.data();
  o.key_text_length = key.size();
  o.struct_size = offsetof(palmdoc_options, bookmarks);
  Buffer book;
  ASSERT_EQ(palmdoc_encode(text.data(), text.size(), &o, &book.b), PALMDOC_OK);
  EXPECT_EQ(key, "not read");
  palmdoc_book_info info{};
  ASSERT_EQ(palmdoc_info(book.b.data, book.b.size, &info), PALMDOC_OK);
  EXPECT_STREQ(info.name, "Old caller");  // the title lies within the size: read
  EXPECT_EQ(info.bookmark_count, 0u);
  palmdoc_book_info_free(&info);
  Buffer back;
  ASSERT_EQ(palmdoc_decode(book.b.data, book.b.size, nullptr, &back.b), PALMDOC_OK);
  EXPECT_EQ(Bytes(back.b.data, back.b.data + back.b.size), text);

  // A struct that ends just before threads holds the key: it is read and
  // wiped, and the book opens with it.
  palmdoc_options keyed;
  palmdoc_options_init(&keyed);
  keyed.compression = PALMDOC_ZLIB_PASSWORD;
  std::string password = "secret123";
  keyed.key_text = password.data();
  keyed.key_text_length = password.size();
  keyed.threads = 3;
  keyed.struct_size = offsetof(palmdoc_options, threads);
  Buffer secret;
  ASSERT_EQ(palmdoc_encode(text.data(), text.size(), &keyed, &secret.b), PALMDOC_OK);
  EXPECT_EQ(password, std::string(password.size(), '\0'));
  palmdoc_options opening;
  palmdoc_options_init(&opening);
  std::string again = "secret123";
  opening.key_text = again.data();
  opening.key_text_length = again.size();
  Buffer opened;
  ASSERT_EQ(palmdoc_decode(secret.b.data, secret.b.size, &opening, &opened.b), PALMDOC_OK);

  // The whole struct, as this header's callers give it, reads every field.
  o.struct_size = sizeof o;
  o.charset = nullptr;
  Buffer marked;
  ASSERT_EQ(palmdoc_encode(text.data(), text.size(), &o, &marked.b), PALMDOC_ERR_ARGUMENT);  // a key, no encryption
  EXPECT_EQ(key, std::string(key.size(), '\0'));
}

// A struct larger than the library's comes from a newer header: refused,
// and its key text (at the same place in every header) is wiped all the same.
TEST(SettingsRulesApi, ALargerStructIsRefusedAndItsKeyWiped) {
  const Bytes text = testsupport::to_bytes("Text.\n");
  for (const std::size_t size : {sizeof(palmdoc_options) + 1, sizeof(palmdoc_options) + 64, std::size_t{1} << 40}) {
    palmdoc_options o;
    palmdoc_options_init(&o);
    o.struct_size = size;
    o.compression = PALMDOC_ZLIB_PASSWORD;
    std::string key = "secret123";
    o.key_text = key.data();
    o.key_text_length = key.size();
    Buffer out;
    EXPECT_EQ(palmdoc_encode(text.data(), text.size(), &o, &out.b), PALMDOC_ERR_ARGUMENT) << size;
    EXPECT_EQ(key, std::string(key.size(), '\0')) << size;
    EXPECT_NE(std::string(palmdoc_error_detail()).find("struct_size"), std::string::npos);
  }
}

}  // namespace
