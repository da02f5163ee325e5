#pragma once
// The engine's persistent preferences: int, float and string values by key, kept in one JSON
// file in the data folder. Every Set writes the file through at once (atomically), so a killed
// process keeps every value it had set. A damaged file reads as empty, with one logged error.
// A key holds one value; setting it with another type replaces it.
//
//   platform::Prefs().SetInt("FirstLaunch", 1);
//
// Main thread only.
#include <map>
#include <string>
#include <variant>

namespace platform {

class PlayerPrefs {
 public:
  // An empty path keeps the values in memory only.
  explicit PlayerPrefs(std::string filePath);

  int GetInt(const std::string& key, int defaultValue = 0) const;
  float GetFloat(const std::string& key, float defaultValue = 0.0f) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  bool HasKey(const std::string& key) const;

  void SetInt(const std::string& key, int value);
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, const std::string& value);
  void DeleteKey(const std::string& key);
  void DeleteAll();
  // Writes are already through; kept for callers that ask for it.
  void Save() {}

  const std::string& filePath() const { return path_; }

 private:
  using Value = std::variant<int, float, std::string>;
  void Load();
  void Write();

  std::string path_;
  std::map<std::string, Value> values_;
};

}  // namespace platform
