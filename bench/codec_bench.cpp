// The cost of each record codec on real text: cleanup, Doc compression and
// decompression of 4096-byte records (the converter's Doc record size;
// decoded one at a time and two at a time, as the converter decodes them), and
// zlib packing and unpacking of 4096- and 8192-byte records (8192 is the
// converter's zlib record size). Each benchmark cycles through every record
// of the text, so no single record's branches are learnt by the processor.
//
// The text is the Brown corpus (../shared/corpus/brown.txt beside the
// checkout, or the file named by PALMDOC_CORPUS) when it is there, else a
// generated English-like text; the benchmark label says which.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/clean_text.h"
#include "codec/doc_compress.h"
#include "codec/doc_decompress.h"
#include "codec/zlib_record.h"

using namespace palmdoc;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The loaded text with the name of its source, kept together so that finish() can label a result
// with the text it was measured on.
struct Corpus {
  Bytes text;
  std::string label;
};

// Draws words at random until `length` is reached. The fixed seed makes every run measure the same
// bytes, so rates from different runs can be compared.
Bytes generated_text(std::size_t length) {
  static const char* const words[] = {"the", "of", "and", "to", "a", "in", "that", "is", "was",
                                      "he", "for", "it", "with", "as", "his", "on", "be", "at",
                                      "by", "had", "not", "are", "but", "from", "or", "have",
                                      "which", "one", "were", "her", "all", "she", "there",
                                      "would", "their", "government", "between", "development"};
  std::mt19937 rng(1);
  Bytes out;
  while (out.size() < length) {
    const std::string w = words[rng() % std::size(words)];
    out.insert(out.end(), w.begin(), w.end());
    // About one separator in twelve is a line feed, the rest are spaces.
    out.push_back(rng() % 12 == 0 ? '\n' : ' ');
  }
  // The loop stops only after a whole word and its separator, so the text can overshoot; this cuts
  // it to exactly `length`.
  out.resize(length);
  return out;
}

// Loads the text on the first call and hands out the same object afterwards, so the records and
// the label always come from one source and the file is read once.
const Corpus& corpus() {
  static const Corpus c = [] {
    const char* env = std::getenv("PALMDOC_CORPUS");
    const std::string path = env != nullptr ? env : PALMDOC_SOURCE_DIR "/../shared/corpus/brown.txt";
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    Bytes text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open leaves the text empty, so this one test covers a missing file as
    // well as a short one. 8192 is the largest record size registered below: with at least that
    // much text, records() is never empty and the `% in.size()` in the loops never divides by
    // zero.
    if (text.size() >= 8192) return Corpus{text, "brown.txt"};
    // 6 << 20 is 6291456 bytes: 1536 records of 4096 bytes, or 768 of 8192.
    return Corpus{generated_text(6 << 20), "generated text"};
  }();
  return c;
}

// Cuts the text into copies of exactly `size` bytes and drops a shorter tail: 10000 bytes at size
// 4096 give two records and leave out the last 1808 bytes.
std::vector<Bytes> records(std::size_t size) {
  const Bytes& text = corpus().text;
  std::vector<Bytes> out;
  for (std::size_t at = 0; at + size <= text.size(); at += size) out.emplace_back(text.begin() + at, text.begin() + at + size);
  return out;
}

// `text_bytes` is the uncompressed text handled over all iterations, whichever way the codec runs,
// so that packing and unpacking rates share one unit.
void finish(benchmark::State& state, std::size_t text_bytes, std::size_t record_size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(text_bytes));
  state.SetLabel(corpus().label + ", " + std::to_string(record_size) + "-byte records, rate in text bytes");
}

void clean(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::vector<Bytes> in = records(size);
  // One output buffer, allocated before the timed loop, serves every iteration. It has the size of
  // the input, so clean_text must not write more than it reads.
  Bytes out(size);
  std::size_t i = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    const Bytes& r = in[i++ % in.size()];
    // Marks the result as used, so that the compiler cannot drop the call whose cost is measured.
    benchmark::DoNotOptimize(clean_text(r.data(), r.size(), out.data()));
    total += r.size();
  }
  finish(state, total, size);
}
BENCHMARK(clean)->Arg(4096)->Arg(8192);

