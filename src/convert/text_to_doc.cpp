// The encoder. The text is cut into pieces of record_size bytes (4096, or
// 8192 for zlib records); each piece is cleaned, compressed, encrypted when a
// password or Hotsync name was given, and stored as one text record. The keys
// are derived once, after record 0 is built; every record is then encrypted
// on its own copy of them. The front of the file (header, record list, record 0) is
// written first with the record offsets still unknown; the records follow
// back to back, and once all are stored the finished record list is written
// over the placeholder in one piece. When the output cannot be repositioned
// (a pipe), the records wait in an unnamed temporary file and are copied
// behind the finished front instead.
//
// A text whose size is known only once it has all been read (one that a
// preparing stage converts on the way) cannot have its front written first:
// its records always wait in the temporary file, their offsets counted from
// the first record, and the front is built once the count is known and
// written before them, every offset shifted by the front's size. The record
// limit is then checked as records are cut.
//
// Only two batches of records (one being encoded, one being written) and the
// record list are ever held in memory.
//
// With bookmarks on, the text passes through the stage that takes its
// bookmark tags out (bookmark_tags.h); the text is then of unknown size, and
// the bookmark records follow the text records, which record 0 alone counts.
// With chapters on, the last stage before the record cutter finds the
// chapter headings (chapter_finder.h); their bookmarks join the tags' ones.
//
// A run goes in phases: the text source (a file, or unsized input spooled
// aside so it can be measured), the front of the file, the encode loop
// (cutting the text into records, encoding them, storing them), and the
// finish (patching the record list, or copying the spool behind the front).
#include "convert/text_to_doc.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "codec/clean_text.h"
#include "codec/doc_compress.h"
#include "charset/charset_convert.h"
#include "charset/utf8.h"
#include "charset/utf8_census.h"
#include "codec/zlib_record.h"
#include "crypt/encryption_state.h"
#include "io/batch_buffer.h"
#include "convert/bookmark_tags.h"
#include "convert/chapter_finder.h"
#include "charset/charset_text.h"
#include "format/doc_layout.h"
#include "io/output_file.h"
#include "io/stream_buffer.h"
#include "convert/reflow_text.h"
#include "convert/record_batch.h"
#include "convert/settings_rules.h"
#include "io/temporary_file.h"
#include "io/text_source.h"

namespace palmdoc {

namespace {

constexpr std::size_t copy_chunk = 1 << 16;
// The record spool's stdio buffer, as large as the output file's.
constexpr std::size_t spool_buffer_size = 1 << 18;

// The text encoded together: enough to keep every processor busy between
// reads and writes, little enough to keep memory small (about 2.5 MB of
// buffers for zlib records).
constexpr std::size_t text_per_batch = 256 * 1024;

// Records in the first batch.
constexpr std::size_t first_batch_records = 16;

// Passes the text on as it is and looks at each byte once on its way to the
// records: a text given without a character set that turns out to be UTF-8
// with characters beyond ASCII will show wrongly on a Palm, which takes
// every byte as a CP1252 character.
class Utf8CensusSource final : public TextSource {
 public:
  explicit Utf8CensusSource(TextSource& inner) : inner_(inner) {}
  bool sized() const override { return inner_.sized(); }
  std::uint64_t size() const override { return inner_.size(); }
  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) override {
    ConversionResult r = inner_.read_some(out, length, got);
    if (r.ok()) census_.feed(out, got);
    return r;
  }
  bool read(std::uint8_t* out, std::size_t length) override {
    if (!inner_.read(out, length)) return false;
    census_.feed(out, length);
    return true;
  }
  bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const override {
    return inner_.read_at(offset, out, length);
  }
  bool can_read_at() const override { return inner_.can_read_at(); }
  const Utf8Census& census() const { return census_; }

 private:
  TextSource& inner_;
  Utf8Census census_;
};

bool write_all(std::FILE* f, const std::uint8_t* data, std::size_t length) {
  return length == 0 || std::fwrite(data, 1, length, f) == length;
}

bool copy_stream(std::FILE* from, std::FILE* to) {
  std::vector<std::uint8_t> chunk(copy_chunk);
  std::rewind(from);
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), from);
    if (got == 0) return std::ferror(from) == 0;
    if (!write_all(to, chunk.data(), got)) return false;
  }
}

// The encryption state of one run, wiped on every way out of the converter.
struct EncryptionSession {
  EncryptionState state{};
  bool active = false;
  ~EncryptionSession() {
    if (active) crypt_end(state);
  }
};

