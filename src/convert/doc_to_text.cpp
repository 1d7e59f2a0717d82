// The decoder. It accepts a Doc file (see doc_index.h for what makes one,
// and which of its records hold the text), and writes the text records
// decoded by the compression type that record 0 names. Records after the
// text records are never decoded, authenticated or decrypted.
//
// The record list is read and checked whole before any text is written: a
// list whose offsets run backwards or past the end of the file is a damaged
// file, not a source of garbage. A record whose contents do not decode is
// reported and contributes what decoded cleanly before its first bad token
// (Doc records) or nothing (zlib records); the run then goes on and ends as
// damaged.
//
// With --bookmarks, each bookmark record after the text becomes an inline
// tag "<* name *>" in the text at the bookmark's offset (bookmark_tags.h).
//
// An encrypted document (types 0x0300 and 0x0500) opens with the password or
// Hotsync name it was written with. Every record's tag is checked in a first
// pass that writes nothing, so a wrong key text or a damaged record leaves no
// output at all; the second pass checks each record again as it decrypts it,
// so no byte that failed its check is ever written, even if the file changes
// between the passes. Only one record is held in memory at a time.
//
// Unencrypted records are read in batches and decoded side by side on the
// available processors; a batch holds a bounded amount of text, so memory
// stays flat whatever the size of the file.
//
// With --palm-charset=auto the Palm character set is guessed before any
// text is written, from the first palm_charset_sample bytes of the decoded
// text (all of it when it is shorter): a first pass decodes the records
// until it has that much, then the text is decoded again from the start,
// streamed as always. Only the sample is held in memory.
//
// A run goes in phases: the index (header and record 0, then the list of
// text records, which locate_text_records alone decides), then either the
// encrypted path or the batched path; both hand their text, in record order,
// to a TextSink.
#include "convert/doc_to_text.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "charset/charset_guess.h"
#include "codec/doc_compress.h"
#include "codec/doc_decompress.h"
#include "common/secure_wipe.h"
#include "codec/zlib_record.h"
#include "crypt/decryption_state.h"
#include "io/batch_buffer.h"
#include "convert/bookmark_tags.h"
#include "charset/charset_text.h"
#include "format/doc_index.h"
#include "convert/doc_front.h"
#include "format/doc_layout.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "convert/record_batch.h"
#include "convert/settings_rules.h"
#include "io/text_sink.h"

