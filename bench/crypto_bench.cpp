// Throughput of the framework's checksum and cipher: CRC-16 over 1 MiB buffers, and AES-128-ECB
// with one reused encryptor (as the session and second encryptors are used) on messages of
// 16 B, 1 KiB, 16 KiB and 1 MiB. Each reports MB_per_s (10^6 bytes a second); bench/aes_vs_openssl.sh
// sets the AES figures beside `openssl speed`.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "framework/CRCUtil.h"
#include "platform/Crypto.h"

namespace {

platform::Bytes Pattern(size_t n) {
  platform::Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(i * 131 + 17);
  return b;
}

void ReportBytes(benchmark::State& state, size_t perIteration) {
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(perIteration);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_Crc16(benchmark::State& state) {
  const platform::Bytes data = Pattern(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(REVudid::CRCUtil::GenerateCRC16Code(data));
  ReportBytes(state, data.size());
}
BENCHMARK(BM_Crc16)->Arg(1 << 20);

void BM_AesEcb128Reused(benchmark::State& state) {
  const platform::AesEcbEncryptor aes(Pattern(16));
  const platform::Bytes message = Pattern(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    platform::Bytes sealed = aes.Encrypt(message);
    benchmark::DoNotOptimize(sealed.data());
  }
  ReportBytes(state, message.size());
}
BENCHMARK(BM_AesEcb128Reused)->Arg(16)->Arg(1 << 10)->Arg(16 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
