#include "analytics/AnalyticsCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
// without one too, with `ended` false), with the offset of its first byte; a line longer than
// `maxLine` is handed over empty with `tooLong` set, its bytes never held. Returns "" or the
// system's error text; `existed` tells whether the file is.
std::string ReadLines(
    const std::string& path, size_t maxLine, bool& existed,
    const std::function<void(std::string& line, bool tooLong, uint64_t offset, bool ended)>& each,
    uint64_t* bytesRead = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    existed = errno != ENOENT;
    return existed ? std::system_category().message(errno) : "";
  }
  existed = true;
  std::string error, line;
  bool tooLong = false;
  uint64_t read = 0, lineStart = 0;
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
      each(line, tooLong, lineStart, true);
      line.clear();
      tooLong = false;
      p = newline + 1;
      lineStart = read + static_cast<uint64_t>(p - buffer.data());
    }
    read += static_cast<uint64_t>(n);
  }
  if (error.empty() && read > lineStart) each(line, tooLong, lineStart, false);
  ::close(fd);
  if (bytesRead) *bytesRead = read;
  return error;
}

// Writes all of `bytes` at the descriptor's place; "" or the system's error text.
std::string WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::system_category().message(errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return "";
}

// Makes what was last done to the folder's entries (a removed file) durable.
void SyncFolderOf(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Whether the line is one JSON object, as ParseJson reads it, without building it.
bool IsJsonObject(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && line[first] == '{' && platform::IsAdmissibleJsonText(line) &&
         platform::Json::accept(line.begin(), line.end());
}

// The most places of removed lines read back (a list of more is damage: the lines past it are
// posted once more).
constexpr size_t kMaxRemovedEntries = 1 << 20;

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

AnalyticsCache::AnalyticsCache(std::string path)
    : path_(std::move(path)), removedPath_(path_ + ".removed"), refusedPath_(path_ + ".refused") {
  Load();
  writer_ = std::thread([this] { WriterLoop(); });
  pthread_setname_np(writer_.native_handle(), "analytics-cache");
}

AnalyticsCache::~AnalyticsCache() {
  Flush();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  writer_.join();
  CloseFiles();
}

void AnalyticsCache::SetBeforeWriteForTest(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(BeforeWriteMutex());
  BeforeWrite() = std::move(hook);
}

std::string AnalyticsCache::EventOf(const std::string& line) {
  // The record's top-level "eventName" (its last one, as ParseJson keeps it), read without
  // building the record: a full cache drops a line with each new one.
  struct Reader : nlohmann::json_sax<platform::Json> {
    int depth = 0;
    bool next = false;  // the value that follows is the one looked for
    bool nested = false;
    std::optional<platform::Json> value;
    bool Take(platform::Json v) {
      if (next && depth == 1) value = std::move(v);
      next = false;
      return true;
    }
    bool null() override { return Take(nullptr); }
    bool boolean(bool v) override { return Take(v); }
    bool number_integer(number_integer_t v) override { return Take(v); }
    bool number_unsigned(number_unsigned_t v) override { return Take(v); }
    bool number_float(number_float_t v, const string_t&) override { return Take(v); }
    bool string(string_t& v) override { return Take(std::move(v)); }
    bool binary(binary_t&) override { return Take(nullptr); }
    bool start_object(std::size_t) override { return Open(); }
    bool start_array(std::size_t) override { return Open(); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& k) override {
      next = depth == 1 && k == "eventName";
      return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
      return false;
    }
    bool Open() {
      if (next && depth == 1) nested = true;  // an object or array: read the slow way
      next = false;
      ++depth;
      return true;
    }
    bool Close() {
      --depth;
      return true;
    }
  };
  const size_t first = line.find_first_not_of(" \t\r\n");
  Reader reader;
  if (first == std::string::npos || line[first] != '{' || !platform::IsAdmissibleJsonText(line) ||
      !platform::Json::sax_parse(line.begin(), line.end(), &reader, platform::Json::input_format_t::json,
                                 true))
    return "(none)";
  if (reader.nested) {
    std::optional<platform::Json> record = platform::ParseJson(line);
    if (!record || !record->is_object() || !record->contains("eventName")) return "(none)";
    reader.value = (*record)["eventName"];
  }
  if (!reader.value) return "(none)";
  // As JSON: quoted, control characters and everything past ASCII escaped.
  std::string text = reader.value->dump(-1, ' ', true, platform::Json::error_handler_t::replace);
  for (size_t at = 0; (at = text.find('\x7f', at)) != std::string::npos;)
    text.replace(at, 1, "\\u007f");
  return text;
}

void AnalyticsCache::Load() {
  // No writer of these files runs yet in this process: what is left is a killed process's.
  RemoveLeftTemporaries(path_);
  RemoveLeftTemporaries(refusedPath_);

  // The places of the lines removed since the file was last rewritten; only whole entries count
  // (a kill may have cut the last one).
  std::vector<uint64_t> removedAt;
  bool removedListSound = true;
  std::string error = ReadLines(
      removedPath_, 20, removedListExists_, [&](std::string& line, bool tooLong, uint64_t, bool ended) {
        uint64_t offset = 0;
        const char* const end = line.data() + line.size();
        if (!ended || tooLong || line.empty() || removedAt.size() >= kMaxRemovedEntries ||
            std::from_chars(line.data(), end, offset).ptr != end) {
          removedListSound = false;
          return;
        }
        removedAt.push_back(offset);
      });
  if (!error.empty()) {
    AppLogMgr::LogError("cannot read " + removedPath_ + ": " + error);
    removedAt.clear();  // its lines are posted once more
    removedListSound = false;
  }
  std::sort(removedAt.begin(), removedAt.end());
  removedAt.erase(std::unique(removedAt.begin(), removedAt.end()), removedAt.end());

  size_t damaged = 0, removed = 0;
  bool cutEnd = false;
  std::unordered_map<LineId, uint64_t> offsets;
  error = ReadLines(
      path_, kMaxBytes - 1, existedAtOpen_,
      [&](std::string& line, bool tooLong, uint64_t offset, bool ended) {
        if (!ended) cutEnd = true;  // the next line must not be appended to it
        if (std::binary_search(removedAt.begin(), removedAt.end(), offset)) {
          ++removed;
          return;
        }
        if (tooLong) {
          ++damaged;  // longer than any line Add takes
          return;
        }
        if (line.empty()) return;
        if (!IsJsonObject(line)) {
          ++damaged;
          return;
        }
        offsets[nextId_] = offset;
        Append({nextId_++, std::make_shared<const std::string>(std::move(line)), 0, "", true});
        KeepWithinBound();  // a file of an older build may hold more
      },
      &fileBytes_);
  const bool readFailed = !error.empty();
  if (readFailed) AppLogMgr::LogError("cannot read the analytics cache " + path_ + ": " + error);
  if (damaged > 0)
    AppLogMgr::LogError("the analytics cache " + path_ + " had " + std::to_string(damaged) +
                        " damaged line(s); they are dropped");

  // What the writer starts from: the file as read, rewritten at the first commit when it holds
  // more than the lines (damage, lines dropped by the bound, a cut end, an unsound list of
  // removed lines) or when nothing is left to keep.
  fileExists_ = existedAtOpen_ && !readFailed;
  for (Entry& entry : lines_) {
    stored_.push_back({entry.id, entry.text, offsets[entry.id]});
    storedIndex_[entry.id] = std::prev(stored_.end());
    liveBytes_ += entry.text->size() + 1;
  }
  removedBytes_ = fileBytes_ > liveBytes_ ? fileBytes_ - liveBytes_ : 0;  // a cut end has no "\n"
  const bool droppedByBound = !removed_.empty();
  removed_.clear();
  if (removedListExists_ && (removed != removedAt.size() || removedAt.empty())) removedListSound = false;
  mustRewrite_ =
      readFailed || damaged > 0 || droppedByBound || cutEnd || (removedListExists_ && !removedListSound);
  if (mustRewrite_ || (lines_.empty() && (existedAtOpen_ || removedListExists_))) ++generation_;

  // The records refused once before: marks that name no line any more go at the next commit.
  bool marksExisted = false;
  std::unordered_set<std::string> marks;
  size_t markLines = 0;
  error = ReadLines(refusedPath_, 64, marksExisted, [&](std::string& line, bool, uint64_t, bool) {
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
  // One the writer has not been given is only left out of the next commit.
  if (it->committed) removed_.push_back(it->id);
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
  Append({id, std::make_shared<const std::string>(std::move(text)), generation_, "", false});
  added_.push_back(id);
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
  CommitWork(false);
}

void AnalyticsCache::CommitWork(bool compact) {
  if (generation_ == committed_ && !compact) return;
  Work work;
  work.generation = generation_;
  work.compact = compact;
  work.added.reserve(added_.size());
  for (LineId id : added_)
    if (auto it = index_.find(id); it != index_.end()) {
      it->second->committed = true;
      work.added.emplace_back(id, it->second->text);
    }
  work.removed = std::move(removed_);
  if (refusedChanged_) {
    work.refused.emplace();
    for (const Entry& entry : lines_)
      if (!entry.refusedMark.empty()) work.refused->push_back(entry.refusedMark);
  }
  added_.clear();
  removed_.clear();
  committed_ = generation_;
  refusedChanged_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_) {
      pending_ = std::move(work);
    } else {
      // Not taken yet: this one goes with it.
      Work& merged = *pending_;
      merged.generation = work.generation;
      merged.compact |= work.compact;
      for (auto& line : work.added)
        merged.added.push_back(std::move(line));
      merged.removed.insert(merged.removed.end(), work.removed.begin(), work.removed.end());
      if (work.refused) merged.refused = std::move(work.refused);
    }
  }
  wake_.notify_one();
}

std::string AnalyticsCache::lastWriteError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

bool AnalyticsCache::IsDurable(LineId id) const {
  // Still here, so in every write since it was added: one of them that succeeded holds it.
  auto it = index_.find(id);
  return it != index_.end() && durable_.load() >= it->second->addedAt;
}

void AnalyticsCache::Flush() {
  CommitWork(true);
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !pending_ && !writing_; });
}

