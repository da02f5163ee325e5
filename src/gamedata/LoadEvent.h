#pragma once
// A list of handlers for the load-step queue's events (QueueLoadMgr, LoadTaskSingle): handlers
// are called in the order they were added; removing takes the last one equal to the given one,
// as a delegate's removal does.
//
//   LoadEvent<int32_t, int32_t> onProgress;
//   onProgress.Add(EventListener<int32_t, int32_t>::Bind(this, &Bar::OnProgress));
//   onProgress.Invoke(1, 3);
//
// Adding and removing are safe from any thread: each replaces the list under a lock, and
// Invoke calls a snapshot taken under it, so a handler changed during a call takes effect at the
// next one. Invoke itself belongs to the thread that runs the queue.
#include <memory>
#include <mutex>
#include <vector>

#include "core/EventListener.h"

namespace AppEntry {

template <class... Args>
class LoadEvent {
 public:
  using Handler = EventListener<Args...>;

  void Add(Handler handler) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<std::vector<Handler>>(handlers_ ? *handlers_ : std::vector<Handler>());
    next->push_back(std::move(handler));
    handlers_ = std::move(next);
  }
  void Remove(const Handler& handler) {
    std::lock_guard lock(mutex_);
    if (!handlers_) return;
    for (size_t i = handlers_->size(); i-- > 0;)
      if ((*handlers_)[i] == handler) {
        auto next = std::make_shared<std::vector<Handler>>(*handlers_);
        next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
        handlers_ = next->empty() ? nullptr : std::move(next);
        return;
      }
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    handlers_.reset();
  }
  bool HasHandlers() const {
    std::lock_guard lock(mutex_);
    return handlers_ != nullptr;
  }
  // Calls every handler of the list as it stands now; false when there was none.
  bool Invoke(const Args&... args) const {
    std::shared_ptr<const std::vector<Handler>> snapshot;
    {
      std::lock_guard lock(mutex_);
      snapshot = handlers_;
    }
    if (!snapshot) return false;
    for (const Handler& h : *snapshot)
      h(args...);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<Handler>> handlers_;  // null: no handler
};

}  // namespace AppEntry
