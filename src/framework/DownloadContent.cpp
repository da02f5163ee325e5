/*
 * Keeps one shared record per URL and measures that record's files on disk. Lookups and creation
 * go through a single map, so callers naming the same URL see each other's changes to size, status
 * and byte count.
 */
#include "framework/DownloadContent.h"

#include <sys/stat.h>

#include "platform/TestReset.h"

namespace REVudid {
namespace {

// Built on first call, so the initializer below and other static initializers can use it in any
// order.
std::unordered_map<std::string, std::shared_ptr<DownloadContent>>& Registry() {
  static std::unordered_map<std::string, std::shared_ptr<DownloadContent>> contents;
  return contents;
}
// Clearing drops only the map's references; a content still held elsewhere lives on, but the next
// Get for its URL makes a separate object.
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] { Registry().clear(); });

// Length of a regular file, 0 for none (a folder at the path is no file either).
uint64_t FileLength(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

std::shared_ptr<DownloadContent> DownloadContent::Get(const std::string& url, const std::string& savePath,
                                                      const std::string& hash, uint64_t size,
                                                      const std::string& tmpPath, int32_t group) {
  auto& contents = Registry();
  if (auto it = contents.find(url); it != contents.end()) return it->second;
  auto content = std::make_shared<DownloadContent>();
  content->url = url;
  content->savePath = savePath;
  content->hash = hash;
  content->size = size;
  content->tmpPath = tmpPath.empty() ? savePath : tmpPath;
  content->group = group;
  contents.emplace(url, content);
  return content;
}

const std::unordered_map<std::string, std::shared_ptr<DownloadContent>>& DownloadContent::Contents() {
  return Registry();
}

// Shares its result field with GetDownloadedBytes, so downloadSize() depends on which of the two
// ran last.
uint64_t DownloadContent::GetSaveBytes() {
  downloadedBytes = FileLength(savePath);
  return downloadedBytes;
}

uint64_t DownloadContent::GetDownloadedBytes() {
  downloadedBytes = FileLength(tmpPath);
  return downloadedBytes;
}

// Resets the in-memory progress only; files, paths and expected size stay.
void DownloadContent::Clear() {
  downloadedBytes = 0;
  status = Status::Default;
}

}  // namespace REVudid
