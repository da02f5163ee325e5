// The bundletool program as a user meets it: run as a child process on real files, its standard
// output, standard error and exit status read apart, its bundles and stores read back by the
// engine and the version-list reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../ScopedUmask.h"
#include "StoreChecks.h"
#include "hotupdate/BundleUtility.h"
#include "platform/AssetBundle.h"
#include "support/BundleFixtures.h"
#include "support/ChildProcess.h"
#include "support/EngineFixture.h"

namespace platformtest {
namespace {

using DezezOvuridIrived::BundleUtility;
using platform::AssetBundle;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::BundleBuilder;
namespace pb = platform::bundle;

// Position in a bundle file where the header begins, just after the prefix. The program assumes
// this same offset unless `--offset` is given, so tests that load a packed file in process pass it
// explicitly.
constexpr uint64_t kOffset = BundleUtility::AssetBundleOffset;

// Used both for the existence check in SetUp and for running the program, so the two cannot look
// at different files.
std::string ToolPath() {
  return testsupport::BuiltProgram("tools", "bundletool");
}

using ToolRun = testsupport::ProgramRun;
// Gives the exit status as `code` and the two output streams as `out` and `err`, so a test can
// require that one stream stays empty while the other carries text.
ToolRun RunTool(const std::vector<std::string>& args) {
  return testsupport::RunProgram(ToolPath(), args);
}

// The engine base is there for the tests that load the program's output back in process.
// GoogleTest builds a new fixture object for each test, so files written to `dir_` by one test are
// not seen by another.
class BundletoolTest : public testsupport::EngineTest {
 protected:
  // The base SetUp runs before the skip because GoogleTest still calls TearDown on a skipped test,
  // and the base should be set up by then. Skipping here also keeps the test body from running.
  void SetUp() override {
    EngineTest::SetUp();
    if (!std::filesystem::exists(ToolPath())) GTEST_SKIP() << "bundletool is not built at " << ToolPath();
  }
  testsupport::TempDir dir_;
};

// The last argument list is a complete store command with `--help` at its end. Help has to win
// over the command wherever it stands, so no store may be made from it.
TEST_F(BundletoolTest, AskedForHelpGoesToStandardOutputWithTheDescriptionFormat) {
  const std::string desc = dir_.Write("d.json", "{}");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"help"},
                                             {"dump", "--help"},
                                             {"dump", "-h"},
                                             {"pack", "--help"},
                                             {"store", desc, "--server", dir_.path() + "/srv", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    ToolRun r = RunTool(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.err, IsEmpty()) << "no argument was read as a file";
    EXPECT_THAT(r.out, AllOf(HasSubstr("usage:"), HasSubstr("bundletool dump <bundle-file>"),
                             HasSubstr("A bundle description"), HasSubstr("A store description"),
                             HasSubstr("\"manifestBundle\""), HasSubstr("  shadervariants  \"shaders\""),
                             HasSubstr("  texture2d       \"width\", \"height\"")));
    // The spaces on both sides match a row of the type table. A bare "manifest" would also match
    // the "manifestBundle" key, which the help text must contain.
    EXPECT_THAT(r.out, Not(HasSubstr("  manifest  "))) << "descriptions cannot name the manifest type";
  }
  // Checked once after the loop, since only the last argument list names this folder.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/srv"));
}

// Exit 2 is for arguments that cannot be understood, exit 1 for input that fails. The file "a.ab"
// does not exist, yet its rows expect 2: the argument list must be rejected before a file is
// opened. "18x" starts with a number but has text left over, so it is not taken as 18.
TEST_F(BundletoolTest, WrongUsageGoesToStandardErrorWithExitTwo) {
  // A real file, so that the rows using it fail for their missing or conflicting options and not
  // for an unreadable description.
  const std::string desc = dir_.Write("d.json", "{}");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"frobnicate"},
           {"--frobnicate"},
           {"dump"},
           {"dump", "--verbose"},
           {"dump", "a.ab", "b.ab"},
           {"dump", "a.ab", "--offset", "18x"},
           {"pack", desc},
           {"pack", desc, "--out"},
           {"store", desc},
           {"store", desc, "--package", "p", "--server", "s"},
           {"store", desc, "--package"},
       }) {
    SCOPED_TRACE(testing::PrintToString(args));
    ToolRun r = RunTool(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, AllOf(HasSubstr("usage:"), HasSubstr("bundletool --help")));
  }
}

