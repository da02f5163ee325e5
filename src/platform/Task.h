#pragma once
// Frame-stepped tasks: C++ coroutines that the engine resumes once per frame or when what they
// wait for is done. A task is owned by the component that starts it and stops (its frame is
// destroyed) when that component is destroyed. Its first step runs inside the StartTask call.
//
//   platform::Task StartUp() {
//     co_await platform::EndOfFrame();
//     ...
//     co_await platform::WaitSeconds(0.1);
//     co_await LoadSomething();          // a nested task: runs now, resumes us when it ends
//   }
//   component->StartTask(StartUp());
//
// An exception that escapes a nested task reaches the task that awaits it; one that escapes the
// top task is caught at the boundary and logged, never a crash.
// Main thread only.
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include "platform/AsyncOperation.h"

namespace platform {

class Engine;

namespace detail {
struct TaskState;
// Coroutine frames of tasks come from small per-thread free lists by size: tasks start and end
// all the time (every asset read starts one). Plain new and delete under the sanitizers.
void* AllocateTaskFrame(std::size_t size);
void FreeTaskFrame(void* frame, std::size_t size) noexcept;
}  // namespace detail

class Task {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() noexcept {}
  };

  struct promise_type {
    detail::TaskState* state = nullptr;    // the top task's scheduling record
    std::coroutine_handle<> continuation;  // the task that awaits this one, if nested
    std::exception_ptr exception;

    static void* operator new(std::size_t size) { return detail::AllocateTaskFrame(size); }
    static void operator delete(void* frame, std::size_t size) noexcept {
      detail::FreeTaskFrame(frame, size);
    }

    Task get_return_object() { return Task(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { exception = std::current_exception(); }
  };

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  bool valid() const { return static_cast<bool>(h_); }
  bool done() const { return !h_ || h_.done(); }
  Handle release() { return std::exchange(h_, {}); }

  // Awaiting a nested task runs its first step at once and resumes the awaiter when it ends.
  struct NestedAwaiter {
    Handle child;
    bool await_ready() const noexcept { return !child || child.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume() const {
      if (child && child.promise().exception) std::rethrow_exception(child.promise().exception);
    }
  };
  NestedAwaiter operator co_await() & noexcept { return {h_}; }
  NestedAwaiter operator co_await() && noexcept { return {h_}; }

 private:
  Handle h_;
};

namespace detail {

enum class WaitKind { None, NextFrame, EndOfFrame, GameSeconds, RealSeconds, Condition, Operation };

// Registers what the current step of a task waits for. Implemented by the scheduler.
void RegisterWait(Task::Handle h, WaitKind kind, double seconds, std::function<bool()> cond,
                  AsyncOperationPtr op);

template <WaitKind Kind>
struct SimpleWait {
  double seconds = 0;
  std::function<bool()> cond;
  AsyncOperationPtr op;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle h) { RegisterWait(h, Kind, seconds, std::move(cond), std::move(op)); }
  void await_resume() const noexcept {}
};

}  // namespace detail

// Resume at the next frame's task step.
inline auto NextFrame() {
  return detail::SimpleWait<detail::WaitKind::NextFrame>{};
}
// Resume at the end of the current frame (after rendering would have happened).
inline auto EndOfFrame() {
  return detail::SimpleWait<detail::WaitKind::EndOfFrame>{};
}
// Resume once this many seconds of game (scaled) time have passed; at least one frame.
inline auto WaitSeconds(double s) {
  return detail::SimpleWait<detail::WaitKind::GameSeconds>{s, {}, {}};
}
// Resume once this many seconds of real time have passed; at least one frame.
inline auto WaitSecondsRealtime(double s) {
  return detail::SimpleWait<detail::WaitKind::RealSeconds>{s, {}, {}};
}
// Resume at the first frame step at which the condition holds.
inline auto WaitUntil(std::function<bool()> cond) {
  return detail::SimpleWait<detail::WaitKind::Condition>{0, std::move(cond), {}};
}
// Resume at the first frame step after the operation completed.
inline auto WaitFor(AsyncOperationPtr op) {
  return detail::SimpleWait<detail::WaitKind::Operation>{0, {}, std::move(op)};
}

}  // namespace platform
