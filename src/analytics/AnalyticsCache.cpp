#include "analytics/AnalyticsCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string_view>

#include "core/AppLogMgr.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/TestReset.h"

namespace AppEntry {
namespace {

// Caches by file; an entry dies with the last reporter that holds its cache.
std::map<std::string, std::weak_ptr<AnalyticsCache>>& OpenCaches() {
  static std::map<std::string, std::weak_ptr<AnalyticsCache>> caches;
  return caches;
}
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] { OpenCaches().clear(); });

// Temporary files of an atomic write of `path` (Files::WriteAtomic: path + ".tmp." + suffix).
void RemoveLeftTemporaries(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  const std::string prefix = target.filename().string() + ".tmp.";
  // The stream is made from a descriptor opened here: a stream's own hidden open would make
  // thread checkers take its close for a race with the descriptor number's last user.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return;
  }
  std::vector<std::string> left;
  while (dirent* e = ::readdir(dir))
    if (std::string_view(e->d_name).rfind(prefix, 0) == 0) left.push_back(folder + "/" + e->d_name);
  ::closedir(dir);
  for (const std::string& file : left)
    platform::Files::Delete(file);
}

}  // namespace

std::shared_ptr<AnalyticsCache> AnalyticsCache::Open(const std::string& path) {
  auto& caches = OpenCaches();
  if (auto it = caches.find(path); it != caches.end())
    if (auto cache = it->second.lock()) return cache;
  std::shared_ptr<AnalyticsCache> cache(new AnalyticsCache(path));
  caches[path] = cache;
  return cache;
}

AnalyticsCache::AnalyticsCache(std::string path) : path_(std::move(path)) {
  Load();
  writer_ = std::thread([this] { WriterLoop(); });
}

AnalyticsCache::~AnalyticsCache() {
  Flush();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

void AnalyticsCache::Load() {
  // No writer of this file runs yet in this process: what is left is a killed process's.
  RemoveLeftTemporaries(path_);
  std::string error;
  std::optional<std::string> text = platform::Files::ReadAll(path_, &error);
  existedAtOpen_ = text.has_value() || platform::Files::Exists(path_);
  if (!text) {
    if (existedAtOpen_) AppLogMgr::LogError("cannot read the analytics cache " + path_ + ": " + error);
    return;
  }
  size_t dropped = 0;
  for (size_t start = 0; start < text->size();) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::optional<platform::Json> record = platform::ParseJson(line);
    if (!record || !record->is_object()) {
      ++dropped;
      continue;
    }
    const LineId id = nextId_++;
    lines_.push_back({id, std::make_shared<const std::string>(std::move(line)), 0});
    index_[id] = std::prev(lines_.end());
  }
  // An empty file, or one of damaged lines only, goes at the first commit.
  if (lines_.empty()) ++generation_;
  if (dropped > 0) {
    AppLogMgr::LogError("the analytics cache " + path_ + " had " + std::to_string(dropped) +
                        " damaged line(s); they are dropped");
    if (!lines_.empty()) ++generation_;  // the next commit writes the file without them
  }
}

std::vector<AnalyticsCache::Line> AnalyticsCache::Lines() const {
  std::vector<Line> out;
  out.reserve(lines_.size());
  for (const Entry& entry : lines_)
    out.push_back({entry.id, *entry.text});
  return out;
}

AnalyticsCache::LineId AnalyticsCache::Add(std::string text) {
  const LineId id = nextId_++;
  ++generation_;
  lines_.push_back({id, std::make_shared<const std::string>(std::move(text)), generation_});
  index_[id] = std::prev(lines_.end());
  return id;
}

bool AnalyticsCache::Remove(LineId id) {
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  lines_.erase(it->second);
  index_.erase(it);
  ++generation_;
  return true;
}

void AnalyticsCache::Commit() {
  if (generation_ == committed_) return;
  Snapshot snapshot{generation_, {}};
  snapshot.lines.reserve(lines_.size());
  for (const Entry& entry : lines_)
    snapshot.lines.push_back(entry.text);
  committed_ = generation_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = std::move(snapshot);  // an older one not yet taken is covered by this one
  }
  wake_.notify_one();
}

std::string AnalyticsCache::lastWriteError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

bool AnalyticsCache::IsDurable(LineId id) const {
  // Still here, so in every rewrite since it was added: one of them that succeeded holds it.
  auto it = index_.find(id);
  return it != index_.end() && durable_.load() >= it->second->addedAt;
}

void AnalyticsCache::Flush() {
  Commit();
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !pending_ && !writing_; });
}

void AnalyticsCache::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stop_; });
    if (!pending_) return;  // stopping with nothing left
    Snapshot snapshot = std::move(*pending_);
    pending_.reset();
    writing_ = true;
    lock.unlock();

    std::string error;
    if (snapshot.lines.empty()) {
      error = platform::Files::Delete(path_);
    } else {
      size_t bytes = 0;
      for (auto& line : snapshot.lines)
        bytes += line->size() + 1;
      std::string content;
      content.reserve(bytes);
      for (auto& line : snapshot.lines) {
        content += *line;
        content += '\n';
      }
      error = platform::Files::WriteAtomic(path_, content, platform::Files::Access::Private);
    }

    lock.lock();
    lastError_ = error;
    if (error.empty()) durable_.store(snapshot.generation);
    written_.store(snapshot.generation);
    writing_ = false;
    if (!pending_) idle_.notify_all();
  }
}

}  // namespace AppEntry
