// The container format: what the writer stores the reader gives back, and every damaged or
// truncated file yields no bundle and exactly one logged error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "hotupdate/BundleUtility.h"
#include "platform/AssetBundle.h"
#include "platform/bundle/Container.h"
#include "support/BundleFixtures.h"
#include "support/EngineFixture.h"

namespace platformtest {
namespace {

using platform::AssetBundle;
using platform::AssetType;
using platform::LogLevel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::BundleBuilder;
namespace pb = platform::bundle;

// Length of the prefix written before the bundle header. TableRoundTrips checks that
// AssetBundleOffsetSign is exactly this long, and the hand-made edits below count file positions
// from here.
constexpr uint64_t kOffset = DezezOvuridIrived::BundleUtility::AssetBundleOffset;
constexpr size_t kTable = kOffset + pb::kHeaderSize;  // file position of the table

// Overwrites `width` bytes in place, lowest byte first: value 2 with width 2 becomes 02 00. The
// string is never grown, so at + width must not exceed its size.
void PutLe(std::string& file, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    file[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Inverse of PutLe. Each char passes through uint8_t first, because a signed char such as 0xff
// would sign-extend and set all the higher bits of the result.
uint64_t GetLe(const std::string& file, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i)
    v |= static_cast<uint64_t>(static_cast<uint8_t>(file[at + i])) << (8 * i);
  return v;
}

// Rewrites a table field and fixes the header's CRC, so that only the reader's range checks can
// catch the change.
std::string PatchTable(std::string file, size_t tableAt, uint64_t value, int width) {
  // `tableAt` counts from the start of the table, not of the file. The edit must come before the
  // CRC is computed, or the header would describe the old bytes.
  PutLe(file, kTable + tableAt, value, width);
  // The header holds the table size at +8 and the table's CRC at +12. The size is read from the
  // file and left alone, so a patch may change values but not the length of the table.
  const uint64_t tableSize = GetLe(file, kOffset + 8, 4);
  PutLe(file, kOffset + 12, pb::Crc32(std::string_view(file).substr(kTable, tableSize)), 4);
  return file;
}

// Bundle "b1" with one text entry "n1" at path "p1": table offsets of its fields are fixed.
BundleBuilder Small() {
  BundleBuilder b("b1");
  b.Text("n1", "0123456789", "p1");
  return b;
}
// Strings in the table are a 4-byte length followed by their bytes, so the name "b1" takes 6 bytes
// and the entry count starts at 6. These constants hold only for the bundle of Small(); changing
// its name, path or entry name moves them.
constexpr size_t kCountAt = 4 + 2;           // after the name "b1"
constexpr size_t kPathLenAt = kCountAt + 4;  // the entry's path length
// From the path length at 10: 4 + 2 for the path "p1", 1 for the type, 4 + 2 for the name "n1".
// That puts the 8-byte data offset at 23 and the size at 31.
constexpr size_t kEntryOffsetAt = kPathLenAt + 4 + 2 + 1 + 4 + 2;
constexpr size_t kEntrySizeAt = kEntryOffsetAt + 8;

class ContainerTest : public testsupport::EngineTest {
 protected:
  int Errors() const { return log_->Count(LogLevel::Error); }
  testsupport::TempDir dir_;
};

TEST_F(ContainerTest, TableRoundTrips) {
  pb::BundleContent c;
  c.name = "ui/main";
  // The first asset has an explicit path in mixed case, the others none. The reader is expected to
  // return the first in lower case and to give the others "assets/" plus the lower-case name.
  c.assets = {{"Assets/UI/Main.prefab", AssetType::Prefab, "Main", pb::EncodePrefab({{"Main", -1, {"A.B"}}})},
              {"", AssetType::Text, "Notes", "hello"},
              {"", AssetType::Text, "Empty", ""}};
  c.dependencies = {"shader/common", "font/main"};
  c.references = {{"shader/common", "Skeleton/Default"}};
  // Objects refer to their parent by index in the same list, -1 for a root: "Child" hangs below
  // object 0. The two trailing flags are survive and active, and each is given a value that is
  // checked below.
  c.scenes = {{"main", {{"Root", -1, {"X.Y", "X.Z"}, true}, {"Child", 0, {}, false, false}}}};
  c.manifest = std::vector<pb::ManifestEntry>{{"ui/main", {"shader/common"}}, {"shader/common", {}}};
  const std::string file = pb::WriteBundle(c, DezezOvuridIrived::BundleUtility::AssetBundleOffsetSign);
  EXPECT_EQ(file.substr(0, kOffset), DezezOvuridIrived::BundleUtility::AssetBundleOffsetSign);

  std::string error;
  auto toc = pb::ParseToc(file, kOffset, 0, error);
  ASSERT_TRUE(toc) << error;
  EXPECT_EQ(toc->bundleName, "ui/main");
  ASSERT_EQ(toc->entries.size(), 3u);
  EXPECT_EQ(toc->entries[0].path, "assets/ui/main.prefab");
  EXPECT_EQ(toc->entries[1].path, "assets/notes");
  EXPECT_EQ(toc->entries[1].type, AssetType::Text);
  // Offsets count from the start of the data region and entries are packed without gaps, so the
  // second entry begins where the first ends.
  EXPECT_EQ(toc->entries[1].offset, toc->entries[0].size);
  EXPECT_EQ(toc->entries[2].size, 0u);
  // The data region reaches exactly to the end of the file; the writer adds nothing behind it.
  EXPECT_EQ(toc->dataSize, file.size() - kTable - toc->tableSize);
  EXPECT_EQ(toc->dependencies, c.dependencies);
  EXPECT_EQ(toc->references, c.references);
  ASSERT_EQ(toc->scenes.size(), 1u);
  const auto& objects = toc->scenes[0].objects;
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_THAT(objects[0].components, ElementsAre("X.Y", "X.Z"));
  EXPECT_TRUE(objects[0].survive);
  EXPECT_EQ(objects[1].parent, 0);
  EXPECT_FALSE(objects[1].active);
  EXPECT_EQ(toc->manifest, c.manifest);

  // The loader never reads the prefix: any bytes, any length.
  std::string other = pb::WriteBundle(c, "xyz");
  EXPECT_TRUE(pb::ParseToc(other, 3, 0, error)) << error;
}

struct Corrupt {
  const char* name;
  // Makes the file (or folder) at `path` from a good bundle's bytes.
  std::function<void(const std::string& path, const std::string& good)> make;
  // Text the single logged line must contain, besides the path. It ties each case to the check
  // meant to catch it, so a file refused for another reason fails the test.
  const char* why;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are on file before a
  // caller opens the path. An existing file is truncated first.
  std::ofstream(path, std::ios::binary) << bytes;
}

// WriteBundle does not refuse the contents used here and stores a matching CRC, so only the
// reader's checks of the table's meaning can reject the result.
std::string Built(pb::BundleContent c) {
  return pb::WriteBundle(c, DezezOvuridIrived::BundleUtility::AssetBundleOffsetSign);
}

TEST_F(ContainerTest, DamagedFilesYieldNoBundleAndOneError) {
  const std::string good = Small().Bytes();
  // Adapts a function from good bytes to damaged bytes into a Corrupt::make. `f` is captured by
  // value because the returned lambda outlives this call.
  auto bytes = [](std::function<std::string(std::string)> f) {
    return [f](const std::string& path, const std::string& g) { WriteFile(path, f(g)); };
  };
  // "A" is object 0 and names object 1 as its parent. A parent's index must be lower than the
  // object's own, so even an index that exists is refused when it points forward.
  pb::BundleContent badParent{"b", {}, {}, {}, {{"s", {{"A", 1, {}}, {"B", -1, {}}}}}, {}};
  pb::BundleContent badType{"b", {{"p", static_cast<AssetType>(200), "n", "x"}}, {}, {}, {}, {}};
  // The entry list names a manifest asset while the optional manifest, the last member, is empty.
  pb::BundleContent noManifest{"b", {{"p", AssetType::Manifest, "AssetBundleManifest", ""}}, {}, {}, {}, {}};
  pb::BundleContent noName{"", {}, {}, {}, {}, {}};
  // Cases run from the file itself through header and table to content. The CRC covers the table
  // alone, so edits to magic, version or flags need no new one, while the two checksum cases leave
  // it stale on purpose. Edits of table fields go through PatchTable.
  const std::vector<Corrupt> cases = {
      {"missing file", [](const std::string&, const std::string&) {}, "No such file"},
      {"folder", [](const std::string& p, const std::string&) { std::filesystem::create_directory(p); },
       "folder"},
      {"zero length", bytes([](std::string) { return std::string(); }), "too short"},
      {"prefix only", bytes([](std::string g) { return g.substr(0, kOffset); }), "too short"},
      {"header cut", bytes([](std::string g) { return g.substr(0, kOffset + 10); }), "too short"},
      {"bad magic", bytes([](std::string g) { return g[kOffset] = 'X', g; }), "magic"},
      {"bad version", bytes([](std::string g) { return PutLe(g, kOffset + 4, 2, 2), g; }), "version 2"},
      {"unknown flags", bytes([](std::string g) { return PutLe(g, kOffset + 6, 1, 2), g; }), "flags"},
      {"table cut", bytes([](std::string g) { return g.substr(0, kTable + 5); }), "truncated table"},
      {"data cut", bytes([](std::string g) { return g.substr(0, g.size() - 1); }), "truncated data"},
      {"table checksum", bytes([](std::string g) { return g[kTable + 4] ^= 1, g; }), "checksum"},
      {"header checksum", bytes([](std::string g) { return g[kOffset + 12] ^= 1, g; }), "checksum"},
      {"entry past the data", bytes([](std::string g) { return PatchTable(g, kEntryOffsetAt, 1, 8); }),
       "outside the data region"},
      {"entry size wraps", bytes([](std::string g) {
         // 1 + UINT64_MAX wraps to 0, so a reader that only compared offset + size with the data
         // size would accept this entry. The case before it needs no wrap: offset 1 plus size 10
         // is 11, past the 10 bytes of data.
         return PatchTable(PatchTable(g, kEntryOffsetAt, 1, 8), kEntrySizeAt, UINT64_MAX, 8);
       }),
       "outside the data region"},
      {"huge entry count", bytes([](std::string g) { return PatchTable(g, kCountAt, 0xFFFFFFFF, 4); }),
       "count exceeds"},
      {"text past the table", bytes([](std::string g) { return PatchTable(g, kPathLenAt, 0xFFFFFFF0, 4); }),
       "runs past the end"},
      {"parent after its object", bytes([&](std::string) { return Built(badParent); }), "does not precede"},
      {"unknown type", bytes([&](std::string) { return Built(badType); }), "unknown type 200"},
      {"manifest without data", bytes([&](std::string) { return Built(noManifest); }),
       "without manifest data"},
      {"no bundle name", bytes([&](std::string) { return Built(noName); }), "no name"},
  };
  int n = 0;
  for (const Corrupt& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a path of its own: one makes a folder there, and the missing file must find
    // nothing left by another case.
    const std::string path = dir_.path() + "/case" + std::to_string(n++);
    c.make(path, good);
    log_->Clear();
    EXPECT_EQ(AssetBundle::LoadFromFile(path, 0, kOffset), nullptr);
    auto lines = log_->Lines();
    // Fatal, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_THAT(lines[0].text, HasSubstr(path));
    EXPECT_THAT(lines[0].text, HasSubstr(c.why));
  }
  // A failed open must not leave a bundle registered as loaded.
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(ContainerTest, EveryTruncationAndEveryTableByteIsCaught) {
  BundleBuilder b("sweep");
  // Scene and manifest are there to put more kinds of record into the table, so that the sweep
  // crosses their bytes too.
  b.Text("a", "alpha").Scene({"s", {{"R", -1, {"C"}}}}).Manifest({{"x", {"y"}}});
  const std::string good = b.Bytes();
  const std::string path = dir_.path() + "/sweep.ab";
  std::string error;
  const uint64_t tableSize = pb::ParseToc(good, kOffset, 0, error)->tableSize;

  // Starts with the empty file and stops one byte short of the whole one, which would open.
  for (size_t len = 0; len < good.size(); ++len) {
    WriteFile(path, good.substr(0, len));
    log_->Clear();
    ASSERT_EQ(AssetBundle::LoadFromFile(path, 0, kOffset), nullptr) << "cut at " << len;
    ASSERT_EQ(Errors(), 1) << "cut at " << len;
  }
  // Starts behind the prefix, whose bytes are not checked, and ends with the table. A change
  // within one byte always alters a CRC-32, so every table byte is caught by the checksum; header
  // bytes depend on the checks of their fields.
  for (size_t at = kOffset; at < kTable + tableSize; ++at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x5a);
    WriteFile(path, bad);
    log_->Clear();
    ASSERT_EQ(AssetBundle::LoadFromFile(path, 0, kOffset), nullptr) << "byte " << at;
    ASSERT_EQ(Errors(), 1) << "byte " << at;
  }
  // The data region is checked per asset, when it is loaded.
  std::string bad = good;
  // The first data byte belongs to "a", the first entry, so the bundle still opens and the
  // manifest still loads.
  bad[kTable + tableSize] ^= 0x5a;
  WriteFile(path, bad);
  log_->Clear();
  auto bundle = AssetBundle::LoadFromFile(path, 0, kOffset);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->LoadAsset("a"), nullptr);
  EXPECT_EQ(Errors(), 1);
  EXPECT_THAT(log_->Texts()[0], HasSubstr("checksum"));
  EXPECT_TRUE(bundle->LoadAsset("AssetBundleManifest"));
}

TEST_F(ContainerTest, DamagedAssetBytesFailOnlyThatAssetWithOneError) {
  // Drops the last byte; the input must not be empty, since size() - 1 would wrap.
  auto cut = [](std::string s) { return s.substr(0, s.size() - 1); };
  struct Case {
    AssetType type;
    std::string bytes;
    const char* why;
  };
  // Raw stores these bytes under a matching checksum, so the decoder of each type has to find the
  // fault. Four 0xff bytes, for instance, read as a count of 4294967295 with nothing behind it.
  const std::vector<Case> cases = {
      {AssetType::Prefab, pb::EncodePrefab({}), "root"},
      {AssetType::Prefab, pb::EncodePrefab({{"A", -1, {}}, {"B", -1, {}}}), "second root"},
      {AssetType::Prefab, cut(pb::EncodePrefab({{"A", -1, {"C"}}})), "ends early"},
      {AssetType::Material, cut(pb::EncodeMaterial("S", 1)), "ends early"},
      {AssetType::Texture2D, cut(pb::EncodeTexture(1, 1, "abcd")), "runs past the end"},
      {AssetType::Sprite, pb::EncodeSprite({"t", 0, 0, 1, 1}) + "x", "left over"},
      {AssetType::ShaderVariants, std::string(4, '\xff'), "count exceeds"},
  };
  BundleBuilder b("damaged");
  for (size_t i = 0; i < cases.size(); ++i)
    b.Raw(cases[i].type, "bad" + std::to_string(i), cases[i].bytes);
  b.Text("fine", "ok");
  auto bundle = AssetBundle::LoadFromFile(b.WriteTo(dir_.path() + "/damaged.ab"), 0, kOffset);
  ASSERT_TRUE(bundle);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].why);
    log_->Clear();
    EXPECT_EQ(bundle->LoadAsset("bad" + std::to_string(i)), nullptr);
    ASSERT_EQ(Errors(), 1);
    EXPECT_THAT(log_->Texts()[0], HasSubstr(cases[i].why));
  }
  log_->Clear();
  EXPECT_EQ(bundle->LoadAllAssets().size(), 1u) << "all assets: the good one";
  // Every damaged asset has already failed once above and logs its error again here: a failed load
  // is tried anew, not remembered.
  EXPECT_EQ(Errors(), static_cast<int>(cases.size()));
}

