#pragma once
// Composite formatting as the app's log lines and texts use it: "{0}", "{1}", ... replaced by the
// arguments' texts; "{{" and "}}" stand for single braces. A place without an argument stays as
// written. Numbers use the invariant ("en-US") forms: floats in their shortest round-trip text,
// booleans as "True"/"False".
//
//   platform::Format("LoadMetadataForAOTAssembly:{0}. mode:{1} ret:{2}", name, mode, ret);
//
// Safe from any thread.
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string ToText(std::string_view s);
inline std::string ToText(const std::string& s) {
  return s;
}
inline std::string ToText(const char* s) {
  return s ? std::string(s) : std::string();
}
std::string ToText(bool b);
std::string ToText(float f);
std::string ToText(double d);
std::string ToText(long long v);
std::string ToText(unsigned long long v);
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string ToText(T v) {
  if constexpr (std::is_signed_v<T>)
    return ToText(static_cast<long long>(v));
  else
    return ToText(static_cast<unsigned long long>(v));
}
inline std::string ToText(char c) {
  return std::string(1, c);
}

std::string FormatList(std::string_view format, const std::vector<std::string>& args);

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatList(format, std::vector<std::string>{ToText(args)...});
}

}  // namespace platform
