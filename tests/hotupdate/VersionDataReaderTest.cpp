/*
 * Runs version lists through BundleUtility's readers, as plain text and through the DES layer, and
 * checks the entries, the version text and the error text. A table of inputs feeds one
 * parameterised test that reads each list both ways; the tests after it cover missing bytes, a
 * large list with repeated names, the reader that takes the first line alone, key and cipher
 * failures, and the rule by which a list is accepted. Results come back through reference
 * arguments, so the tests fill these with stale values first to prove that the reader resets them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/AppSettings.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Crypto.h"
#include "support/EngineFixture.h"

namespace DezezOvuridIrived {
namespace {

using ::testing::StartsWith;

// Shaped like real digests, but the reader takes this field as plain text: other cases pass with
// "m".
const std::string kMd5A = "0123456789abcdef0123456789abcdef";
const std::string kMd5B = "fedcba9876543210fedcba9876543210";

struct ReaderCase {
  const char* name;
  std::string input;
  bool ok;
  std::string versionID;           // expected on success; "0.0.0.0" is checked on failure
  std::vector<AssetInfo> entries;  // the whole map afterwards, in list order
  std::string errorPart;           // failures: a part of the error text
};

// GoogleTest finds this by argument lookup and prints the case name in failures; otherwise it
// would dump the bytes of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os) {
  *os << c.name;
}

// Location and group default to 0, which is also what the reader gives a line that leaves them
// out.
AssetInfo Info(std::string name, std::string md5, int32_t size, int32_t location = 0, int32_t group = 0) {
  return {std::move(name), std::move(md5), size, static_cast<ABLocationType>(location), group};
}

// The format as the cases fix it: fields are split by tabs, a line with fewer than three is
// skipped, the fourth and fifth default to 0, and fields from the sixth on are ignored. The first
// line is the version text and also an entry if it has enough fields. A carriage return stays in
// the line: "1.0.0\r" keeps it, while numbers allow white space around them.
std::vector<ReaderCase> ReaderCases() {
  return {
      {"FieldsAndDefaults",
       "1.0.0.1\nui/a\t" + kMd5A + "\t10\nui/b\t" + kMd5B + "\t20\t1\t3\n",
       true,
       "1.0.0.1",
       {Info("ui/a", kMd5A, 10), Info("ui/b", kMd5B, 20, 1, 3)},
       ""},
      {"FirstLineIsAnEntryToo",
       "1.0\tm0\t5\nx\tm1\t1",
       true,
       "1.0\tm0\t5",
       {Info("1.0", "m0", 5), Info("x", "m1", 1)},
       ""},
      {"CrLfStaysInLinesAndNumbersTolerateIt",
       "1.0.0\r\na\tm\t10\r\nb\tm2\t1\t1\t7\r\nc\tm3\t2\t1\r\nd\tm4\r\n",
       true,
       "1.0.0\r",
       {Info("a", "m", 10), Info("b", "m2", 1, 1, 7), Info("c", "m3", 2, 1)},
       ""},
      {"ByteOrderMarkIsKept",
       "\xEF\xBB\xBF"
       "1.0\n\xEF\xBB\xBF"
       "a\tm\t1",
       true,
       "\xEF\xBB\xBF"
       "1.0",
       {Info("\xEF\xBB\xBF"
             "a",
             "m", 1)},
       ""},
      {"FirstOfDuplicateNamesWins",
       "2.0\nui/a\t" + kMd5A + "\t10\nui/a\t" + kMd5B + "\t99\t1\t4\n",
       true,
       "2.0",
       {Info("ui/a", kMd5A, 10)},
       ""},
      {"NamesCompareExactly", "v\nA\tm\t1\na\tm\t2", true, "v", {Info("A", "m", 1), Info("a", "m", 2)}, ""},
      {"ListOrderIsKept",
       "v\nz\tm1\t1\nb\tm2\t2\nz\tm3\t3\na\tm4\t4",
       true,
       "v",
       {Info("z", "m1", 1), Info("b", "m2", 2), Info("a", "m4", 4)},
       ""},
      {"ShortLinesAndBlankLinesAreSkipped", "v\n\na\tb\n\nc\td\t3\n\n", true, "v", {Info("c", "d", 3)}, ""},
      {"SixthFieldOnIsIgnored", "v\na\tm\t1\t0\t2\tx\ty", true, "v", {Info("a", "m", 1, 0, 2)}, ""},
      {"NumberSignsAndWhiteSpace",
       "v\na\tm\t +12 \nb\tm\t-1\t 5\t-3 \nc\tm\t2147483647\nd\tm\t-2147483648",
       true,
       "v",
       {Info("a", "m", 12), Info("b", "m", -1, 5, -3), Info("c", "m", 2147483647),
        Info("d", "m", -2147483648)},
       ""},
      {"IllFormedUtf8BecomesReplacementCharacters",
       "v\na\xFF\tm\xE2\x82\t1",
       true,
       "v",
       {Info("a\xEF\xBF\xBD", "m\xEF\xBF\xBD", 1)},
       ""},
      {"NoLineFeedAtAll", "1.2.3", true, "1.2.3", {}, ""},
      {"LetterInSizeFailsAndKeepsEarlierEntries",
       "v\na\tm\t1\nb\tm\t12x\nc\tm\t3",
       false,
       "",
       {Info("a", "m", 1)},
       "line 3: the size"},
      {"BadNumberOnDuplicateLineStillFails",
       "v\na\tm\t1\na\tm\t1\tbad",
       false,
       "",
       {Info("a", "m", 1)},
       "location type"},
      {"LineOfTwoTabsIsAnEntryWithEmptySize",
       "v\na\tm\t1\n\t\t\nb\tm\t2",
       false,
       "",
       {Info("a", "m", 1)},
       "line 3"},
      {"SizeAboveInt32", "v\na\tm\t2147483648", false, "", {}, "32-bit range"},
      {"GroupBelowInt32", "v\na\tm\t1\t0\t-2147483649", false, "", {}, "group"},
      {"InnerSpaceInNumber", "v\na\tm\t1 2", false, "", {}, "not a decimal integer"},
      {"SignWithoutDigits", "v\na\tm\t+", false, "", {}, "size"},
      {"EmptyInput", "", false, "", {}, "bytes is null"},
  };
}

class VersionDataReaderTest : public testsupport::EngineTest,
                              public ::testing::WithParamInterface<ReaderCase> {};

void ExpectEntries(const std::shared_ptr<AssetInfoMap>& map, const std::vector<AssetInfo>& expected) {
  ASSERT_NE(map, nullptr);
  std::vector<AssetInfo> actual;
  // Iterates by reference on purpose: the check below compares addresses, and a copy would never
  // be equal.
  for (const AssetInfo& info : *map) {
    // The lookup by name must lead to the very element met in list order, which proves that index
    // and order agree.
    const AssetInfo* byName = map->find(info.AssetBundleName);
    EXPECT_EQ(byName, &info);
    actual.push_back(info);
  }
  // Compares as vectors, so the order of the list counts.
  EXPECT_EQ(actual, expected);
}

TEST_P(VersionDataReaderTest, PlainAndThroughTheDesLayerAlike) {
  const ReaderCase& c = GetParam();
  const std::string key = *BundleUtility::SecretKey();
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    // An encrypted empty list is one block of padding, so both paths meet the same plain bytes.
    std::string bytes = encrypted ? BundleUtility::Encrypt(c.input, key) : c.input;
    // The stale entry must be gone after success and after failure alike.
    auto map = std::make_shared<AssetInfoMap>(AssetInfoMap{Info("stale", "m", 1)});
    // Both outputs start with a value that no case expects, so a reader that left one untouched
    // would be noticed.
    std::string versionID = "unset";
    std::optional<std::string> error = "unset";
    bool ok = BundleUtility::ResolveVersionData(encrypted, bytes, map, versionID, error);
    EXPECT_EQ(ok, c.ok);
    ExpectEntries(map, c.entries);
    if (c.ok) {
      EXPECT_EQ(versionID, c.versionID);
      EXPECT_EQ(error, std::nullopt);
    } else {
      EXPECT_EQ(versionID, "0.0.0.0");
      ASSERT_TRUE(error.has_value());
      EXPECT_THAT(*error, StartsWith("Failed resolving version data: "));
      EXPECT_THAT(*error, ::testing::HasSubstr(c.errorPart));
    }
  }
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Lists, VersionDataReaderTest, ::testing::ValuesIn(ReaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

using VersionDataReaderEdgeTest = testsupport::EngineTest;

TEST_F(VersionDataReaderEdgeTest, MissingMapIsCreatedAndMissingBytesFail) {
  // Starts as null: the reader must create the map even when it fails.
  std::shared_ptr<AssetInfoMap> map;
  std::string versionID;
  std::optional<std::string> error;
  EXPECT_FALSE(BundleUtility::ResolveDecryptedVersionData(std::nullopt, map, versionID, error));
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->empty());
  EXPECT_EQ(error, "Failed resolving version data: bytes is null");
  EXPECT_EQ(versionID, "0.0.0.0");

  // Emptied again so that the encrypted reader has to create its own.
  map.reset();
  EXPECT_FALSE(BundleUtility::ResolveEncryptedVersionData(std::nullopt, map, versionID, error));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(error, "Failed resolving version data: bytes is null");
}

TEST_F(VersionDataReaderEdgeTest, LargeListKeepsTheFirstLineOfEachNameWhateverTheOrder) {
  // Names that tie on long prefixes, are prefixes of each other, hold NUL or non-ASCII bytes,
  // and repeat far apart: the map must hold the first line of each, in the order of the list.
  const std::string stems[] = {"", "a", std::string(31, 'x'), std::string(32, 'x'), std::string(40, 'x')};
  const std::string tails[] = {"", "a", "b", std::string(1, '\0'), "\x01", "\xC3\xA9", "ab", "a\xC3\xA9"};
  // A fixed seed gives the same list on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  std::string text = "9.9\n";
  AssetInfoMap expected;
  for (int i = 0; i < 3000; ++i) {
    // At most 5 * 8 * 8 = 320 different names for 3000 lines, so repeats are certain.
    std::string name = stems[rng() % 5] + tails[rng() % 8] + tails[rng() % 8];
    // The line's index goes into both md5 and size, so an entry shows which line it came from.
    std::string md5 = "m" + std::to_string(i);
    text += name + "\t" + md5 + "\t" + std::to_string(i) + "\n";
    // Relies on Add keeping the first entry of a name, the same rule that the reader is held to.
    expected.Add(Info(name, md5, i));
  }
  std::shared_ptr<AssetInfoMap> map;
  std::string versionID;
  std::optional<std::string> error;
  ASSERT_TRUE(BundleUtility::ResolveDecryptedVersionData(text, map, versionID, error));
  EXPECT_EQ(*map, expected);
}

TEST_F(VersionDataReaderEdgeTest, FirstLineReaderPlainAndEncrypted) {
  struct Case {
    std::optional<std::string> input;
    bool ok;
    std::string versionID;
  };
  // Empty input succeeds here with an empty version, while the reader that fills a map fails on
  // it. Missing bytes fail in both.
  const Case cases[] = {
      {"1.0.0\r\na\tm\t1", true, "1.0.0\r"},
      {"1.2.3", true, "1.2.3"},
      {"\n1.0", true, ""},
      {"", true, ""},
      {"v\ta\tbad-size\n", true, "v\ta\tbad-size"},  // only line 1 is read
      {std::nullopt, false, "0.0.0.0"},
  };
  const std::string key = *BundleUtility::SecretKey();
  for (const Case& c : cases) {
    for (bool encrypted : {false, true}) {
      SCOPED_TRACE(c.input.value_or("<none>") + (encrypted ? " encrypted" : " plain"));
      std::optional<std::string> bytes = c.input;
      // Missing bytes stay missing; there is nothing to encrypt.
      if (encrypted && bytes) bytes = BundleUtility::Encrypt(*bytes, key);
      std::string versionID;
      std::optional<std::string> error;
      // The view points into bytes, which therefore has to live until the call has returned.
      std::optional<std::string_view> view = bytes ? std::optional<std::string_view>(*bytes) : std::nullopt;
      bool ok = encrypted ? BundleUtility::ResolveEncryptedVersionData(view, versionID, error)
                          : BundleUtility::ResolveDecryptedVersionData(view, versionID, error);
      EXPECT_EQ(ok, c.ok);
      EXPECT_EQ(versionID, c.versionID);
      EXPECT_EQ(error.has_value(), !c.ok);
    }
  }
}

TEST_F(VersionDataReaderEdgeTest, DesLayerMatchesTheKnownVectorAndRoundTrips) {
  // Five bytes are padded to one block of eight, hence 16 hex digits. A fixed result catches a
  // change that a round trip would not, such as a different mode or padding on both sides.
  EXPECT_EQ(platform::ToHexLower(platform::AsBytes(BundleUtility::Encrypt("hello", "90415263"))),
            "ff739fe7252ebb29");
  std::string text = "1.0\na\tm\t1\n";
  EXPECT_EQ(BundleUtility::Decrypt(BundleUtility::Encrypt(text, "abcdefgh"), "abcdefgh"), text);
  // The key must be exactly eight bytes long, and "short" has five.
  EXPECT_THROW(BundleUtility::Encrypt(text, "short"), platform::KeySizeError);
  // Even an empty text encrypts to one block of padding, so empty ciphertext can never be valid.
  EXPECT_THROW(BundleUtility::Decrypt("", "abcdefgh"), platform::CryptoError);
}

TEST_F(VersionDataReaderEdgeTest, UndecryptableInputFailsWithTheCipherErrorAndNoSecret) {
  const std::string key = *BundleUtility::SecretKey();
  const std::string list = "1.0\na\tm\t1\nb\tm\t2\n";
  // The plain list is 16 bytes, two whole blocks, so it cannot be turned down by its length and
  // has to fail in the decryption.
  const std::string inputs[] = {
      BundleUtility::Encrypt(list, "wrongkey"),  // wrong key: broken padding
      list,                                      // plain text read through the layer
      "",                                        // no ciphertext at all
  };
  for (const std::string& bytes : inputs) {
    std::shared_ptr<AssetInfoMap> map = std::make_shared<AssetInfoMap>(AssetInfoMap{Info("stale", "m", 1)});
    std::string versionID;
    std::optional<std::string> error;
    EXPECT_FALSE(BundleUtility::ResolveEncryptedVersionData(bytes, map, versionID, error));
    EXPECT_TRUE(map->empty());
    EXPECT_EQ(versionID, "0.0.0.0");
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, StartsWith("Failed resolving version data: "));
    // Something must follow the prefix, so that the cause reaches the log or the caller.
    EXPECT_GT(error->size(), std::string("Failed resolving version data: ").size());
    EXPECT_EQ(error->find(key), std::string::npos);
    // The overload that reads the first line alone has to fail in the same way.
    EXPECT_FALSE(BundleUtility::ResolveEncryptedVersionData(bytes, versionID, error));
    EXPECT_EQ(versionID, "0.0.0.0");
  }
  // The key must not show up in the log either, whatever the level of the line.
  for (const auto& line : log_->Texts())
    EXPECT_EQ(line.find(key), std::string::npos);
}

TEST_F(VersionDataReaderEdgeTest, MissingOrBadKeySettingFailsTheDesLayerWithAText) {
  // Encrypted with a key given directly, before the setting is taken away, so the data itself is
  // good and only the setting can fail.
  const std::string encrypted = BundleUtility::Encrypt("1.0\na\tm\t1", "90415263");
  // One case has no key at all, the other a key of three bytes where eight are needed.
  for (std::optional<std::string> setting :
       {std::optional<std::string>(), std::optional<std::string>("123")}) {
    FreshProcess();
    AppEntry::AppSettings::SetForTest("SecretKey", setting);
    std::shared_ptr<AssetInfoMap> map;
    std::string versionID;
    std::optional<std::string> error;
    EXPECT_FALSE(BundleUtility::ResolveVersionData(true, encrypted, map, versionID, error));
    EXPECT_EQ(versionID, "0.0.0.0");
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, StartsWith("Failed resolving version data: "));
    // The plain reader needs no key.
    EXPECT_TRUE(BundleUtility::ResolveVersionData(false, "1.0\na\tm\t1", map, versionID, error));
  }
}

TEST_F(VersionDataReaderEdgeTest, AcceptanceNeedsAnEntryAndAVersionTextOnLineOne) {
  auto parse = [](const std::string& text) {
    std::shared_ptr<AssetInfoMap> map;
    std::string versionID;
    std::optional<std::string> error;
    BundleUtility::ResolveDecryptedVersionData(text, map, versionID, error);
    return BundleUtility::IsAcceptableVersionList(map, versionID);
  };
  EXPECT_TRUE(parse("1.0.2\na\tm\t1"));
  EXPECT_TRUE(parse("1.0.2\r\na\tm\t1\r\n"));  // the CR is white space around the last component
  EXPECT_FALSE(parse("1.0.2\n"));              // no entry
  EXPECT_FALSE(parse("1.0.2\na\tm\tx"));       // failed read
  EXPECT_FALSE(parse("release\na\tm\t1"));
  EXPECT_FALSE(parse("1.0\tm\t1"));  // line 1 is an entry, not a version text
  // A null map counts as a list without entries and is refused, not dereferenced.
  EXPECT_FALSE(BundleUtility::IsAcceptableVersionList(nullptr, "1.0"));
}

}  // namespace
}  // namespace DezezOvuridIrived
