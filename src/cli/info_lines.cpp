// Formatting what --info shows.
#include "cli/info_lines.h"

#include <cstdio>
#include <ctime>

#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "charset/charset_text.h"

namespace palmdoc::cli {

namespace {

// Masks to 16 bits, so "0x", four digits and the terminator take 7 of the 8 bytes: 8 gives
// "0x0008".
std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
  return text;
}

// The view takes its length from the array, which has no terminator, so a zero byte among the four
// does not cut the value short.
std::string four_bytes(const std::array<std::uint8_t, 4>& bytes) {
  return escaped(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false);
}

// Both info_lines and info_json print these words, so a change here alters both outputs.
std::string compression_text(const DocIndex& index) {
  // Tested before the switch: a type number that is not known has no case there, so it is reported
  // by its number, 9 for example as "unknown (9)".
  if (!index.known_type) return "unknown (" + std::to_string(index.info.compression_type) + ")";
  switch (index.type) {
    case CompressionType::stored:
      return "stored";
    case CompressionType::doc:
      return "Doc";
    case CompressionType::zlib:
      return "zlib";
    case CompressionType::zlib_password:
      return "encrypted with a password";
    case CompressionType::zlib_hotsync:
      return "encrypted with a Hotsync name";
  }
  return {};
}

// A string of the file in the character set --charset names, when it names one.
std::string shown(std::string_view stored, const InfoCharsets& charsets) {
  // With no character set named the bytes pass through unconverted. The text lines escape this
  // result afterwards, and json_string does so for JSON, so callers must not print it directly.
  if (charsets.shown.empty()) return std::string(stored);
  return decoded_title(stored, charsets.palm, charsets.shown);
}

// A bookmark (a record of 20 bytes after the text): "OFFSET \"NAME\"", then
// what is wrong with it, if anything, in parentheses.
std::string bookmark_line(const BookmarkRecordView& b, std::uint32_t text_length, const InfoCharsets& charsets) {
  // Converted first and escaped second, so that the escaping sees the characters that will be
  // printed.
  std::string line = "bookmark: " + std::to_string(b.offset) + " \"" + escaped(shown(b.name, charsets), true) + "\"";
  std::string problems;
  // Puts ", " before each problem but the first, so two problems share one pair of parentheses.
  const auto add = [&problems](const std::string& p) { problems += (problems.empty() ? "" : ", ") + p; };
  if (!b.terminated) add("name not terminated");
  // An offset equal to the text length is accepted as the end of the text: with a length of 100,
  // 100 passes and 101 is reported.
  if (b.offset > text_length) add("offset past the end of the text");
  if (!problems.empty()) line += " (" + problems + ")";
  return line + "\n";
}

// Any other record after the text, which the decoder passes over: its
// number in the file and its size, or that its list entries point out of
// the file.
std::string other_record_line(const BookmarkRecordView& b) {
  return "other record: " + std::to_string(b.number) + " (" +
         (b.readable ? std::to_string(b.size) + " bytes" : std::string("outside the file")) + ")\n";
}

}  // namespace

