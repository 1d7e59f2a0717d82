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
// Only two batches of records (one being encoded, one being written) and the
// record list are ever held in memory.
#include "docdb/text_to_doc.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "codec/clean_text.h"
#include "codec/doc_compress.h"
#include "codec/zlib_record.h"
#include "crypt/encryption_state.h"
#include "docdb/batch_buffer.h"
#include "docdb/doc_layout.h"
#include "docdb/input_file.h"
#include "docdb/output_file.h"
#include "docdb/record_batch.h"

namespace {

constexpr std::size_t copy_chunk = 1 << 16;

// The text encoded together: enough to keep every processor busy between
// reads and writes, little enough to keep memory small (about 2.5 MB of
// buffers for zlib records).
constexpr std::size_t text_per_batch = 256 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

ConversionResult failed(Failure failure, std::string subject = {}) {
  return ConversionResult{failure, std::move(subject), 0};
}

bool write_all(std::FILE* f, const std::uint8_t* data, std::size_t length) {
  return length == 0 || std::fwrite(data, 1, length, f) == length;
}

// Copies a stream without a known size (a pipe, a terminal) into an unnamed
// temporary file, so the text can be measured before it is converted.
OwnedFile spool_unsized_input(std::FILE* in, std::int64_t& size) {
  OwnedFile spool(std::tmpfile());
  if (!spool) return nullptr;
  std::vector<std::uint8_t> chunk(copy_chunk);
  size = 0;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    if (got == 0) break;
    if (std::fwrite(chunk.data(), 1, got, spool.get()) != got) return nullptr;
    size += static_cast<std::int64_t>(got);
  }
  if (std::ferror(in) != 0 || std::fflush(spool.get()) != 0) return nullptr;
  std::rewind(spool.get());
  return spool;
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

std::uint16_t record0_compression_type(const RunSettings& s) {
  if (s.use_zlib) return s.compression_type;
  return static_cast<std::uint16_t>(s.compress ? CompressionType::doc : CompressionType::stored);
}

}  // namespace

