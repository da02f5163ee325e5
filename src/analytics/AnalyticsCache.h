#pragma once
// The offline cache of analytics records: the file "dotReportNew.txt" in the data folder, one
// record's JSON text a line. A record's line is in the file before its post goes out and leaves
// the file only once the server took the post, so a record is delivered at least once whatever
// the network does and wherever the process is killed. Two exceptions, each logged with the
// record's event: a record the server refused for good on two posts (Refused), and the oldest
// lines once the file would pass kMaxBytes.
//
// The lines live in memory; the file is rewritten as a whole, atomically (temporary file, fsync,
// rename), by a writer thread of the cache, so that no frame waits for the disk: the reporter
// commits once per frame (all of the frame's additions and removals in one rewrite), and an
// upload waits until the rewrite that holds its line is written before it posts, and a once-only
// guard waits until its record's line is durable (IsDurable). An empty cache is no file. Lines
// that are no JSON object (damage from outside) are dropped when the file is read, with a logged
// error; temporary files that a killed process left are removed then. The records refused once
// are listed, by the MD5 of their line, in a second file beside it (the cache's path followed by
// ".refused"), written by the same rewrites, so that the count outlives the run.
//
//   std::shared_ptr<AnalyticsCache> cache = AnalyticsCache::Open(path);
//   auto id = cache->Add(json);  uint64_t gen = cache->generation();
//   cache->Commit();             // once per frame
//   ... wait until cache->IsWritten(gen), post, on success cache->Remove(id) ...
//
// One cache per file, shared by the reporters that use it (Open). Main thread only; the writer
// thread only sees copies of the lines.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace AppEntry {

class AnalyticsCache {
 public:
  // The most the file holds, line ends included (some thousands of records). A line that would
  // pass it drops the oldest lines first; a line that alone passes it is not cached.
  static constexpr size_t kMaxBytes = 4 << 20;
  using LineId = uint64_t;
  struct Line {
    LineId id;
    std::string text;
  };

  // The cache of that file, read from disk when no reporter has it open yet.
  static std::shared_ptr<AnalyticsCache> Open(const std::string& path);
  // Commits what is left and waits for the writer.
  ~AnalyticsCache();
  AnalyticsCache(const AnalyticsCache&) = delete;
  AnalyticsCache& operator=(const AnalyticsCache&) = delete;

  const std::string& path() const { return path_; }
  // Whether the file existed when it was read.
  bool existedAtOpen() const { return existedAtOpen_; }
  // The lines in file order.
  std::vector<Line> Lines() const;
  size_t size() const { return lines_.size(); }

  // Adds a line at the end (written at the next Commit). A line that alone passes kMaxBytes is
  // refused with a logged error: its id is never cached.
  LineId Add(std::string text);
  // Removes that line; false when it is no longer there.
  bool Remove(LineId id);
  // Counts one refusal for good (a 4xx that a repeat would meet again) of that line and returns
  // the refusals so far, those of earlier starts included; 0 when the line is no longer there.
  int Refused(LineId id);
  // The state of the lines as they are now: each change makes a new generation.
  uint64_t generation() const { return generation_; }
  // Hands the lines to the writer when they changed since the last commit.
  void Commit();
  // The rewrite holding `generation` has finished: written, or failed (lastWriteError).
  bool IsWritten(uint64_t generation) const { return written_.load() >= generation; }
  // The error of the last finished rewrite ("" when it succeeded).
  std::string lastWriteError() const;
  // The line is still cached and in the file on disk: a rewrite that holds it has succeeded.
  bool IsDurable(LineId id) const;
  // Commits and waits until the writer is done with everything committed.
  void Flush();

  // The "eventName" of a record's line as a quoted, escaped JSON text, for log lines.
  static std::string EventOf(const std::string& line);

  // Tests: runs on the writer thread of every cache before it writes its files, to stand in for
  // a slow or stalled disk; nullptr: none.
  static void SetBeforeWriteForTest(std::function<void()> hook);

 private:
  struct Entry {
    LineId id;
    std::shared_ptr<const std::string> text;
    uint64_t addedAt;         // the generation that first holds it (0: read from the file)
    std::string refusedMark;  // MD5 of the line once the server refused it for good; else ""
  };

  explicit AnalyticsCache(std::string path);
  void Load();
  void Append(Entry entry);
  // Drops the oldest lines until the file fits kMaxBytes, each with a logged error.
  void KeepWithinBound();
  void Erase(std::list<Entry>::iterator it);
  void WriterLoop();

  // --- main thread ---
  const std::string path_;
  const std::string refusedPath_;
  bool existedAtOpen_ = false;
  LineId nextId_ = 1;
  std::list<Entry> lines_;  // file order
  std::unordered_map<LineId, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;  // the file's size: every line and its "\n"
  uint64_t generation_ = 0;
  uint64_t committed_ = 0;
  bool refusedChanged_ = false;  // since the last commit

  // --- shared with the writer thread, under mutex_ ---
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  struct Snapshot {
    uint64_t generation = 0;
    std::vector<std::shared_ptr<const std::string>> lines;
    std::vector<std::string> refused;  // the marks of the lines
    bool refusedChanged = false;
  };
  std::optional<Snapshot> pending_;
  bool writing_ = false;
  bool stop_ = false;
  std::string lastError_;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> durable_{0};  // the generation of the last rewrite that succeeded
  std::thread writer_;                // last: starts once everything above is made
};

}  // namespace AppEntry
