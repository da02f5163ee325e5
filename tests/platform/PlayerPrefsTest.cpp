/*
 * Checks that values set through one PlayerPrefs object reach prefs.json in a form the next object
 * reads back unchanged. A test usually sets values through one instance and builds a second on the
 * same path, so what it compares has passed through the file and not through memory. Other tests
 * write the file by hand first and look at what the constructor makes of it. The log count is a
 * second witness: a damaged file must add one error, good input none.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "ScopedUmask.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/PlayerPrefs.h"
#include "support/EngineFixture.h"

namespace platformtest {
namespace {

using platform::PlayerPrefs;

class PlayerPrefsTest : public testsupport::EngineTest {
 protected:
  std::string PrefsPath() const { return dir_.path() + "/prefs.json"; }
  testsupport::TempDir dir_;
};

TEST_F(PlayerPrefsTest, EverySetIsOnDiskForTheNextReader) {
  PlayerPrefs writer(PrefsPath());
  writer.SetInt("Level", 42);
  writer.SetFloat("Volume", 0.1f);
  writer.SetString("Name", "Ünïcode \"quoted\"");
  writer.SetInt("Gone", 1);
  writer.DeleteKey("Gone");

  PlayerPrefs reader(PrefsPath());  // no Save: writes are through
  EXPECT_EQ(reader.GetInt("Level"), 42);
  // 0.1f has no exact binary form, so plain equality holds only if the file's text carries enough
  // digits to give back the same float.
  EXPECT_EQ(reader.GetFloat("Volume"), 0.1f);
  EXPECT_EQ(reader.GetString("Name"), "Ünïcode \"quoted\"");
  EXPECT_FALSE(reader.HasKey("Gone"));
  EXPECT_EQ(reader.GetInt("Missing", 7), 7);

  writer.DeleteAll();
  EXPECT_FALSE(PlayerPrefs(PrefsPath()).HasKey("Level"));
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(PlayerPrefsTest, TheFileIsPrivateWhateverTheUmask) {
  // Under 022 a file created with the usual 0666 would end up as 0644, so 0600 has to come from
  // the mode the prefs code itself asks for.
  ScopedUmask mask(022);
  PlayerPrefs prefs(PrefsPath());
  prefs.SetString("Token", "t");
  EXPECT_EQ(ModeOf(PrefsPath()), "0600");
}

TEST_F(PlayerPrefsTest, SettingAKeyWithAnotherTypeReplacesIt) {
  PlayerPrefs prefs(PrefsPath());
  prefs.SetInt("Key", 5);
  prefs.SetString("Key", "five");
  PlayerPrefs reloaded(PrefsPath());
  for (const PlayerPrefs* p : {&prefs, &reloaded}) {
    EXPECT_EQ(p->GetString("Key"), "five");
    EXPECT_EQ(p->GetInt("Key", -1), -1);
    EXPECT_EQ(p->GetFloat("Key", -1.0f), -1.0f);
  }
  auto json = platform::ParseJson(*platform::Files::ReadAll(PrefsPath()));
  ASSERT_TRUE(json);
  // A reload alone would not show a leftover: with 5 still under "ints" and "five" under
  // "strings", the later section wins and the getters above would pass. The raw file has to be
  // looked at.
  EXPECT_FALSE((*json)["ints"].contains("Key"));
}

TEST_F(PlayerPrefsTest, DamagedFileReadsAsEmptyWithOneErrorAndTheNextSetRepairsIt) {
  // One bad entry rejects the whole file, as the last case shows: "good" is a valid int and is
  // dropped too. 3000000000 is above the int limit of 2147483647, and 18446744073709551615 is
  // above the signed 64-bit range as well, so neither may be cut down to a wrong number.
  const char* damaged[] = {
      "not json at all",
      "",
      "[1, 2]",
      R"({"ints": [1]})",
      R"({"floats": "x"})",
      R"({"ints": {"a": "1"}})",
      R"({"ints": {"a": 1.5}})",
      R"({"ints": {"a": 3000000000}})",
      R"({"ints": {"a": 18446744073709551615}})",
      R"({"floats": {"a": "0.5"}})",
      R"({"strings": {"a": 1}})",
      R"({"ints": {"good": 1}, "strings": {"bad": null}})",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    dir_.Write("prefs.json", text);
    log_->Clear();
    PlayerPrefs prefs(PrefsPath());
    EXPECT_FALSE(prefs.HasKey("a"));
    EXPECT_FALSE(prefs.HasKey("good"));
    EXPECT_EQ(log_->Count(platform::LogLevel::Error), 1);

    prefs.SetInt("b", 2);
    PlayerPrefs again(PrefsPath());
    EXPECT_EQ(again.GetInt("b"), 2);
    EXPECT_FALSE(again.HasKey("a"));
    // Still the one error from the damaged load: `again` read a file that the set had rewritten
    // whole.
    EXPECT_EQ(log_->Count(platform::LogLevel::Error), 1);
  }
}

TEST_F(PlayerPrefsTest, NonFiniteFloatOrNonUtf8StringKeepsTheFileGood) {
  PlayerPrefs prefs(PrefsPath());
  prefs.SetInt("Kept", 1);
  // JSON has no number for NaN or infinity, so these need a form of their own in the file, or the
  // next load would lose "Kept" and "After" with them.
  EXPECT_NO_THROW(prefs.SetFloat("NaN", std::numeric_limits<float>::quiet_NaN()));
  EXPECT_NO_THROW(prefs.SetFloat("Inf", -std::numeric_limits<float>::infinity()));
  EXPECT_NO_THROW(prefs.SetString("Bytes", "a\xff"));
  EXPECT_NO_THROW(prefs.SetInt("After", 2));

  PlayerPrefs reloaded(PrefsPath());
  EXPECT_EQ(reloaded.GetInt("Kept"), 1);
  EXPECT_EQ(reloaded.GetInt("After"), 2);
  EXPECT_TRUE(std::isnan(reloaded.GetFloat("NaN")));
  EXPECT_EQ(reloaded.GetFloat("Inf"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(reloaded.GetString("Bytes"), "a\xef\xbf\xbd");  // U+FFFD in place of the stray byte
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(PlayerPrefsTest, IntsAtTheEdgesOfTheirRangeReadBack) {
  dir_.Write("prefs.json", R"({"ints": {"min": -2147483648, "max": 2147483647}, "floats": {"whole": 2}})");
  PlayerPrefs prefs(PrefsPath());
  EXPECT_EQ(prefs.GetInt("min"), INT32_MIN);
  EXPECT_EQ(prefs.GetInt("max"), INT32_MAX);
  EXPECT_EQ(prefs.GetFloat("whole"), 2.0f);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

// The file's layout is what earlier versions wrote and read: sections in a fixed order, keys
// sorted, whatever order they were set in.
TEST_F(PlayerPrefsTest, TheFileListsEachSectionsKeysInOrder) {
  PlayerPrefs prefs(PrefsPath());
  prefs.SetString("s", "text");
  prefs.SetInt("b", 2);
  prefs.SetFloat("f", 0.5f);
  prefs.SetInt("a", 1);
  EXPECT_EQ(platform::Files::ReadAll(PrefsPath()),
            "{\n \"ints\": {\n  \"a\": 1,\n  \"b\": 2\n },\n \"floats\": {\n  \"f\": 0.5\n },\n"
            " \"strings\": {\n  \"s\": \"text\"\n }\n}");
}

// A file of many keys, in any order, with a key that two sections give (the later one wins)
// and one that a section repeats (its last value wins).
TEST_F(PlayerPrefsTest, AFileOfManyKeysReadsWhole) {
  const int count = 30000;
  std::string ints, strings;
  for (int i = count - 1; i >= 0; --i) {
    ints += "\"i" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    strings += "\"s" + std::to_string(i) + "\":\"" + std::to_string(i) + "\",";
  }
  // Both lists end in a comma, so "both" can follow directly. "i7" appears twice in "ints", first
  // as 7 and then as -7, which the loop below expects back.
  dir_.Write("prefs.json",
             "{\"ints\":{" + ints + "\"both\":1,\"i7\":-7},\"strings\":{" + strings + "\"both\":\"two\"}}");
  PlayerPrefs prefs(PrefsPath());
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(prefs.GetInt("i" + std::to_string(i), -1), i == 7 ? -7 : i);
    ASSERT_EQ(prefs.GetString("s" + std::to_string(i)), std::to_string(i));
  }
  EXPECT_EQ(prefs.GetString("both"), "two");
  EXPECT_EQ(prefs.GetInt("both", -1), -1);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
  // Written back in order and read again the same.
  prefs.SetInt("i7", 7);
  PlayerPrefs again(PrefsPath());
  EXPECT_EQ(again.GetInt("i7"), 7);
  EXPECT_EQ(again.GetInt("i29999"), 29999);
  EXPECT_EQ(again.GetString("both"), "two");
}

TEST_F(PlayerPrefsTest, EmptyPathKeepsValuesInMemoryOnly) {
  PlayerPrefs prefs("");
  prefs.SetInt("Level", 3);
  EXPECT_EQ(prefs.GetInt("Level"), 3);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  // The engine's "-" means the same; otherwise its prefs live in the data folder.
  platform::EngineConfig config;
  config.app.dataPath = dir_.path() + "/data";
  config.prefsFile = "-";
  {
    // The engine is gone before the folder is checked, so a file written during its teardown would
    // be noticed too.
    platform::Engine memoryOnly(config);
    memoryOnly.prefs().SetInt("Level", 3);
    EXPECT_TRUE(memoryOnly.prefs().filePath().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/data/prefs.json"));

  engine().prefs().SetInt("Level", 4);
  EXPECT_EQ(PlayerPrefs(engine().app().persistentDataPath() + "/prefs.json").GetInt("Level"), 4);
}

}  // namespace
}  // namespace platformtest