ConversionResult text_to_doc(const RunSettings& settings, std::string_view title,
                             const std::string& text_path, const std::string& doc_path,
                             ConversionReport& report, EntropyFunction entropy) {
  InputFile input;
  if (!input.open(text_path)) return failed(Failure::open_input, text_path);

  std::FILE* text = input.stream();
  std::int64_t size = input.size();
  OwnedFile spooled_text;
  if (size < 0) {
    spooled_text = spool_unsized_input(text, size);
    if (!spooled_text) return failed(Failure::reading);
    text = spooled_text.get();
  }

  const std::size_t record_size = settings.record_size;
  const std::uint64_t records =
      (static_cast<std::uint64_t>(size) + record_size - 1) / record_size;
  if (records > max_text_records) return failed(Failure::too_large, text_path);
  const auto n = static_cast<std::uint32_t>(records);

  OutputFile output;
  if (!output.open(doc_path)) return failed(Failure::open_output, doc_path);

  // The front of the file: header, record list, record 0.
  DocHeader header;
  header.name = doc_name_from_title(title);
  header.creation_date = palm_date(std::time(nullptr));
  header.modification_date = palm_date(std::time(nullptr));
  const std::uint16_t compression_type = record0_compression_type(settings);
  header.type = doc_type_for(settings.use_zlib ? compression_type : 0);
  header.creator = {'R', 'E', 'A', 'd'};
  header.num_records = static_cast<std::uint16_t>(n + 1);

  DocInfoRecord info;
  info.compression_type = compression_type;
  info.text_length = static_cast<std::uint32_t>(size);
  info.record_count = static_cast<std::uint16_t>(n);
  info.record_size = settings.record_size;

  const std::uint64_t info_offset = doc_info_offset(n);
  std::vector<std::uint8_t> front(info_offset + doc_info_record_size);
  store_doc_header(header, front.data());
  store_record_entry(record_entry_for(0, static_cast<std::uint32_t>(info_offset)),
                     front.data() + doc_header_size);
  for (std::uint32_t i = 1; i <= n; ++i) {
    store_record_entry(record_entry_for(i, 0), front.data() + doc_header_size + record_entry_size * i);
  }
  store_doc_info_record(info, front.data() + info_offset);

  // Records go straight behind the front when the list can be patched
  // afterwards, or into a spool file when it cannot.
  OwnedFile spool;
  std::FILE* records_out = output.stream();
  if (output.seekable()) {
    if (!write_all(records_out, front.data(), front.size())) return failed(Failure::writing);
  } else {
    spool.reset(std::tmpfile());
    if (!spool) return failed(Failure::writing);
    records_out = spool.get();
  }

  EncryptionSession encryption;
  if (settings.encrypt) {
    if (crypt_begin(encryption.state, settings.password.c_str(), settings.iterations, settings.crypt_flags,
                    settings.hotsync, entropy) != 0) {
      return failed(Failure::key_text_refused);
    }
    encryption.active = true;
  }

  // Records are read, encoded and written in batches. The text of a batch
  // is read in one piece and its records are encoded side by side on the
  // available processors (each record depends on nothing but its own text);
  // while the helpers encode one batch, the previous one is written out in
  // record order. Two sets of buffers take turns.
  const std::size_t packed_room = std::max(doc_compress_bound(record_size), zlib_pack_bound(record_size));
  const std::size_t sealed_room =
      settings.encrypt ? crypt_record_size(encryption.state, std::max(packed_room, record_size)) : 0;
  const std::size_t batch = std::min<std::size_t>(text_per_batch / record_size, std::max<std::uint32_t>(n, 1));
  struct Encoded {
    std::size_t source = 0;
    std::size_t length = 0;
    const std::uint8_t* bytes = nullptr;
    bool failed = false;
  };
  struct Batch {
    BatchBuffer text;
    BatchBuffer packed;
    BatchBuffer sealed;
    std::vector<Encoded> encoded;
    std::uint32_t first = 0;
    std::size_t count = 0;
  };
  Batch batches[2];
  for (Batch& b : batches) {
    if (!b.text.allocate(batch * record_size) || !b.packed.allocate(settings.compress ? batch * packed_room : 0) ||
        !b.sealed.allocate(batch * sealed_room)) {
      return failed(Failure::out_of_memory);
    }
    b.encoded.resize(batch);
  }
  Batch* encoding = nullptr;
  auto encode_record = [&](std::size_t k) {
    Batch& b = *encoding;
    Encoded& e = b.encoded[k];
    std::uint8_t* piece = b.text.data() + k * record_size;
    std::size_t length = e.source;
    if (settings.strip_text) length = clean_text(piece, length, piece);
    const std::uint8_t* stored = piece;
    if (settings.compress) {
      std::uint8_t* packed = b.packed.data() + k * packed_room;
      if (settings.use_zlib) {
        length = zlib_pack_record(piece, length, packed);
        if (length == 0) {
          e.failed = true;
          return;
        }
      } else {
        length = doc_compress(piece, length, packed);
      }
      stored = packed;
    }
    if (settings.encrypt) {
      std::uint8_t* sealed = b.sealed.data() + k * sealed_room;
      length = crypt_record(encryption.state, stored, length, sealed);
      stored = sealed;
    }
    e.length = length;
    e.bytes = stored;
  };

  // Helper threads pay off only when there is more than one batch. They are
  // made after everything their work touches, so that on any early return
  // they are done with the batch in hand before it goes away.
  RecordWorkers workers(n > batch ? record_threads_available() : 1);

  std::uint64_t remaining = static_cast<std::uint64_t>(size);
  // Reads the next batch into `b` and starts encoding it; false on a short read.
  auto read_and_start = [&](Batch& b, std::uint32_t first) -> bool {
    b.first = first;
    b.count = std::min<std::size_t>(batch, n - first + 1);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, b.count * record_size));
    const std::size_t got = std::fread(b.text.data(), 1, wanted, text);
    // A text that yields less than its size promised has changed under us.
    if (got != wanted) return false;
    remaining -= got;
    for (std::size_t k = 0; k < b.count; ++k) {
      b.encoded[k] = Encoded{std::min(record_size, got - k * record_size), 0, nullptr, false};
    }
    encoding = &b;
    workers.start(b.count, encode_record);
    return true;
  };

  std::uint64_t offset = front.size();
  std::uint64_t source_total = 0;
  std::uint64_t stored_total = 0;
  if (n > 0 && !read_and_start(batches[0], 1)) return failed(Failure::reading);
  for (unsigned turn = 0; n > 0; turn ^= 1) {
    workers.finish();
    Batch& done = batches[turn];
    const std::uint32_t next_first = done.first + static_cast<std::uint32_t>(done.count);
    if (next_first <= n && !read_and_start(batches[turn ^ 1], next_first)) return failed(Failure::reading);
    for (std::size_t k = 0; k < done.count; ++k) {
      const Encoded& e = done.encoded[k];
      const auto i = static_cast<std::uint32_t>(done.first + k);
      if (e.failed) return failed(Failure::zlib_compress);
      if (!write_all(records_out, e.bytes, e.length)) return failed(Failure::writing);
      store_record_entry(record_entry_for(i, static_cast<std::uint32_t>(offset)),
                         front.data() + doc_header_size + record_entry_size * i);
      offset += e.length;
      source_total += e.source;
      stored_total += e.length;
      report.record_encoded(i, n + 1 - i, e.source, e.length);
    }
    if (next_first > n) break;
  }

  if (spool) {
    if (std::fflush(spool.get()) != 0 || !write_all(output.stream(), front.data(), front.size()) ||
        !copy_stream(spool.get(), output.stream())) {
      return failed(Failure::writing);
    }
  } else if (n > 0) {
    const std::size_t list_bytes = record_entry_size * (n + 1);
    if (std::fseek(output.stream(), static_cast<long>(doc_header_size), SEEK_SET) != 0 ||
        !write_all(output.stream(), front.data() + doc_header_size, list_bytes)) {
      return failed(Failure::writing);
    }
  }
  if (!output.commit()) return failed(Failure::writing);
  report.encoding_done(source_total, stored_total);
  return {};
}
