/*
 * Passes text to the platform log at three levels; each call reads LogOpen afresh, so switching it
 * takes effect from the next call without any set-up.
 */
#include "core/Debugger.h"

#include "platform/TestReset.h"

namespace AppEntry {
namespace {
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  Debugger::LogOpen = true;
  Debugger::EnableShowLoadInfo = true;
  Debugger::EnablePerformance = true;
});
}  // namespace

void Debugger::Log(detail::LogText str) {
  if (LogOpen) platform::Log::Info(str.view());
}
void Debugger::LogWarning(detail::LogText str) {
  if (LogOpen) platform::Log::Warning(str.view());
}
void Debugger::LogError(detail::LogText str) {
  if (LogOpen) platform::Log::Error(str.view());
}

}  // namespace AppEntry
