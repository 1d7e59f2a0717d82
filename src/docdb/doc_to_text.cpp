// The decoder. It accepts a file whose header names the database type
// "TEXt" or "zDoc" and the creator "REAd", reads the record list and record
// 0, and writes every record after record 0 decoded by the compression type
// that record 0 names. Nothing else in the header is trusted or needed.
//
// The record list is read and checked whole before any text is written: a
// list whose offsets run backwards or past the end of the file is a damaged
// file, not a source of garbage. A record whose contents do not decode is
// reported and contributes what decoded cleanly before its first bad token
// (Doc records) or nothing (zlib records); the run then goes on and ends as
// damaged.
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
#include "docdb/doc_to_text.h"

#include <unistd.h>

#include <vector>

#include "codec/doc_compress.h"
#include "codec/zlib_record.h"
#include "crypt/decryption_state.h"
#include "docdb/batch_buffer.h"
#include "docdb/doc_layout.h"
#include "docdb/input_file.h"
#include "docdb/output_file.h"
#include "docdb/record_batch.h"

namespace {

ConversionResult failed(Failure failure, std::string subject = {}, std::uint32_t code = 0) {
  return ConversionResult{failure, std::move(subject), code};
}

bool read_at(std::FILE* f, std::uint64_t offset, std::uint8_t* out, std::size_t length) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, length, f) == length;
}

// Records decoded together: a batch holds up to batch_bytes of stored
// records (any single record fits, however large), and at most this many
// records, whose decoded text needs room of its own (up to 65535 bytes for
// a zlib record).
constexpr std::size_t batch_bytes = 64 * 1024;
constexpr std::size_t doc_records_per_batch = 128;
constexpr std::size_t zlib_records_per_batch = 8;

// The reader's key state, wiped on every way out of the decoder.
struct DecryptionSession {
  DecryptionState state{};
  ~DecryptionSession() { decrypt_end(state); }
};

}  // namespace

