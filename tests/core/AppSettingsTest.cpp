/*
 * Tests reading named settings from a JSON file in the package, including a file that is missing
 * or malformed. Lookups return an optional, GetOr supplies a fallback, and a test may replace
 * single values until the next reset.
 */
#include "core/AppSettings.h"

#include <gtest/gtest.h>

#include "platform/TestReset.h"
#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

using AppSettingsTest = testsupport::EngineTest;

TEST_F(AppSettingsTest, ReadsThePackageSettingsWithoutLoggingThem) {
  ASSERT_TRUE(AppSettings::Get("SecretKey").has_value());
  // Compares the length only, so a failure prints two numbers and not the value.
  EXPECT_EQ(AppSettings::Get("SecretKey")->size(), 8u);
  EXPECT_FALSE(AppSettings::Get("NoSuchSetting"));
  EXPECT_EQ(AppSettings::GetOr("NoSuchSetting", "x"), "x");
  for (auto& line : log_->Texts())
    EXPECT_EQ(line.find(*AppSettings::Get("SecretKey")), std::string::npos);
}

TEST_F(AppSettingsTest, MissingOrBrokenSettingsAreEmptyWithOneError) {
  // The three cases are no file at all, text that is not JSON, and valid JSON whose root is an
  // array instead of an object.
  for (const char* content : {static_cast<const char*>(nullptr), "not json", "[\"a\"]"}) {
    testsupport::TempDir pkg;
    if (content) pkg.Write("resources/buildSettings.json", content);
    FreshProcess(pkg.path());
    log_->Clear();
    EXPECT_FALSE(AppSettings::Get("SecretKey"));
    EXPECT_FALSE(AppSettings::Get("TestMarkText"));
    // Two lookups but one error: the failed load is reported once, not per lookup.
    EXPECT_EQ(log_->Count(platform::LogLevel::Error), 1);
  }
}

TEST_F(AppSettingsTest, TestsCanReplaceASetting) {
  AppSettings::SetForTest("SecretKey", "12345678");
  EXPECT_EQ(AppSettings::Get("SecretKey"), "12345678");
  // Setting nullopt makes the key read as missing.
  AppSettings::SetForTest("SecretKey", std::nullopt);
  EXPECT_FALSE(AppSettings::Get("SecretKey"));
  platform::TestReset::ResetAll();
  EXPECT_EQ(AppSettings::Get("SecretKey")->size(), 8u);
}

}  // namespace
}  // namespace AppEntry
