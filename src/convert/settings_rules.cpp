// The rules of settings_rules.h, tried in one fixed order so that every
// entry point names the same fault first.
#include "convert/settings_rules.h"

#include "charset/charset_convert.h"
#include "crypt/encryption_state.h"
#include "crypt/key_text.h"

namespace palmdoc {

namespace {

// The bits a caller may set. The sentence for unknown_crypt_flags in settings_reason spells them
// out by hand, so a new flag has to be added in both places.
constexpr std::uint8_t known_crypt_flags =
    crypt_flag_single_salt | crypt_flag_no_saving | crypt_flag_hotsync | crypt_flag_program_name;

SettingsCheck broken(SettingsRule rule, std::string subject = {}) { return SettingsCheck{rule, std::move(subject)}; }

// The rules about options that act in one direction only.
SettingsRule direction_rule(const RunSettings& s, RunDirection direction) {
  const bool decoding = direction == RunDirection::decoding;
  // Tried before chapters, charset "auto" and reflow because apply_book turns those on: a decoder
  // given book is told about book, not about an option its caller never named.
  if (decoding && s.book) return SettingsRule::book_when_decoding;
  // Asks whether the caller named a Palm set, not whether palm_charset holds a value, since
  // apply_book may fill that field in without setting palm_charset_given.
  if (s.palm_charset_given && s.charset.empty()) return SettingsRule::palm_charset_without_charset;
  if (decoding && s.chapters) return SettingsRule::chapters_when_decoding;
  if (decoding && s.charset == "auto") return SettingsRule::charset_auto_when_decoding;
  if (decoding && s.reflow) return SettingsRule::reflow_when_decoding;
  // Holds in both directions. A decoder with chapters on has returned above, so any pattern given
  // to a decoder ends here.
  if (s.chapter_pattern != nullptr && !s.chapters) return SettingsRule::chapter_pattern_without_chapters;
  return SettingsRule::none;
}

// The rules of encryption, which only an encoder chooses: a decoder opens
// a book the way the book says.
SettingsRule encryption_rule(const RunSettings& s, RunDirection direction) {
  // Leaving here also lets a decoder carry a key text without encrypts() being set, which an
  // encoder is refused below.
  if (direction == RunDirection::decoding) return SettingsRule::none;
  if (s.encrypts() && s.bookmarks) return SettingsRule::bookmarks_with_encryption;
  if (s.encrypts() && s.chapters) return SettingsRule::chapters_with_encryption;
  if (!s.encrypts() && !s.key_text.empty()) return SettingsRule::key_text_without_encryption;
  // This and the flags are checked even when nothing is encrypted, so iterations of 0 stop a plain
  // encoding run too.
  if (s.iterations < 1 || s.iterations > max_iteration_count) return SettingsRule::iterations_out_of_range;
  // Any bit left after masking is unknown: flags of 17 (16 + 1) leave 16 and are refused, while 5
  // (4 + 1) leaves 0 and passes.
  if ((s.crypt_flags & ~known_crypt_flags) != 0) return SettingsRule::unknown_crypt_flags;
  return SettingsRule::none;
}

}  // namespace

SettingsCheck check_charset_names(const RunSettings& s) {
  if (s.charset.empty()) return {};
  // "auto" is let through without asking iconv, as it is no character set's name; encode_file_text
  // replaces it with the guessed set before a converter is opened.
  if (s.charset != "auto" && !charset_known(s.charset)) return broken(SettingsRule::unknown_charset, s.charset);
  // A guessed Palm set is one of guess_palm_charset's names, each of which
  // keeps ASCII.
  if (s.palm_charset == "auto") return {};
  // Asked before the ASCII test, so that a misspelt name is reported as unknown and not as a set
  // that changes ASCII.
  if (!charset_known(s.palm_charset)) return broken(SettingsRule::unknown_palm_charset, s.palm_charset);
  if (!charset_keeps_ascii(s.palm_charset)) return broken(SettingsRule::palm_charset_not_ascii, s.palm_charset);
  return {};
}

SettingsCheck check_settings(const RunSettings& s, RunDirection direction) {
  if (const SettingsRule r = direction_rule(s, direction); r != SettingsRule::none) return broken(r);
  if (const SettingsRule r = encryption_rule(s, direction); r != SettingsRule::none) {
    // Chapters that book turned on are named as book.
    return broken(r, r == SettingsRule::chapters_with_encryption && s.book ? "book" : "");
  }
  if (SettingsCheck names = check_charset_names(s); !names.ok()) return names;
  // The key's length comes last, so a run with both an unknown character set and a short password
  // hears of the character set. The accepted range depends on whether the key is a Hotsync name.
  if (direction == RunDirection::encoding && s.encrypts() &&
      check_key_text_length(s.key_text.length, s.hotsync()) != KeyTextLength::accepted) {
    const char* kind = s.hotsync() ? "Hotsync name" : "password";
    // The subject is a clause here, not a name, and settings_reason puts the limits behind it:
    // five characters give "the password has 5 characters: a password must have ...". It tells the
    // length only, never the key text itself.
    return broken(SettingsRule::key_text_refused,
                  s.key_text.empty() ? std::string("no ") + kind + " was given"
                                     : std::string("the ") + kind + " has " + std::to_string(s.key_text.length) +
                                           " characters");
  }
  return {};
}

// The rules on charset "auto" when decoding and on a Palm set without charset stay out: they
// concern options that do not fit together, not a name.
bool is_charset_rule(SettingsRule rule) {
  return rule == SettingsRule::unknown_charset || rule == SettingsRule::unknown_palm_charset ||
         rule == SettingsRule::palm_charset_not_ascii;
}

std::string settings_reason(const SettingsCheck& check) {
  // Without a default label, a compiler that warns about unhandled enumerators can point out a new
  // rule that has no sentence yet.
  switch (check.rule) {
    case SettingsRule::none:
      return "the settings are accepted";
    case SettingsRule::book_when_decoding:
      return "book applies only when encoding: it makes a book of a plain-text edition";
    case SettingsRule::palm_charset_without_charset:
      return "palm_charset needs charset: without it no text is converted";
    case SettingsRule::chapters_when_decoding:
      return "chapters applies only when encoding; bookmarks decodes a book's bookmarks into the text";
    case SettingsRule::charset_auto_when_decoding:
      return "charset \"auto\" applies only when encoding: name the character set to decode to";
    case SettingsRule::reflow_when_decoding:
      return "reflow applies only when encoding: it joins the lines of a text's paragraphs";
    case SettingsRule::chapter_pattern_without_chapters:
      return "chapter_pattern needs chapters: without it no heading is looked for";
    case SettingsRule::bookmarks_with_encryption:
      return "bookmarks cannot go with encryption: bookmark records are not encrypted, and their names would give "
             "the text away";
    case SettingsRule::chapters_with_encryption:
      return std::string(check.subject.empty() ? "chapters" : check.subject) +
             " cannot go with encryption: bookmark records are not encrypted, and their names would give the text "
             "away";
    case SettingsRule::key_text_without_encryption:
      return "a key was given, but the compression does not encrypt: choose password or hotsync";
    case SettingsRule::iterations_out_of_range:
      return "iterations must be from 1 to " + std::to_string(max_iteration_count);
    case SettingsRule::unknown_crypt_flags:
      return "crypt_flags may hold only the bits 1, 2, 4 and 8";
    case SettingsRule::unknown_charset:
    case SettingsRule::unknown_palm_charset:
      return "iconv does not know the character set " + check.subject;
    case SettingsRule::palm_charset_not_ascii:
      return check.subject + " cannot be a Palm character set: Palm readers need ASCII text to stay ASCII";
    case SettingsRule::key_text_refused:
      return check.subject + ": a password must have 8 to 32 characters, a Hotsync name 1 to 32";
  }
  return "the settings are refused";
}

ConversionResult settings_failure(const SettingsCheck& check) {
  switch (check.rule) {
    case SettingsRule::none:
      return {};
    case SettingsRule::unknown_charset:
    case SettingsRule::unknown_palm_charset:
      return failed(Failure::unknown_charset, check.subject);
    case SettingsRule::key_text_refused:
      // The subject is not passed on, so this result does not say how long the key was.
      return failed(Failure::key_text_refused);
    case SettingsRule::palm_charset_not_ascii: {
      ConversionResult r = failed(Failure::palm_charset_refused, check.subject);
      r.detail = settings_reason(check);
      return r;
    }
    default: {
      // The code is the rule's position in the enum, for example 8 for chapters_with_encryption; a
      // rule inserted before others shifts their codes.
      ConversionResult r = failed(Failure::settings_refused, {}, static_cast<std::uint32_t>(check.rule));
      r.detail = settings_reason(check);
      return r;
    }
  }
}

// Call this before check_settings, which then judges the options it turns on: a book with
// encryption is refused through chapters.
void apply_book(RunSettings& settings) {
  settings.book = true;
  settings.reflow = true;
  settings.chapters = true;
  // Takes effect only with chapters on, since the chapter finder supplies the place where the work
  // starts.
  settings.open_at_work = true;
  if (settings.charset.empty()) settings.charset = "auto";
  if (!settings.palm_charset_given) settings.palm_charset = "auto";
}

}  // namespace palmdoc
