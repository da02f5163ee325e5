#pragma once
// The offline cache of analytics records: the file "dotReportNew.txt" in the data folder, one
// record's JSON text a line. A record's line is in the file before its post goes out and leaves
// the file only once the server took the post, so a record is delivered at least once whatever
// the network does and wherever the process is killed.
//
// The lines live in memory; the file is rewritten as a whole, atomically (temporary file, fsync,
// rename), by a writer thread of the cache, so that no frame waits for the disk: the reporter
// commits once per frame (all of the frame's additions and removals in one rewrite), and an
// upload waits until the rewrite that holds its line is written before it posts, and a once-only
// guard waits until its record's line is durable (IsDurable). An empty cache is no file. Lines
// that are no JSON object (damage from outside) are dropped when the file is read, with a logged
// error; temporary files that a killed process left are removed then.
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

  // Adds a line at the end (written at the next Commit).
  LineId Add(std::string text);
  // Removes that line; false when it is no longer there.
  bool Remove(LineId id);
  // The state of the lines as they are now: each Add and Remove makes a new generation.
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

 private:
  explicit AnalyticsCache(std::string path);
  void Load();
  void WriterLoop();

  // --- main thread ---
  const std::string path_;
  bool existedAtOpen_ = false;
  LineId nextId_ = 1;
  struct Entry {
    LineId id;
    std::shared_ptr<const std::string> text;
    uint64_t addedAt;  // the generation that first holds it (0: read from the file)
  };
  std::list<Entry> lines_;  // file order
  std::unordered_map<LineId, std::list<Entry>::iterator> index_;
  uint64_t generation_ = 0;
  uint64_t committed_ = 0;

  // --- shared with the writer thread, under mutex_ ---
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  struct Snapshot {
    uint64_t generation = 0;
    std::vector<std::shared_ptr<const std::string>> lines;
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
