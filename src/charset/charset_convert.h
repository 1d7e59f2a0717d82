// Character-set conversion of a text that arrives in pieces, with iconv from
// the C library. Every conversion goes through UTF-8: the text's character
// set to UTF-8, then UTF-8 to the target. That splits the two questions a
// byte can raise: "is this a character at all?" (the first step) and "does
// the target have it?" (the second).
//
// A character the target lacks is transliterated where the C.UTF-8 locale
// knows a close equivalent ("…" to "...", "ő" to "o") and becomes '?'
// otherwise; both are counted. The locale is set for the converting thread
// only, during each call, so the user's locale changes nothing.
//
// Bytes that are not text in the source's character set stop an encoding
// conversion (a wrongly named character set must not become a corrupted
// book); when decoding, bytes the source's table leaves undefined become
// U+FFFD, or '?' when the target cannot hold U+FFFD, and are counted.
//
// Some targets start a text with bytes that are no character: the
// byte-order mark of "UTF-16" and "UTF-32", the header of ISO-2022-KR.
// iconv writes them again after every reset of its state and after some of
// its errors; the converter
// writes them once, before the first character of the text, and never for
// an empty text.
//
// A C library whose iconv knows no "//TRANSLIT" (musl, which Emscripten
// ships) gives no transliteration: a character the target lacks becomes
// '?' there.
//
// Speed: runs of ASCII bytes are copied as they are when both sides write
// ASCII as ASCII, single-byte character sets go through a table of 256
// entries, and everything else goes to iconv in whole runs; only a
// character the target lacks is handled on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charset/utf8.h"

namespace palmdoc {

enum class CharsetDirection {
  encoding,  // text to the Palm side: bytes that are not text stop the conversion
  decoding,  // Palm side to text: undefined bytes become U+FFFD or '?'
};

struct CharsetCounts {
  std::uint64_t transliterated = 0;  // characters the target lacks, written as a close equivalent
  std::uint64_t replaced = 0;        // characters the target lacks, written as '?'
  std::uint64_t undefined = 0;       // decoding: bytes with no character in the source's table

  std::uint64_t lacking() const { return transliterated + replaced; }
};

// True when iconv converts between `name` and UTF-8 both ways.
bool charset_known(std::string_view name);

// Whether a name is UTF-8 as iconv reads it ("UTF-8", "utf8", ...).
bool charset_is_utf8(std::string_view name);


// Whether `name` writes ASCII letters, digits, blanks and line ends as the
// same bytes, as every character set a Palm reader shows does. UTF-16,
// UTF-32, UCS-2, UCS-4 and EBCDIC do not.
bool charset_keeps_ascii(std::string_view name);

class CharsetConverter {
 public:
  CharsetConverter() = default;
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  // Prepares converting from `from` to `to`; false when iconv does not
  // know either name.
  bool open(std::string_view from, std::string_view to, CharsetDirection direction);

  // Converts the next piece of the text and appends the result to `out`. A
  // character cut by the end of the piece waits for the next piece. False
  // when encoding meets bytes that are not text in `from`; bad_offset()
  // then says where they start, counted from the start of the whole text.
  bool convert(const std::uint8_t* in, std::size_t length, std::vector<std::uint8_t>& out);

  // Ends the text: a character still cut off is not text (encoding) or an
  // undefined byte sequence (decoding).
  bool finish(std::vector<std::uint8_t>& out);

  std::uint64_t bad_offset() const { return bad_offset_; }
  const CharsetCounts& counts() const { return counts_; }
  // Decoding: whether undefined bytes become U+FFFD (true) or '?'.
  bool undefined_as_fffd() const { return fffd_ok_; }

 private:
  // One iconv descriptor, closed with the converter.
  struct Descriptor {
    void* cd = reinterpret_cast<void*>(-1);
    bool open(const char* to, const char* from);
    bool ok() const { return cd != reinterpret_cast<void*>(-1); }
    void close();
  };
  struct ByteTable {
    bool single_byte = false;
    bool ascii_identity = false;  // each ASCII byte is that character
    // UTF-8 of each byte: up to 4 bytes and their count; count 0 marks an
    // undefined byte.
    std::uint8_t utf8[256][4] = {};
    std::uint8_t length[256] = {};
  };

  bool convert_piece(const std::uint8_t* in, std::size_t length, bool final, std::size_t& used,
                     std::vector<std::uint8_t>& out);
  bool to_utf8(const std::uint8_t* in, std::size_t length, bool final, std::size_t& used,
               std::vector<std::uint8_t>& out);
  bool from_utf8(const std::uint8_t* in, std::size_t length, bool final, std::size_t& used,
                 std::vector<std::uint8_t>& out);
  void lacking_character(const std::uint8_t* in, std::size_t length, std::vector<std::uint8_t>& out);
  void undefined_bytes(std::vector<std::uint8_t>& out, bool in_pivot);
  bool strict_run(const std::uint8_t*& in, std::size_t& left, std::vector<std::uint8_t>& out, int& error);
  bool strict_character(const std::uint8_t* in, std::size_t length, std::vector<std::uint8_t>& out);
  void reset_state(Descriptor& d, std::vector<std::uint8_t>& out);
  enum class RunEnd { done, cut, bad };
  RunEnd from_utf8_run(const std::uint8_t*& p, std::size_t left, bool may_be_cut, std::vector<std::uint8_t>& out);
  bool table_to_utf8(const std::uint8_t* in, std::size_t length, std::size_t& used, std::vector<std::uint8_t>& out);
  bool open_source(const std::string& from);
  bool open_target(const std::string& to);
  void drop_prefix(std::vector<std::uint8_t>& bytes, std::size_t from, bool feff_first) const;

  CharsetDirection direction_ = CharsetDirection::encoding;
  bool from_utf8_ = false;     // the first step is left out
  bool to_utf8_ = false;       // the second step is left out
  bool ascii_out_ = false;     // the target writes each ASCII character as that byte
  bool fffd_ok_ = false;
  // The strict descriptor writes a stand-in ('*' in musl, Emscripten's C
  // library) for a character the target lacks, and only counts it, where
  // glibc refuses the character: each character is then converted alone
  // and a counted one is taken as lacking.
  bool substitutes_ = false;
  Descriptor source_;          // from -> UTF-8
  Descriptor strict_;          // UTF-8 -> to
  Descriptor translit_;        // UTF-8 -> to//TRANSLIT
  Descriptor ascii_translit_;  // UTF-8 -> ASCII//TRANSLIT, the fallback of a static program
  ByteTable table_;            // from -> UTF-8 for single-byte sources
  std::vector<std::uint8_t> question_;  // '?' in the target
  std::vector<std::uint8_t> fffd_target_;  // U+FFFD in the target, when it has it
  std::vector<std::uint8_t> prefix_;    // what the target writes before the first character
  bool prefix_written_ = false;         // the text so far holds prefix_
  std::vector<std::uint8_t> joined_;    // the carried character joined to the next piece
  std::uint64_t piece_base_ = 0;        // where the piece being converted starts in the text
  std::vector<std::uint8_t> carry_;     // a character cut by the end of the last piece
  std::vector<std::uint8_t> pivot_;     // the UTF-8 between the two steps
  std::uint64_t consumed_ = 0;          // source bytes converted before the current piece
  std::uint64_t bad_offset_ = 0;
  CharsetCounts counts_;
  void* locale_ = nullptr;              // C.UTF-8, for transliteration
};

}  // namespace palmdoc
