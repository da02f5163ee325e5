#include "analytics/AnalyticsCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "core/AppLogMgr.h"
#include "hotupdate/BundleUtility.h"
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

std::mutex& BeforeWriteMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void()>& BeforeWrite() {
  static std::function<void()> hook;
  return hook;
}

[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  OpenCaches().clear();
  AnalyticsCache::SetBeforeWriteForTest(nullptr);
});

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

// Reads the file a chunk at a time and hands over each line without its "\n" (a last line
// without one too); a line longer than `maxLine` is handed over empty with `tooLong` set, its
// bytes never held. Returns "" or the system's error text; `existed` tells whether the file is.
std::string ReadLines(const std::string& path, size_t maxLine, bool& existed,
                      const std::function<void(std::string& line, bool tooLong)>& each) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    existed = errno != ENOENT;
    return existed ? std::system_category().message(errno) : "";
  }
  existed = true;
  std::string error, line;
  bool tooLong = false;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = std::system_category().message(errno);
    if (n <= 0) break;
    const char* p = buffer.data();
    const char* const end = p + n;
    while (p < end) {
      const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = newline ? newline : end;
      if (!tooLong && line.size() + static_cast<size_t>(stop - p) > maxLine) {
        tooLong = true;
        std::string().swap(line);
      }
      if (!tooLong) line.append(p, stop);
      if (!newline) break;
      each(line, tooLong);
      line.clear();
      tooLong = false;
      p = newline + 1;
    }
  }
  if (error.empty() && (!line.empty() || tooLong)) each(line, tooLong);
  ::close(fd);
  return error;
}

