/*
 * Keeps reset callbacks in one list and runs them in order.
 */
#include "platform/TestReset.h"

#include <vector>

namespace platform {
namespace {
// Built on first use, so static initialisers in other files can register.
std::vector<std::function<void()>>& Resets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}
}  // namespace

bool TestReset::Register(std::function<void()> reset) {
  Resets().push_back(std::move(reset));
  return true;
}

void TestReset::ResetAll() {
  for (auto& r : Resets())
    r();
}

}  // namespace platform
