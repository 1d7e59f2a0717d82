// The character-set stages; see charset_text.h.
#include "charset/charset_text.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "charset/charset_guess.h"
#include "charset/text_kind.h"
#include "charset/utf8_census.h"
#include "format/doc_layout.h"

namespace palmdoc {

namespace {

// Text read and converted at a time: large enough that iconv's fixed cost
// per call vanishes, small enough to stay in the cache.
constexpr std::size_t convert_chunk = 64 * 1024;

ConversionResult not_text(std::string subject, std::string_view charset, std::uint64_t offset) {
  ConversionResult r = failed(Failure::invalid_text, std::move(subject));
  r.detail = std::string(charset);
  r.offset = offset;
  return r;
}

}  // namespace

CharsetTextSource::CharsetTextSource(TextSource& inner, CharsetConverter& converter, std::string path,
                                     std::string charset)
    : TextStage(inner, convert_chunk), converter_(converter), path_(std::move(path)), charset_(std::move(charset)) {}

ConversionResult CharsetTextSource::make(const std::uint8_t* bytes, std::size_t length, bool last) {
  // A UTF-8 byte-order mark only says how the file was written: it is no
  // character of the book.
  std::size_t from = 0;
  if (!started_) {
    started_ = true;
    if (charset_is_utf8(charset_) && length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
      from = skipped_ = 3;
    }
  }
  bool ok = converter_.convert(bytes + from, length - from, made_);
  if (ok && last) ok = converter_.finish(made_);
  if (!ok) return not_text(path_, charset_, skipped_ + converter_.bad_offset());
  return {};
}

bool CharsetTextSink::write(const struct iovec* pieces, int count) {
  converted_.clear();
  for (int i = 0; i < count; ++i) {
    // Decoding turns what is not text into replacement characters, so it
    // does not stop.
    converter_.convert(static_cast<const std::uint8_t*>(pieces[i].iov_base), pieces[i].iov_len, converted_);
  }
  if (converted_.empty()) return true;
  const struct iovec piece = {converted_.data(), converted_.size()};
  return inner_.write(&piece, 1);
}

bool CharsetTextSink::finish() {
  converted_.clear();
  converter_.finish(converted_);
  if (!converted_.empty()) {
    const struct iovec piece = {converted_.data(), converted_.size()};
    if (!inner_.write(&piece, 1)) return false;
  }
  return inner_.finish();
}

namespace {

// Below this the census is not worth a second thread.
constexpr std::uint64_t census_halves = 2 * 1024 * 1024;

// The census of bytes from..to of a text read at its offsets, and its letters.
struct CensusPart {
  const FileTextSource* source = nullptr;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool count_letters = false;
  Utf8Census census;
  LetterScripts letters;
  bool read = true;

  void run() {
    std::vector<std::uint8_t> chunk(convert_chunk);
    for (std::uint64_t at = from; at < to;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), to - at));
      if (!source->read_at(at, chunk.data(), n)) {
        read = false;
        return;
      }
      census.feed(chunk.data(), n);
      if (count_letters) letters.feed(chunk.data(), n);
      at += n;
    }
  }
};

void* run_census_part(void* part) {
  static_cast<CensusPart*>(part)->run();
  return nullptr;
}

// The census of a large text in two halves, the second on a thread of its
// own: UTF-8 is valid in the whole when it is in both halves cut before a
// byte that starts a character. False when the text cannot be read so.
bool census_in_halves(const FileTextSource& source, std::uint64_t start, bool count_letters, bool& valid,
                      std::uint64_t& non_ascii, LetterScripts* letters) {
  const std::uint64_t end = source.size();
  std::uint64_t middle = start + (end - start) / 2;
  std::uint8_t probe[4] = {};
  if (!source.read_at(middle, probe, sizeof probe)) return false;
  for (std::size_t k = 0; k < 3 && (probe[k] & 0xC0) == 0x80; ++k) ++middle;
  CensusPart parts[2];
  parts[0].from = start;
  parts[0].to = middle;
  parts[1].from = middle;
  parts[1].to = end;
  for (CensusPart& p : parts) {
    p.source = &source;
    p.count_letters = count_letters;
  }
  pthread_t helper;
  const bool started = pthread_create(&helper, nullptr, run_census_part, &parts[1]) == 0;
  parts[0].run();
  if (started) {
    pthread_join(helper, nullptr);
  } else {
    parts[1].run();
  }
  if (!parts[0].read || !parts[1].read) return false;
  valid = parts[0].census.valid() && parts[1].census.valid();
  non_ascii = parts[0].census.non_ascii() + parts[1].census.non_ascii();
  if (letters != nullptr) {
    letters->add(parts[0].letters);
    letters->add(parts[1].letters);
  }
  return true;
}

// The UTF-8 pass of a large text from `start`, in two halves side by side:
// `name` is "UTF-8" or "ASCII" when the text is either, and stays empty
// (the letters too) when it is not.
ConversionResult utf8_in_halves(const FileTextSource& source, std::uint64_t start, const std::string& path,
                                LetterScripts* letters, std::string& name) {
  // A file that does not start as a text does is no text in any character
  // set, however valid its bytes are as UTF-8.
  std::uint8_t head[text_check_bytes];
  if (!source.read_at(start, head, sizeof head)) return failed(Failure::reading);
  if (!starts_like_text(head, sizeof head)) return failed(Failure::not_text, path);
  bool valid = false;
  std::uint64_t non_ascii = 0;
  if (!census_in_halves(source, start, letters != nullptr, valid, non_ascii, letters)) return failed(Failure::reading);
  if (valid) {
    name = non_ascii > 0 ? "UTF-8" : "ASCII";
  } else if (letters != nullptr) {
    *letters = LetterScripts();
  }
  return {};
}

}  // namespace