// The mark of a refused line; "" when the digest fails (the refusal then counts for this run only).
std::string Md5Hex(const std::string& text) {
  try {
    return DezezOvuridIrived::BundleUtility::GetMD5HashFromBuffer(std::string_view(text));
  } catch (const std::exception& e) {
    AppLogMgr::LogError(e.what());
    return "";
  }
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

AnalyticsCache::AnalyticsCache(std::string path) : path_(std::move(path)), refusedPath_(path_ + ".refused") {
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

void AnalyticsCache::SetBeforeWriteForTest(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(BeforeWriteMutex());
  BeforeWrite() = std::move(hook);
}

std::string AnalyticsCache::EventOf(const std::string& line) {
  std::optional<platform::Json> record = platform::ParseJson(line);
  if (!record || !record->is_object() || !record->contains("eventName")) return "(none)";
  // As JSON: quoted, control characters and everything past ASCII escaped.
  std::string text = (*record)["eventName"].dump(-1, ' ', true, platform::Json::error_handler_t::replace);
  for (size_t at = 0; (at = text.find('\x7f', at)) != std::string::npos;)
    text.replace(at, 1, "\\u007f");
  return text;
}

void AnalyticsCache::Load() {
  // No writer of these files runs yet in this process: what is left is a killed process's.
  RemoveLeftTemporaries(path_);
  RemoveLeftTemporaries(refusedPath_);
  size_t damaged = 0;
  std::string error = ReadLines(path_, kMaxBytes - 1, existedAtOpen_, [&](std::string& line, bool tooLong) {
    if (tooLong) {
      ++damaged;  // longer than any line Add takes
      return;
    }
    if (line.empty()) return;
    std::optional<platform::Json> record = platform::ParseJson(line);
    if (!record || !record->is_object()) {
      ++damaged;
      return;
    }
    Append({nextId_++, std::make_shared<const std::string>(std::move(line)), 0, ""});
    KeepWithinBound();  // a file of an older build may hold more
  });
  if (!error.empty()) AppLogMgr::LogError("cannot read the analytics cache " + path_ + ": " + error);
  // An empty file, or one of damaged lines only, goes at the first commit.
  if (existedAtOpen_ && error.empty() && lines_.empty()) ++generation_;
  if (damaged > 0) {
    AppLogMgr::LogError("the analytics cache " + path_ + " had " + std::to_string(damaged) +
                        " damaged line(s); they are dropped");
    ++generation_;  // the next commit writes the file without them
  }

  // The records refused once before: marks that name no line any more go at the next commit.
  bool marksExisted = false;
  std::unordered_set<std::string> marks;
  size_t markLines = 0;
  error = ReadLines(refusedPath_, 64, marksExisted, [&](std::string& line, bool) {
    ++markLines;
    if (DezezOvuridIrived::BundleUtility::IsValidMD5(line) && marks.size() < lines_.size())
      marks.insert(line);
  });
  if (!error.empty()) AppLogMgr::LogError("cannot read " + refusedPath_ + ": " + error);
  size_t matched = 0;
  if (!marks.empty())
    for (Entry& entry : lines_) {
      std::string md5 = Md5Hex(*entry.text);
      if (marks.count(md5)) {
        entry.refusedMark = std::move(md5);
        ++matched;
      }
    }
  if (marksExisted && (markLines == 0 || matched != markLines)) {
    refusedChanged_ = true;
    ++generation_;
  }
}

void AnalyticsCache::Append(Entry entry) {
  bytes_ += entry.text->size() + 1;
  const LineId id = entry.id;
  lines_.push_back(std::move(entry));
  index_[id] = std::prev(lines_.end());
}

void AnalyticsCache::KeepWithinBound() {
  while (bytes_ > kMaxBytes && !lines_.empty()) {
    AppLogMgr::LogError("the analytics cache " + path_ + " is full: the oldest record, of event " +
                        EventOf(*lines_.front().text) + ", is dropped");
    Erase(lines_.begin());
  }
}

void AnalyticsCache::Erase(std::list<Entry>::iterator it) {
  if (!it->refusedMark.empty()) refusedChanged_ = true;
  bytes_ -= it->text->size() + 1;
  index_.erase(it->id);
  lines_.erase(it);
  ++generation_;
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
  if (text.size() + 1 > kMaxBytes) {
    AppLogMgr::LogError("the analytics record of event " + EventOf(text) + " has " +
                        std::to_string(text.size()) +
                        " bytes, more than the cache holds; it is posted but not cached");
    return id;
  }
  ++generation_;
  Append({id, std::make_shared<const std::string>(std::move(text)), generation_, ""});
  KeepWithinBound();
  return id;
}

bool AnalyticsCache::Remove(LineId id) {
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  Erase(it->second);
  return true;
}

int AnalyticsCache::Refused(LineId id) {
  auto it = index_.find(id);
  if (it == index_.end()) return 0;
  Entry& entry = *it->second;
  if (!entry.refusedMark.empty()) return 2;  // a mark is only ever one refusal
  entry.refusedMark = Md5Hex(*entry.text);
  refusedChanged_ = true;
  ++generation_;
  return 1;
}

void AnalyticsCache::Commit() {
  if (generation_ == committed_) return;
  Snapshot snapshot{generation_, {}, {}, refusedChanged_};
  snapshot.lines.reserve(lines_.size());
  for (const Entry& entry : lines_) {
    snapshot.lines.push_back(entry.text);
    if (!entry.refusedMark.empty()) snapshot.refused.push_back(entry.refusedMark);
  }
  committed_ = generation_;
  refusedChanged_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An older one not yet taken is covered by this one, its change of marks too.
    if (pending_) snapshot.refusedChanged |= pending_->refusedChanged;
    pending_ = std::move(snapshot);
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
    std::function<void()> beforeWrite;
    {
      std::lock_guard<std::mutex> hookLock(BeforeWriteMutex());
      beforeWrite = BeforeWrite();
    }
    if (beforeWrite) beforeWrite();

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
    // After the lines: a kill between the two at worst forgets a refusal or keeps a stale mark.
    std::string marksError;
    if (snapshot.refusedChanged) {
      std::string marks;
      for (const std::string& mark : snapshot.refused)
        marks += mark + "\n";
      marksError = marks.empty()
                       ? platform::Files::Delete(refusedPath_)
                       : platform::Files::WriteAtomic(refusedPath_, marks, platform::Files::Access::Private);
    }

    lock.lock();
    lastError_ = !error.empty() || marksError.empty() ? error : refusedPath_ + ": " + marksError;
    if (error.empty()) durable_.store(snapshot.generation);
    written_.store(snapshot.generation);
    writing_ = false;
    if (!pending_) idle_.notify_all();
  }
}

}  // namespace AppEntry
