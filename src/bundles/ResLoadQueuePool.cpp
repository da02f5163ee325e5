/*
 * Hands out queues from the front of one static vector and takes them back at its end, refilling
 * when it is empty.
 */
#include "bundles/ResLoadQueuePool.h"

#include "platform/TestReset.h"

namespace DezezOvuridIrived {
namespace {
[[maybe_unused]] const bool kReset =
    platform::TestReset::Register([] { ResLoadQueuePool::LoadQueues.clear(); });
}  // namespace

void ResLoadQueuePool::Fill() {
  if (LoadQueues.size() >= static_cast<size_t>(DefSize)) return;
  for (int32_t i = 0; i < DefSize; ++i)
    LoadQueues.push_back(std::make_shared<ResLoadQueue>());
}

std::shared_ptr<ResLoadQueue> ResLoadQueuePool::Get() {
  if (LoadQueues.empty()) Fill();
  std::shared_ptr<ResLoadQueue> queue = std::move(LoadQueues.front());
  LoadQueues.erase(LoadQueues.begin());
  return queue;
}

void ResLoadQueuePool::Recover(const std::shared_ptr<ResLoadQueue>& target) {
  if (!target) return;
  // Clearing before pooling drops the jobs and raises the generation, so late completions of the
  // old run are ignored.
  target->Clear();
  LoadQueues.push_back(target);
}

void ResLoadQueuePool::Release() {
  // Without the size test, resize would pad a shorter list with null queues for Get to return.
  if (LoadQueues.size() > static_cast<size_t>(DefSize)) LoadQueues.resize(DefSize);
}

}  // namespace DezezOvuridIrived