ConversionResult doc_to_text(const RunSettings& settings, const std::string& doc_path,
                             const std::optional<std::string>& text_path, ConversionReport& report) {
  InputFile input;
  if (!input.open(doc_path)) return failed(Failure::open_input, doc_path);
  std::FILE* doc = input.stream();

  std::uint8_t header_bytes[doc_header_size];
  if (std::fread(header_bytes, 1, sizeof header_bytes, doc) != sizeof header_bytes) {
    return failed(Failure::not_doc_file, doc_path);
  }
  const DocHeader header = load_doc_header(header_bytes);
  if (!is_doc_type(header)) return failed(Failure::not_doc_file, doc_path);
  const std::uint32_t records = header.num_records > 0 ? header.num_records - 1u : 0u;

  // The whole list in one read: entry 0, then the text records' entries.
  std::vector<std::uint8_t> list(record_entry_size * (records + 1));
  if (!read_at(doc, doc_header_size, list.data(), record_entry_size)) return failed(Failure::reading);
  std::uint8_t info_bytes[doc_info_record_size];
  if (!read_at(doc, load_record_entry(list.data()).offset, info_bytes, sizeof info_bytes)) {
    return failed(Failure::reading);
  }
  const DocInfoRecord info = load_doc_info_record(info_bytes);
  const auto type = static_cast<CompressionType>(info.compression_type);
  const bool encrypted = type == CompressionType::zlib_password || type == CompressionType::zlib_hotsync;
  if (encrypted) {
    if (!settings.encrypt) return failed(Failure::encrypted_document);
    // The key text must be of the kind the document was written with.
    if (type == CompressionType::zlib_hotsync && !settings.hotsync) return failed(Failure::needs_hotsync_name);
    if (type == CompressionType::zlib_password && settings.hotsync) return failed(Failure::needs_password);
  } else if (type != CompressionType::stored && type != CompressionType::doc && type != CompressionType::zlib) {
    return failed(Failure::unknown_compression, {}, info.compression_type);
  }
  DecryptionSession decryption;
  if (encrypted && decrypt_begin(decryption.state, settings.password.c_str(), settings.hotsync) != 0) {
    return failed(Failure::key_text_refused);
  }

  if (records > 0 && !read_at(doc, doc_header_size + record_entry_size, list.data() + record_entry_size,
                              record_entry_size * records)) {
    return failed(Failure::reading);
  }
  const auto file_size = static_cast<std::uint64_t>(input.size() >= 0 ? input.size() : 0);
  auto record_start = [&](std::uint32_t i) -> std::uint64_t {
    return load_record_entry(list.data() + record_entry_size * i).offset;
  };
  auto record_end = [&](std::uint32_t i) -> std::uint64_t {
    return i < records ? record_start(i + 1) : file_size;
  };
  std::uint64_t largest = 0;
  for (std::uint32_t i = 1; i <= records; ++i) {
    const std::uint64_t start = record_start(i);
    const std::uint64_t end = record_end(i);
    if (start > end || end > file_size) return failed(Failure::reading);
    largest = std::max(largest, end - start);
  }

  std::uint64_t position = ~std::uint64_t{0};
  std::vector<std::uint8_t> stored(encrypted ? static_cast<std::size_t>(largest) : 0);
  // Reads record i into `stored` and returns its length; records normally
  // follow each other, so the stream is repositioned only when one does not
  // start where the last ended.
  auto read_record = [&](std::uint32_t i, std::size_t& length) -> bool {
    const std::uint64_t start = record_start(i);
    length = static_cast<std::size_t>(record_end(i) - start);
    if (position != start && fseeko(doc, static_cast<off_t>(start), SEEK_SET) != 0) return false;
    if (std::fread(stored.data(), 1, length, doc) != length) return false;
    position = start + length;
    return true;
  };

  if (encrypted) {
    for (std::uint32_t i = 1; i <= records; ++i) {
      std::size_t length = 0;
      if (!read_record(i, length)) return failed(Failure::reading);
      if (!decrypt_check_record(decryption.state, stored.data(), length)) return failed(Failure::wrong_key);
    }
  }

  OutputFile output;
  if (text_path) {
    if (!output.open(*text_path)) return failed(Failure::open_output, *text_path);
  } else {
    if (!output.open_descriptor(STDOUT_FILENO)) return failed(Failure::open_output, "standard output");
  }

  report.decoding_started(doc_name_text(header));

  bool damaged = false;
  if (encrypted) {
    // Decryption keeps per-run key state, so these records go one by one.
    std::vector<std::uint8_t> text(zlib_record_max_text);
    std::vector<std::uint8_t> clear(static_cast<std::size_t>(largest));
    for (std::uint32_t i = 1; i <= records; ++i) {
      std::size_t length = 0;
      if (!read_record(i, length)) return failed(Failure::reading);
      // An empty record cannot check out in an encrypted document; what is
      // left once a record checks out is a zlib record.
      if (!decrypt_record(decryption.state, stored.data(), length, clear.data())) return failed(Failure::wrong_key);
      const ZlibUnpackResult r =
          zlib_unpack_record(clear.data(), decrypted_record_size(decryption.state, length), text.data());
      if (!r.ok) {
        damaged = true;
        report.record_damaged(i, true);
      }
      if (r.length > 0 && std::fwrite(text.data(), 1, r.length, output.stream()) != r.length) {
        return failed(Failure::writing);
      }
      report.record_decoded(records - i);
    }
  } else {
    // Records are read in batches and decoded side by side on the available
    // processors; while the helpers decode one batch, the previous one is
    // written out in record order. Two sets of buffers take turns.
    const std::size_t batch_limit = type == CompressionType::zlib ? zlib_records_per_batch : doc_records_per_batch;
    struct Slot {
      std::size_t stored_at = 0;  // offset in the batch's stored bytes
      std::size_t length = 0;     // stored length
      std::size_t text_at = 0;    // offset in the batch's text
      std::size_t text_length = 0;
      bool complete = true;
    };
    struct Batch {
      std::vector<Slot> slots;
      BatchBuffer stored;
      BatchBuffer text;
      std::uint32_t first = 0;
    };
    // Room for the largest batch, made once: a batch holds at most
    // batch_bytes of records, or one record when that is larger.
    const std::size_t stored_room = std::max<std::size_t>(batch_bytes, static_cast<std::size_t>(largest));
    const std::size_t text_room = type == CompressionType::doc    ? doc_decompress_bound(stored_room)
                                  : type == CompressionType::zlib ? batch_limit * zlib_record_max_text
                                                                  : 0;
    Batch batches[2];
    for (Batch& b : batches) {
      if (!b.stored.allocate(stored_room) || !b.text.allocate(text_room)) return failed(Failure::out_of_memory);
    }
    std::vector<struct iovec> pieces;

    Batch* decoding = nullptr;
    auto decode_record = [&](std::size_t k) {
      Batch& b = *decoding;
      Slot& slot = b.slots[k];
      const std::uint8_t* in = b.stored.data() + slot.stored_at;
      std::uint8_t* out = b.text.data() + slot.text_at;
      if (slot.length == 0 || type == CompressionType::stored) {
        slot.text_length = 0;
      } else if (type == CompressionType::doc) {
        const DocDecompressResult r = doc_decompress(in, slot.length, out);
        slot.text_length = r.length;
        slot.complete = r.complete;
      } else {
        const ZlibUnpackResult r = zlib_unpack_record(in, slot.length, out);
        slot.text_length = r.length;
        slot.complete = r.ok;
      }
    };
    // Made after everything their work touches, so that on any early
    // return they are done with the batch in hand before it goes away.
    RecordWorkers workers(records > batch_limit ? record_threads_available() : 1);

    // Gathers the records from `first` on, up to the count limit or about
    // batch_bytes of them, reads them and starts decoding them.
    auto read_and_start = [&](Batch& b, std::uint32_t first) -> bool {
      b.first = first;
      b.slots.clear();
      std::size_t stored_bytes = 0;
      std::size_t text_bytes = 0;
      for (std::uint32_t i = first; i <= records && b.slots.size() < batch_limit; ++i) {
        const auto length = static_cast<std::size_t>(record_end(i) - record_start(i));
        if (!b.slots.empty() && stored_bytes + length > batch_bytes) break;
        Slot slot;
        slot.stored_at = stored_bytes;
        slot.length = length;
        slot.text_at = text_bytes;
        stored_bytes += length;
        if (type == CompressionType::doc) text_bytes += doc_decompress_bound(length);
        if (type == CompressionType::zlib && length > 0) text_bytes += zlib_record_max_text;
        b.slots.push_back(slot);
      }
      // Each record ends where the next begins, so a batch is one stretch
      // of the file.
      if (!input.read_at(record_start(first), b.stored.data(), stored_bytes)) return false;
      decoding = &b;
      workers.start(b.slots.size(), decode_record);
      return true;
    };

    if (records > 0 && !read_and_start(batches[0], 1)) return failed(Failure::reading);
    for (unsigned turn = 0; records > 0; turn ^= 1) {
      workers.finish();
      Batch& done = batches[turn];
      const std::uint32_t next_first = done.first + static_cast<std::uint32_t>(done.slots.size());
      if (next_first <= records && !read_and_start(batches[turn ^ 1], next_first)) return failed(Failure::reading);

      pieces.clear();
      for (std::size_t k = 0; k < done.slots.size(); ++k) {
        const Slot& slot = done.slots[k];
        if (!slot.complete) {
          damaged = true;
          report.record_damaged(done.first + static_cast<std::uint32_t>(k), type == CompressionType::zlib);
        }
        std::uint8_t* out = type == CompressionType::stored ? done.stored.data() + slot.stored_at
                                                            : done.text.data() + slot.text_at;
        const std::size_t out_length = type == CompressionType::stored ? slot.length : slot.text_length;
        if (out_length > 0) pieces.push_back({out, out_length});
      }
      if (!output.write_pieces(pieces.data(), static_cast<int>(pieces.size()))) return failed(Failure::writing);
      for (std::size_t k = 0; k < done.slots.size(); ++k) {
        report.record_decoded(records - (done.first + static_cast<std::uint32_t>(k)));
      }
      if (next_first > records) break;
    }
  }
  if (!output.commit()) return failed(Failure::writing);
  report.decoding_done();
  return damaged ? failed(Failure::damaged_records) : ConversionResult{};
}