// A text that is UTF-8 from end to end is taken as UTF-8 (or ASCII, when
// it has no other characters): other character sets do not make valid
// UTF-8 sequences by chance across a whole text, and uchardet says the
// same of such a text. That is settled in one fast pass (in two halves side
// by side, for a large text); uchardet, which costs several times more per
// byte, weighs only the other texts.
ConversionResult guess_text_charset(FileTextSource& source, const std::string& path, std::string& name,
                                    LetterScripts* letters, bool second_thread) {
  const std::int64_t start = source.position();
  name.clear();
  if (second_thread && start >= 0 && source.size() >= static_cast<std::uint64_t>(start) + census_halves) {
    if (ConversionResult r = utf8_in_halves(source, static_cast<std::uint64_t>(start), path, letters, name);
        !r.ok() || !name.empty()) {
      return r;
    }
  }
  std::vector<std::uint8_t> chunk(convert_chunk);
  // Reads the text from `start` to its end, piece by piece, into `take`.
  const auto each_piece = [&](auto take) -> ConversionResult {
    for (;;) {
      std::size_t got = 0;
      if (ConversionResult r = source.read_some(chunk.data(), chunk.size(), got); !r.ok()) return r;
      if (got > 0 && !take(got)) return failed(Failure::charset_not_guessed, path);
      if (got < chunk.size()) break;
    }
    if (!source.seek(start)) return failed(Failure::reading);
    return {};
  };
  Utf8Census census;
  std::uint64_t total = 0;
  bool text = true;
  if (ConversionResult r = each_piece([&](std::size_t got) {
        // A file that does not start as a text does is no text in any
        // character set, whatever uchardet would call it.
        if (total == 0 && !starts_like_text(chunk.data(), got)) text = false;
        census.feed(chunk.data(), got);
        if (letters != nullptr) letters->feed(chunk.data(), got);
        total += got;
        return text;
      });
      !r.ok()) {
    return text ? r : failed(Failure::not_text, path);
  }
  name.clear();
  if (total == 0) return {};
  if (census.valid()) {
    name = census.non_ascii() > 0 ? "UTF-8" : "ASCII";
    return {};
  }
  if (letters != nullptr) *letters = LetterScripts();
  CharsetGuess guess;
  if (ConversionResult r = each_piece([&](std::size_t got) { return guess.feed(chunk.data(), got); }); !r.ok()) {
    return r;
  }
  name = guess.result();
  if (name.empty()) return failed(Failure::charset_not_guessed, path);
  return {};
}

ConversionResult count_text_letters(FileTextSource& source, std::string_view charset, LetterScripts& letters) {
  const std::int64_t start = source.position();
  const bool utf8 = charset_is_utf8(charset) || charset == "ASCII";
  CharsetConverter converter;
  if (!utf8 && !converter.open(charset, "UTF-8", CharsetDirection::encoding)) return {};
  std::vector<std::uint8_t> chunk(convert_chunk);
  std::vector<std::uint8_t> converted;
  for (bool text = true; text;) {
    std::size_t got = 0;
    if (ConversionResult r = source.read_some(chunk.data(), chunk.size(), got); !r.ok()) return r;
    if (utf8) {
      letters.feed(chunk.data(), got);
    } else {
      converted.clear();
      text = converter.convert(chunk.data(), got, converted);
      letters.feed(converted.data(), converted.size());
    }
    if (got < chunk.size()) break;
  }
  if (!source.seek(start)) return failed(Failure::reading);
  return {};
}

ConversionResult palm_title(std::string_view title, std::string_view from, std::string_view palm,
                            std::string& fitted, CharsetCounts& counts) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
  std::vector<std::uint8_t> utf8;
  CharsetConverter to_utf8;
  if (!to_utf8.open(from, "UTF-8", CharsetDirection::encoding)) return failed(Failure::unknown_charset, std::string(from));
  if (!to_utf8.convert(bytes, title.size(), utf8) || !to_utf8.finish(utf8)) {
    return not_text("the title", from, to_utf8.bad_offset());
  }
  // One character at a time, to know where each one ends in Palm bytes.
  CharsetConverter to_palm;
  if (!to_palm.open("UTF-8", palm, CharsetDirection::encoding)) return failed(Failure::unknown_charset, std::string(palm));
  std::vector<std::uint8_t> converted;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = 1;
    while (i + n < utf8.size() && (utf8[i + n] & 0xC0) == 0x80) ++n;
    to_palm.convert(utf8.data() + i, n, converted);
    ends.push_back(converted.size());
    i += n;
  }
  to_palm.finish(converted);
  counts.transliterated += to_palm.counts().transliterated;
  counts.replaced += to_palm.counts().replaced;
  fitted = fit_title(std::string_view(reinterpret_cast<const char*>(converted.data()), converted.size()), ends);
  return {};
}

std::string decoded_title(std::string_view title, std::string_view palm, std::string_view charset) {
  CharsetConverter converter;
  if (!converter.open(palm, charset, CharsetDirection::decoding)) return {};
  std::vector<std::uint8_t> converted;
  converter.convert(reinterpret_cast<const std::uint8_t*>(title.data()), title.size(), converted);
  converter.finish(converted);
  return std::string(converted.begin(), converted.end());
}

}  // namespace palmdoc