// The front of the file (header, record list, record 0) for `n` text records
// holding `text_length` bytes of text and `trailing` records after them (the
// bookmarks), with every record's offset still 0.
std::vector<std::uint8_t> build_front(const RunSettings& settings, std::string_view title,
                                      std::uint64_t text_length, std::uint32_t n, std::uint32_t trailing = 0) {
  DocHeader header;
  header.name = doc_name_from_title(title);
  header.creation_date = palm_date(std::time(nullptr));
  header.modification_date = palm_date(std::time(nullptr));
  const auto compression_type = static_cast<std::uint16_t>(settings.compression);
  header.type = doc_type_for(compression_type);
  header.creator = {'R', 'E', 'A', 'd'};
  header.num_records = static_cast<std::uint16_t>(n + trailing + 1);

  DocInfoRecord info;
  info.compression_type = compression_type;
  info.text_length = static_cast<std::uint32_t>(text_length);
  info.record_count = static_cast<std::uint16_t>(n);
  info.record_size = settings.record_size;

  const std::uint64_t info_offset = doc_info_offset(n + trailing);
  std::vector<std::uint8_t> front(static_cast<std::size_t>(info_offset + doc_info_record_size));
  store_doc_header(header, front.data());
  store_record_entry(record_entry_for(0, static_cast<std::uint32_t>(info_offset)),
                     front.data() + doc_header_size);
  for (std::uint32_t i = 1; i <= n + trailing; ++i) {
    store_record_entry(record_entry_for(i, 0), front.data() + doc_header_size + record_entry_size * i);
  }
  store_doc_info_record(info, front.data() + info_offset);
  return front;
}

// Where the records go while they are encoded: straight behind the front
// when the list can be patched afterwards, or into a spool file when it
// cannot (a pipe) or when the front is not known yet (a text of unknown
// size; `front` is then empty). The spool has the large buffer the output
// has: with stdio's own (a block, or 1 KB in Emscripten's C library) nearly
// every record became a write of its own, and in the browser each write is
// a call out of WebAssembly into the script's file system.
struct RecordStore {
  std::unique_ptr<char[]> buffer;  // declared first, so that the spool is closed before it goes
  OwnedFile spool;
  std::FILE* out = nullptr;
};

ConversionResult start_records(OutputFile& output, const std::vector<std::uint8_t>& front, RecordStore& store) {
  if (output.seekable() && !front.empty()) {
    store.out = output.stream();
    if (!write_all(store.out, front.data(), front.size())) return failed(Failure::writing);
  } else {
    store.spool.reset(unnamed_temporary_file());
    if (!store.spool) return failed(Failure::writing);
    give_stream_buffer(store.spool.get(), store.buffer, spool_buffer_size);
    store.out = store.spool.get();
  }
  return {};
}

// What the encode loop learns about each record it stores: where it starts,
// counted from the first record; and, for a text of unknown size, its source
// length, since its progress can be told only once the count is known.
struct StoredRecords {
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> source_lengths;
};

// How every record of the run is encoded, and the room each step needs.
struct RecordEncoding {
  const RunSettings& settings;
  const EncryptionState& encryption;  // used only when settings.encrypts()
  std::size_t record_size;
  std::size_t packed_room;  // per record, for its compressed bytes
  std::size_t sealed_room;  // per record, for its encrypted bytes
  std::size_t batch;        // records per batch
  std::uint32_t records;    // text records in all, when the text is sized
  bool sized;               // the text's size, and so the record count, known in advance
  bool strip;               // cleanup on: records need to see the byte after them
};

struct Encoded {
  std::size_t source = 0;
  bool line_feed_follows = false;  // the next record's text opens with a line feed
  std::size_t text = 0;            // the record's text once cleaned
  std::size_t length = 0;
  const std::uint8_t* bytes = nullptr;
  bool pack_failed = false;
};

struct EncodeBatch {
  BatchBuffer text;
  BatchBuffer packed;
  BatchBuffer sealed;
  std::vector<Encoded> encoded;
  std::uint32_t first = 0;
  std::size_t count = 0;
};

