// GetMD5HashFromFile of a 256 MiB file made in a temporary folder (MB/s), and a plain mode for
// bench/md5_vs_md5sum.sh that hashes a given file once and prints "<hex> <seconds>":
//   md5_bench --md5-file=PATH
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hotupdate/BundleUtility.h"

namespace {

using DezezOvuridIrived::BundleUtility;

// A whole number of the 1 MiB blocks written below: 268435456 bytes in 256 writes.
constexpr size_t kFileSize = size_t{256} << 20;

class BigFile {
 public:
  BigFile() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "md5-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in tmpl, so dir_ is taken from it only
    // afterwards.
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    path_ = dir_ + "/bundle.bin";
    std::ofstream out(path_, std::ios::binary);
    // A fixed seed, so each run hashes the same bytes.
    std::mt19937_64 rng(1);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    for (size_t done = 0; done < kFileSize; done += block.size() * 8) {
      for (auto& v : block)
        v = rng();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  ~BigFile() {
    // With an error_code a failed removal is reported there instead of thrown out of the
    // destructor; the folder is then left behind.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

void BM_GetMD5HashFromFile256MiB(benchmark::State& state) {
  // The library may call this function several times to settle the iteration count; the file is
  // made at the first call and removed at program exit.
  static BigFile file;
  BundleUtility::GetMD5HashFromFile(file.path());  // warm the page cache
  for (auto _ : state) {
    std::string hex = BundleUtility::GetMD5HashFromFile(file.path());
    // 32 hex digits are the 128 bits of an MD5; main takes an empty string as failure.
    if (hex.size() != 32) state.SkipWithError("digest failed");
    benchmark::DoNotOptimize(hex);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_GetMD5HashFromFile256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kFlag = "--md5-file=";
  // Works only as the sole argument: this path ends before the library starts and before the big
  // file is made.
  if (argc == 2 && std::strncmp(argv[1], kFlag, std::strlen(kFlag)) == 0) {
    auto start = std::chrono::steady_clock::now();
    std::string hex = BundleUtility::GetMD5HashFromFile(argv[1] + std::strlen(kFlag));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (hex.empty()) return 1;
    std::printf("%s %.6f\n", hex.c_str(), took.count());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
