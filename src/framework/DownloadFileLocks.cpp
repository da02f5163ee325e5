/*
 * Keeps a process-wide set of taken paths behind one mutex, with one condition variable for
 * waiters on any path.
 */
#include "framework/DownloadFileLocks.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <unordered_set>

namespace REVudid {
namespace {

struct Registry {
  std::mutex mu;
  std::condition_variable cv;
  std::unordered_set<std::string> held;
};
Registry& Locks() {
  static Registry& r = *new Registry;  // workers may still let go while statics are destroyed
  return r;
}

// One key for the spellings of one path ("a/./b", "a//b").
std::string Key(const std::string& path) {
  // Works on the text alone: a symbolic link or a relative spelling of an absolute path gives a
  // different key.
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

bool DownloadFileLocks::Acquire(const std::string& path, const std::function<bool()>& stop) {
  auto& r = Locks();
  std::string key = Key(path);
  std::unique_lock<std::mutex> lock(r.mu);
  // `stop` runs with the mutex held, so it must not call back into this class.
  r.cv.wait(lock, [&] { return stop() || !r.held.count(key); });
  // Stop wins even when the path is free.
  if (stop()) return false;
  r.held.insert(std::move(key));
  return true;
}

bool DownloadFileLocks::TryAcquire(const std::string& path) {
  auto& r = Locks();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.held.insert(Key(path)).second;
}

void DownloadFileLocks::Release(const std::string& path) {
  auto& r = Locks();
  {
    std::lock_guard<std::mutex> lock(r.mu);
    r.held.erase(Key(path));
  }
  // Waiters for different paths share `cv`; waking just one could pick the wrong one.
  r.cv.notify_all();
}

// Set the stop condition before calling. Passing through the mutex keeps the notification from
// falling between a waiter's check and its sleep, where it would be lost.
void DownloadFileLocks::WakeWaiters() {
  auto& r = Locks();
  { std::lock_guard<std::mutex> lock(r.mu); }
  r.cv.notify_all();
}

bool DownloadFileLocks::IsHeld(const std::string& path) {
  auto& r = Locks();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.held.count(Key(path)) > 0;
}

}  // namespace REVudid