// dump checks the bytes the table only describes: a flipped byte in an asset, or junk appended
// after the declared data, is damage, named on standard error with exit 1.
TEST_F(BundletoolTest, DumpReportsADamagedPayloadWithExitOne) {
  BundleBuilder b("ui/icons");
  b.Text("a", "alpha").Text("b", "bravo");
  const std::string good = b.Bytes();
  std::string error;
  // The data region starts after the prefix, the header and the table. The table's length depends
  // on the names and paths in it, so it is taken from the parsed good bytes.
  const uint64_t dataAt = kOffset + pb::kHeaderSize + pb::ParseToc(good, kOffset, 0, error)->tableSize;
  std::string flipped = good;
  // Asset bytes lie back to back: "alpha" takes 0 to 4 and "bravo" 5 to 9, so 7 is the 'a' of
  // "bravo". Asset 'a' stays whole, and the message must name 'b'.
  flipped[dataAt + 7] ^= 0x01;  // in "bravo"
  // Written below with an empty prefix, which puts its header at position 0. The program then
  // needs `--offset 0` to find it.
  BundleBuilder bare("bare");
  bare.Text("t", "text");
  struct Case {
    const char* name;
    std::string file;
    // Extra arguments placed after the path; empty means the default offset.
    std::vector<std::string> offset;
    int code;
    // Text expected directly after the file's path and a space; used only when `code` is not 0.
    std::string err;
  };
  const Case cases[] = {
      {"whole", good, {}, 0, ""},
      {"a flipped byte",
       flipped,
       {},
       1,
       "is damaged: asset 'b' (text, assets/b.bytes) is damaged: its bytes have CRC-32 0x"},
      {"junk appended", good + "junk", {}, 1, "is damaged: 4 bytes follow the declared data"},
      {"no prefix, at offset 0", pb::WriteBundle(bare.content(), ""), {"--offset", "0"}, 0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.path() + "/b" + std::to_string(n++) + ".ab";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child process opens it.
    std::ofstream(path, std::ios::binary) << c.file;
    std::vector<std::string> args{"dump", path};
    args.insert(args.end(), c.offset.begin(), c.offset.end());
    ToolRun r = RunTool(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\nasset text\t")) << "the table of contents is printed in any case";
    if (c.code == 0) {
      EXPECT_THAT(r.out, HasSubstr("every CRC-32 matches"));
      EXPECT_THAT(r.err, IsEmpty());
    } else {
      // The closing success line must be withheld on damage, because a reader of standard output
      // alone would otherwise take the bundle for whole.
      EXPECT_THAT(r.out, Not(HasSubstr("every CRC-32 matches")));
      EXPECT_THAT(r.err, HasSubstr(path + " " + c.err));
    }
  }
}

// A patch folder made for a server is read by a web server running as another user.
TEST_F(BundletoolTest, WrittenFilesAndFoldersTakeTheUsualMode) {
  // With this mask a folder created as 0777 gets 0755 and a file created as 0666 gets 0644. A file
  // made with a private mode such as 0600 and then renamed into place would fail the checks below.
  ScopedUmask mask(022);  // the child inherits it
  const std::string desc = dir_.Write("c/store.json", R"({"version": "1.0.0.1", "bundles": [
    {"name": "config", "assets": [{"type": "text", "name": "appConfig", "text": "{}"}]}]})");
  const std::string srv = dir_.path() + "/srv";
  ToolRun r = RunTool({"store", desc, "--server", srv});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ModeOf(srv), "0755");
  EXPECT_EQ(ModeOf(srv + "/Resources"), "0755");
  // Counted so that an empty folder cannot pass the loop without a single mode being checked.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(srv + "/Resources")) {
    SCOPED_TRACE(e.path().string());
    EXPECT_EQ(ModeOf(e.path().string()), "0644");
    ++files;
  }
  EXPECT_EQ(files, 3) << "config, the platform bundle, the version list";

  const std::string bundle = dir_.path() + "/config.ab";
  // A description with nothing but a name is enough for `pack`. This covers the mode of a single
  // bundle file, which is written by a different command than the store.
  const std::string bundleDesc = dir_.Write("c/config.json", R"({"name": "config"})");
  ASSERT_EQ(RunTool({"pack", bundleDesc, bundle}).code, 0);
  EXPECT_EQ(ModeOf(bundle), "0644");
}