// Encodes record k of a batch: cleans, compresses and encrypts its text as
// the settings ask. Runs on any of the worker threads; a record depends on
// nothing but its own text.
void encode_record(const RecordEncoding& how, EncodeBatch& b, std::size_t k) {
  const RunSettings& settings = how.settings;
  Encoded& e = b.encoded[k];
  std::uint8_t* piece = b.text.data() + k * how.record_size;
  std::size_t length = e.source;
  if (settings.clean) length = clean_text(piece, length, piece, e.line_feed_follows);
  e.text = length;
  const std::uint8_t* stored = piece;
  if (settings.compresses()) {
    std::uint8_t* packed = b.packed.data() + k * how.packed_room;
    if (settings.uses_zlib()) {
      length = settings.best ? zlib_compress_record_best(piece, length, packed) : zlib_compress_record(piece, length, packed);
      if (length == 0) {
        e.pack_failed = true;
        return;
      }
    } else {
      length = settings.best ? doc_compress_best(piece, length, packed) : doc_compress(piece, length, packed);
    }
    stored = packed;
  }
  if (settings.encrypts()) {
    std::uint8_t* sealed = b.sealed.data() + k * how.sealed_room;
    length = crypt_record(how.encryption, stored, length, sealed);
    stored = sealed;
  }
  e.length = length;
  e.bytes = stored;
}

// The record cutter's position in the text: the bytes not yet read (for a
// sized text), and the first byte of the next batch when it has been read
// ahead.
struct CutterState {
  std::uint64_t remaining = 0;
  bool has_lookahead = false;
  std::uint8_t lookahead = 0;
  ConversionResult failure;  // what a text of unknown size reported when it stopped
};

// The cutter's read for a text of unknown size: up to a batch of text, and
// the byte after it when cleanup needs it and the text goes on. Fewer bytes
// than asked for mean the text ended.
Failure read_unsized(const RecordEncoding& how, TextSource& source, CutterState& cut, std::uint8_t* text,
                     std::size_t have, std::size_t room, std::size_t& wanted) {
  std::size_t got = 0;
  if (ConversionResult r = source.read_some(text + have, room - have, got); !r.ok()) {
    cut.failure = std::move(r);
    return cut.failure.failure;
  }
  wanted = have + got;
  if (how.strip && wanted == room) {
    std::size_t one = 0;
    if (ConversionResult r = source.read_some(&cut.lookahead, 1, one); !r.ok()) {
      cut.failure = std::move(r);
      return cut.failure.failure;
    }
    cut.has_lookahead = one == 1;
  }
  return Failure::none;
}

// The record cutter: reads the text of the records from b.first on, in one
// piece, and cuts it into records. Each record learns whether the text after
// it opens with a line feed, so that cleanup treats a CR LF pair cut by a
// record boundary as one line end; for the last record of the batch that
// takes the first byte of the next batch, which is read ahead and kept.
//
// For a text of unknown size the batch is as many records as the text fills,
// and none once it has ended; a record past the limit the record list can
// hold stops the run there.
Failure read_encode_batch(const RecordEncoding& how, TextSource& source, CutterState& cut, EncodeBatch& b) {
  std::uint8_t* text = b.text.data();
  std::size_t wanted = 0;
  // The first batch is small, so that the workers start soon: before it
  // is read no record is encoded, and reading it runs every text stage.
  const std::size_t records = b.first == 1 ? std::min(how.batch, first_batch_records) : how.batch;
  if (how.sized) {
    b.count = std::min<std::size_t>(records, how.records - b.first + 1);
    wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(cut.remaining + (cut.has_lookahead ? 1 : 0), b.count * how.record_size));
    std::size_t have = 0;
    if (cut.has_lookahead && wanted > 0) {
      text[have++] = cut.lookahead;
      cut.has_lookahead = false;
    }
    // A text that yields less than its size promised has changed under us.
    if (!source.read(text + have, wanted - have)) return Failure::reading;
    cut.remaining -= wanted - have;
    if (how.strip && cut.remaining > 0) {
      if (!source.read(&cut.lookahead, 1)) return Failure::reading;
      cut.remaining -= 1;
      cut.has_lookahead = true;
    }
  } else {
    std::size_t have = 0;
    if (cut.has_lookahead) {
      text[have++] = cut.lookahead;
      cut.has_lookahead = false;
    }
    if (const Failure f = read_unsized(how, source, cut, text, have, records * how.record_size, wanted);
        f != Failure::none) {
      return f;
    }
    b.count = (wanted + how.record_size - 1) / how.record_size;
    if (b.count > 0 && b.first + b.count - 1 > max_text_records) return Failure::too_large;
  }
  for (std::size_t k = 0; k < b.count; ++k) {
    const std::size_t start = k * how.record_size;
    const std::size_t length = std::min(how.record_size, wanted - start);
    const std::size_t next = start + length;
    const bool lf_follows = next < wanted ? text[next] == 0x0A : cut.has_lookahead && cut.lookahead == 0x0A;
    b.encoded[k] = Encoded{length, lf_follows, 0, 0, nullptr, false};
  }
  return Failure::none;
}

