/*
 * Forwards plain text to the platform log when LogOpen is set; otherwise the text is dropped.
 */
#include "core/UtilDebugger.h"

#include "platform/TestReset.h"

namespace REVudid::Util {
namespace {
// Exists only for its initialiser, which registers a callback that puts the three switches back to
// their defaults.
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  Debugger::LogOpen = true;
  Debugger::EnableShowLoadInfo = true;
  Debugger::EnablePerformance = true;
});
}  // namespace

void Debugger::Log(AppEntry::detail::LogText str) {
  if (LogOpen) platform::Log::Info(str.view());
}
void Debugger::LogWarning(AppEntry::detail::LogText str) {
  if (LogOpen) platform::Log::Warning(str.view());
}
void Debugger::LogError(AppEntry::detail::LogText str) {
  if (LogOpen) platform::Log::Error(str.view());
}

}  // namespace REVudid::Util