TEST_F(BundletoolTest, StoreWritesAStoreThatReadsBack) {
  // The length 6 is given because the text holds a zero byte, where a plain C string would end
  // after 4. The literal is split after "\x7f" because 'E' is a hex digit and would be read as
  // part of the escape.
  dir_.Write("content/maindll.so", std::string("\x7f"
                                               "ELF\0\1",
                                               6));
  // The "file" value is found relative to the description's own folder, "content". The bundle
  // "start" depends on "shader/common", which is listed after it, so the order of bundles does not
  // have to follow their dependencies.
  const std::string desc = dir_.Write("content/store.json", R"({
    "version": "2.0.0.1",
    "bundles": [
      {"name": "hotupdatedll/maindll", "location": 1, "group": 4,
       "assets": [{"type": "text", "name": "maindll", "path": "Assets/ResourcesAssets/HotUpdateDll/MainDll.bytes",
                   "file": "maindll.so"}]},
      {"name": "start", "dependencies": ["shader/common"],
       "scenes": [{"name": "start", "objects": [{"name": "Root"}, {"name": "Child", "parent": 0, "active": false}]}]},
      {"name": "shader/common",
       "assets": [{"type": "shader", "name": "Skeleton/Default"},
                  {"type": "material", "name": "Skin", "shader": "Skeleton/Default", "renderQueue": 3100},
                  {"type": "shadervariants", "name": "CommonShaderVariant", "shaders": ["Skeleton/Default"]}]}
    ]})");
  const std::string pkg = dir_.path() + "/pkg";
  ToolRun stored = RunTool({"store", desc, "--package", pkg});
  ASSERT_EQ(stored.code, 0) << stored.err;
  VersionList list = ReadList(pkg + "/assets/Patches/version");
  EXPECT_EQ(list.versionId, "2.0.0.1");
  // Three described bundles and the platform bundle "Android", which the tool adds to hold the
  // manifest.
  EXPECT_EQ(list.infos->size(), 4u);
  EXPECT_EQ(list.infos->at("hotupdatedll/maindll").Group, 4);
  ExpectEntriesMatchFiles(list, pkg + "/assets/Patches");

  // The paths built by `open` use the "!assets/" form, which is not a folder on disk: the same
  // files were read above under "/assets/Patches". The engine is therefore made on `pkg` before
  // the first bundle is opened.
  MakeEngine(pkg);
  // Files in the store are named by their MD5, so a bundle name has to go through the version list
  // first. `at` throws if the list lacks the name.
  auto open = [&](const std::string& name) {
    return AssetBundle::LoadFromFile(pkg + "!assets/Patches/" + list.infos->at(name).MD5, 0, kOffset);
  };
  auto dll = open("hotupdatedll/maindll");
  ASSERT_TRUE(dll);
  // The description spells this path with capitals, but paths are stored in lower case, and this
  // is the stored form.
  auto* text = dll->LoadAsset<platform::TextAsset>("assets/resourcesassets/hotupdatedll/maindll.bytes");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->bytes(), std::string("\x7f"
                                       "ELF\0\1",
                                       6));
  auto shaders = open("shader/common");
  ASSERT_TRUE(shaders);
  EXPECT_EQ(shaders->LoadAsset<platform::MaterialAsset>("Skin")->material->renderQueue, 3100);
  auto start = open("start");
  ASSERT_TRUE(start);
  // The scene is asked for by its own name, so the bundle that holds it is opened first.
  engine().LoadScene("start");
  Frames(1);
  // The child's "parent" of 0 is the index of "Root" in the object list, which gives the path
  // "Root/Child". An inactive object can still be found this way, and its inactive state must have
  // survived the round trip.
  ASSERT_TRUE(engine().Find("Root/Child"));
  EXPECT_FALSE(engine().Find("Root/Child")->activeSelf());
  auto* m = open("Android")->LoadAsset<platform::AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(m);
  EXPECT_THAT(m->GetDirectDependencies("start"), ElementsAre("shader/common"));

  // The server form names the list by the resource version.
  ToolRun served = RunTool({"store", desc, "--server", dir_.path() + "/srv", "--res-version", "2.0.0.2"});
  ASSERT_EQ(served.code, 0) << served.err;
  // The description still says 2.0.0.1. The option must replace it both in the file name and
  // inside the list.
  EXPECT_EQ(ReadList(dir_.path() + "/srv/Resources/version_2.0.0.2").versionId, "2.0.0.2");
}

