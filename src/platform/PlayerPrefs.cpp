#include "platform/PlayerPrefs.h"

#include <cmath>
#include <limits>

#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Log.h"

namespace platform {
namespace {
// JSON has no NaN or infinity (they would be written as null and spoil the whole file), so
// those floats are kept as their names.
Json FloatJson(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  return f;
}
// Reverses FloatJson. Any JSON number is taken, so a 3 reads as 3.0f; a text other than the three
// names gives nullopt, which makes Load reject the whole file.
std::optional<float> JsonFloat(const Json& v) {
  if (v.is_number()) return v.get<float>();
  if (v == "NaN") return std::numeric_limits<float>::quiet_NaN();
  if (v == "Infinity") return std::numeric_limits<float>::infinity();
  if (v == "-Infinity") return -std::numeric_limits<float>::infinity();
  return std::nullopt;
}
}  // namespace

PlayerPrefs::PlayerPrefs(std::string filePath) : path_(std::move(filePath)) {
  Load();
}

void PlayerPrefs::Load() {
  values_.clear();
  if (path_.empty() || !Files::Exists(path_)) return;
  std::string err;
  auto text = Files::ReadAll(path_, &err);
  if (!text) {
    Log::Error("PlayerPrefs: cannot read " + path_ + ": " + err);
    return;
  }
  auto json = ParseJson(*text);
  bool ok = json && json->is_object();
  if (ok) {
    for (const char* section : {"ints", "floats", "strings"}) {
      auto it = json->find(section);
      if (it != json->end() && !it->is_object()) ok = false;
    }
  }
  if (!ok) {
    Log::Error("PlayerPrefs: damaged file " + path_ + ", starting empty");
    return;
  }
  std::map<std::string, Value> loaded;
  auto read = [&](const char* section, auto check, auto get) {
    auto it = json->find(section);
    if (it == json->end()) return true;
    // A key of two sections takes the later one's value. The hint makes a file in our own
    // (sorted) order load in linear time.
    for (auto& [k, v] : it->items()) {
      if (!check(v)) return false;
      loaded.insert_or_assign(loaded.end(), k, get(v));
    }
    return true;
  };
  bool good = read(
                  "ints",
                  [](const Json& v) {
                    // An unsigned value above the signed range would wrap when read as signed.
                    if (v.is_number_unsigned()) return v.get<unsigned long long>() <= INT32_MAX;
                    return v.is_number_integer() && v.get<long long>() >= INT32_MIN &&
                           v.get<long long>() <= INT32_MAX;
                  },
                  [](const Json& v) { return Value(v.get<int>()); }) &&
              read(
                  "floats", [](const Json& v) { return JsonFloat(v).has_value(); },
                  [](const Json& v) { return Value(*JsonFloat(v)); }) &&
              read(
                  "strings", [](const Json& v) { return v.is_string(); },
                  [](const Json& v) { return Value(v.get<std::string>()); });
  if (!good) {
    Log::Error("PlayerPrefs: damaged file " + path_ + ", starting empty");
    return;
  }
  values_ = std::move(loaded);
}

void PlayerPrefs::Write() {
  if (path_.empty()) return;
  // The map's keys are unique: appended, not looked up, so a write is linear in the values.
  Json ints = Json::object(), floats = Json::object(), strings = Json::object();
  for (auto& [k, v] : values_) {
    if (auto* i = std::get_if<int>(&v)) AppendNewKey(ints, k, *i);
    if (auto* f = std::get_if<float>(&v)) AppendNewKey(floats, k, FloatJson(*f));
    if (auto* s = std::get_if<std::string>(&v)) AppendNewKey(strings, k, *s);
  }
  Json doc = {{"ints", ints}, {"floats", floats}, {"strings", strings}};
  // Bytes that are no UTF-8 are written as U+FFFD: dump would throw, and go on throwing at
  // every later Set while the value is held. Private: the values are the user's own.
  std::string err = Files::WriteAtomic(path_, doc.dump(1, ' ', false, Json::error_handler_t::replace),
                                       Files::Access::Private);
  if (!err.empty()) Log::Error("PlayerPrefs: cannot write " + path_ + ": " + err);
}

// A value of another type counts as absent and is not converted: after SetFloat("a", 2),
// GetInt("a", 7) returns 7. The other getters follow the same rule.
int PlayerPrefs::GetInt(const std::string& key, int defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  if (auto* i = std::get_if<int>(&it->second)) return *i;
  return defaultValue;
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  if (auto* f = std::get_if<float>(&it->second)) return *f;
  return defaultValue;
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return defaultValue;
}

// True for a value of any type, so a getter of another type may still return its default for this
// key.
bool PlayerPrefs::HasKey(const std::string& key) const {
  return values_.count(key) != 0;
}

void PlayerPrefs::SetInt(const std::string& key, int value) {
  values_[key] = value;
  Write();
}
void PlayerPrefs::SetFloat(const std::string& key, float value) {
  values_[key] = value;
  Write();
}
void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
  values_[key] = value;
  Write();
}
void PlayerPrefs::DeleteKey(const std::string& key) {
  // Deleting an absent key leaves the file untouched.
  if (values_.erase(key)) Write();
}
void PlayerPrefs::DeleteAll() {
  values_.clear();
  Write();
}

}  // namespace platform
