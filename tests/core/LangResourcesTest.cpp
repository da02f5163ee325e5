// The start-up text resources that ship in the package: every language has every key the
// launcher looks up, with the same format places.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/Json.h"
#include "support/EngineFixture.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> Places(const std::string& text) {
  std::set<std::string> places;
  static const std::regex place(R"(\{\d+\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), place); it != std::sregex_iterator(); ++it)
    places.insert(it->str());
  return places;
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
  static const std::regex constant(R"(=\s*"([A-Za-z0-9_]+)\")");
  std::vector<std::string> keys;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), constant); it != std::sregex_iterator();
       ++it)
    keys.push_back((*it)[1]);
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
