#pragma once
// The framework library's own switchable logger (the ciphers log through it), with switches of its
// own, apart from AppEntry::Debugger's. The object forms log any value that has a
// platform::ToText overload or an operator<<; an absent object (null pointer, empty optional) logs
// an empty line.
//
//   REVudid::Util::Debugger::LogError(error);            // an object
//   REVudid::Util::Debugger::LogFormat("key {0}", id);
//
// Safe from any thread; the switches are atomic and meant to be set at start.
#include <atomic>
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/AppLogMgr.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace REVudid::Util {

namespace detail {

using platform::ToText;

template <class T>
concept IsText = std::is_convertible_v<const T&, std::string_view> || std::is_same_v<T, std::nullptr_t> ||
                 std::is_same_v<T, std::optional<std::string>> || std::is_same_v < std::decay_t<T>,
const char* > || std::is_same_v<std::decay_t<T>, char*>;

template <class T>
concept NotText = !IsText<T>;

template <class T>
concept HasToText = requires(const T& value) {
  { ToText(value) } -> std::convertible_to<std::string>;
};

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
  out << value;
};

template <class T>
inline constexpr bool IsNullable = std::is_pointer_v<T>;
template <class T>
inline constexpr bool IsNullable<std::optional<T>> = true;
template <class T>
inline constexpr bool IsNullable<std::shared_ptr<T>> = true;
template <class T, class D>
inline constexpr bool IsNullable<std::unique_ptr<T, D>> = true;

// The object's text form; "" for an absent object.
// GCC 12 with the sanitizers claims an empty std::optional's value "may be used uninitialized"
// here, though it is read only behind the has-value test: a known false positive.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <class T>
std::string ObjectText(const T& object) {
  if constexpr (IsNullable<T>) {
    return object ? ObjectText(*object) : std::string();
  } else if constexpr (HasToText<T>) {
    return ToText(object);
  } else {
    static_assert(Streamable<T>, "Debugger: the object needs a platform::ToText overload or an operator<<");
    std::ostringstream out;
    out << object;
    return out.str();
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace detail

class Debugger {
 public:
  static inline std::atomic<bool> LogOpen{true};
  // Offered to the game code; nothing in the system reads them.
  static inline std::atomic<bool> EnableShowLoadInfo{true};
  static inline std::atomic<bool> EnablePerformance{true};

  static void Log(AppEntry::detail::LogText str);
  static void LogWarning(AppEntry::detail::LogText str);
  // Writes the text as it is, like the other levels.
  static void LogError(AppEntry::detail::LogText str);

  template <detail::NotText T>
  static void LogWarning(const T& objLog) {
    if (LogOpen) platform::Log::Warning(detail::ObjectText(objLog));
  }
  template <detail::NotText T>
  static void LogError(const T& objLog) {
    if (LogOpen) platform::Log::Error(detail::ObjectText(objLog));
  }

  // Formatted info line. (This logger has no warning-format form.)
  template <class... Args>
  static void LogFormat(std::string_view format, const Args&... args) {
    if (LogOpen) platform::Log::Info(platform::Format(format, args...));
  }
};

}  // namespace REVudid::Util