TEST_F(BundletoolTest, PackAndDump) {
  // Raw pixels at four bytes each: 2 wide by 1 high makes 8 bytes.
  dir_.Write("c/icon.rgba", "rgbargba");
  // The texture and the sprite are both named "icon". That is allowed because they differ in type,
  // and the typed loads below pick the right one.
  const std::string desc = dir_.Write("c/ui.json", R"({
    "name": "ui/icons", "dependencies": ["ui/common"],
    "references": [{"bundle": "ui/common", "asset": "frame"}],
    "assets": [{"type": "texture2d", "name": "icon", "width": 2, "height": 1, "file": "icon.rgba"},
               {"type": "sprite", "name": "icon", "texture": "icon", "rect": [0, 0, 2, 1]},
               {"type": "prefab", "name": "Cell", "objects": [{"name": "Cell", "components": ["UI.Cell"]}]}]})");
  const std::string file = dir_.path() + "/icons.ab";
  ToolRun packed = RunTool({"pack", desc, file});
  ASSERT_EQ(packed.code, 0) << packed.err;
  auto bundle = AssetBundle::LoadFromFile(file, 0, kOffset);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->LoadAsset<platform::Texture>("icon")->pixels(), "rgbargba");
  EXPECT_EQ(bundle->LoadAsset<platform::Sprite>("icon")->rect().width, 2u);
  EXPECT_THAT(bundle->GetDependencies(), ElementsAre("ui/common"));

  ToolRun dumped = RunTool({"dump", file});
  ASSERT_EQ(dumped.code, 0) << dumped.err;
  const std::string& dump = dumped.out;
  EXPECT_THAT(dump, HasSubstr("bundle ui/icons\n"));
  // The fields are type, name, path and position in the data region. The description gives no
  // path, so it is derived from the name, and as the first asset the texture starts at 0.
  EXPECT_THAT(dump, HasSubstr("asset texture2d\ticon\tassets/icon\t@0\t"));
  EXPECT_THAT(dump, HasSubstr("asset prefab\tCell"));
  EXPECT_THAT(dump, HasSubstr("dependency ui/common\n"));
  EXPECT_THAT(dump, HasSubstr("reference ui/common\tframe\n"));
}

// A failure names what is wrong on standard error, exit 1; nothing is written.
TEST_F(BundletoolTest, BadInputFailsWithAReadableMessage) {
  const std::string bad =
      dir_.Write("bad.json", R"({"name": "x", "assets": [{"type": "movie", "name": "m"}]})");
  const std::string noFile =
      dir_.Write("nofile.json", R"({"name": "x", "assets": [{"type": "text", "name": "t",
                                                          "file": "absent.bin"}]})");
  // Neither asset gives a path, so each gets one made from its name in lower case: "Config" and
  // "config" both end at "assets/config".
  const std::string twice = dir_.Write("twice.json", R"({"name": "cfg", "assets": [
    {"type": "text", "name": "Config", "text": "1"}, {"type": "text", "name": "config", "text": "2"}]})");
  // The first bundle is valid and the clash is in the second, where "x/A" and "X/a" both become
  // "x/a". The store must be refused as a whole, without the good bundle left behind. An asset "a"
  // in both bundles is no clash.
  const std::string storeTwice = dir_.Write("store-twice.json", R"({"version": "1", "bundles": [
    {"name": "ok", "assets": [{"type": "text", "name": "a"}]},
    {"name": "cfg", "assets": [{"type": "text", "name": "a", "path": "x/A"}, {"type": "text", "name": "b", "path": "X/a"}]}]})");
  const std::string manifest =
      dir_.Write("manifest.json", R"({"name": "x", "assets": [{"type": "manifest", "name": "m"}]})");
  // Long enough to hold a prefix and a header; a shorter file would be reported as too short
  // before its magic is looked at.
  const std::string junk = dir_.Write("junk.ab", std::string(64, 'j'));
  const std::string out = dir_.path() + "/o.ab";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Case& c : std::vector<Case>{
           {{"pack", bad, out},
            "unknown type \"movie\" (one of: text, prefab, material, texture, texture2d, sprite, "
            "shader, "
            "shadervariants)"},
           {{"pack", noFile, out}, "cannot read"},
           {{"pack", twice, out},
            "bundle 'cfg': assets 'Config' (text) and 'config' (text) have the same path"},
           {{"store", storeTwice, "--server", dir_.path() + "/srv"},
            "'a' (text) and 'b' (text) have the same path 'x/a'"},
           {{"pack", manifest, out}, "comes from \"manifest\""},
           {{"dump", junk}, "bad magic"},
           {{"dump", dir_.path() + "/absent.ab"}, "No such file"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ToolRun r = RunTool(c.args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_THAT(r.out, IsEmpty());
  }
  // The failing `pack` rows share this one output path, so a single check after the loop covers
  // them.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/srv"));
}

}  // namespace
}  // namespace platformtest
