#include "Options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

namespace launcher {
namespace {

ParseResult Parse(std::vector<std::string> args, Options& options) {
  return ParseOptions(args, options);
}

TEST(OptionsTest, TakesEveryOptionWithItsValue) {
  Options o;
  // The flags without a value, --fast and --dump-ui, are mixed with options that take one. If
  // --fast consumed the next argument, "--frames" would be lost and "90" left over as an option.
  ASSERT_EQ(Parse({"--package", "/p", "--data", "/d", "--fast", "--frames", "90", "--fps", "60", "--language",
                   "French", "--screen", "720x1280", "--dump-ui"},
                  o)
                .outcome,
            ParseOutcome::Run);
  EXPECT_EQ(o.package, "/p");
  EXPECT_EQ(o.data, "/d");
  EXPECT_TRUE(o.fast);
  EXPECT_EQ(o.frames, 90);
  EXPECT_EQ(o.fps, 60);
  EXPECT_EQ(o.language, platform::SystemLanguage::French);
  EXPECT_EQ(o.screenWidth, 720);
  EXPECT_EQ(o.screenHeight, 1280);
  EXPECT_TRUE(o.dumpUi);
}

// The app builds file URLs and store paths from them: a folder named from the working folder
// comes out absolute.
TEST(OptionsTest, RelativeFoldersBecomeAbsolute) {
  const std::string cwd = std::filesystem::current_path().string();
  Options o;
  ASSERT_EQ(Parse({"--package", "pkg", "--data", "../d"}, o).outcome, ParseOutcome::Run);
  EXPECT_EQ(o.package, cwd + "/pkg");
  EXPECT_EQ(o.data, cwd + "/../d");
}

TEST(OptionsTest, DefaultsWithoutOptions) {
  Options o;
  ASSERT_EQ(Parse({}, o).outcome, ParseOutcome::Run);
  EXPECT_EQ(o.package, LAUNCHER_DEMO_PACKAGE_DIR);
  EXPECT_EQ(o.data, DefaultDataDir());
  // The comparison above would also pass if both sides were empty.
  EXPECT_FALSE(o.data.empty());
  // The command line cannot produce -1, because --frames refuses it, so it tells an absent option
  // from a given one.
  EXPECT_EQ(o.frames, -1);
  EXPECT_EQ(o.fps, 30);
  EXPECT_FALSE(o.language.has_value());
  EXPECT_EQ(o.screenWidth, 1080);
  EXPECT_EQ(o.screenHeight, 1920);
}

// Numbers must be plain digits over the whole text: a lenient conversion would take "+5" and " 5",
// or stop early and read "5x" as 5. A number too large for the type gets the same message as a
// malformed one.
TEST(OptionsTest, RefusesBadValuesWithTheOptionNamed) {
  struct Case {
    std::vector<std::string> args;
    // Looked up as a substring, so the full message may say more around it.
    std::string errorPart;
  };
  const Case cases[] = {
      {{"--frames", "0.5"}, "--frames takes a whole number"},
      {{"--frames", "1e3"}, "--frames takes a whole number"},
      {{"--frames", "-1"}, "--frames takes a whole number"},
      {{"--frames", "0"}, "--frames takes a whole number"},
      {{"--frames", "+5"}, "--frames takes a whole number"},
      {{"--frames", " 5"}, "--frames takes a whole number"},
      {{"--frames", "5x"}, "--frames takes a whole number"},
      {{"--frames", "99999999999999999999"}, "--frames takes a whole number"},
      {{"--frames"}, "--frames needs a value"},
      {{"--fps", "29.97"}, "--fps takes a whole number"},
      {{"--fps", "0"}, "--fps takes a whole number"},
      {{"--fps", "1001"}, "--fps takes a whole number"},
      {{"--screen", "1080"}, "--screen takes WIDTHxHEIGHT"},
      {{"--screen", "0x1920"}, "--screen takes WIDTHxHEIGHT"},
      {{"--screen", "1080x+1920"}, "--screen takes WIDTHxHEIGHT"},
      {{"--screen", "1080x1920x3"}, "--screen takes WIDTHxHEIGHT"},
      {{"--screen", "1080.5x1920"}, "--screen takes WIDTHxHEIGHT"},
      {{"--screen", "100001x10"}, "--screen takes WIDTHxHEIGHT"},
      {{"--data", ""}, "--data needs a folder name"},
      {{"--package", ""}, "--package needs a folder name"},
      {{"--language", "Frnch"}, "no system language is called \"Frnch\""},
      {{"--language", ""}, "no system language is called \"\""},
      {{"--bogus"}, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    // A row may hold the option alone, as {"--frames"} does, so args[1] is read only when it
    // exists.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " '" + c.args[1] + "'" : c.args[0]);
    Options o;
    ParseResult r = Parse(c.args, o);
    EXPECT_EQ(r.outcome, ParseOutcome::Error);
    EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
  }
}

TEST(OptionsTest, LanguageInAnyLetterCase) {
  for (const char* name : {"french", "FRENCH", "fReNcH"}) {
    Options o;
    ASSERT_EQ(Parse({"--language", name}, o).outcome, ParseOutcome::Run) << name;
    EXPECT_EQ(o.language, platform::SystemLanguage::French) << name;
  }
  EXPECT_EQ(LanguageFromName("chinesetraditional"), platform::SystemLanguage::ChineseTraditional);
  EXPECT_EQ(LanguageFromName("unknown"), platform::SystemLanguage::Unknown);  // a value of its own
  // The whole name must match; a prefix is not enough.
  EXPECT_EQ(LanguageFromName("Fren"), std::nullopt);
}

TEST(OptionsTest, HelpListsEveryLanguageName) {
  Options o;
  EXPECT_EQ(Parse({"--fast", "--help"}, o).outcome, ParseOutcome::Help);
  std::string usage = UsageText();
  const std::string heading = "System languages for --language:";
  size_t list = usage.find(heading);
  ASSERT_NE(list, std::string::npos) << usage;
  // Splits all that follows the heading at white space, so the names must end the usage text with
  // nothing but white space between them. A comma after a name would make it a different word.
  std::istringstream words(usage.substr(list + heading.size()));
  std::set<std::string> listed{std::istream_iterator<std::string>(words), {}};
  for (int i = 0; i <= static_cast<int>(platform::SystemLanguage::Unknown); ++i) {
    std::string name = platform::SystemLanguageName(static_cast<platform::SystemLanguage>(i));
    EXPECT_EQ(listed.count(name), 1u) << name;
  }
  // Catches extra words, which the loop does not see. It also fails if two languages share a name,
  // since the set keeps only one of them.
  EXPECT_EQ(listed.size(), static_cast<size_t>(platform::SystemLanguage::Unknown) + 1);
}

}  // namespace
}  // namespace launcher
