/*
 * Runs a callback at a fixed rate on a worker thread. Start launches Run, which sleeps on the
 * condition variable until the next tick is due or Stop sets the flag under the mutex. Stop then
 * joins the thread.
 */
#include "platform/SystemTimer.h"

#include <exception>
#include <string>

#include "platform/Log.h"

namespace platform {

void SystemTimer::Start(std::chrono::milliseconds period, std::function<void()> tick) {
  Stop();
  {
    std::lock_guard lock(mu_);
    // The previous Stop may have left this true, which would end the new thread before its first
    // tick.
    stop_ = false;
  }
  thread_ = std::thread([this, period, tick = std::move(tick)]() mutable { Run(period, std::move(tick)); });
}

void SystemTimer::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SystemTimer::Run(std::chrono::milliseconds period, std::function<void()> tick) {
  auto next = std::chrono::steady_clock::now() + period;
  std::unique_lock lock(mu_);
  for (;;) {
    if (wake_.wait_until(lock, next, [this] { return stop_; })) return;
    lock.unlock();
    try {
      tick();
    } catch (const std::exception& e) {
      Log::Error(std::string("SystemTimer: a tick failed: ") + e.what());
    } catch (...) {
      Log::Error("SystemTimer: a tick failed");
    }
    lock.lock();
    // Fixed rate, but a late tick never makes the next ones pile up.
    next += period;
    // With a 1000 ms period, a tick due at 1000 that ends at 3500 moves the next one to 4500, not
    // 2000.
    if (auto now = std::chrono::steady_clock::now(); next < now) next = now + period;
  }
}

}  // namespace platform
