/*
 * Answers flag questions from one map that is made on first use. Get, Has and SetForTest all reach
 * it through _appBuildFlags, so a change made by a test shows in every later read. The map's
 * std::less<> lets a string_view be looked up without building a string.
 */
#include "core/AppBuildFlag.h"

#include "platform/TestReset.h"

namespace AppEntry {

namespace {
std::map<std::string, std::string, std::less<>> BuiltInFlags() {
  // IS_CHINA_PLATFORM and NoUpdatePatch are asked for but not built in, so they count as absent.
  return {
      {"SDKLoginEnable", "1"},      {"DISABLE_LUNAR_CONSOLE", "1"},
      {"DISABLE_HTTP_SERVER", "1"}, {"AssetBundleLocationCompatible", "1"},
      {"IS_OVRA_PLATFORM", "1"},    {"HasPingGates", "1"},
      {"CheckSimulatorV2", "1"},    {"AppsFlyerUserInvite", "1"},
      {"NEW_GOOGLE_SIGN_IN", "1"},
  };
}
}  // namespace

std::map<std::string, std::string, std::less<>>& AppBuildFlag::_appBuildFlags() {
  static std::map<std::string, std::string, std::less<>> flags = BuiltInFlags();
  // Being a static, this registers the reset once, however often the function runs. The callback
  // needs no capture because flags is static too.
  [[maybe_unused]] static const bool registered =
      platform::TestReset::Register([] { flags = BuiltInFlags(); });
  return flags;
}

std::optional<std::string> AppBuildFlag::Get(std::string_view flagName) {
  const auto& flags = _appBuildFlags();
  auto it = flags.find(flagName);
  if (it == flags.end()) return std::nullopt;
  // The value is returned as a copy, so it outlives a later reset of the table.
  return it->second;
}

bool AppBuildFlag::Has(std::string_view flagName) {
  return _appBuildFlags().contains(flagName);
}

void AppBuildFlag::SetForTest(std::string_view flagName, bool present) {
  auto& flags = _appBuildFlags();
  // Adding a flag that exists sets its value back to "1"; removing an absent one does nothing.
  if (present) {
    // assign(1, '1'): GCC 12 warns falsely (-Wrestrict) on assigning the literal here.
    flags.try_emplace(std::string(flagName)).first->second.assign(1, '1');
  } else if (auto it = flags.find(flagName); it != flags.end()) {
    flags.erase(it);
  }
}

}  // namespace AppEntry
