// Which settings may go together, and which character sets may serve: the
// one check that the settings of every entry point pass before a converter
// touches a file. The program reads its command line into RunSettings, the
// C interface its palmdoc_options, the Python module its keyword arguments
// (through the C interface); each then asks check_settings, and the
// converters ask it again before they open anything, so that no entry point
// can skip a rule. Each entry point only words the answer: the program in
// its historical messages, the C interface as a status and a sentence, the
// Python module as an exception.
//
// The rules are of three kinds. An option that does nothing in the chosen
// direction is refused rather than ignored (a book asked for while
// decoding, a pattern without chapters, a key without encryption), since a
// caller who gave it expected it to act. Bookmark records are never
// encrypted, so bookmarks and chapters cannot go with encryption: their
// names would give the text away. And a Palm character set must write ASCII
// as ASCII, since Palm readers, cleanup and bookmark tags all take the
// text's ASCII bytes as ASCII.
#pragma once

#include <string>

#include "common/conversion_result.h"
#include "convert/run_settings.h"

namespace palmdoc {

enum class RunDirection { encoding, decoding };

// A rule the settings break, in the order check_settings tries them.
enum class SettingsRule {
  none,
  book_when_decoding,               // book (--book) asks for what only an encoder does
  palm_charset_without_charset,     // palm_charset named, but without charset no text is converted
  chapters_when_decoding,
  charset_auto_when_decoding,       // "auto" guesses a text's character set, which a decoder writes
  reflow_when_decoding,
  chapter_pattern_without_chapters,
  bookmarks_with_encryption,        // bookmark records are stored in the clear
  chapters_with_encryption,         // the same for the bookmarks of chapters (and of book)
  key_text_without_encryption,      // a key given to an encoder that does not encrypt
  iterations_out_of_range,          // key iterations outside 1 to max_iteration_count
  unknown_crypt_flags,              // crypt_flags bits the format does not define
  unknown_charset,                  // subject: the charset iconv does not know
  unknown_palm_charset,             // subject: the palm_charset iconv does not know
  palm_charset_not_ascii,           // subject: a palm_charset that writes ASCII otherwise
  key_text_refused,                 // encrypting without a key text of an accepted length
};

struct SettingsCheck {
  SettingsRule rule = SettingsRule::none;
  // The character-set name the rule is about; "book" for chapters that
  // book turned on; what was wrong with the key text; else empty.
  std::string subject;

  bool ok() const { return rule == SettingsRule::none; }
};

// The first rule that `settings` break for a run in `direction`, or none.
SettingsCheck check_settings(const RunSettings& settings, RunDirection direction);

// The character-set rules alone: iconv knows `charset` and `palm_charset`,
// and the Palm one keeps ASCII. They hold for any use of the two names,
// also where no text is converted (the program's --info shows a book's
// strings in them). Nothing is checked without a charset.
SettingsCheck check_charset_names(const RunSettings& settings);

// Whether a rule is about a character set rather than about settings that
// do not go together (the C interface tells the two apart by status).
bool is_charset_rule(SettingsRule rule);

// The rule in one sentence of the library's own words (the names of
// palmdoc_options and of the Python module), without a full stop:
// "bookmarks cannot go with encryption: ...".
std::string settings_reason(const SettingsCheck& check);

// The converters' result for a broken rule: unknown_charset for a name
// iconv does not know, key_text_refused for a missing or mis-sized key, and
// settings_refused otherwise, with the reason as its detail and the rule's
// number as its code.
ConversionResult settings_failure(const SettingsCheck& check);

// What a book from a plain-text edition needs (the program's --book, the
// library's book option): its character set guessed and its Palm character
// set chosen from its letters unless they are named, its paragraphs joined,
// a bookmark at each chapter, and a Gutenberg edition opening at its work.
void apply_book(RunSettings& settings);

}  // namespace palmdoc
