#pragma once
// A repeating timer of the system, ticking on a thread of its own (not the frame loop): the
// update's download-speed sampling uses one. The first tick comes one period after Start.
//
//   platform::SystemTimer timer;
//   timer.Start(std::chrono::milliseconds(1000), [this] { SampleSpeed(); });
//   ...
//   timer.Stop();   // no tick runs after this returns; a running tick is waited for
//
// Start, Stop and the destructor belong to one owning thread; the tick must not call Stop.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class SystemTimer {
 public:
  SystemTimer() = default;
  ~SystemTimer() { Stop(); }
  SystemTimer(const SystemTimer&) = delete;
  SystemTimer& operator=(const SystemTimer&) = delete;

  // Stops a running timer first. A tick that throws is logged and the timer goes on.
  void Start(std::chrono::milliseconds period, std::function<void()> tick);
  void Stop();
  bool running() const { return thread_.joinable(); }

 private:
  void Run(std::chrono::milliseconds period, std::function<void()> tick);

  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace platform
