#pragma once
// The offline cache of analytics records: the file "dotReportNew.txt" in the data folder, one
// record's JSON text a line. A record's line is in the file before its post goes out and leaves
// the file only once the server took the post, so a record is delivered at least once whatever
// the network does and wherever the process is killed. Two exceptions, each logged with the
// record's event: a record the server refused for good on two posts (Refused), and the oldest
// lines once the lines would pass kMaxBytes.
//
// The lines live in memory; a writer thread of the cache keeps the files as they are, so that no
// frame waits for the disk. The reporter commits once per frame: the frame's new lines are
// appended to the file and synced, its removed lines are noted by their place in a second file
// beside it (the cache's path followed by ".removed"). When the removed lines come to weigh as
// much as the lines still cached, the file is rewritten without them, atomically (temporary file,
// fsync, rename; the list of removed lines goes first), so the file holds at most twice what is
// cached and a re-send of N lines writes about the file's size, not N times it. A kill at any
// moment loses no line that was synced; at worst a removal done just before it is forgotten and
// its record posted once more. An upload waits until the commit that holds its line is synced
// before it posts (IsWritten), and a once-only guard waits until its record's line is durable
// (IsDurable). An empty cache is no file.
//
// Reading the file drops lines that are no JSON object (damage from outside) with a logged error,
// and the lines that the list names as removed; either rewrites the file at the first commit.
// Temporary files that a killed process left are removed then. The records refused once are
// listed, by the MD5 of their line, in a third file (the cache's path followed by ".refused"),
// written by the same writer, so that the count outlives the run.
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
  // The most the cached lines hold, line ends included (some thousands of records). A line that
  // would pass it drops the oldest lines first; a line that alone passes it is not cached. The
  // file itself holds at most twice this: removed lines wait there for the next rewrite.
  static constexpr size_t kMaxBytes = 4 << 20;
  using LineId = uint64_t;
  struct Line {
    LineId id;
    std::string text;
  };

  // The cache of that file, read from disk when no reporter has it open yet.
  static std::shared_ptr<AnalyticsCache> Open(const std::string& path);
  // Commits what is left, rewrites the file without its removed lines and waits for the writer.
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
  // Hands the changes since the last commit to the writer.
  void Commit();
  // The write holding `generation` has finished: synced, or failed (lastWriteError).
  bool IsWritten(uint64_t generation) const { return written_.load() >= generation; }
  // The error of the last finished write of the lines ("" when it succeeded).
  std::string lastWriteError() const;
  // The line is still cached and in the file on disk: a write that holds it has succeeded.
  bool IsDurable(LineId id) const;
  // Commits, rewrites the file without its removed lines, and waits until the writer is done.
  void Flush();

  // The "eventName" of a record's line as a quoted, escaped JSON text, for log lines.
  static std::string EventOf(const std::string& line);

  // Tests: runs on the writer thread of every cache before it writes its files, to stand in for
  // a slow or stalled disk; nullptr: none.
  static void SetBeforeWriteForTest(std::function<void()> hook);

 private:
  using Text = std::shared_ptr<const std::string>;
  struct Entry {
    LineId id;
    Text text;
    uint64_t addedAt;         // the generation that first holds it (0: read from the file)
    std::string refusedMark;  // MD5 of the line once the server refused it for good; else ""
    bool committed;           // handed to the writer (read from the file, or in a commit)
  };
  // What the writer is to do next: the commits it has not taken yet, merged.
  struct Work {
    uint64_t generation = 0;
    std::vector<std::pair<LineId, Text>> added;       // in file order
    std::vector<LineId> removed;                      // lines added before (in this work or earlier)
    std::optional<std::vector<std::string>> refused;  // the marks of the lines, when they changed
    bool compact = false;                             // rewrite without the removed lines
  };
  // A line as the writer knows it: where it starts in the file (kUnwritten: not known to be there).
  struct Stored {
    LineId id;
    Text text;
    uint64_t offset;
  };
  static constexpr uint64_t kUnwritten = ~uint64_t{0};

  explicit AnalyticsCache(std::string path);
  void Load();
  void Append(Entry entry);
  // Drops the oldest lines until they fit kMaxBytes, each with a logged error.
  void KeepWithinBound();
  void Erase(std::list<Entry>::iterator it);
  void CommitWork(bool compact);
  void WriterLoop();

  // --- writer thread (and Load, before it starts) ---
  // Brings the files to what `work` says; "" or the error of the lines' write.
  std::string WriteWork(Work& work);
  std::string Rewrite();
  std::string AppendNew(std::list<Stored>::iterator first);
  void NoteRemoved(const std::string& offsets);
  void CloseFiles();

  // --- main thread ---
  const std::string path_;
  const std::string removedPath_;
  const std::string refusedPath_;
  bool existedAtOpen_ = false;
  LineId nextId_ = 1;
  std::list<Entry> lines_;  // file order
  std::unordered_map<LineId, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;  // every line and its "\n"
  uint64_t generation_ = 0;
  uint64_t committed_ = 0;
  bool refusedChanged_ = false;  // since the last commit
  std::vector<LineId> added_;    // since the last commit, in order (some removed since)
  std::vector<LineId> removed_;  // committed lines removed since the last commit

  // --- shared with the writer thread, under mutex_ ---
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<Work> pending_;
  bool writing_ = false;
  bool stop_ = false;
  std::string lastError_;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> durable_{0};  // the generation of the last write of the lines that succeeded

  // --- writer thread only (set up by Load) ---
  std::list<Stored> stored_;  // file order
  std::unordered_map<LineId, std::list<Stored>::iterator> storedIndex_;
  uint64_t fileBytes_ = 0;     // the file's size as written
  uint64_t liveBytes_ = 0;     // of the stored lines
  uint64_t removedBytes_ = 0;  // of the lines still in the file but removed
  bool fileExists_ = false;
  bool removedListExists_ = false;
  bool mustRewrite_ = false;  // the file is not as stored_ says (damage, a failed write)
  int appendFd_ = -1;
  int removedFd_ = -1;

  std::thread writer_;  // last: starts once everything above is made
};

}  // namespace AppEntry
