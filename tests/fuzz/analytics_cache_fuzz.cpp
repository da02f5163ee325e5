// libFuzzer target for the reading of the analytics cache and its list of refused records: any
// bytes in the two files must give a cache of JSON-object lines within the cache's bound that
// writes back exactly what it holds, never a crash. The first input byte is the length of the
// refused list's part; the rest is the cache file. Built with -DLAUNCHER_FUZZ=ON; run with
// scripts/fuzz.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "analytics/AnalyticsCache.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Log.h"

using AppEntry::AnalyticsCache;

namespace {

std::string g_folder;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::Log::SetConsole(false);
  // Memory-backed when the system has it: every cache writes its files back.
  std::error_code ec;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string folder = (base / "analytics-cache-fuzz-XXXXXX").string();
  if (!::mkdtemp(folder.data())) std::abort();
  g_folder = folder;
  std::atexit([] {
    std::error_code e;
    std::filesystem::remove_all(g_folder, e);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t marks = bytes.empty() ? 0 : std::min<size_t>(static_cast<uint8_t>(bytes[0]), bytes.size() - 1);
  const std::string path = g_folder + "/dotReportNew.txt";
  Check(platform::Files::WriteAtomic(path + ".refused", bytes.substr(bytes.empty() ? 0 : 1, marks)).empty());
  Check(platform::Files::WriteAtomic(path, bytes.substr(bytes.empty() ? 0 : 1 + marks)).empty());

  std::shared_ptr<AnalyticsCache> cache = AnalyticsCache::Open(path);
  size_t total = 0;
  for (const AnalyticsCache::Line& line : cache->Lines()) {
    Check(line.text.find('\n') == std::string::npos);
    std::optional<platform::Json> record = platform::ParseJson(line.text);
    Check(record && record->is_object());
    Check(!AnalyticsCache::EventOf(line.text).empty());
    total += line.text.size() + 1;
  }
  Check(total <= AnalyticsCache::kMaxBytes);
  if (cache->size() > 0) {
    const AnalyticsCache::LineId first = cache->Lines().front().id;
    const int refusals = cache->Refused(first);
    Check(refusals == 1 || refusals == 2);
  }
  cache->Add(R"({"eventName":"9"})");
  cache->Flush();

  std::string expected;
  for (const AnalyticsCache::Line& line : cache->Lines())
    expected += line.text + "\n";
  Check(platform::Files::ReadAll(path).value_or("") == expected);
  cache.reset();
  return 0;
}