struct EncodeTotals {
  std::uint64_t offset = 0;  // where the next record starts in the file
  std::uint64_t source = 0;
  std::uint64_t text = 0;  // the text the records hold, after cleanup
  std::uint64_t stored = 0;
};

// Stores the records of an encoded batch in order and notes their offsets.
Failure store_encoded_batch(const RecordEncoding& how, const EncodeBatch& done, std::FILE* out,
                            StoredRecords& stored, EncodeTotals& totals, ConversionReport& report) {
  for (std::size_t k = 0; k < done.count; ++k) {
    const Encoded& e = done.encoded[k];
    const auto i = static_cast<std::uint32_t>(done.first + k);
    if (e.pack_failed) return Failure::zlib_compress;
    if (!write_all(out, e.bytes, e.length)) return Failure::writing;
    stored.offsets.push_back(static_cast<std::uint32_t>(totals.offset));
    totals.offset += e.length;
    totals.source += e.source;
    totals.text += e.text;
    totals.stored += e.length;
    if (how.sized) {
      report.record_encoded(i, how.records + 1 - i, e.source, e.length);
    } else {
      stored.source_lengths.push_back(static_cast<std::uint32_t>(e.source));
    }
  }
  return Failure::none;
}

// The encode loop. Records are read, encoded and written in batches: the
// text of a batch is read in one piece and its records are encoded side by
// side on the available processors, while the batch before is written out.
//
// `n` is the record count of a sized text; a text of unknown size is cut
// until it ends.
ConversionResult encode_records(const RunSettings& settings, TextSource& source, const std::string& text_path,
                                const EncryptionSession& encryption, std::uint32_t n, std::FILE* out,
                                ConversionReport& report, StoredRecords& stored, EncodeTotals& totals) {
  const bool sized = source.sized();
  const std::size_t record_size = settings.record_size;
  const std::size_t packed_room = std::max(doc_compress_bound(record_size), zlib_compress_bound(record_size));
  const RecordEncoding how{
      settings,
      encryption.state,
      record_size,
      packed_room,
      settings.encrypts() ? crypt_record_size(encryption.state, std::max(packed_room, record_size)) : 0,
      sized ? std::min<std::size_t>(text_per_batch / record_size, std::max<std::uint32_t>(n, 1))
            : text_per_batch / record_size,
      n,
      sized,
      settings.clean,
  };
  EncodeBatch batches[2];
  for (EncodeBatch& b : batches) {
    if (!b.text.allocate(how.batch * record_size) ||
        !b.packed.allocate(settings.compresses() ? how.batch * packed_room : 0) ||
        !b.sealed.allocate(how.batch * how.sealed_room)) {
      return failed(Failure::out_of_memory);
    }
    b.encoded.resize(how.batch);
  }
  // Helper threads pay off only when there is more than one batch.
  RecordWorkers workers(!sized || n > how.batch ? record_threads(settings.threads) : 1);
  CutterState cut;
  cut.remaining = sized ? source.size() : 0;
  totals.offset = 0;
  if (sized) stored.offsets.reserve(n);
  // A text of unknown size is cut until it ends, or until a record past the
  // limit shows it too large.
  const std::uint32_t last = sized ? n : max_text_records + 1;
  const Failure f = process_in_turns(
      workers, batches, 1, last, [&](EncodeBatch& b) { return read_encode_batch(how, source, cut, b); },
      [&](EncodeBatch& b, std::size_t k) { encode_record(how, b, k); },
      [&](const EncodeBatch& b) { return store_encoded_batch(how, b, out, stored, totals, report); });
  if (f == Failure::none) return {};
  if (!cut.failure.ok()) return cut.failure;
  if (f == Failure::too_large) return failed(f, text_path);
  return failed(f);
}

// Enters the records' offsets in the front's record list, shifted by where
// the first record starts: right behind the front.
void enter_offsets(std::vector<std::uint8_t>& front, const StoredRecords& stored) {
  const auto base = static_cast<std::uint32_t>(front.size());
  for (std::size_t k = 0; k < stored.offsets.size(); ++k) {
    const auto i = static_cast<std::uint32_t>(k + 1);
    store_record_entry(record_entry_for(i, base + stored.offsets[k]),
                       front.data() + doc_header_size + record_entry_size * i);
  }
}

// Record 0 holds the reading position a reader opens the book at, as an
// offset into the stored text.
void set_reading_position(std::vector<std::uint8_t>& front, std::uint32_t listed, std::uint32_t position) {
  std::uint8_t* at = front.data() + doc_info_offset(listed);
  DocInfoRecord info = load_doc_info_record(at);
  info.position = position;
  store_doc_info_record(info, at);
}

