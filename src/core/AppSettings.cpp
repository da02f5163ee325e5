/*
 * Serves text settings by name from a map that fills itself on the first lookup or test override.
 * Get, GetOr and SetForTest share the one State() object and check its flag first, so no start-up
 * call is needed. A failed load still counts as loaded: lookups then find nothing, and the error
 * is logged once.
 */
#include "core/AppSettings.h"

#include <map>

#include "core/AppLogMgr.h"
#include "platform/Json.h"
#include "platform/Resources.h"
#include "platform/TestReset.h"

namespace AppEntry {
namespace {

struct SettingsState {
  bool loaded = false;
  std::map<std::string, std::string, std::less<>> values;
};

SettingsState& State() {
  static SettingsState s;
  return s;
}

[[maybe_unused]] const bool kReset = platform::TestReset::Register([] { State() = SettingsState(); });

void Load(SettingsState& s) {
  s.loaded = true;
  auto text = platform::Resources::LoadText("buildSettings");
  if (!text) {
    AppLogMgr::LogError("buildSettings: the package has no build settings");
    return;
  }
  auto json = platform::ParseJson(*text);
  if (!json || !json->is_object()) {
    AppLogMgr::LogError("buildSettings: the build settings hold no JSON object");
    return;
  }
  // Values that are not strings are skipped without a log: {"a": 1} makes Get("a") return nullopt.
  for (auto& [k, v] : json->items())
    if (v.is_string()) s.values.emplace(k, v.get<std::string>());
}

}  // namespace

std::optional<std::string> AppSettings::Get(std::string_view name) {
  SettingsState& s = State();
  if (!s.loaded) Load(s);
  auto it = s.values.find(name);
  if (it == s.values.end()) return std::nullopt;
  return it->second;
}

std::string AppSettings::GetOr(std::string_view name, std::string_view fallback) {
  auto v = Get(name);
  return v ? *v : std::string(fallback);
}

void AppSettings::SetForTest(std::string_view name, std::optional<std::string> value) {
  SettingsState& s = State();
  // Without this load, a setting erased here would come back with the first Get.
  if (!s.loaded) Load(s);
  if (value)
    s.values[std::string(name)] = *value;
  else
    s.values.erase(std::string(name));
}

}  // namespace AppEntry
