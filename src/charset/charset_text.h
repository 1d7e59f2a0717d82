// The character-set stages of the two converters. Encoding, the text is
// converted to the Palm character set on its way from the file to the
// record cutter; decoding, the text of the records is converted from it on
// its way to the writer. Both convert as a stream, in pieces, so memory
// stays flat whatever the size of the text; a character cut by the end of
// a piece waits for the next one.
//
// A converted text's size is known only once all of it is converted, so
// the encoding stage is a source without a size: the encoder reads it until
// it ends.
#pragma once

#include <sys/uio.h>

#include <string>
#include <string_view>
#include <vector>

#include "charset/charset_convert.h"
#include "charset/palm_charset_choice.h"
#include "io/text_sink.h"
#include "io/text_source.h"
#include "io/text_stage.h"

namespace palmdoc {

class CharsetTextSource final : public TextStage<std::vector<std::uint8_t>> {
 public:
  // Converts what `inner` yields with `converter`, opened for encoding
  // from `charset`; `path` and `charset` name the text in failures.
  CharsetTextSource(TextSource& inner, CharsetConverter& converter, std::string path, std::string charset);

 private:
  ConversionResult make(const std::uint8_t* bytes, std::size_t length, bool last) override;

  CharsetConverter& converter_;
  std::string path_;
  std::string charset_;
  bool started_ = false;    // the first piece has been read
  std::size_t skipped_ = 0; // the byte-order mark left out at the start
};

class CharsetTextSink final : public TextSink {
 public:
  // Converts the text with `converter`, opened for decoding, and passes it
  // on to `inner`.
  CharsetTextSink(TextSink& inner, CharsetConverter& converter) : inner_(inner), converter_(converter) {}

  bool write(const struct iovec* pieces, int count) override;
  bool finish() override;

 private:
  TextSink& inner_;
  CharsetConverter& converter_;
  std::vector<std::uint8_t> converted_;
};

// Guesses the character set of the text `source` yields from where it
// stands, then goes back there. Fails with reading, with not_text (subject:
// `path`) when the file does not start as a text does (starts_like_text),
// or with charset_not_guessed (subject: `path`) when uchardet has no
// answer. An empty text leaves `name` empty: it is text in every character
// set. `letters`, when given, counts the text's letters on the same pass
// when the text is valid UTF-8, and is left empty otherwise. With
// `second_thread`, a large text's UTF-8 pass reads its two halves side by
// side.
ConversionResult guess_text_charset(FileTextSource& source, const std::string& path, std::string& name,
                                    LetterScripts* letters = nullptr, bool second_thread = false);

// Counts the letters of the text `source` yields from where it stands, read
// in `charset` (converted to UTF-8 on the way unless it is UTF-8), then
// goes back there. Bytes that are not text in `charset` end the count: the
// conversion that follows tells of them. Fails with reading.
ConversionResult count_text_letters(FileTextSource& source, std::string_view charset, LetterScripts& letters);

// The title in the Palm character set, fitted into the 31 bytes of the name
// field without cutting a character in two. `counts` gains what the Palm
// character set lacked. Fails with invalid_text (subject "the title") when
// the title is not text in `from`.
ConversionResult palm_title(std::string_view title, std::string_view from, std::string_view palm,
                            std::string& fitted, CharsetCounts& counts);

// The title as the decoded text would hold it: converted from `palm` to
// `charset` the way the text is, for the progress lines, which show it
// beside that text. Bytes that are no character become U+FFFD or '?' as in
// the text, and nothing is counted: the title is not part of the output.
// Empty when iconv does not know either name.
std::string decoded_title(std::string_view title, std::string_view palm, std::string_view charset);

}  // namespace palmdoc
