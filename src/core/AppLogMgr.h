#pragma once
// The app's always-on log facade over the engine log: start-up and update milestones (LogNative,
// "[Native]" in front), and plain and formatted lines at the three levels.
//
//   AppLogMgr::LogNative("StartGameInit");                 // "[Native]StartGameInit"
//   AppLogMgr::LogErrorFormat("load {0} failed: {1}", name, code);
//
// Keeps no state; safe from any thread (the engine log takes its own lock).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Format.h"
#include "platform/Log.h"

namespace AppEntry {

namespace detail {

// A text argument of the log facades. An absent text (a null const char*, nullptr or an empty
// optional) reads as "". Only for parameters: it views the caller's text for the call's duration.
class LogText {
 public:
  LogText(const char* text) : text_(text ? std::string_view(text) : std::string_view()) {}
  LogText(std::nullptr_t) {}
  LogText(std::string_view text) : text_(text) {}
  LogText(const std::string& text) : text_(text) {}
  LogText(const std::optional<std::string>& text)
      : text_(text ? std::string_view(*text) : std::string_view()) {}

  std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

}  // namespace detail

class AppLogMgr {
 public:
  static void Log(detail::LogText logInfo);
  static void LogWarning(detail::LogText logInfo);
  static void LogError(detail::LogText logInfo);

  // "{0}", "{1}", ... replaced by the arguments' texts (platform::Format).
  template <class... Args>
  static void LogFormat(std::string_view format, const Args&... args) {
    platform::Log::Info(platform::Format(format, args...));
  }
  template <class... Args>
  static void LogWarningFormat(std::string_view format, const Args&... args) {
    platform::Log::Warning(platform::Format(format, args...));
  }
  template <class... Args>
  static void LogErrorFormat(std::string_view format, const Args&... args) {
    platform::Log::Error(platform::Format(format, args...));
  }

  // Info line "[Native]" directly followed by the text.
  static void LogNative(detail::LogText logInfo);
  static void LogEditor(detail::LogText info);
  static void LogDevelopment(detail::LogText log);
};

}  // namespace AppEntry
