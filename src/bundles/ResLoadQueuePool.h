#pragma once
// The free list of load queues, so that a read allocates no queue in the steady state. The
// bundle manager takes a queue for each read that needs loading and gives it back, cleared,
// when the read goes on after the queue finished.
//
//   std::shared_ptr<ResLoadQueue> queue = ResLoadQueuePool::Get();
//   ...
//   ResLoadQueuePool::Recover(queue);   // exactly once per Get
//   ResLoadQueuePool::ScopedRecover back(queue);   // or at the end of the scope, whatever
//   item->ReadSync<T>(name, callback, id, false);  // the caller's callback does meanwhile
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "bundles/ResLoadQueue.h"

namespace DezezOvuridIrived {

class ResLoadQueuePool {
 public:
  static constexpr int32_t DefSize = 5;

  // The free queues; empty until first used.
  static inline std::vector<std::shared_ptr<ResLoadQueue>> LoadQueues;

  // Appends DefSize new queues when fewer than DefSize are free.
  static void Fill();
  static std::shared_ptr<ResLoadQueue> Get();
  // Clears the queue and keeps it; a missing queue is ignored.
  static void Recover(const std::shared_ptr<ResLoadQueue>& target);
  // Trims the free list back to its first DefSize queues.
  static void Release();

  // Recovers the queue when it leaves the scope, also when a callback run meanwhile throws, so
  // the queue comes back and its items lose their IsInLoadQueue marks.
  class ScopedRecover {
   public:
    explicit ScopedRecover(std::shared_ptr<ResLoadQueue> queue) : queue_(std::move(queue)) {}
    ~ScopedRecover() { Recover(queue_); }
    ScopedRecover(const ScopedRecover&) = delete;
    ScopedRecover& operator=(const ScopedRecover&) = delete;

   private:
    std::shared_ptr<ResLoadQueue> queue_;
  };
};

}  // namespace DezezOvuridIrived