namespace palmdoc {

namespace {

// Records decoded together: a batch holds up to batch_bytes of stored
// records (any single record fits, however large), and at most this many
// records, whose decoded text needs room of its own (up to 65535 bytes for
// a zlib record).
constexpr std::size_t batch_bytes = 64 * 1024;
constexpr std::size_t doc_records_per_batch = 128;
constexpr std::size_t zlib_records_per_batch = 8;

// An encrypted document opens only with a key text of the kind it was
// written with.
ConversionResult check_key_kind(const RunSettings& settings, const DocIndex& index) {
  if (!index.encrypted) return {};
  if (!settings.encrypts()) return failed(Failure::encrypted_document);
  if (index.type == CompressionType::zlib_hotsync && !settings.hotsync()) return failed(Failure::needs_hotsync_name);
  if (index.type == CompressionType::zlib_password && settings.hotsync()) return failed(Failure::needs_password);
  return {};
}

// The reader's key state, wiped on every way out of the decoder, and room
// for one record as stored.
struct DecryptionSession {
  DecryptionState state{};
  std::vector<std::uint8_t> stored;
  ~DecryptionSession() { decrypt_end(state); }
};

// What a record that does not check out ends the run with.
ConversionResult checked(RecordCheck check) {
  switch (check) {
    case RecordCheck::authentic:
      return {};
    case RecordCheck::other_salt:
      return failed(Failure::salts_differ);
    case RecordCheck::not_authentic:
      break;
  }
  return failed(Failure::wrong_key);
}

// A zlib record yields at most 65535 bytes of text, and a deflate encoder
// writes that in well under 1 MiB (a block that does not shrink is stored,
// so about 66 KB at most). Of a record larger than a batch only that much
// is inflated, and a stream that has not ended by then (one padded with
// empty blocks, which only a crafted file holds) counts as damaged.
// Whatever follows the stream in the record is never inflated, as for any
// zlib record.
constexpr std::size_t zlib_stream_room = std::size_t{1} << 20;

// An encrypted record larger than a batch, checked in pieces of a batch's
// size; when `clear` is given, the first `room` bytes of its clear record
// (the prefix, then the decrypted body) are decrypted into it on the way,
// and `clear_length` says how many. They may be used only once this
// returns without a failure: the tag has then checked out.
ConversionResult check_large_encrypted(const ByteReader& input, const DocIndex& index, std::uint32_t i,
                                       DecryptionSession& session, std::uint8_t* clear, std::size_t room,
                                       std::size_t& clear_length) {
  const std::uint64_t start = index.start(i);
  const std::size_t length = index.length(i);
  std::vector<std::uint8_t>& piece = session.stored;  // a batch's size, far more than the head
  const std::size_t head = decrypted_record_head(session.state);
  if (!input.read_at(start, piece.data(), head)) return failed(Failure::reading);
  DecryptionPieces pieces;
  if (ConversionResult r = checked(decrypt_pieces_begin(session.state, piece.data(), length, pieces)); !r.ok()) {
    return r;
  }
  clear_length = 0;
  if (clear != nullptr) {
    std::copy_n(piece.data(), encrypted_record_prefix, clear);
    clear_length = encrypted_record_prefix;
  }
  const std::size_t ciphertext_end = length - record_tag_size;
  for (std::size_t at = head; at < ciphertext_end;) {
    const std::size_t take = std::min(ciphertext_end - at, piece.size());
    if (!input.read_at(start + at, piece.data(), take)) {
      secure_wipe(pieces);
      return failed(Failure::reading);
    }
    const std::size_t decrypt = clear != nullptr ? std::min(take, room - clear_length) : 0;
    decrypt_pieces_add(pieces, piece.data(), take, clear != nullptr ? clear + clear_length : nullptr, decrypt);
    clear_length += decrypt;
    at += take;
  }
  std::uint8_t tag[record_tag_size];
  if (!input.read_at(start + ciphertext_end, tag, sizeof tag)) {
    secure_wipe(pieces);
    return failed(Failure::reading);
  }
  return checked(decrypt_pieces_finish(pieces, tag));
}

// The first pass over an encrypted document: every record's tag is checked
// before any output is made. The keys derived for the first record serve
// every record of both passes.
ConversionResult check_encrypted_records(const ByteReader& input, const DocIndex& index, DecryptionSession& session) {
  session.stored.resize(static_cast<std::size_t>(std::min<std::uint64_t>(index.largest, batch_bytes)));
  for (std::uint32_t i = 1; i <= index.records; ++i) {
    const std::size_t length = index.length(i);
    if (length > batch_bytes) {
      std::size_t none = 0;
      if (ConversionResult r = check_large_encrypted(input, index, i, session, nullptr, 0, none); !r.ok()) return r;
      continue;
    }
    if (!input.read_at(index.start(i), session.stored.data(), length)) return failed(Failure::reading);
    if (ConversionResult r = checked(decrypt_check_record(session.state, session.stored.data(), length)); !r.ok()) {
      return r;
    }
  }
  return {};
}

// The second pass: each record is checked again as it is decrypted, then
// unpacked. Decryption keeps per-run key state, so the records go one by one.
ConversionResult decode_encrypted(const ByteReader& input, const DocIndex& index, DecryptionSession& session,
                                  TextSink& sink, ConversionReport& report, bool& damaged) {
  std::vector<std::uint8_t> text(zlib_record_max_text);
  std::vector<std::uint8_t> clear(static_cast<std::size_t>(std::min<std::uint64_t>(index.largest, batch_bytes)));
  std::vector<std::uint8_t> large_clear;
  for (std::uint32_t i = 1; i <= index.records; ++i) {
    const std::size_t length = index.length(i);
    const std::uint8_t* record = clear.data();
    std::size_t record_length = 0;
    if (length > batch_bytes) {
      large_clear.resize(zlib_stream_room);
      if (ConversionResult r = check_large_encrypted(input, index, i, session, large_clear.data(),
                                                     large_clear.size(), record_length);
          !r.ok()) {
        return r;
      }
      record = large_clear.data();
    } else {
      if (!input.read_at(index.start(i), session.stored.data(), length)) return failed(Failure::reading);
      // An empty record cannot check out in an encrypted document; what is
      // left once a record checks out is a zlib record.
      if (ConversionResult r = checked(decrypt_record(session.state, session.stored.data(), length, clear.data()));
          !r.ok()) {
        return r;
      }
      record_length = decrypted_record_size(session.state, length);
    }
    const ZlibDecompressResult r = zlib_decompress_record(record, record_length, text.data());
    if (!r.ok) {
      damaged = true;
      report.record_damaged(i, true);
    }
    const struct iovec piece = {text.data(), r.length};
    if (r.length > 0 && !sink.write(&piece, 1)) return failed(Failure::writing);
    report.record_decoded(index.records - i);
  }
  secure_wipe(clear.data(), clear.size());
  secure_wipe(large_clear.data(), large_clear.size());
  return {};
}

// One record of a batch: where its stored bytes and its text lie in the
// batch's buffers.
struct DecodeSlot {
  std::size_t stored_at = 0;  // offset in the batch's stored bytes
  std::size_t length = 0;     // stored length
  std::size_t text_at = 0;    // offset in the batch's text
  std::size_t text_length = 0;
  bool complete = true;
};

struct DecodeBatch {
  std::vector<DecodeSlot> slots;
  BatchBuffer stored;
  BatchBuffer text;
  std::uint32_t first = 0;
  std::size_t count = 0;
};

// Gathers the records from b.first on, up to `limit` of them or about
// batch_bytes, and reads them in one piece: each record ends where the next
// begins, so a batch is one stretch of the file.
Failure read_decode_batch(const ByteReader& input, const DocIndex& index, std::uint32_t last, std::size_t limit,
                          DecodeBatch& b) {
  b.slots.clear();
  std::size_t stored_bytes = 0;
  std::size_t text_bytes = 0;
  for (std::uint32_t i = b.first; i <= last && b.slots.size() < limit; ++i) {
    const std::size_t length = index.length(i);
    if (!b.slots.empty() && stored_bytes + length > batch_bytes) break;
    DecodeSlot slot;
    slot.stored_at = stored_bytes;
    slot.length = length;
    slot.text_at = text_bytes;
    stored_bytes += length;
    if (index.type == CompressionType::doc) text_bytes += doc_decompress_bound(length);
    if (index.type == CompressionType::zlib && length > 0) text_bytes += zlib_record_max_text;
    b.slots.push_back(slot);
  }
  b.count = b.slots.size();
  if (!input.read_at(index.start(b.first), b.stored.data(), stored_bytes)) return Failure::reading;
  return Failure::none;
}

// Decodes record k of a batch; runs on any of the worker threads. Doc
// records go two at a time, which one processor does sooner than one after
// the other (see doc_decompress_two): the record at an even index takes the
// one after it along, which then has nothing left to do.
void decode_record(CompressionType type, DecodeBatch& b, std::size_t k) {
  if (type == CompressionType::doc && k % 2 == 1) return;
  if (type == CompressionType::doc && k + 1 < b.count) {
    DecodeSlot& first = b.slots[k];
    DecodeSlot& second = b.slots[k + 1];
    DocDecompressResult first_result;
    DocDecompressResult second_result;
    doc_decompress_two({b.stored.data() + first.stored_at, first.length, b.text.data() + first.text_at},
                       {b.stored.data() + second.stored_at, second.length, b.text.data() + second.text_at},
                       first_result, second_result);
    first.text_length = first_result.length;
    first.complete = first_result.complete;
    second.text_length = second_result.length;
    second.complete = second_result.complete;
    return;
  }
  DecodeSlot& slot = b.slots[k];
  const std::uint8_t* in = b.stored.data() + slot.stored_at;
  std::uint8_t* out = b.text.data() + slot.text_at;
  if (slot.length == 0 || type == CompressionType::stored) {
    slot.text_length = 0;
  } else if (type == CompressionType::doc) {
    const DocDecompressResult r = doc_decompress(in, slot.length, out);
    slot.text_length = r.length;
    slot.complete = r.complete;
  } else {
    const ZlibDecompressResult r = zlib_decompress_record(in, slot.length, out);
    slot.text_length = r.length;
    slot.complete = r.ok;
  }
}

// Hands the text of a decoded batch to the sink in one gathered write, and
// reports its records. Stored records are their own text.
Failure write_decoded_batch(const DocIndex& index, const DecodeBatch& done, std::vector<struct iovec>& pieces,
                            TextSink& sink, ConversionReport& report, bool& damaged) {
  const bool stored = index.type == CompressionType::stored;
  pieces.clear();
  for (std::size_t k = 0; k < done.count; ++k) {
    const DecodeSlot& slot = done.slots[k];
    if (!slot.complete) {
      damaged = true;
      report.record_damaged(done.first + static_cast<std::uint32_t>(k), index.type == CompressionType::zlib);
    }
    std::uint8_t* out = stored ? done.stored.data() + slot.stored_at : done.text.data() + slot.text_at;
    const std::size_t out_length = stored ? slot.length : slot.text_length;
    if (out_length > 0) pieces.push_back({out, out_length});
  }
  if (!sink.write(pieces.data(), static_cast<int>(pieces.size()))) return Failure::writing;
  for (std::size_t k = 0; k < done.count; ++k) {
    report.record_decoded(index.records - (done.first + static_cast<std::uint32_t>(k)));
  }
  return Failure::none;
}

// A record larger than a batch, read and decoded in pieces of a batch's
// size, so that memory does not grow with it: a stored record is its own
// text, piece by piece; a Doc record keeps only the 2047 bytes of text a
// back-reference can reach; of a zlib record only the first
// zlib_stream_room bytes are read (see there).
Failure decode_large_record(const ByteReader& input, const DocIndex& index, std::uint32_t i, TextSink& sink,
                            ConversionReport& report, bool& damaged) {
  const std::uint64_t start = index.start(i);
  const std::size_t length = index.length(i);
  bool complete = true;
  if (index.type == CompressionType::zlib) {
    std::vector<std::uint8_t> record(std::min(length, zlib_stream_room));
    std::vector<std::uint8_t> text(zlib_record_max_text);
    if (!input.read_at(start, record.data(), record.size())) return Failure::reading;
    const ZlibDecompressResult r = zlib_decompress_record(record.data(), record.size(), text.data());
    complete = r.ok;
    const struct iovec piece = {text.data(), r.length};
    if (r.length > 0 && !sink.write(&piece, 1)) return Failure::writing;
  } else {
    std::vector<std::uint8_t> stored(batch_bytes);
    DocPieceDecoder decoder;
    for (std::size_t done = 0; done < length && complete;) {
      const std::size_t take = std::min(length - done, stored.size());
      if (!input.read_at(start + done, stored.data(), take)) return Failure::reading;
      done += take;
      struct iovec piece = {stored.data(), take};
      if (index.type == CompressionType::doc) {
        complete = decoder.add(stored.data(), take, done == length);
        piece = {const_cast<std::uint8_t*>(decoder.text()), decoder.text_length()};
      }
      if (piece.iov_len > 0 && !sink.write(&piece, 1)) return Failure::writing;
    }
  }
  if (!complete) {
    damaged = true;
    report.record_damaged(i, index.type == CompressionType::zlib);
  }
  report.record_decoded(index.records - i);
  return Failure::none;
}

// The unencrypted records: read in batches and decoded side by side on the
// available processors while the batch before is written out. A record
// larger than a batch is decoded on its own, in pieces, between the batches
// before and after it.
ConversionResult decode_in_batches(const ByteReader& input, const DocIndex& index, unsigned threads, TextSink& sink,
                                   ConversionReport& report, bool& damaged) {
  const CompressionType type = index.type;
  const std::size_t limit = type == CompressionType::zlib ? zlib_records_per_batch : doc_records_per_batch;
  // Room for the largest batch, made once: a batch holds at most
  // batch_bytes of records.
  const std::size_t stored_room = batch_bytes;
  const std::size_t text_room = type == CompressionType::doc    ? doc_decompress_bound(stored_room)
                                : type == CompressionType::zlib ? limit * zlib_record_max_text
                                                                : 0;
  DecodeBatch batches[2];
  for (DecodeBatch& b : batches) {
    if (!b.stored.allocate(stored_room) || !b.text.allocate(text_room)) return failed(Failure::out_of_memory);
  }
  std::vector<struct iovec> pieces;
  RecordWorkers workers(index.records > limit ? record_threads(threads) : 1);
  for (std::uint32_t first = 1; first <= index.records;) {
    std::uint32_t large = first;
    while (large <= index.records && index.length(large) <= batch_bytes) ++large;
    const std::uint32_t last = large - 1;
    const Failure f = process_in_turns(
        workers, batches, first, last,
        [&](DecodeBatch& b) { return read_decode_batch(input, index, last, limit, b); },
        [&](DecodeBatch& b, std::size_t k) { decode_record(type, b, k); },
        [&](const DecodeBatch& b) { return write_decoded_batch(index, b, pieces, sink, report, damaged); });
    if (f != Failure::none) return failed(f);
    if (large <= index.records) {
      if (const Failure g = decode_large_record(input, index, large, sink, report, damaged); g != Failure::none) {
        return failed(g);
      }
    }
    first = large + 1;
  }
  return {};
}

// Opens the named text file, or standard output when no name is given.
ConversionResult open_text_output(const std::optional<OutputTarget>& text_path, OutputFile& output) {
  if (text_path) {
    if (!output.open(*text_path)) {
      if (!output.refused_link().empty()) return failed(Failure::shared_link, output.refused_link());
      return failed_to_open(Failure::open_output, text_path->path);
    }
  } else {
    if (!output.open_descriptor(STDOUT_FILENO)) return failed_to_open(Failure::open_output, "standard output");
  }
  return {};
}

// Passes the text on and counts its bytes above 0x7F.
class HighByteCounter final : public TextSink {
 public:
  explicit HighByteCounter(TextSink& next) : next_(next) {}
  bool write(const struct iovec* pieces, int count) override {
    for (int p = 0; p < count; ++p) {
      const auto* bytes = static_cast<const std::uint8_t*>(pieces[p].iov_base);
      for (std::size_t k = 0; k < pieces[p].iov_len; ++k) count_ += bytes[k] >> 7;
    }
    return next_.write(pieces, count);
  }
  bool finish() override { return next_.finish(); }
  std::uint64_t count() const { return count_; }

