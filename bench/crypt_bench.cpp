// The cost of the document encryption: the per-record work (a copy of the
// prepared context, counter-mode encryption and HMAC over an 8 KB record,
// the tag), the HMAC alone over such a record, and the once-per-document
// key derivation (PBKDF2 with 1000 iterations producing the 34 bytes of
// mode 1).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "crypt/record_cipher.h"

using namespace palmdoc;

namespace {

const std::uint8_t password[] = "benchmark password";
const std::uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A cipher context keyed for the benchmark password, as each record's copy
// starts from.
RecordCipherContext keyed_context() {
  RecordCipherContext base{};
  std::uint8_t verifier[2];
  cipher_begin(base, 1, password, sizeof password - 1, salt, 10, verifier);
  return base;
}

void record_ctr_hmac_8k(benchmark::State& state) {
  const RecordCipherContext base = keyed_context();
  std::vector<std::uint8_t> record(8192, 0x41);
  std::uint8_t tag[10];
  for (auto _ : state) {
    RecordCipherContext context = base;
    cipher_encrypt(context, record.data(), record.size());
    cipher_finish(context, tag);
    benchmark::DoNotOptimize(record.data());
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8192);
}
BENCHMARK(record_ctr_hmac_8k);

// The hashing of record data alone: HMAC-SHA1 over an 8 KB record on a
// copy of a keyed context, as the tag of every record is made.
void record_hmac_8k(benchmark::State& state) {
  const RecordCipherContext base = keyed_context();
  std::vector<std::uint8_t> record(8192, 0x41);
  std::uint8_t tag[10];
  for (auto _ : state) {
    HmacSha1Context mac = base.hmac;
    hmac_add_data(mac, record.data(), record.size());
    hmac_finish(mac, tag, sizeof tag);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8192);
}
BENCHMARK(record_hmac_8k);

void pbkdf2_1000_iterations_34_bytes(benchmark::State& state) {
  std::uint8_t derived[34];
  for (auto _ : state) {
    pbkdf2_sha1(password, sizeof password - 1, salt, 8, 1000, derived, sizeof derived);
    benchmark::DoNotOptimize(derived);
  }
}
BENCHMARK(pbkdf2_1000_iterations_34_bytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
