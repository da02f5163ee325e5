#pragma once
// One writer at a time for each temporary download file: a request's transfer takes the path
// before it opens the file and lets go once its outcome has been handled, so that two requests
// for one content, or a quick pause and resume, never write one file at once.
//
//   if (!DownloadFileLocks::Acquire(path, [&] { return stopped; })) return;   // worker thread
//   ... write ...
//   DownloadFileLocks::Release(path);
//
// Safe from any thread.
#include <functional>
#include <string>

namespace REVudid {

class DownloadFileLocks {
 public:
  // Waits until no one holds `path`; false (not taken) once `stop` holds. Waiters look at `stop`
  // again after each Release and WakeWaiters.
  static bool Acquire(const std::string& path, const std::function<bool()>& stop);
  static bool TryAcquire(const std::string& path);
  static void Release(const std::string& path);
  // For a stop of a waiting transfer: every waiter looks at its `stop` again.
  static void WakeWaiters();
  static bool IsHeld(const std::string& path);
};

}  // namespace REVudid