std::string palm_date_text(std::uint32_t date) {
  if (date == 0) return "never";
  // Widened to a signed 64-bit value before the subtraction, so that dates before 1970 become
  // negative instead of wrapping: 1 gives 1904-01-01T00:00:01Z.
  const std::time_t seconds = static_cast<std::time_t>(static_cast<std::int64_t>(date) - palm_epoch_offset);
  std::tm utc{};
  // A date that cannot be broken down is still shown, as its raw number of seconds.
  if (gmtime_r(&seconds, &utc) == nullptr) return std::to_string(date);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Most lines are written for every file. The two encryption lines, the missing records and the
// charset guess appear only when they apply, so a reader should find lines by name and not by
// position.
std::string info_lines(const DocFileInfo& info, const InfoCharsets& charsets) {
  const DocIndex& index = info.index;
  const DocHeader& h = index.header;
  std::string out;
  const auto line = [&out](const char* name, const std::string& value) {
    out += name;
    out += ": ";
    out += value;
    out += '\n';
  };
  line("title", escaped(shown(doc_name_text(h), charsets), false));
  line("type", four_bytes(h.type));
  line("creator", four_bytes(h.creator));
  line("attributes", hex4(h.attributes));
  line("version", std::to_string(h.version));
  line("created", palm_date_text(h.creation_date));
  line("modified", palm_date_text(h.modification_date));
  line("backed up", palm_date_text(h.last_backup_date));
  line("records", std::to_string(h.num_records));
  line("compression", compression_text(index));
  // The facts may be unknown even for an encrypted file; both lines are then still written, with
  // "unknown" as their value.
  if (index.encrypted) {
    const EncryptionFacts& e = info.encryption;
    line("iterations", e.known ? std::to_string(e.iterations) : "unknown");
    line("password check", !e.known ? "unknown" : e.password_check ? "yes" : "no");
  }
  line("text length", std::to_string(index.info.text_length));
  line("record size", std::to_string(index.info.record_size));
  line("text records", std::to_string(index.records));
  // Left out when nothing is missing, whereas info_json writes the count even when it is 0.
  if (index.missing > 0) line("missing text records", std::to_string(index.missing));
  line("position", std::to_string(index.info.position));
  // Tests whether a guess was asked for, not whether it succeeded: an absent guess gives no line,
  // an empty one gives "unknown".
  if (charsets.guess) line("palm charset guess", charsets.guess->empty() ? "unknown" : *charsets.guess);
  // The records after the text: the bookmarks, as the decoder takes them,
  // then the others.
  std::string bookmarks;
  // Each count is printed ahead of its records, so one pass collects the two kinds in separate
  // strings. Five records of which three have a sound size give "bookmarks: 3" with its three
  // lines, then "other records: 2" with its two.
  std::string others;
  std::size_t bookmark_count = 0;
  for (const BookmarkRecordView& b : info.bookmarks) {
    if (b.sound_size()) {
      bookmarks += bookmark_line(b, index.info.text_length, charsets);
      ++bookmark_count;
    } else {
      others += other_record_line(b);
    }
  }
  line("bookmarks", std::to_string(bookmark_count));
  out += bookmarks;
  line("other records", std::to_string(info.bookmarks.size() - bookmark_count));
  out += others;
  return out;
}

namespace {

// Four bytes of a type or creator as characters of ISO 8859-1, in UTF-8.
std::string latin1_text(const std::array<std::uint8_t, 4>& bytes) {
  // ISO 8859-1 bytes equal their code points, so each from 0x80 up becomes two UTF-8 bytes: 0xE9
  // turns into 0xC3 0xA9. Without this json_string would replace such bytes with U+FFFD.
  std::string out;
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// Zero is caught here, so the word "never" from palm_date_text does not reach the JSON, where a
// date is either ISO 8601 text or null.
void add_date(JsonObject& object, const char* name, std::uint32_t date) {
  if (date == 0) object.add_null(name);
  else object.add_string(name, palm_date_text(date));
}

}  // namespace

std::string info_json(const DocFileInfo& info, const InfoCharsets& charsets) {
  const DocIndex& index = info.index;
  const DocHeader& h = index.header;
  // Replaces the character set asked for with UTF-8, because json_string keeps only well-formed
  // UTF-8. Being non-empty, it also makes shown() convert every string.
  const InfoCharsets utf8{charsets.palm, "UTF-8", charsets.guess};
  JsonObject o;
  o.add_string("title", shown(doc_name_text(h), utf8));
  o.add_string("type", latin1_text(h.type));
  o.add_string("creator", latin1_text(h.creator));
  // A plain decimal number here, where info_lines writes hexadecimal: 8 and not "0x0008".
  o.add_number("attributes", h.attributes);
  o.add_number("version", h.version);
  add_date(o, "created", h.creation_date);
  add_date(o, "modified", h.modification_date);
  add_date(o, "backed_up", h.last_backup_date);
  o.add_number("records", h.num_records);
  o.add_string("compression", compression_text(index));
  // Both keys are absent for a file that is not encrypted and null for an encrypted one whose
  // facts are unknown, so a script can tell the two apart.
  if (index.encrypted) {
    const EncryptionFacts& e = info.encryption;
    if (e.known) {
      o.add_number("iterations", e.iterations);
      o.add_bool("password_check", e.password_check);
    } else {
      o.add_null("iterations");
      o.add_null("password_check");
    }
  }
  o.add_number("text_length", index.info.text_length);
  o.add_number("record_size", index.info.record_size);
  o.add_number("text_records", index.records);
  o.add_number("missing_text_records", index.missing);
  o.add_number("position", index.info.position);
  if (charsets.guess) {
    if (charsets.guess->empty()) o.add_null("palm_charset_guess");
    else o.add_string("palm_charset_guess", *charsets.guess);
  }
  JsonArray bookmarks;
  JsonArray others;
  for (const BookmarkRecordView& b : info.bookmarks) {
    JsonObject record;
    // The same test as in info_lines, so both outputs sort a record into the same group. The
    // problems that bookmark_line puts in words become two booleans here.
    if (b.sound_size()) {
      record.add_number("offset", b.offset)
          .add_string("name", shown(b.name, utf8))
          .add_bool("name_terminated", b.terminated)
          .add_bool("offset_past_end", b.offset > index.info.text_length);
      bookmarks.add_json(record.text());
    } else {
      record.add_number("record", b.number);
      // Without a readable record there is no size to give; null keeps the key present in every
      // object of this array.
      if (b.readable) record.add_number("size", b.size);
      else record.add_null("size");
      others.add_json(record.text());
    }
  }
  o.add_json("bookmarks", bookmarks.text());
  o.add_json("other_records", others.text());
  return o.text() + "\n";
}

}  // namespace palmdoc::cli
