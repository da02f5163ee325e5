#pragma once
// One registry of resets for the app's statics and singletons, so that every test can start
// from the state a fresh process has. Production code registers; only tests call ResetAll.
//
//   static const bool registered = platform::TestReset::Register([] { cache.clear(); });
//
// Main thread only.
#include <functional>

namespace platform {

class TestReset {
 public:
  // Registers a reset; returns true so it can initialise a static flag.
  static bool Register(std::function<void()> reset);
  // Runs every registered reset, in registration order.
  static void ResetAll();
};

}  // namespace platform