// Record 0 states the length of the text the records hold: after cleanup,
// that is less than the source when line ends or control bytes were taken
// out, and readers place their position and progress by it. It is known
// only once every record is cleaned.
void set_text_length(std::vector<std::uint8_t>& front, std::uint32_t listed, std::uint64_t text_length) {
  std::uint8_t* at = front.data() + doc_info_offset(listed);
  DocInfoRecord info = load_doc_info_record(at);
  info.text_length = static_cast<std::uint32_t>(text_length);
  store_doc_info_record(info, at);
}

// Finishes the file: behind a spool, the finished front is written and the
// records copied after it; otherwise the finished record list and record 0
// are written over the placeholders in one piece.
ConversionResult finish_records(OutputFile& output, const std::vector<std::uint8_t>& front, const RecordStore& store,
                                std::uint32_t listed) {
  if (store.spool) {
    if (std::fflush(store.spool.get()) != 0 || !write_all(output.stream(), front.data(), front.size()) ||
        !copy_stream(store.spool.get(), output.stream())) {
      return failed(Failure::writing);
    }
  } else if (listed > 0) {
    // Record 0 follows the list directly, so one write patches both. It is
    // written at its place without moving the file offset, which stays
    // after the last record: a shell that shares the descriptor (palmdoc
    // writing to /dev/stdout, then another command) goes on from there.
    const std::size_t list_bytes = record_entry_size * (listed + 1) + doc_info_record_size;
    if (!output.write_at(doc_header_size, front.data() + doc_header_size, list_bytes)) {
      return failed(Failure::writing);
    }
  }
  return {};
}

// Appends the bookmark records behind the text records and notes their
// offsets after the text records' ones.
Failure store_bookmarks(const std::vector<Bookmark>& bookmarks, std::FILE* out, StoredRecords& stored,
                        EncodeTotals& totals) {
  for (const Bookmark& b : bookmarks) {
    std::uint8_t record[bookmark_record_size];
    store_bookmark_record(b, record);
    if (!write_all(out, record, sizeof record)) return Failure::writing;
    stored.offsets.push_back(static_cast<std::uint32_t>(totals.offset));
    totals.offset += sizeof record;
  }
  return Failure::none;
}

// The bookmarks that follow the text records: those of the bookmark tags and
// the chapter headings found, as one list in offset order (a tag's bookmark
// before a heading's at the same offset).
std::vector<Bookmark> trailing_bookmarks(const BookmarkTagSource* tags, const ChapterFinder* chapters) {
  std::vector<Bookmark> bookmarks;
  if (tags != nullptr) bookmarks = tags->bookmarks();
  if (chapters != nullptr) {
    const std::vector<Bookmark>& found = chapters->bookmarks();
    bookmarks.insert(bookmarks.end(), found.begin(), found.end());
    std::stable_sort(bookmarks.begin(), bookmarks.end(),
                     [](const Bookmark& a, const Bookmark& b) { return a.offset < b.offset; });
  }
  return bookmarks;
}

// What a text of no size known beforehand settles once it is read: its
// record count `n`, the bookmarks stored after its records (`trailing`),
// record 0 (`front`), and the progress of each record.
ConversionResult finish_unsized(const RunSettings& settings, std::string_view title, const std::string& text_path,
                                ConversionReport& report, const BookmarkTagSource* tags,
                                const ChapterFinder* chapters, std::FILE* out, StoredRecords& stored,
                                EncodeTotals& totals, std::uint32_t& n, std::uint32_t& trailing,
                                std::vector<std::uint8_t>& front) {
  n = static_cast<std::uint32_t>(stored.offsets.size());
  // The bookmarks are known once the whole text is read; the text records
  // and they must fit the record list together.
  const std::vector<Bookmark> bookmarks = trailing_bookmarks(tags, chapters);
  if (n == 0 && !bookmarks.empty()) {
    // Record 0 counting no text records would make every record after it
    // text, the bookmarks too: an empty text with bookmarks is stored as
    // one empty text record.
    stored.offsets.push_back(static_cast<std::uint32_t>(totals.offset));
    stored.source_lengths.push_back(0);
    n = 1;
  }
  if (n + bookmarks.size() > max_text_records) return failed(Failure::too_large, text_path);
  trailing = static_cast<std::uint32_t>(bookmarks.size());
  front = build_front(settings, title, totals.source, n, trailing);
  // The progress of each record, told now that the count is known.
  for (std::uint32_t i = 1; i <= n; ++i) {
    const std::uint64_t end = i < n ? stored.offsets[i] : totals.offset;
    report.record_encoded(i, n + 1 - i, stored.source_lengths[i - 1],
                          static_cast<std::size_t>(end - stored.offsets[i - 1]));
  }
  if (const Failure f = store_bookmarks(bookmarks, out, stored, totals); f != Failure::none) return failed(f);
  return {};
}