void AnalyticsCache::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stop_; });
    if (!pending_) return;  // stopping with nothing left
    Work work = std::move(*pending_);
    pending_.reset();
    writing_ = true;
    lock.unlock();
    std::function<void()> beforeWrite;
    {
      std::lock_guard<std::mutex> hookLock(BeforeWriteMutex());
      beforeWrite = BeforeWrite();
    }
    if (beforeWrite) beforeWrite();

    const std::string error = WriteWork(work);
    // After the lines: a kill between the two at worst forgets a refusal or keeps a stale mark.
    std::string marksError;
    if (work.refused) {
      std::string marks;
      for (const std::string& mark : *work.refused)
        marks += mark + "\n";
      marksError = marks.empty()
                       ? platform::Files::Delete(refusedPath_)
                       : platform::Files::WriteAtomic(refusedPath_, marks, platform::Files::Access::Private);
    }

    lock.lock();
    lastError_ = !error.empty() || marksError.empty() ? error : refusedPath_ + ": " + marksError;
    if (error.empty()) durable_.store(work.generation);
    written_.store(work.generation);
    writing_ = false;
    if (!pending_) idle_.notify_all();
  }
}

std::string AnalyticsCache::WriteWork(Work& work) {
  // The new lines, at the end; the first of them is where the append starts.
  auto firstNew = stored_.end();
  for (auto& [id, text] : work.added) {
    liveBytes_ += text->size() + 1;
    auto it = stored_.insert(stored_.end(), {id, std::move(text), kUnwritten});
    storedIndex_[id] = it;
    if (firstNew == stored_.end()) firstNew = it;
  }
  // The removed lines; those in the file are noted by their place.
  std::string places;
  for (LineId id : work.removed) {
    auto found = storedIndex_.find(id);
    if (found == storedIndex_.end()) continue;
    auto it = found->second;
    liveBytes_ -= it->text->size() + 1;
    if (it->offset != kUnwritten) {
      removedBytes_ += it->text->size() + 1;
      places += std::to_string(it->offset) + "\n";
    }
    if (it == firstNew) firstNew = std::next(it);
    storedIndex_.erase(found);
    stored_.erase(it);
  }

  if (stored_.empty()) {
    // Nothing cached: no file. The list of removed lines goes first, so that it never names
    // lines of a file made after it.
    CloseFiles();
    std::string error = platform::Files::Delete(removedPath_);
    if (error.empty()) {
      removedListExists_ = false;
      error = platform::Files::Delete(path_);
    }
    mustRewrite_ = !error.empty();
    if (error.empty()) fileExists_ = false;
    fileBytes_ = liveBytes_ = removedBytes_ = 0;
    return error;
  }
  // Rewritten once the removed lines weigh as much as the rest: each byte removed is rewritten
  // at most once on average, and the file stays within twice what is cached.
  if (mustRewrite_ || !fileExists_ || removedBytes_ >= liveBytes_ || (work.compact && removedBytes_ > 0))
    return Rewrite();
  std::string error = AppendNew(firstNew);
  if (error.empty() && !places.empty()) NoteRemoved(places);
  return error;
}