 private:
  TextSink& next_;
  std::uint64_t count_ = 0;
};

// Keeps the first `limit` bytes of the text and refuses more, which ends the
// pass that feeds it: the guess needs only the start of the text.
class SampleSink final : public TextSink {
 public:
  explicit SampleSink(std::size_t limit) : limit_(limit) {}
  bool write(const struct iovec* pieces, int count) override {
    for (int p = 0; p < count && !full(); ++p) {
      const auto* bytes = static_cast<const std::uint8_t*>(pieces[p].iov_base);
      const std::size_t take = std::min(pieces[p].iov_len, limit_ - sample_.size());
      sample_.insert(sample_.end(), bytes, bytes + take);
    }
    return !full();
  }
  bool full() const { return sample_.size() >= limit_; }
  const std::vector<std::uint8_t>& sample() const { return sample_; }

 private:
  std::size_t limit_;
  std::vector<std::uint8_t> sample_;
};

// The Palm character set guessed from the start of the text. Damaged
// records are not reported here: the pass that writes the text reports them.
// An encrypted document's records have all been checked before: the sample
// holds only bytes whose records checked out.
ConversionResult guess_from_sample(const ByteReader& input, const DocIndex& index, unsigned threads,
                                   DecryptionSession& session, std::string& palm) {
  SampleSink sink(palm_charset_sample);
  ConversionReport quiet;
  bool damaged = false;
  const ConversionResult r = index.encrypted ? decode_encrypted(input, index, session, sink, quiet, damaged)
                                             : decode_in_batches(input, index, threads, sink, quiet, damaged);
  if (!r.ok() && !(r.failure == Failure::writing && sink.full())) return r;
  palm = guess_palm_charset(sink.sample().data(), sink.sample().size());
  return {};
}

// Reads the index of a Doc file, whose front is already in `index`, up to
// the list of text records, and, when it is encrypted, checks every record
// with the key text.
ConversionResult open_doc(const RunSettings& settings, const ByteReader& input, DocIndex& index,
                          DecryptionSession& decryption) {
  if (!index.known_type) return failed(Failure::unknown_compression, {}, index.info.compression_type);
  if (ConversionResult r = check_key_kind(settings, index); !r.ok()) return r;
  if (index.encrypted && !decrypt_begin(decryption.state, settings.key_text, settings.hotsync())) {
    return failed(Failure::key_text_refused);
  }
  if (ConversionResult r = locate_text_records(input, index); !r.ok()) return r;
  if (index.encrypted) {
    if (ConversionResult r = check_encrypted_records(input, index, decryption); !r.ok()) return r;
  }
  return {};
}

// The decoder once the settings are checked.
ConversionResult decode_indexed(const RunSettings& settings, const ByteReader& input, DocIndex& index,
                                const std::optional<OutputTarget>& text_path, ConversionReport& report);

}  // namespace

ConversionResult guess_doc_palm_charset(const RunSettings& settings, const std::string& doc_path,
                                        std::string& palm) {
  InputFile input;
  if (!input.open(doc_path)) return failed_to_open(Failure::open_input, doc_path);
  DocIndex index;
  if (ConversionResult r = read_doc_front(input, doc_path, index); !r.ok()) return r;
  DecryptionSession decryption;
  if (ConversionResult r = open_doc(settings, input, index, decryption); !r.ok()) return r;
  return guess_from_sample(input, index, settings.threads, decryption, palm);
}

ConversionResult doc_to_text(const RunSettings& settings, const std::string& doc_path,
                             const std::optional<std::string>& text_path, ConversionReport& report) {
  if (const SettingsCheck check = check_settings(settings, RunDirection::decoding); !check.ok()) {
    return settings_failure(check);
  }
  InputFile input;
  if (!input.open(doc_path)) return failed_to_open(Failure::open_input, doc_path);
  DocIndex index;
  if (ConversionResult r = read_doc_front(input, doc_path, index); !r.ok()) return r;
  std::optional<OutputTarget> text_target;
  if (text_path) text_target.emplace(*text_path);
  return decode_indexed(settings, input, index, text_target, report);
}

ConversionResult indexed_doc_to_text(const RunSettings& settings, const ByteReader& input, DocIndex& index,
                                     const std::optional<OutputTarget>& text_path, ConversionReport& report) {
  if (const SettingsCheck check = check_settings(settings, RunDirection::decoding); !check.ok()) {
    return settings_failure(check);
  }
  return decode_indexed(settings, input, index, text_path, report);
}

namespace {

ConversionResult decode_indexed(const RunSettings& settings, const ByteReader& input, DocIndex& index,
                                const std::optional<OutputTarget>& text_path, ConversionReport& report) {
  DecryptionSession decryption;
  if (ConversionResult r = open_doc(settings, input, index, decryption); !r.ok()) return r;
  std::string palm = settings.palm_charset;
  if (palm == "auto") {
    if (ConversionResult r = guess_from_sample(input, index, settings.threads, decryption, palm); !r.ok()) return r;
    report.palm_charset_guessed(palm);
  }
  std::vector<Bookmark> bookmarks;
  if (settings.bookmarks) bookmarks = read_bookmarks(input, index);

  OutputFile output;
  if (ConversionResult r = open_text_output(text_path, output); !r.ok()) return r;
  // The text's way out: bookmark tags written in, the character set
  // converted when one is named, then the file.
  OutputTextSink file_sink(output);
  CharsetConverter converter;
  if (!settings.charset.empty() &&
      !converter.open(palm, settings.charset, CharsetDirection::decoding)) {
    return failed(Failure::unknown_charset, settings.charset);
  }
  // The title is shown in the text's character set, like the text.
  const std::string_view title = doc_name_text(index.header);
  if (settings.charset.empty()) {
    report.decoding_started(title);
  } else {
    report.decoding_started(decoded_title(title, palm, settings.charset));
  }
  CharsetTextSink charset_sink(file_sink, converter);
  HighByteCounter counter(file_sink);
  TextSink& plain_sink = report.counts_high_bytes() ? static_cast<TextSink&>(counter) : file_sink;
  TextSink& text_sink = settings.charset.empty() ? plain_sink : charset_sink;
  std::optional<BookmarkTagSink> tag_sink;
  if (settings.bookmarks) tag_sink.emplace(text_sink, bookmarks);
  TextSink& sink = tag_sink ? static_cast<TextSink&>(*tag_sink) : text_sink;
  bool damaged = false;
  const ConversionResult decoded = index.encrypted
                                       ? decode_encrypted(input, index, decryption, sink, report, damaged)
                                       : decode_in_batches(input, index, settings.threads, sink, report, damaged);
  if (!decoded.ok()) return decoded;
  if (!sink.finish() || !output.commit()) return failed(Failure::writing);
  report.decoding_done();
  if (settings.charset.empty() && report.counts_high_bytes()) report.high_bytes_decoded(counter.count());
  if (!settings.charset.empty()) {
    report.charset_summary(settings.charset, converter.counts(), palm, converter.undefined_as_fffd());
  }
  if (index.missing > 0) {
    report.text_records_missing(index.missing);
    damaged = true;
  }
  return damaged ? failed(Failure::damaged_records) : ConversionResult{};
}

}  // namespace

}  // namespace palmdoc