// The encoder over a text source; `tags`, when given, is the stage that
// took the bookmark tags out of the text, and `chapters` the finder of the
// chapter headings, whose bookmarks follow the text records.
ConversionResult encode_text(const RunSettings& settings, std::string_view title, TextSource& text,
                             const std::string& text_path, const OutputTarget& doc_path, ConversionReport& report,
                             EntropyFunction entropy, const BookmarkTagSource* tags,
                             const ChapterFinder* chapters) {
  std::uint32_t n = 0;
  if (text.sized()) {
    const std::uint64_t records = (text.size() + settings.record_size - 1) / settings.record_size;
    if (records > max_text_records) return failed(Failure::too_large, text_path);
    n = static_cast<std::uint32_t>(records);
  }

  OutputFile output;
  if (!output.open(doc_path)) {
    if (!output.refused_link().empty()) return failed(Failure::shared_link, output.refused_link());
    return failed_to_open(Failure::open_output, doc_path.path);
  }
  std::vector<std::uint8_t> front;
  if (text.sized()) front = build_front(settings, title, text.size(), n);
  RecordStore store;
  if (ConversionResult r = start_records(output, front, store); !r.ok()) return r;

  EncryptionSession encryption;
  if (settings.encrypts()) {
    if (!crypt_begin(encryption.state, settings.key_text, settings.iterations, settings.crypt_flags,
                     settings.hotsync(), entropy)) {
      return failed(Failure::key_text_refused);
    }
    encryption.active = true;
  }

  EncodeTotals totals;
  StoredRecords stored;
  if (ConversionResult r =
          encode_records(settings, text, text_path, encryption, n, store.out, report, stored, totals);
      !r.ok()) {
    return r;
  }
  std::uint32_t trailing = 0;
  if (!text.sized()) {
    if (ConversionResult r = finish_unsized(settings, title, text_path, report, tags, chapters, store.out, stored,
                                            totals, n, trailing, front);
        !r.ok()) {
      return r;
    }
  }
  enter_offsets(front, stored);
  set_text_length(front, n + trailing, totals.text);
  if (settings.open_at_work && chapters != nullptr && chapters->work_start()) {
    set_reading_position(front, n + trailing, *chapters->work_start());
  }
  if (ConversionResult r = finish_records(output, front, store, n + trailing); !r.ok()) return r;
  if (!output.commit()) return failed(Failure::writing);
  report.encoding_done(totals.source, totals.stored);
  report.book_written(n, trailing);
  return {};
}

// The encoder once the settings are checked: from a file's text, which
// the character-set stage may wrap, and from any text source.
ConversionResult encode_file_text(const RunSettings& settings, std::string_view title, FileTextSource& file_text,
                                  const std::string& text_path, const OutputTarget& doc_path,
                                  ConversionReport& report, EntropyFunction entropy);
ConversionResult encode_source(const RunSettings& settings, std::string_view title, TextSource& text,
                               const std::string& text_path, const OutputTarget& doc_path,
                               ConversionReport& report, EntropyFunction entropy);
ConversionResult convert_to_palm(const RunSettings& settings, std::string_view title, FileTextSource& file_text,
                                 const std::string& text_path, const std::string& charset,
                                 const OutputTarget& doc_path, ConversionReport& report, EntropyFunction entropy);

}  // namespace

std::uint64_t text_spool_limit(const RunSettings& settings) {
  // Piped text is copied aside only as far as 65534 records can hold it.
  // Converted to the Palm character set, a character may have come from up
  // to four bytes (UTF-32), so such text may be four times as long before
  // the conversion; the records are counted again as they are cut.
  const std::uint64_t record_limit = std::uint64_t{max_text_records} * settings.record_size;
  return settings.charset.empty() ? record_limit : 4 * record_limit;
}

ConversionResult text_to_doc(const RunSettings& settings, std::string_view title,
                             const std::string& text_path, const OutputTarget& doc_path,
                             ConversionReport& report, EntropyFunction entropy) {
  if (const SettingsCheck check = check_settings(settings, RunDirection::encoding); !check.ok()) {
    return settings_failure(check);
  }
  FileTextSource file_text;
  if (ConversionResult r = file_text.open(text_path, text_spool_limit(settings)); !r.ok()) return r;
  return encode_file_text(settings, title, file_text, text_path, doc_path, report, entropy);
}

