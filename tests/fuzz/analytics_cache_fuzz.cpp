// libFuzzer target for the reading of the analytics cache, its list of removed lines and its
// list of refused records: any bytes in the three files must give a cache of JSON-object lines
// within the cache's bound, whose files after an append read back as the same lines (as a kill
// would leave them) and which writes back exactly what it holds, never a crash. The first input
// byte is the length of the refused list's part, the second that of the removed list's part (0:
// no such file); the two parts follow in that order, and the rest is the cache file. Built with
// -DLAUNCHER_FUZZ=ON; run with scripts/fuzz.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto part = [&bytes](size_t length) {
    const std::string_view taken = bytes.substr(0, std::min(length, bytes.size()));
    bytes.remove_prefix(taken.size());
    return taken;
  };
  const std::string_view head = part(2);
  const size_t marks = head.size() > 0 ? static_cast<uint8_t>(head[0]) : 0;
  const size_t removed = head.size() > 1 ? static_cast<uint8_t>(head[1]) : 0;
  const std::string path = g_folder + "/dotReportNew.txt";
  const std::string copy = g_folder + "/copy.txt";
  for (const std::string& file : {path, copy})
    for (const char* suffix : {"", ".removed", ".refused"})
      Check(platform::Files::Delete(file + suffix).empty());
  Check(platform::Files::WriteAtomic(path + ".refused", part(marks)).empty());
  if (removed > 0) Check(platform::Files::WriteAtomic(path + ".removed", part(removed)).empty());
  Check(platform::Files::WriteAtomic(path, bytes).empty());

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
  auto texts = [](const AnalyticsCache& c) {
    std::vector<std::string> out;
    for (const AnalyticsCache::Line& line : c.Lines())
      out.push_back(line.text);
    return out;
  };

  // Appended, synced, not rewritten: a fresh start on these files reads the same lines.
  cache->Add(R"({"eventName":"9"})");
  cache->Commit();
  while (!cache->IsWritten(cache->generation()))
    ::usleep(100);
  for (const char* suffix : {"", ".removed", ".refused"})
    if (std::optional<std::string> file = platform::Files::ReadAll(path + suffix))
      Check(platform::Files::WriteAtomic(copy + suffix, *file).empty());
  {
    std::shared_ptr<AnalyticsCache> again = AnalyticsCache::Open(copy);
    Check(texts(*again) == texts(*cache));
  }

  cache->Flush();
  std::string expected;
  for (const std::string& text : texts(*cache))
    expected += text + "\n";
  Check(platform::Files::ReadAll(path).value_or("") == expected);
  Check(!platform::Files::Exists(path + ".removed"));
  cache.reset();
  return 0;
}
