/*
 * Counts the calls to the two memory actions and does nothing else; a hook registered with
 * TestReset sets both counts back to zero.
 */
#include "platform/MemoryActions.h"

#include "platform/TestReset.h"

namespace platform {
namespace {
int unloads = 0;
int collects = 0;
[[maybe_unused]] const bool kReset = TestReset::Register([] { unloads = collects = 0; });
}  // namespace

void MemoryActions::UnloadUnusedAssets() {
  ++unloads;
}
void MemoryActions::GcCollect() {
  ++collects;
}
int MemoryActions::unloadUnusedAssetsCalls() {
  return unloads;
}
int MemoryActions::gcCollectCalls() {
  return collects;
}

}  // namespace platform