ConversionResult text_file_to_doc(const RunSettings& settings, std::string_view title, FileTextSource& file_text,
                                  const std::string& text_path, const OutputTarget& doc_path,
                                  ConversionReport& report, EntropyFunction entropy) {
  if (const SettingsCheck check = check_settings(settings, RunDirection::encoding); !check.ok()) {
    return settings_failure(check);
  }
  return encode_file_text(settings, title, file_text, text_path, doc_path, report, entropy);
}

ConversionResult text_source_to_doc(const RunSettings& settings, std::string_view title, TextSource& text,
                                    const std::string& text_path, const OutputTarget& doc_path,
                                    ConversionReport& report, EntropyFunction entropy) {
  if (const SettingsCheck check = check_settings(settings, RunDirection::encoding); !check.ok()) {
    return settings_failure(check);
  }
  return encode_source(settings, title, text, text_path, doc_path, report, entropy);
}

namespace {

// Loads the C library's character-set conversions on a thread of its own
// while the text is read for its character set and letters: the first
// conversion that is opened loads them (some milliseconds), and the Palm
// set is not known before that pass ends. The Palm set most texts get is
// the one warmed; the others share the loading.
class ConversionWarmUp {
 public:
  explicit ConversionWarmUp(bool wanted) {
#if !defined(__EMSCRIPTEN__)
    started_ = wanted && pthread_create(&thread_, nullptr, warm, nullptr) == 0;
#else
    (void)wanted;
#endif
  }
  ~ConversionWarmUp() { join(); }
  ConversionWarmUp(const ConversionWarmUp&) = delete;
  ConversionWarmUp& operator=(const ConversionWarmUp&) = delete;
  void join() {
#if !defined(__EMSCRIPTEN__)
    if (started_) pthread_join(thread_, nullptr);
#endif
    started_ = false;
  }

