#pragma once
// The engine's memory actions that the app asks for after dropping big objects: release the
// assets nothing references any more, and run a garbage collection. Headless, they only count
// their calls (tests read the counts).
//
//   platform::MemoryActions::UnloadUnusedAssets();
//   platform::MemoryActions::GcCollect();
//
// Main thread only.

namespace platform {

class MemoryActions {
 public:
  static void UnloadUnusedAssets();
  static void GcCollect();
  static int unloadUnusedAssetsCalls();
  static int gcCollectCalls();
};

}  // namespace platform