// What ReadToc leaves unread: each entry's bytes against its CRC, and bytes after the data.
TEST_F(ContainerTest, VerifyPayloadNamesEachDamagedEntryAndAppendedBytes) {
  BundleBuilder b("payload");
  // Data positions: "alpha" takes 0 to 4, the empty entry nothing, "bravo" 5 to 9. Flipping 4 and
  // 5 therefore damages the last byte of one asset and the first of the next, which shows that the
  // entry bounds are exact.
  b.Text("a", "alpha").Text("empty", "").Text("b", "bravo");
  const std::string good = b.Bytes();
  std::string error;
  const auto goodToc = pb::ParseToc(good, kOffset, 0, error);
  const uint64_t dataAt = kTable + goodToc->tableSize;
  // Positions count from the start of the data region. `f` is a copy, so `good` stays whole for
  // the other cases.
  auto flip = [&](std::string f, std::initializer_list<uint64_t> at) {
    for (uint64_t i : at)
      f[dataAt + i] ^= 0x20;
    return f;
  };
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> faults;  // a text each fault must contain, in order
  };
  const Case cases[] = {
      {"whole", good, {}},
      {"first byte of a", flip(good, {0}), {"asset 'a' (text, assets/a.bytes) is damaged"}},
      {"last byte of the file", flip(good, {9}), {"asset 'b' (text, assets/b.bytes) is damaged"}},
      {"both", flip(good, {4, 5}), {"asset 'a'", "asset 'b'"}},
      {"junk appended", good + "junk", {"4 bytes follow the declared data"}},
      {"damage and junk", flip(good, {1}) + "x", {"asset 'a'", "1 bytes follow"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.path() + "/payload" + std::to_string(n++);
    WriteFile(path, c.file);
    // Must succeed for the damaged files too, since the damage lies outside what it reads.
    auto toc = pb::ReadToc(path, kOffset, 0, error);
    ASSERT_TRUE(toc) << error;
    const std::vector<std::string> faults = pb::VerifyPayload(path, *toc, kOffset);
    // Fatal, so that the loop below cannot index past the expected faults.
    ASSERT_EQ(faults.size(), c.faults.size()) << testing::PrintToString(faults);
    for (size_t i = 0; i < faults.size(); ++i)
      EXPECT_THAT(faults[i], HasSubstr(c.faults[i]));
  }
  // A file that cannot be opened gives one fault in all, not one for each entry of the table.
  EXPECT_THAT(pb::VerifyPayload(dir_.path() + "/absent", *goodToc, kOffset),
              ElementsAre(HasSubstr("No such file")));
}

// A load by path finds only the first of two assets of one type there: the writers refuse it.
TEST_F(ContainerTest, TwoAssetsOfOneTypeAtOnePathAreRefused) {
  using A = pb::AssetData;
  struct Case {
    const char* name;
    std::vector<A> assets;
    const char* error;  // empty: written
  };
  // Two assets clash when their lower-case paths and their types agree, with Texture and Texture2D
  // counting as one type. The second case puts another asset between the pair, so comparing
  // neighbours alone would miss it. A sprite may share its texture's path, and names may repeat at
  // different paths.
  const Case cases[] = {
      {"one name twice",
       {{"", AssetType::Text, "cfg", "1"}, {"", AssetType::Text, "cfg", "2"}},
       "assets 'cfg' (text) and 'cfg' (text) have the same path 'assets/cfg'"},
      {"paths differing in case",
       {{"Assets/UI/Main.prefab", AssetType::Prefab, "Main", ""},
        {"", AssetType::Text, "x", ""},
        {"assets/ui/main.prefab", AssetType::Prefab, "Other", ""}},
       "'Main' (prefab) and 'Other' (prefab) have the same path 'assets/ui/main.prefab'"},
      {"a default path met by an explicit one",
       {{"", AssetType::Texture, "Icon", ""}, {"assets/icon", AssetType::Texture2D, "icon2", ""}},
       "'Icon' (texture) and 'icon2' (texture2d)"},
      {"a sprite at its texture's path",
       {{"assets/icon.png", AssetType::Texture2D, "icon", ""},
        {"assets/icon.png", AssetType::Sprite, "icon", ""}},
       ""},
      {"one name at two paths", {{"a/x", AssetType::Text, "x", ""}, {"b/x", AssetType::Text, "x", ""}}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pb::BundleContent content{"dup", c.assets, {}, {}, {}, {}};
    const std::string path = dir_.path() + "/dup" + std::to_string(n++) + ".ab";
    const std::string err = pb::WriteBundleFile(path, content, "");
    if (*c.error == '\0') {
      EXPECT_EQ(err, "");
      EXPECT_TRUE(std::filesystem::exists(path));
    } else {
      EXPECT_THAT(err, HasSubstr("bundle 'dup': "));
      EXPECT_THAT(err, HasSubstr(c.error));
      // The writer reports the same text as the check on its own, so a caller can test content
      // beforehand and get the same answer.
      EXPECT_EQ(pb::CheckContent(content), err);
      // A refused bundle leaves no file behind at its path.
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

// What the reader refuses as larger than the format allows, the writers refuse to write.
TEST_F(ContainerTest, ContentBeyondTheFormatsBoundsIsRefused) {
  // One byte over the limit of 268435456. The string really is that large, and the braced list is
  // copied into the vector, so this test needs several hundred MiB for a moment.
  pb::BundleContent asset{
      "big", {{"", AssetType::Text, "blob", std::string(pb::kMaxEntrySize + 1, 'x')}}, {}, {}, {}, {}};
  EXPECT_THAT(pb::CheckContent(asset),
              HasSubstr("bundle 'big': asset 'blob' has 268435457 bytes, more than"));
  // The dependency's name alone is as long as the whole table may be; its length field and the
  // other fields push the table over.
  pb::BundleContent table{"big", {}, {std::string(pb::kMaxTableSize, 'd')}, {}, {}, {}};
  EXPECT_THAT(pb::CheckContent(table), HasSubstr("bundle 'big': its table of contents has"));
  // Giving up 64 bytes leaves room for those other fields, so the table fits again. This guards
  // against a limit that is set too low.
  table.dependencies[0].resize(pb::kMaxTableSize - 64);
  EXPECT_EQ(pb::CheckContent(table), "");
}

TEST_F(ContainerTest, AFileReplacedWhileOpenFailsItsLoads) {
  BundleBuilder b("replaced");
  b.Text("a", std::string(100, 'a')).Text("b", "b");
  const std::string path = b.WriteTo(dir_.path() + "/r.ab");
  auto bundle = AssetBundle::LoadFromFile(path, 0, kOffset);
  ASSERT_TRUE(bundle);
  // The open bundle keeps the table it read before, in which "b" lies at data position 100, while
  // the new file has only 10 bytes of data. Neither asset was loaded earlier, so both loads have
  // to go to the file.
  WriteFile(path, Small().Bytes());
  EXPECT_EQ(bundle->LoadAsset("a"), nullptr);
  EXPECT_EQ(bundle->LoadAsset("b"), nullptr);
  std::filesystem::remove(path);
  EXPECT_EQ(bundle->LoadAsset("b"), nullptr);
  // One error for each of the three failed loads. The log is not cleared in this test, so the
  // count also shows that the open itself logged no error.
  EXPECT_EQ(Errors(), 3);
}

}  // namespace
}  // namespace platformtest
