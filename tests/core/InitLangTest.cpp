/*
 * Checks how the launcher picks its language and looks up its texts. Each case starts a fresh
 * process with a chosen system language, stored preference and China flag, runs Init, and then
 * compares index, extension and texts with the resource read separately from the package. Lookups
 * that find nothing return the key itself, which also covers a missing or malformed resource and
 * calls made before Init.
 */
#include "core/InitLang.h"

#include <gtest/gtest.h>

#include "core/AppBuildFlag.h"
#include "platform/Json.h"
#include "platform/Resources.h"
#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

using platform::SystemLanguage;

class InitLangTest : public testsupport::EngineTest {
 protected:
  // The order matters: the flag and the preference belong to the process that FreshProcess starts,
  // and Init reads them, so they are set between the two. A null stored leaves the preference
  // absent, which is a different case from an empty string.
  void Boot(SystemLanguage system, const char* stored, bool china = false) {
    platform::AppFacts facts;
    facts.systemLanguage = system;
    FreshProcess(testsupport::DemoPackage(), facts);
    AppBuildFlag::SetForTest("IS_CHINA_PLATFORM", china);
    if (stored) engine().prefs().SetString("gameLanguage", stored);
    InitLang::Instance().Init();
  }
  // The demo package's text resource of a language, as it ships.
  static platform::Json Resource(const std::string& ext) {
    // Reads the resource without going through InitLang, so the expected texts are independent of
    // the code under test. On failure the test is marked failed and an empty object is returned.
    auto text = platform::Resources::LoadText("InitLang/InitLang_" + ext);
    auto json = text ? platform::ParseJson(*text) : std::nullopt;
    EXPECT_TRUE(json && json->is_object()) << ext;
    return json ? *json : platform::Json::object();
  }
};

struct ChoiceCase {
  const char* stored;  // nullptr: no preference
  SystemLanguage system;
  bool china;
  int index;
  const char* ext;
};

TEST_F(InitLangTest, LanguageChoiceTable) {
  // The China flag comes first, then a stored number that names a supported entry, then the system
  // language, then English. For example "8" on a French system gives 8 (DE), while "99" on a
  // German system is passed over and the system language gives 8.
  const ChoiceCase cases[] = {
      {nullptr, SystemLanguage::French, false, 10, "FR"},
      {nullptr, SystemLanguage::Japanese, false, 3, "en"},
      {nullptr, SystemLanguage::ChineseSimplified, false, 1, "zh-CN"},
      {nullptr, SystemLanguage::Chinese, false, 1, "zh-CN"},
      {nullptr, SystemLanguage::Spanish, false, 12, "ESL"},
      {"7", SystemLanguage::English, false, 7, "RU"},
      {"8", SystemLanguage::French, false, 8, "DE"},
      {"0", SystemLanguage::German, false, 8, "DE"},     // 0 is no choice
      {"", SystemLanguage::Russian, false, 7, "RU"},     // empty is no choice
      {"abc", SystemLanguage::French, false, 10, "FR"},  // not a number: no choice
      {"99", SystemLanguage::German, false, 8, "DE"},    // names no entry: no choice
      {"2", SystemLanguage::Unknown, false, 3, "en"},    // the game's index, not the launcher's
      {"7", SystemLanguage::English, true, 1, "zh-CN"},  // the China flag wins over everything
      {nullptr, SystemLanguage::French, true, 1, "zh-CN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("stored=") + (c.stored ? c.stored : "(none)") +
                 " system=" + platform::SystemLanguageName(c.system) + " china=" + (c.china ? "1" : "0"));
    Boot(c.system, c.stored, c.china);
    EXPECT_EQ(InitLang::Instance().CurLanIndex, c.index);
    EXPECT_EQ(InitLang::Instance().GetCurLangExt(), c.ext);
    // The texts shown are those of the chosen language's resource.
    platform::Json expected = Resource(c.ext);
    if (std::string(c.ext) != "en") {  // so that the check tells this language from English
      ASSERT_NE(expected["NetNotReachable"], Resource("en")["NetNotReachable"]);
    }
    for (auto& [key, text] : expected.items())
      EXPECT_EQ(InitLang::Instance().Lang(key), text.get<std::string>()) << key;
  }
}

TEST_F(InitLangTest, LooksUpTextsAndFallsBackToTheKey) {
  Boot(SystemLanguage::English, nullptr);
  EXPECT_TRUE(log_->Contains("[Native]InitStartLang."));
  EXPECT_NE(InitLang::Instance().Lang("NetNotReachable"), "NetNotReachable");
  EXPECT_EQ(InitLang::Instance().Lang("NoSuchKey"), "NoSuchKey");
}

TEST_F(InitLangTest, MissingOrBrokenResourceGivesKeysNeverACrash) {
  testsupport::TempDir pkg;
  // This is valid JSON but an array, so parsing succeeds and the check for an object has to refuse
  // it.
  pkg.Write("resources/InitLang/InitLang_FR.json", "[1, 2, 3]");  // no object
  platform::AppFacts facts;
  facts.systemLanguage = SystemLanguage::French;
  FreshProcess(pkg.path(), facts);
  InitLang::Instance().Init();
  EXPECT_EQ(InitLang::Instance().Lang("Retry"), "Retry");
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 1);

  log_->Clear();
  facts.systemLanguage = SystemLanguage::German;  // no file at all
  FreshProcess(pkg.path(), facts);
  InitLang::Instance().Init();
  // The choice doesn't depend on the resource: German stays selected although its file is missing,
  // and only the texts fall back to keys.
  EXPECT_EQ(InitLang::Instance().GetCurLangExt(), "DE");
  EXPECT_EQ(InitLang::Instance().Lang("Ok"), "Ok");
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 1);
}

TEST_F(InitLangTest, LanguageQueries) {
  EXPECT_EQ(InitLang::Instance().Lang("Retry"), "Retry");  // before Init
  Boot(SystemLanguage::Russian, nullptr);
  InitLang& lang = InitLang::Instance();
  // Index 2 has no entry in the launcher's table, though the game may store it; 12 is Spanish.
  EXPECT_FALSE(lang.IsSupportLanguage(2));
  EXPECT_TRUE(lang.IsSupportLanguage(12));
  EXPECT_TRUE(lang.IsTheLanguage(7));
  // 3 is supported but not current, and 99 names no entry; both simply give false.
  EXPECT_FALSE(lang.IsTheLanguage(3));
  EXPECT_FALSE(lang.IsTheLanguage(99));
}

}  // namespace
}  // namespace AppEntry