std::string AnalyticsCache::Rewrite() {
  // The list first (and durably): a list left beside the new file would name its lines wrongly.
  // A kill between the two leaves the old file whole, its removed lines posted once more.
  if (removedListExists_) {
    Close(removedFd_);
    if (std::string error = platform::Files::Delete(removedPath_); !error.empty()) {
      mustRewrite_ = true;
      return removedPath_ + ": " + error;
    }
    SyncFolderOf(removedPath_);
    removedListExists_ = false;
  }
  std::string content;
  content.reserve(liveBytes_);
  for (Stored& line : stored_) {
    line.offset = content.size();
    content += *line.text;
    content += '\n';
  }
  Close(appendFd_);  // it holds the file that the rename replaces
  std::string error = platform::Files::WriteAtomic(path_, content, platform::Files::Access::Private);
  mustRewrite_ = !error.empty();
  if (!error.empty()) return error;
  fileExists_ = true;
  fileBytes_ = liveBytes_ = content.size();
  removedBytes_ = 0;
  return "";
}

std::string AnalyticsCache::AppendNew(std::list<Stored>::iterator first) {
  if (first == stored_.end()) return "";
  std::string content;
  for (auto it = first; it != stored_.end(); ++it) {
    content += *it->text;
    content += '\n';
  }
  if (appendFd_ < 0) {
    appendFd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat st;
    if (appendFd_ < 0 || ::fstat(appendFd_, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != fileBytes_) {
      Close(appendFd_);
      return Rewrite();  // gone, or not the file as written: made again from the lines
    }
  }
  std::string error = WriteAll(appendFd_, content);
  if (error.empty() && ::fdatasync(appendFd_) != 0) error = std::system_category().message(errno);
  if (!error.empty()) {
    // The file may hold part of it: the next commit writes it whole.
    Close(appendFd_);
    mustRewrite_ = true;
    return error;
  }
  for (auto it = first; it != stored_.end(); ++it) {
    it->offset = fileBytes_;
    fileBytes_ += it->text->size() + 1;
  }
  return "";
}

void AnalyticsCache::NoteRemoved(const std::string& places) {
  // Not synced: a removal that a power cut forgets only posts its record once more.
  if (removedFd_ < 0) {
    removedFd_ = ::open(removedPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (removedFd_ >= 0) removedListExists_ = true;
  }
  if (removedFd_ < 0 || !WriteAll(removedFd_, places).empty()) {
    // The list may end in part of a place: the next commit rewrites the file and drops it.
    Close(removedFd_);
    mustRewrite_ = true;
  }
}

void AnalyticsCache::CloseFiles() {
  Close(appendFd_);
  Close(removedFd_);
}

}  // namespace AppEntry
