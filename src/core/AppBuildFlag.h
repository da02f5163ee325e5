#pragma once
// The build-flag table compiled into the app. AppUtil asks it for the platform flags, the version
// check for "HasPingGates" and "NoUpdatePatch"; the other flags are offered to the game code.
//
//   if (AppBuildFlag::Has("HasPingGates")) ...
//
// Reads are safe from any thread once the table exists (made on first use); SetForTest is for
// tests on the main thread.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace AppEntry {

class AppBuildFlag {
 public:
  // The flag's value ("1" for every flag present), or nullopt when the table lacks it.
  static std::optional<std::string> Get(std::string_view flagName);
  static bool Has(std::string_view flagName);

  // Tests only: adds the flag (value "1") or removes it. TestReset restores the built-in table.
  static void SetForTest(std::string_view flagName, bool present);

 private:
  // Filled once when the class is first used.
  static std::map<std::string, std::string, std::less<>>& _appBuildFlags();
};

}  // namespace AppEntry
