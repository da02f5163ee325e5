/*
 * Hands each text as a view to the engine log at the matching level, with an absent text arriving
 * as an empty one.
 */
#include "core/AppLogMgr.h"

namespace AppEntry {

void AppLogMgr::Log(detail::LogText logInfo) {
  platform::Log::Info(logInfo.view());
}
void AppLogMgr::LogWarning(detail::LogText logInfo) {
  platform::Log::Warning(logInfo.view());
}
void AppLogMgr::LogError(detail::LogText logInfo) {
  platform::Log::Error(logInfo.view());
}

void AppLogMgr::LogNative(detail::LogText logInfo) {
  // Joining needs an owned string; an absent text logs just "[Native]".
  std::string line = "[Native]";
  line += logInfo.view();
  platform::Log::Info(line);
}

// Written at info level in whatever build runs; the name selects no filter.
void AppLogMgr::LogEditor(detail::LogText info) {
  platform::Log::Info(info.view());
}
void AppLogMgr::LogDevelopment(detail::LogText log) {
  platform::Log::Info(log.view());
}

}  // namespace AppEntry
