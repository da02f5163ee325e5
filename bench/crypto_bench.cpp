// Throughput of the framework's checksum and cipher: CRC-16 over 1 MiB buffers, and AES-128-ECB
// with one reused encryptor (as the session and second encryptors are used) on messages of
// 16 B, 1 KiB, 16 KiB and 1 MiB, a new Bytes a message or one reused buffer. Each reports MB_per_s
// (10^6 bytes a second); then the time a call of the text-key forms of EncryptAES.
// bench/aes_vs_openssl.sh sets the AES figures beside `openssl speed`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "framework/CRCUtil.h"
#include "framework/EncryptAES.h"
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

// The same into one buffer that every call reuses (the out-parameter form): the cipher's cost
// without a new, zero-filled Bytes a message.
void BM_AesEcb128ReusedBuffer(benchmark::State& state) {
  const platform::AesEcbEncryptor aes(Pattern(16));
  const platform::Bytes message = Pattern(static_cast<size_t>(state.range(0)));
  platform::Bytes sealed;
  for (auto _ : state) {
    aes.Encrypt(message, sealed);
    benchmark::DoNotOptimize(sealed.data());
  }
  ReportBytes(state, message.size());
}
BENCHMARK(BM_AesEcb128ReusedBuffer)->Arg(16)->Arg(16 << 10);

// The framework's one-off AES with a text key, as the game code calls it: a 14-character text
// (one block sealed) and its Base64 form back, with one key, or with a new key each call out of
// 64 (the cost of a key not seen lately).
const std::string kTextKey = "0123456789abcdef";
const std::string kMessage = "hello, server!";

void BM_AesTextKeyEncrypt(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<std::string> sealed = REVudid::EncryptAES::AESEncrypt(kMessage, kTextKey);
    benchmark::DoNotOptimize(sealed->data());
  }
}
BENCHMARK(BM_AesTextKeyEncrypt);

void BM_AesTextKeyDecrypt(benchmark::State& state) {
  const std::string sealed = REVudid::EncryptAES::AESEncrypt(kMessage, kTextKey).value();
  for (auto _ : state) {
    std::optional<std::string> plain = REVudid::EncryptAES::AESDecrypt(sealed, kTextKey);
    benchmark::DoNotOptimize(plain->data());
  }
}
BENCHMARK(BM_AesTextKeyDecrypt);

void BM_AesTextKeyDecryptBytes(benchmark::State& state) {
  const platform::Bytes sealed =
      platform::Base64Decode(REVudid::EncryptAES::AESEncrypt(kMessage, kTextKey).value());
  for (auto _ : state) {
    std::optional<platform::Bytes> plain = REVudid::EncryptAES::AESDecrypt(sealed, kTextKey);
    benchmark::DoNotOptimize(plain->data());
  }
}
BENCHMARK(BM_AesTextKeyDecryptBytes);

void BM_AesTextKeyEncryptNewKey(benchmark::State& state) {
  std::vector<std::string> keys;
  for (int i = 0; i < 64; ++i) {
    char key[17];
    std::snprintf(key, sizeof key, "key-%012d", i);
    keys.push_back(key);
  }
  size_t next = 0;
  for (auto _ : state) {
    std::optional<std::string> sealed = REVudid::EncryptAES::AESEncrypt(kMessage, keys[next]);
    benchmark::DoNotOptimize(sealed->data());
    next = (next + 1) % keys.size();
  }
}
BENCHMARK(BM_AesTextKeyEncryptNewKey);

}  // namespace

BENCHMARK_MAIN();