void compress_doc(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::vector<Bytes> in = records(size);
  Bytes out(doc_compress_bound(size));
  std::size_t i = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    const Bytes& r = in[i++ % in.size()];
    benchmark::DoNotOptimize(doc_compress(r.data(), r.size(), out.data()));
    total += r.size();
  }
  finish(state, total, size);
}
BENCHMARK(compress_doc)->Arg(4096);

// Cleanup and compression together, as the default conversion runs them.
void clean_and_compress_doc(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::vector<Bytes> in = records(size);
  Bytes cleaned(size);
  Bytes out(doc_compress_bound(size));
  std::size_t i = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    const Bytes& r = in[i++ % in.size()];
    // Cleanup may shorten the record, so the compressor gets `n` bytes; the total below still
    // counts the bytes before cleanup.
    const std::size_t n = clean_text(r.data(), r.size(), cleaned.data());
    benchmark::DoNotOptimize(doc_compress(cleaned.data(), n, out.data()));
    total += r.size();
  }
  finish(state, total, size);
}
BENCHMARK(clean_and_compress_doc)->Arg(4096);

// The text's records of `size` bytes, Doc-compressed.
std::vector<Bytes> compressed_records(std::size_t size) {
  std::vector<Bytes> in;
  for (const Bytes& r : records(size)) {
    Bytes c(doc_compress_bound(r.size()));
    // The buffer starts at the worst-case bound and shrinks to the length the compressor returns.
    // The argument is evaluated before resize runs, so c.data() is still valid for the write.
    c.resize(doc_compress(r.data(), r.size(), c.data()));
    in.push_back(c);
  }
  return in;
}

void decompress_doc(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::vector<Bytes> in = compressed_records(size);
  // The bound takes a compressed length, which can exceed the text's. Twice the text size allows
  // for records of up to 8192 bytes at size 4096.
  Bytes out(doc_decompress_bound(2 * size));
  std::size_t i = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    const Bytes& r = in[i++ % in.size()];
    // Adds the decoded length, not the compressed one, to keep the rate in text bytes.
    total += doc_decompress(r.data(), r.size(), out.data()).length;
  }
  finish(state, total, size);
}
BENCHMARK(decompress_doc)->Arg(4096);

// Two records at a time, as the converter decodes them.
void decompress_doc_two(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::vector<Bytes> in = compressed_records(size);
  // Each record of a pair needs its own output, since both are decoded in the same call.
  Bytes first_out(doc_decompress_bound(2 * size));
  Bytes second_out(doc_decompress_bound(2 * size));
  std::size_t i = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    const Bytes& first = in[i++ % in.size()];
    // The index moves on by two per iteration and wraps separately for each record, so an odd
    // count pairs the last record with the first.
    const Bytes& second = in[i++ % in.size()];
    DocDecompressResult first_result;
    DocDecompressResult second_result;
    doc_decompress_two({first.data(), first.size(), first_out.data()}, {second.data(), second.size(), second_out.data()},
                       first_result, second_result);
    total += first_result.length + second_result.length;
  }
  finish(state, total, size);
}
BENCHMARK(decompress_doc_two)->Arg(4096);

void pack_zlib(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::vector<Bytes> in = records(size);
  Bytes out(zlib_compress_bound(size));
  std::size_t i = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    const Bytes& r = in[i++ % in.size()];
    benchmark::DoNotOptimize(zlib_compress_record(r.data(), r.size(), out.data()));
    total += r.size();
  }
  finish(state, total, size);
}
BENCHMARK(pack_zlib)->Arg(4096)->Arg(8192);

void unpack_zlib(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  std::vector<Bytes> in;
  // Packing happens here, before the timed loop, so only decompression is measured.
  for (const Bytes& r : records(size)) {
    Bytes c(zlib_compress_bound(r.size()));
    c.resize(zlib_compress_record(r.data(), r.size(), c.data()));
    in.push_back(c);
  }
  // Sized by the codec's own limit on a record's text rather than by `size`, so one size fits both
  // arguments.
  Bytes out(zlib_record_max_text);
  std::size_t i = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    const Bytes& r = in[i++ % in.size()];
    total += zlib_decompress_record(r.data(), r.size(), out.data()).length;
  }
  finish(state, total, size);
}
BENCHMARK(unpack_zlib)->Arg(4096)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
