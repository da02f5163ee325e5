// The start-up text resources that ship in the package: every language has every key the
// launcher looks up, with the same format places.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "platform/Json.h"
#include "support/EngineFixture.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The format places ("{0}", "{12}") of a text.
std::set<std::string> Places(const std::string& text) {
  std::set<std::string> places;
  for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    size_t end = open + 1;
    while (end < text.size() && IsDigit(text[end]))
      ++end;
    if (end > open + 1 && end < text.size() && text[end] == '}')
      places.insert(text.substr(open, end - open + 1));
  }
  return places;
}

// The key texts of the catalogue: every `= "Name"` whose name is letters, digits and '_'.
std::vector<std::string> CatalogueKeys(const std::string& header) {
  auto isNameChar = [](char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  std::vector<std::string> keys;
  for (size_t eq = header.find('='); eq != std::string::npos; eq = header.find('=', eq + 1)) {
    size_t quote = eq + 1;
    while (quote < header.size() && (header[quote] == ' ' || header[quote] == '\n'))
      ++quote;
    if (quote >= header.size() || header[quote] != '"') continue;
    size_t end = quote + 1;
    while (end < header.size() && isNameChar(header[end]))
      ++end;
    if (end > quote + 1 && end < header.size() && header[end] == '"')
      keys.push_back(header.substr(quote + 1, end - quote - 1));
  }
  return keys;
}

platform::Json Load(const std::string& ext) {
  auto json =
      platform::ParseJson(Read(testsupport::DemoPackage() + "/resources/InitLang/InitLang_" + ext + ".json"));
  EXPECT_TRUE(json && json->is_object()) << ext;
  return json ? *json : platform::Json::object();
}

TEST(LangResourcesTest, EveryLanguageHasEveryKeyWithTheSamePlaces) {
  // The key catalogue, as the code declares it.
  std::string header = Read(std::string(LAUNCHER_SOURCE_DIR) + "/src/core/LangStr.h");
  std::vector<std::string> keys = CatalogueKeys(header);
  ASSERT_EQ(keys.size(), 71u);

  platform::Json english = Load("en");
  for (auto& k : keys)
    EXPECT_TRUE(english.contains(k)) << k;
  // Keys the start panel and the network diagnosis look up beyond the catalogue.
  for (const char* k : {"Repair", "NetworkName", "NetworkTips", "NetworkReturn", "NetworkBeforeOK",
                        "NetworkOK", "NetworkError", "NetworkDetecting"})
    EXPECT_TRUE(english.contains(k)) << k;
  EXPECT_EQ(Places(english["Downloading"].get<std::string>()), (std::set<std::string>{"{0}", "{1}", "{2}"}));
  EXPECT_EQ(Places(english["NetWarning"].get<std::string>()), (std::set<std::string>{"{0}", "{1}"}));
  EXPECT_EQ(Places(english["StartRepair"].get<std::string>()), (std::set<std::string>{"{0}"}));

  for (const char* ext : {"zh-CN", "RU", "DE", "FR", "ESL"}) {
    platform::Json other = Load(ext);
    EXPECT_EQ(other.size(), english.size()) << ext;
    for (auto& [key, text] : english.items()) {
      ASSERT_TRUE(other.contains(key)) << ext << " lacks " << key;
      ASSERT_TRUE(other[key].is_string()) << ext << " " << key;
      EXPECT_FALSE(other[key].get<std::string>().empty()) << ext << " " << key;
      EXPECT_EQ(Places(other[key].get<std::string>()), Places(text.get<std::string>())) << ext << " " << key;
    }
  }
}

}  // namespace
