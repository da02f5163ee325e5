#pragma once
// The build's settings that must not live in the code: cipher keys, the test-mark text, SDK app
// ids and keys, service addresses. They ship as the package resource "buildSettings" (one JSON
// object of texts), read once. Values are secrets or near enough: never log them.
//
//   std::optional<std::string> key = AppSettings::Get("SecretKey");
//
// Main thread only.
#include <optional>
#include <string>
#include <string_view>

namespace AppEntry {

class AppSettings {
 public:
  // The setting's text, or nullopt when the package's settings lack it (or there are none).
  static std::optional<std::string> Get(std::string_view name);
  // As Get, with a value for a missing setting.
  static std::string GetOr(std::string_view name, std::string_view fallback);

  // Tests only: replaces a setting (nullopt removes it); undone by the test-reset registry.
  static void SetForTest(std::string_view name, std::optional<std::string> value);
};

}  // namespace AppEntry