 private:
  static void* warm(void*) {
    CharsetConverter converter;
    converter.open("UTF-8", "CP1252", CharsetDirection::encoding);
    return nullptr;
  }
  pthread_t thread_{};
  bool started_ = false;
};

ConversionResult encode_file_text(const RunSettings& settings, std::string_view title, FileTextSource& file_text,
                                  const std::string& text_path, const OutputTarget& doc_path,
                                  ConversionReport& report, EntropyFunction entropy) {
  if (settings.charset.empty()) {
    Utf8CensusSource census(file_text);
    ConversionResult r = encode_source(settings, title, census, text_path, doc_path, report, entropy);
    if (r.ok() && census.census().valid() && census.census().non_ascii() > 0) {
      report.text_is_utf8(text_path, census.census().non_ascii());
    }
    return r;
  }

  // The records are cut from the text converted to the Palm character set.
  // With --palm-charset=auto that set is chosen from the script of the
  // text's letters, counted over the whole text before it is converted (a
  // pipe's text is read from the copy taken of it): on the pass that guesses
  // a UTF-8 text's character set, or on a pass of its own.
  const bool choose = settings.palm_charset == "auto";
  LetterScripts letters;
  bool letters_counted = false;
  std::string charset = settings.charset;
  ConversionWarmUp warm_up(choose && record_threads(settings.threads) > 1);
  if (charset == "auto") {
    if (ConversionResult r = guess_text_charset(file_text, text_path, charset, choose ? &letters : nullptr,
                                                record_threads(settings.threads) > 1);
        !r.ok()) {
      return r;
    }
    if (charset.empty()) {
      charset = "UTF-8";  // an empty text: nothing to guess, and nothing to convert
    } else {
      report.charset_guessed(text_path, charset);
    }
    letters_counted = charset_is_utf8(charset) || charset == "ASCII";
  }
  if (!choose) return convert_to_palm(settings, title, file_text, text_path, charset, doc_path, report, entropy);
  if (!letters_counted) {
    letters = LetterScripts();
    if (ConversionResult r = count_text_letters(file_text, charset, letters); !r.ok()) return r;
  }
  warm_up.join();
  RunSettings chosen = settings;
  chosen.palm_charset = letters.palm_charset();
  report.palm_charset_chosen(chosen.palm_charset);
  return convert_to_palm(chosen, title, file_text, text_path, charset, doc_path, report, entropy);
}

// Encodes the text of `file_text`, in `charset`, converted to the Palm
// character set of the settings.
ConversionResult convert_to_palm(const RunSettings& settings, std::string_view title, FileTextSource& file_text,
                                 const std::string& text_path, const std::string& charset,
                                 const OutputTarget& doc_path, ConversionReport& report, EntropyFunction entropy) {
  // The title comes from the command line, not from the file: it is in the
  // character set of the user's locale, whatever the file's. Under a UTF-8
  // or C locale it is read as UTF-8; bytes that are not UTF-8 there (a
  // Latin-1 terminal under a locale that says otherwise) are read in the
  // text's character set, when that one keeps ASCII as ASCII, and are not
  // text otherwise. A title is never read as UTF-16 or UTF-32.
  std::string title_charset = settings.title_charset;
  if (title_charset.empty()) {
    title_charset = "UTF-8";
    if (!utf8_valid(title) && charset_keeps_ascii(charset)) title_charset = charset;
  }
  // A text guessed to be ASCII is UTF-8 too, which converts in one step.
  const bool guessed_ascii = settings.charset == "auto" && charset == "ASCII";
  CharsetConverter converter;
  if (!converter.open(guessed_ascii ? "UTF-8" : charset, settings.palm_charset, CharsetDirection::encoding)) {
    return failed(Failure::unknown_charset, charset);
  }
  std::string converted_title;
  CharsetCounts title_counts;
  if (ConversionResult r = palm_title(title, title_charset, settings.palm_charset, converted_title, title_counts);
      !r.ok()) {
    return r;
  }
  CharsetTextSource converted(file_text, converter, text_path, charset);
  if (ConversionResult r =
          encode_source(settings, converted_title, converted, text_path, doc_path, report, entropy);
      !r.ok()) {
    return r;
  }
  CharsetCounts counts = converter.counts();
  counts.transliterated += title_counts.transliterated;
  counts.replaced += title_counts.replaced;
  report.charset_summary(settings.palm_charset, counts, charset, false);
  return {};
}

// The stages after the character set and the reflow: the bookmark tags are
// taken out, and then the chapter headings are found in what is left, the
// text as it will be stored, just before the record cutter.
ConversionResult encode_with_tags(const RunSettings& settings, std::string_view title, TextSource& text,
                                  const std::string& text_path, const OutputTarget& doc_path,
                                  ConversionReport& report, EntropyFunction entropy) {
  std::optional<BookmarkTagSource> tags;
  TextSource* source = &text;
  if (settings.bookmarks) {
    // Without --charset the bytes are stored as they are, one character each.
    tags.emplace(text, settings.clean, text_path, settings.record_size,
                 settings.charset.empty() ? std::string_view{} : std::string_view{settings.palm_charset});
    if (ConversionResult r = tags->open(); !r.ok()) return r;
    source = &*tags;
  }
  const BookmarkTagSource* tag_stage = tags ? &*tags : nullptr;
  if (!settings.chapters) {
    return encode_text(settings, title, *source, text_path, doc_path, report, entropy, tag_stage, nullptr);
  }
  // A text stored as it came has no known character set; its names are cut
  // as UTF-8 when they look like it.
  ChapterFinder finder(settings.clean, settings.chapter_pattern.get(),
                       settings.charset.empty() ? std::string() : settings.palm_charset);
  if (settings.open_at_work) finder.mark_frame();
  ChapterSource chapters(*source, finder, settings.record_size, text_path);
  ConversionResult r =
      encode_text(settings, title, chapters, text_path, doc_path, report, entropy, tag_stage, &finder);
  if (r.ok()) report.chapters_found(finder.bookmarks().size());
  return r;
}

ConversionResult encode_source(const RunSettings& settings, std::string_view title, TextSource& text,
                               const std::string& text_path, const OutputTarget& doc_path,
                               ConversionReport& report, EntropyFunction entropy) {
  if (!settings.reflow) return encode_with_tags(settings, title, text, text_path, doc_path, report, entropy);
  // The paragraphs are joined before cleanup and before the bookmark tags
  // are taken out, so that the bookmarks' offsets count the joined text.
  // Widths count characters: a text converted to the Palm character set
  // holds one byte per character unless that set is UTF-8; a text taken as
  // it is may be UTF-8.
  const bool utf8 = settings.charset.empty() || charset_is_utf8(settings.palm_charset);
  ReflowTextSource reflowed(text, utf8);
  ConversionResult r = encode_with_tags(settings, title, reflowed, text_path, doc_path, report, entropy);
  if (r.ok()) report.reflow_done(reflowed.joined(), reflowed.kept());
  return r;
}

}  // namespace

}  // namespace palmdoc
