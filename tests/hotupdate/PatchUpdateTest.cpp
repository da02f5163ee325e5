// The patch update from the boot on, against a loopback server that serves a patch folder from
// disk: which version is in use, what is downloaded, what the store and the preferences hold
// afterwards, the boxes of every failure and what their buttons do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PatchFixture.h"
#include "core/AppBuildFlag.h"
#include "core/AppDataMgr.h"
#include "core/AppEventMgr.h"
#include "core/AppMain.h"
#include "core/AppMgr.h"
#include "core/InitLang.h"
#include "hotupdate/AppUpdatePatchMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/WebRequest.h"
#include "platform/ui/TestDriver.h"
#include "support/ChildProcess.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {
namespace {

namespace fs = std::filesystem;
using DezezOvuridIrived::BundleUpdate;
using platform::Json;
using platform::ui::TestDriver;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;
using testsupport::RawBundle;
using testsupport::TestServer;

// The object path of the message box. The child names passed to BoxPart are joined to it with a
// slash, and Run treats this box appearing as the end of a failed or waiting update.
constexpr const char* kBox = "InitLayerNormal/MessageBoxPanel";
// Joins the parts that SetUp configures: the cluster's hotupUrl ends in /cdn, appTag is demo and v
// is 1.2.3. Change one of those and this path has to change with it, or the requests miss the
// served folder.
constexpr const char* kPatchPath = "/cdn/patch/demo/1.2.3/Android";
// The log line that stands for success. Boot clears the log, so finding it always refers to the
// latest boot.
constexpr const char* kSuccessLine = "[Native]StartGameInit";

std::string BoxPart(const char* child) {
  return std::string(kBox) + "/" + child;
}

class PatchUpdateTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fs::copy(testsupport::DemoPackage() + "/resources", pkg_.path() + "/resources",
             fs::copy_options::recursive);
    config_ = Json{{"v", "1.2.3"},
                   {"vc", "45"},
                   {"channelId", "1"},
                   {"json", server_.Url("/cdn/dev/demo/server.json")},
                   {"serverList", server_.Url("/cluster")},
                   {"appTag", "demo"}};
    SetCluster(false);
    SetRules("1.0.0.2");
    server_.ServeFolder(kPatchPath, patch_.path());
  }
  void TearDown() override {
    Release();
    EngineTest::TearDown();
  }

  // Replaces the cluster answer. The verify key is left out altogether when not wanted, so the
  // ordinary case tests its absence and not a value of 0.
  void SetCluster(bool verify) {
    Json cluster{{"clusterId", 1}, {"gates", Json::array()}, {"hotupUrl", server_.Url("/cdn")}};
    if (verify) cluster["verify"] = "1";
    server_.Route("/cluster", Json{{"clusters", Json{{"c1", cluster}}}}.dump());
  }
  // Replaces the rules that name the server's version. The limit counts in MiB: with 1, a patch of
  // exactly 1048576 bytes is downloaded without a question, with 0 the same patch asks.
  void SetRules(const std::string& resVer, int confirmDownloadSize = 5) {
    Json item{{"download", "https://store.example/app"},
              {"appRange", "1.0.0-2.0.0"},
              {"resVer", resVer},
              {"confirmDownloadSize", confirmDownloadSize}};
    server_.Route("/cdn/dev/demo/server.json", Json{{"Android", Json::array({item})}}.dump());
  }

  // A new process over the package and the data folder as they stand, booted; the log starts
  // empty and the events are counted from here.
  void Boot(platform::AppFacts facts = {}) {
    // Written before the new process starts, so that it reads the current config_.
    pkg_.Write("resources/appConfig.json", config_.dump());
    FreshProcess(pkg_.path(), std::move(facts));
    log_->Clear();
    events_.clear();
    // The listeners go in after the fresh process and before the boot scene loads, so events
    // raised early in the boot are counted too.
    for (AppEventType type : {AppEventType::UpdateLocalResVer, AppEventType::StartUpdatePatch,
                              AppEventType::ExtraDownloadCompletion})
      AppEventMgr::Instance().AddEvent(type, EventListener<>(this, static_cast<uint64_t>(type),
                                                             [this, type] { events_.push_back(type); }));
    AppEventMgr::Instance().AddEvent(
        AppEventType::UpdateProgressTxt,
        EventListener<std::string>(this, 100, [this](const std::string& text) { texts_.push_back(text); }));
    RegisterBootScene();
    engine().LoadScene(kBootSceneName);
  }
  enum class Outcome { Success, Box, None };
  // Runs frames until the success line is logged or the box opens, whichever is first. If both
  // hold, Success wins; None means the cap ran out with neither.
  Outcome Run(double cap = 15) {
    testsupport::RunFramesUntil(
        engine(), [&] { return Succeeded() || BoxOpen(); }, cap);
    return Succeeded() ? Outcome::Success : BoxOpen() ? Outcome::Box : Outcome::None;
  }
  bool Succeeded() const { return log_->Count(kSuccessLine) > 0; }
  bool BoxOpen() const { return AppUIMgr::Instance().ExistUI(UIName::MessageBoxPanel); }
  std::string Title() const { return TestDriver::PlainText(BoxPart("TxtTiltle")); }
  std::string Message() const { return TestDriver::PlainText(BoxPart("TxtInfo")); }
  std::string OkText() const { return TestDriver::Text(BoxPart("BtnOK")); }
  // A hidden button gives an empty text, so comparing with "" checks that the box offers no way to
  // cancel.
  std::string CancelText() const {
    return TestDriver::Visible(BoxPart("BtnCancel")) ? TestDriver::Text(BoxPart("BtnCancel")) : "";
  }
  // A failed ASSERT here leaves only this method, not the test that called it. The reason from the
  // driver is added to the message.
  void Click(const char* button) {
    std::string why;
    ASSERT_TRUE(TestDriver::Click(BoxPart(button), &why)) << why;
  }
  static std::string L(const char* key) { return InitLang::Instance().Lang(key); }

  std::string Data() const { return data_->path() + "/data"; }
  std::string Store() const { return Data() + "/Patches"; }
  std::string BuiltIn() const { return pkg_.path() + "/assets/Patches"; }
  std::vector<std::string> StoreFiles() const {
    return platform::Files::ListFiles(Store()).value_or(std::vector<std::string>{});
  }
  std::string StoreText(const std::string& name) const {
    return platform::Files::ReadAll(Store() + "/" + name).value_or("<none>");
  }
  int Fetches(const RawBundle& b) const {
    return static_cast<int>(server_.RequestsTo(std::string(kPatchPath) + "/Resources/" + b.md5).size());
  }
  // Every request for `b` waits until the test calls Release (or until the test ends), so that
  // the test decides when its downloads end.
  void Hold(const RawBundle& b) {
    server_.Handle(std::string(kPatchPath) + "/Resources/" + b.md5, [this, bytes = b.bytes](const auto&) {
      while (!released_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return TestServer::Reply{200, bytes};
    });
  }
  void Release() { released_ = true; }
  int ListFetches(const std::string& resVer) const {
    return static_cast<int>(
        server_.RequestsTo(std::string(kPatchPath) + "/Resources/version_" + resVer).size());
  }
  // The preferences file as a new process reads it.
  platform::PlayerPrefs Prefs() const { return platform::PlayerPrefs(Data() + "/prefs.json"); }
  // A data folder as on a fresh install.
  void ClearData() {
    fs::remove_all(Data());
    fs::create_directories(Store());
  }
  int Count(AppEventType type) const {
    return static_cast<int>(std::count(events_.begin(), events_.end(), type));
  }
  // The store holds exactly the list and its bundles, each matching its MD5.
  void ExpectSoundStore(const std::vector<RawBundle>& list, const std::string& version = "1.0.0.2") const {
    std::vector<std::string> expected{"version"};
    for (const RawBundle& b : list) {
      expected.push_back(b.md5);
      EXPECT_EQ(DezezOvuridIrived::BundleUtility::GetMD5HashFromFile(Store() + "/" + b.md5), b.md5) << b.name;
    }
    EXPECT_THAT(StoreFiles(), UnorderedElementsAreArray(expected));
    EXPECT_EQ(StoreText("version"), testsupport::VersionListText(version, list));
  }

  std::atomic<bool> released_{false};  // before the server, whose handlers read it
  TestServer server_;
  // pkg_ is the installed package that every boot starts from; patch_ is the folder the server
  // hands out under kPatchPath.
  testsupport::TempDir pkg_, patch_;
  Json config_;
  std::vector<AppEventType> events_;
  // Boot does not clear this one, unlike events_. After a second boot it still begins with the
  // texts of the first, so look at back() for the latest.
  std::vector<std::string> texts_;
};

std::vector<std::string> Md5s(const std::vector<RawBundle>& bundles) {
  std::vector<std::string> out;
  for (const RawBundle& b : bundles)
    out.push_back(b.md5);
  return out;
}

// From a fresh install over a package that carries version 1: only what the package lacks comes
// from the server; the store ends with exactly the new list's bundles; a second start is quiet.
TEST_F(PatchUpdateTest, AFreshInstallDownloadsWhatThePackageLacksAndEndsInSuccess) {
  // Each bundle stands for one reason to fetch or not: a is in the package unchanged, bOld was
  // replaced by bNew, c is new, dyn has location 1 and is left alone although the package lacks
  // it, and e is listed by the package but its file is gone.
  const RawBundle a = RawBundle::Make("ui/a", 3000);
  const RawBundle bOld = RawBundle::Make("ui/b", 2000, 0, 1);
  const RawBundle bNew = RawBundle::Make("ui/b", 2500, 0, 2);
  const RawBundle c = RawBundle::Make("ui/c", 4000);
  const RawBundle dyn = RawBundle::Make("dyn/d", 1000, 1);
  RawBundle eInPackage = RawBundle::Make("ui/e", 1500, 1);  // the package lists it, without its file
  RawBundle e = eInPackage;
  // The same content under the same MD5, but now with location 0 in the server's list, so this one
  // has to be fetched.
  e.location = 0;
  const RawBundle android = testsupport::PlatformBundle();  // so the game init that follows can start
  testsupport::WriteStoreFolder(BuiltIn(), "1.0.0.1", {a, bOld, eInPackage, android});
  fs::remove(BuiltIn() + "/" + eInPackage.md5);
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {a, bNew, c, dyn, e, android});
  fs::create_directories(Store());
  // A file that belongs to no list. The exact comparison of the store further down shows that the
  // update removes it.
  ASSERT_EQ(platform::Files::WriteAtomic(Store() + "/left-over.bin", "junk"), "");

  Boot();
  ASSERT_EQ(Run(), Outcome::Success) << BoxOpen();
  EXPECT_EQ(Fetches(a), 0);
  EXPECT_EQ(Fetches(dyn), 0);
  EXPECT_EQ(Fetches(bNew), 1);
  EXPECT_EQ(Fetches(c), 1);
  EXPECT_EQ(Fetches(e), 1);
  // Three files are expected: 2500 bytes for bNew, 4000 for c and 1500 for e, which is the 8000 in
  // the log line below. Bundles a and android stay in the package and are not copied to the store.
  std::vector<std::string> expected = Md5s({bNew, c, e});
  expected.push_back("version");
  EXPECT_THAT(StoreFiles(), UnorderedElementsAreArray(expected));
  EXPECT_EQ(StoreText("version"), testsupport::VersionListText("1.0.0.2", {a, bNew, c, dyn, e, android}));
  EXPECT_EQ(StoreText(c.md5), c.bytes);
  EXPECT_EQ(BundleUpdate::localResVer(), "1.0.0.2");
  ASSERT_NE(AppDataMgr::Instance().NewServerBundleInfos, nullptr);
  // All six entries of the server's list are kept, including dyn, which was not downloaded.
  EXPECT_EQ(AppDataMgr::Instance().NewServerBundleInfos->size(), 6u);
  EXPECT_EQ(Count(AppEventType::StartUpdatePatch), 1);
  EXPECT_EQ(Count(AppEventType::ExtraDownloadCompletion), 1);
  EXPECT_GE(Count(AppEventType::UpdateLocalResVer), 2);
  EXPECT_TRUE(log_->Contains("to download files, patchesCount:3, patchesSize:8000"));
  EXPECT_EQ(texts_.back(), L("Complete"));
  platform::PlayerPrefs prefs = Prefs();
  // The default of -1 tells a value that was never written from the 0 that a passed check leaves.
  EXPECT_EQ(prefs.GetInt("RecordCheckMD5Result", -1), 0);
  // The record names the package's own version, not the one just installed. A later start compares
  // it to notice that the package was replaced.
  EXPECT_EQ(prefs.GetString("RecordStreamingVersionID"), "1.0.0.1");
  EXPECT_EQ(prefs.GetString("firstDownloadRes"), "1");

  // The next start: the versions agree and the last check passed: no list, no check.
  const int lists = ListFetches("1.0.0.2");
  Boot();
  ASSERT_EQ(Run(), Outcome::Success);
  EXPECT_EQ(ListFetches("1.0.0.2"), lists);
  EXPECT_FALSE(log_->Contains("start check md5"));
  EXPECT_EQ(Count(AppEventType::ExtraDownloadCompletion), 0);
  EXPECT_EQ(BundleUpdate::localResVer(), "1.0.0.2");
}

// Two entries of the package's list share one file: the first one says whether the package
// carries it. Here it does, so the server's entry of that file is not downloaded.
TEST_F(PatchUpdateTest, ThePackagesFirstEntryOfAFileSaysWhetherItCarriesIt) {
  const RawBundle a = RawBundle::Make("ui/a", 1000);
  RawBundle alias = a;
  alias.name = "ui/a-alias";
  alias.location = 1;  // Dynamic: by this entry alone the package would lack the file
  testsupport::WriteStoreFolder(BuiltIn(), "1.0.0.1", {a, alias});
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {a});
  Boot();
  ASSERT_EQ(Run(), Outcome::Success);
  EXPECT_EQ(Fetches(a), 0);
  EXPECT_THAT(StoreFiles(), UnorderedElementsAreArray({std::string("version")}));
}

// Steps C5 to C8: which list is in use, what a caught-up local list leaves behind, and when the
// server's list is asked for.
TEST_F(PatchUpdateTest, TheVersionInUseDecidesWhatHappens) {
  const RawBundle n = RawBundle::Make("ui/n", 1000);
  const RawBundle d = RawBundle::Make("dyn/d", 800, 1);
  // An empty builtIn or local means that no such list is written, an empty recordedBuiltIn leaves
  // the preference unset, and an empty storeAfter skips the look at the store.
  struct Case {
    const char* name;
    std::string builtIn, local, server;
    std::string recordedBuiltIn;
    int checkResult;
    std::string inUse;
    bool listAsked, checked;
    std::vector<std::string> storeAfter;  // for cases that fetch nothing
  };
  const Case cases[] = {
      {"versions agree, package unchanged",
       "1.0.0.1",
       "1.0.0.2",
       "1.0.0.2",
       "1.0.0.1",
       0,
       "1.0.0.2",
       false,
       false,
       {"version", n.md5, d.md5, "test_mark.dat"}},
      {"versions agree, package updated",
       "1.0.0.1",
       "1.0.0.2",
       "1.0.0.2",
       "1.0.0.0",
       0,
       "1.0.0.2",
       true,
       true,
       {}},
      {"versions agree, last check failed",
       "1.0.0.1",
       "1.0.0.2",
       "1.0.0.2",
       "1.0.0.1",
       1,
       "1.0.0.2",
       false,
       true,
       {"version", n.md5, d.md5, "test_mark.dat"}},
      {"package as new as the local list",
       "1.0.0.2",
       "1.0.0.2",
       "1.0.0.2",
       "1.0.0.2",
       0,
       "1.0.0.2",
       false,
       false,
       {d.md5, "test_mark.dat"}},
      {"local list newer than the package",
       "1.0.0.1",
       "1.0.0.3",
       "1.0.0.3",
       "1.0.0.1",
       0,
       "1.0.0.3",
       false,
       false,
       {"version", n.md5, d.md5, "test_mark.dat"}},
      {"no list at all", "", "", "1.0.0.2", "", 0, "0.0.0.0", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearData();
    // ClearData covers only the data folder; the package's list from the previous case has to go
    // separately.
    fs::remove_all(BuiltIn());
    if (!c.builtIn.empty()) testsupport::WriteStoreFolder(BuiltIn(), c.builtIn, {n, d});
    if (!c.local.empty()) testsupport::WriteStoreFolder(Store(), c.local, {n, d});
    // Shows whether a start cleans the store. In the cases that name their files afterwards it is
    // expected to survive, even where the check runs.
    ASSERT_EQ(platform::Files::WriteAtomic(Store() + "/test_mark.dat", "x"), "");
    testsupport::WritePatchFolder(patch_.path(), c.server, {n, d});
    {
      // Lives in its own block so that this object is gone before the new process opens the same
      // file.
      platform::PlayerPrefs prefs(Data() + "/prefs.json");
      if (!c.recordedBuiltIn.empty()) prefs.SetString("RecordStreamingVersionID", c.recordedBuiltIn);
      prefs.SetInt("RecordCheckMD5Result", c.checkResult);
    }
    SetRules(c.server);
    const int before = ListFetches(c.server);
    Boot();
    ASSERT_EQ(Run(), Outcome::Success);
    EXPECT_TRUE(log_->Contains("[Native][CheckUpdate]localDeviceVersionID:" + c.inUse));
    EXPECT_EQ(ListFetches(c.server) > before, c.listAsked);
    EXPECT_EQ(log_->Contains("[Native]start check md5"), c.checked);
    if (!c.storeAfter.empty()) {
      EXPECT_THAT(StoreFiles(), UnorderedElementsAreArray(c.storeAfter));
    }
  }
}

// The list of the announced version 1.0.0.3 names itself 1.0.0.2: once checked, the update
// goes on with the announced version, as the servers see it, over the list as it came.
TEST_F(PatchUpdateTest, AListThatNamesAnotherVersionEndsOnTheAnnouncedOne) {
  const RawBundle a = RawBundle::Make("ui/a", 1000);
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {a});
  const std::string list = testsupport::VersionListText("1.0.0.2", {a});
  server_.Route(std::string(kPatchPath) + "/Resources/version_1.0.0.3", list);
  SetRules("1.0.0.3");
  Boot();
  ASSERT_EQ(Run(), Outcome::Success);
  EXPECT_EQ(BundleUpdate::localResVer(), "1.0.0.3");
  EXPECT_EQ(StoreText("version"), list);
  EXPECT_EQ(StoreText(a.md5), a.bytes);
}

TEST_F(PatchUpdateTest, AFailedListRequestOffersRetryAndCancelQuits) {
  const RawBundle a = RawBundle::Make("ui/a", 1000);
  Boot();
  ASSERT_EQ(Run(), Outcome::Box);
  EXPECT_EQ(Title(), L("NetError"));
  EXPECT_EQ(Message(), L("ReqRemoteVersionFail"));
  EXPECT_EQ(OkText(), L("Retry"));
  EXPECT_EQ(CancelText(), L("Cancel"));
  EXPECT_THAT(texts_, ::testing::Contains(L("GetRemoteConfigFail")));
  EXPECT_TRUE(log_->Contains("[Native]req version error, url:"));
  EXPECT_TRUE(log_->Contains("[Native]OnUpdateFailed"));
  EXPECT_TRUE(StoreFiles().empty());

  // The list is there now: Retry runs the update again.
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {a});
  Click("BtnOK");
  ASSERT_EQ(Run(), Outcome::Success);
  EXPECT_EQ(StoreText(a.md5), a.bytes);

  // A stall past the time-out fails the same way; Cancel quits.
  ClearData();
  server_.SetFault(std::string(kPatchPath) + "/Resources/version_1.0.0.2",
                   {.stallBeforeHeaders = TestServer::kForever});
  Boot();
  // The stall never ends by itself, so this short limit is what brings the box up before Run's cap
  // is reached. It is set between Boot and Run, ahead of the frames that Run drives.
  AppUpdatePatchMgr::RequestTimeOut = 1;
  ASSERT_EQ(Run(), Outcome::Box);
  EXPECT_EQ(Message(), L("ReqRemoteVersionFail"));
  Click("BtnCancel");
  EXPECT_TRUE(platform::App().quitRequested());
}

// A list that cannot be read ends in the box that quits, and the store is left as it was: no
// entry is never an empty store that deletes every bundle.
TEST_F(PatchUpdateTest, AnUnreadableListEndsInTheQuitBoxAndTouchesNothing) {
  const RawBundle a = RawBundle::Make("ui/a", 1000);
  const std::string listPath = std::string(kPatchPath) + "/Resources/version_1.0.0.2";
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"empty", ""},
      {"no entry", "1.0.0.2\n"},
      {"first line no version", "<html>\n" + testsupport::VersionListText("1.0.0.2", {a}).substr(8)},
      {"a bad number", "1.0.0.2\nui/a\t" + a.md5 + "\tlots\n"},
      {"only refused MD5s",
       "1.0.0.2\nui/a\t../../etc/passwd\t10\nui/b\tABCDEF0123456789ABCDEF0123456789\t10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearData();
    // An older but complete store, so that there is something to lose if an unreadable list were
    // taken for an empty one.
    testsupport::WriteStoreFolder(Store(), "1.0.0.1", {a});
    server_.Route(listPath, c.body);
    Boot();
    ASSERT_EQ(Run(), Outcome::Box);
    EXPECT_EQ(Title(), "");
    EXPECT_EQ(Message(), L("AnylaseConfigFail"));
    EXPECT_EQ(OkText(), L("Ok"));
    EXPECT_EQ(CancelText(), "");
    EXPECT_TRUE(log_->Contains("[Native]parse remote version fail.Failed resolving version data"));
    EXPECT_THAT(StoreFiles(), UnorderedElementsAreArray({a.md5, std::string("version")}));
    // Still unset: the update stops at the list, before any check result is recorded.
    EXPECT_EQ(Prefs().GetInt("RecordCheckMD5Result", -1), -1);
    Click("BtnOK");
    EXPECT_TRUE(platform::App().quitRequested());
  }
}

TEST_F(PatchUpdateTest, AnEntryWhoseMd5IsNoFileNameIsRefusedAndTheRestIsUsed) {
  const RawBundle a = RawBundle::Make("ui/a", 1000);
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {a});
  const std::string list = testsupport::VersionListText("1.0.0.2", {a}) + "ui/evil\t../../../x\t10\t0\t0\n";
  // The route answers in place of the version file in the folder, while bundle a still comes from
  // the folder.
  server_.Route(std::string(kPatchPath) + "/Resources/version_1.0.0.2", list);
  Boot();
  ASSERT_EQ(Run(), Outcome::Success);
  EXPECT_TRUE(log_->Contains("the entry ui/evil is refused"));
  EXPECT_THAT(StoreFiles(), UnorderedElementsAreArray({a.md5, std::string("version")}));
  EXPECT_FALSE(fs::exists(Data() + "/x"));
}

// Five at a time, the sixth when one has finished, and one request for two names of one file.
TEST_F(PatchUpdateTest, AtMostFiveDownloadsRunAndEachFileIsFetchedOnce) {
  std::vector<RawBundle> bundles;
  for (int i = 0; i < 6; ++i)
    bundles.push_back(RawBundle::Make("ui/b" + std::to_string(i), 20000));
  // Copies the MD5 and the bytes along with everything else and changes only the name, so both
  // entries point to the same file on the server.
  RawBundle twin = bundles[0];
  twin.name = "ui/twin";
  bundles.push_back(twin);
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", bundles);
  // The delay makes the downloads overlap. Without it a small file could be finished before the
  // fifth request starts, and the highest number in flight would say nothing about the limit.
  for (const RawBundle& b : bundles)
    server_.SetFault(std::string(kPatchPath) + "/Resources/" + b.md5, {.stallBeforeHeaders = 0.4});
  Boot();
  ASSERT_EQ(Run(), Outcome::Success);
  EXPECT_EQ(server_.MaxInFlight(), 5);
  for (const RawBundle& b : bundles)
    EXPECT_EQ(Fetches(b), 1) << b.name;
  EXPECT_TRUE(log_->Contains("ui/twin shares its file"));
  EXPECT_EQ(StoreFiles().size(), 7u);  // six bundles and the list
}

// The first download fails while the next four are still coming: no download starts after the
// one that found the error, though the four then free their places.
TEST_F(PatchUpdateTest, AFailedDownloadStopsTheStartsOfTheRest) {
  std::vector<RawBundle> bundles;
  for (int i = 0; i < 8; ++i)
    bundles.push_back(RawBundle::Make("ui/b" + std::to_string(i), 20000));
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", bundles);
  server_.SetFault(std::string(kPatchPath) + "/Resources/" + bundles[0].md5, {.status = 500});
  for (int i = 1; i <= 4; ++i)
    Hold(bundles[i]);
  Boot();
  ASSERT_TRUE(
      testsupport::RunFramesUntil(engine(), [&] { return log_->Contains("[Native]DownloadFile error:"); }));
  EXPECT_EQ(Fetches(bundles[0]), 4);
  Release();
  ASSERT_EQ(Run(), Outcome::Box);
  EXPECT_EQ(Title(), L("UpdateFail"));
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] {
    for (int i = 1; i <= 4; ++i)
      if (StoreText(bundles[i].md5) != bundles[i].bytes) return false;
    return BundleUpdate::m_currentRequests.empty();
  }));
  EXPECT_EQ(Fetches(bundles[6]), 0);
  EXPECT_EQ(Fetches(bundles[7]), 0);
  EXPECT_FALSE(Succeeded());
}

// A download that keeps failing: the failure box with its error, also when another download
// succeeds after it; the old list stays, and the record holds what was to come, so the next
// start checks what arrived.
TEST_F(PatchUpdateTest, ADownloadThatKeepsFailingShowsTheUpdateFailureBox) {
  const RawBundle a = RawBundle::Make("ui/a", 5000);
  const RawBundle b = RawBundle::Make("ui/b", 5000);
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {a, b});
  const std::string bPath = std::string(kPatchPath) + "/Resources/" + b.md5;
  server_.SetFault(bPath, {.status = 500});
  Hold(a);
  Boot();
  ASSERT_TRUE(
      testsupport::RunFramesUntil(engine(), [&] { return log_->Contains("[Native]DownloadFile error:"); }));
  EXPECT_FALSE(BoxOpen());  // a is still coming
  Release();
  ASSERT_EQ(Run(), Outcome::Box);
  EXPECT_EQ(StoreText(a.md5), a.bytes);
  EXPECT_EQ(Title(), L("UpdateFail"));
  EXPECT_THAT(Message(), StartsWith(L("updateFailedTips")));
  EXPECT_THAT(Message(), HasSubstr("500"));
  EXPECT_EQ(OkText(), L("Ok"));
  EXPECT_EQ(Fetches(b), 4);  // the first attempt and three retries
  EXPECT_THAT(texts_.back(), StartsWith(L("UpdateFail")));
  EXPECT_FALSE(fs::exists(Store() + "/version"));
  EXPECT_EQ(Prefs().GetInt("RecordCheckMD5Result", -1), 1);
  const auto record = platform::ParseJson(StoreText("CheckPatchMD5.txt"));
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->contains(a.md5) && record->contains(b.md5)) << record->dump();
  Click("BtnOK");
  EXPECT_TRUE(platform::App().quitRequested());

  // Damage what arrived; the server is well again: the next start fetches b, checks a (it is in
  // the record), repairs it and succeeds.
  ASSERT_EQ(platform::Files::WriteAtomic(Store() + "/" + a.md5, "damaged"), "");
  server_.ClearFaults(bPath);
  Boot();
  ASSERT_EQ(Run(), Outcome::Success);
  EXPECT_EQ(StoreText(a.md5), a.bytes);
  EXPECT_EQ(StoreText(b.md5), b.bytes);
  EXPECT_FALSE(fs::exists(Store() + "/CheckPatchMD5.txt"));
}

// A bundle named by its own MD5 whose download failed part-way: the next start finds its file and
// does not fetch it, so only the check can tell that it is short. It is in the record, so the
// check hashes it and the repair fetches it whole.
TEST_F(PatchUpdateTest, APartialFileOfABundleNamedByItsMd5IsRepairedAtTheNextStart) {
  RawBundle named = RawBundle::Make("x", 300000);
  named.name = named.md5;
  const RawBundle a = RawBundle::Make("ui/a", 1000);
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {a, named});
  const std::string path = std::string(kPatchPath) + "/Resources/" + named.md5;
  server_.QueueFault(path, {.cutAfter = 4000});
  server_.SetFault(path, {.status = 500});
  Boot();
  ASSERT_EQ(Run(), Outcome::Box);
  EXPECT_EQ(Title(), L("UpdateFail"));
  ASSERT_EQ(StoreText(named.md5).size(), 4000u);

  server_.ClearFaults(path);
  Boot();
  ASSERT_EQ(Run(), Outcome::Success);
  ExpectSoundStore({a, named});
}

TEST_F(PatchUpdateTest, ALargePatchAsksFirstUnlessTheUpdateIsExpected) {
  // 1 MiB in all: exactly the limit of 1 MiB downloads without asking.
  const RawBundle a = RawBundle::Make("ui/a", 1048576 - 1000);
  const RawBundle b = RawBundle::Make("ui/b", 1000);
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {a, b});
  struct Case {
    const char* name;
    int confirm;
    platform::NetworkReachability net;
    bool updateVersion, verify;
    bool asks;
    bool repairStyle = false;  // as the full repair leaves the updater: one button
  };
  constexpr auto kLan = platform::NetworkReachability::ReachableViaLocalAreaNetwork;
  constexpr auto kCarrier = platform::NetworkReachability::ReachableViaCarrierDataNetwork;
  const Case cases[] = {
      {"exactly the limit", 1, kLan, false, false, false},
      {"one byte over, Wi-Fi", 0, kLan, false, false, true},
      {"one byte over, mobile data", 0, kCarrier, false, false, true},
      {"launched to update", 0, kLan, true, false, false},
      {"review mode", 0, kLan, false, true, false},
      {"after a full repair", 0, kLan, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearData();
    SetRules("1.0.0.2", c.confirm);
    SetCluster(c.verify);
    platform::AppFacts facts;
    facts.reachability = c.net;
    const int fetched = Fetches(a);
    Boot(facts);
    if (c.updateVersion) {
      ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [] { return AppMgr::Instance().get() != nullptr; }));
      AppMgr::Instance()->LaunchGameType = LaunchType::UpdateVersion;
    }
    if (c.repairStyle) {
      ASSERT_TRUE(testsupport::RunFramesUntil(engine(),
                                              [] { return AppUpdatePatchMgr::Instance().get() != nullptr; }));
      AppUpdatePatchMgr::Instance()->UpdateUIStyle = UpdateInfoUIStyle::Repair;
    }
    ASSERT_NE(Run(), Outcome::None);
    EXPECT_EQ(BoxOpen(), c.asks);
    if (!c.asks) {
      EXPECT_TRUE(Succeeded());
      continue;
    }
    EXPECT_EQ(Title(), L("NetTypeTip"));
    const std::string net = L(c.net == kCarrier ? "Net4G" : "NetWifi");
    EXPECT_EQ(Message(), platform::Format(L("NetWarning"), "1.00MB", net));
    EXPECT_EQ(CancelText(), c.repairStyle ? "" : L("Cancel"));
    Frames(5);
    EXPECT_EQ(Fetches(a), fetched);  // nothing before the answer
    Click("BtnOK");
    ASSERT_EQ(Run(), Outcome::Success);
  }
  // Cancel quits without a download.
  ClearData();
  SetRules("1.0.0.2", 0);
  SetCluster(false);
  Boot();
  const int before = Fetches(a);
  ASSERT_EQ(Run(), Outcome::Box);
  Click("BtnCancel");
  EXPECT_TRUE(platform::App().quitRequested());
  Frames(5);
  EXPECT_EQ(Fetches(a), before);
}

// The sizes in the list against the free space of the store's own file system (statvfs).
TEST_F(PatchUpdateTest, APatchLargerThanTheFreeSpaceIsRefusedBeforeAnyDownload) {
  struct statvfs vfs;
  fs::create_directories(Store());
  ASSERT_EQ(::statvfs(Store().c_str(), &vfs), 0);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast makes the
  // product 64 bits wide.
  const uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  // Entries of 2 GiB - 1 bytes, together twice the free space; their files need not exist.
  std::string list = "1.0.0.2\n";
  // The division rounds down, so the added one lifts the total above twice the free space. With 10
  // GiB free, 21474836480 / 2147483647 gives 10, so 11 entries are written, together 23622320117
  // bytes.
  const uint64_t count = 2 * free / INT32_MAX + 1;
  // Each entry gets the MD5 of its own index. With a shared MD5 the entries would count as one
  // file and the sum would not grow.
  for (uint64_t i = 0; i < count; ++i)
    list += "big/" + std::to_string(i) + "\t" +
            DezezOvuridIrived::BundleUtility::GetMD5HashFromBuffer(std::to_string(i)) + "\t2147483647\n";
  server_.Route(std::string(kPatchPath) + "/Resources/version_1.0.0.2", list);
  SetRules("1.0.0.2", 30000);
  Boot();
  ASSERT_EQ(Run(), Outcome::Box);
  EXPECT_EQ(Title(), L("NoEnoughSpace"));
  EXPECT_EQ(Message(), L("ClearSpaceAndRestart"));
  EXPECT_TRUE(log_->Contains("[Native]disk is full."));
  // Each size just fits a signed 32-bit number, so the exact sum in the log also shows that the
  // total is kept in a wider type.
  EXPECT_TRUE(log_->Contains("patchesSize:" + std::to_string(count * INT32_MAX)));
  for (const auto& r : server_.Requests())
    EXPECT_THAT(r.path, ::testing::Not(HasSubstr("/Resources/big"))) << r.path;
  Click("BtnOK");
  EXPECT_TRUE(platform::App().quitRequested());
}

// A download that takes a few seconds: the text shows bytes, the total and the speed the timer
// measured; destroying the updater then stops the timer and the transfers.
TEST_F(PatchUpdateTest, TheDownloadTextShowsTheMeasuredSpeedAndDisposeStopsEverything) {
  // At 10000 bytes every 100 ms this file takes about three seconds, long enough for the speed
  // timer to tick. The other one sends its headers and then nothing, so the update cannot finish
  // before it is destroyed.
  const RawBundle slow = RawBundle::Make("ui/slow", 300000);
  const RawBundle never = RawBundle::Make("ui/never", 300000);
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {slow, never});
  server_.SetFault(std::string(kPatchPath) + "/Resources/" + slow.md5,
                   {.trickleBytes = 10000, .trickleMs = 100});
  server_.SetFault(std::string(kPatchPath) + "/Resources/" + never.md5,
                   {.stallAfterHeaders = TestServer::kForever});
  Boot();
  // Takes the fixed start of the text from the language table by formatting it with empty values,
  // so no translated words appear in the test.
  const std::string prefix = platform::Format(L("Downloading"), "", "", "").substr(0, 6);
  auto speedShown = [&] {
    // Before the first tick with growth the text shows (0.00B/s); the wait ends at the first
    // download text with another speed.
    for (const std::string& t : texts_)
      if (t.starts_with(prefix) && t.find("(0.00B/s)") == std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), speedShown, 10));
  // Both files together are 600000 bytes, and 600000 / 1024 gives 585.94 KB.
  EXPECT_THAT(texts_.back(), HasSubstr("/585.94KB ("));
  // Both transfers must still be running here, otherwise the empty list after the destruction
  // would prove nothing.
  ASSERT_EQ(BundleUpdate::m_currentRequests.size(), 2u);
  engine().Destroy(engine().Find("AppMain/AppManager/UpdateMgr"));
  Frames(2);
  EXPECT_TRUE(BundleUpdate::m_currentRequests.empty());
  EXPECT_FALSE(AppUpdatePatchMgr::Instance());
  EXPECT_FALSE(Succeeded());
}

// Faults of the server while bundles download: what the transport's retries, the resume and the
// check's repair passes mend ends in success over a sound store; what they cannot mend ends in a
// box, never in success.
TEST_F(PatchUpdateTest, ServerFaultsEndInASoundStoreOrInABox) {
  std::vector<RawBundle> list;
  for (int i = 0; i < 4; ++i)
    list.push_back(RawBundle::Make("ui/b" + std::to_string(i), 200000));
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", list);
  const std::string target = std::string(kPatchPath) + "/Resources/" + list[1].md5;
  const std::string listPath = std::string(kPatchPath) + "/Resources/version_1.0.0.2";
  using Fault = TestServer::Fault;
  struct Case {
    const char* name;
    std::string path;
    std::vector<Fault> once;  // one request each, in order
    std::optional<Fault> always;
    int requests;          // to `path`
    const char* boxTitle;  // nullptr: success
  };
  // The counts follow from who mends the fault. One cut, error, stall or damaged file costs one
  // more request, so 2. A fault that stays gets the first attempt and three more, so 4. The list
  // is asked for once and not retried. The stall of 5 outlasts the time-out of 1 set below.
  const Case cases[] = {
      {"a cut in the middle", target, {Fault{.cutAfter = 50000}}, std::nullopt, 2, nullptr},
      {"a 500", target, {Fault{.status = 500}}, std::nullopt, 2, nullptr},
      // The transport starts the file over when a resume is answered with the whole file.
      {"a cut, then the Range ignored",
       target,
       {Fault{.cutAfter = 50000}, Fault{.ignoreRange = true}},
       std::nullopt,
       2,
       nullptr},
      {"wrong bytes of the right length", target, {Fault{.wrongBytes = true}}, std::nullopt, 2, nullptr},
      {"a stall past the time-out", target, {Fault{.stallBeforeHeaders = 5}}, std::nullopt, 2, nullptr},
      {"wrong bytes every time", target, {}, Fault{.wrongBytes = true}, 4, "ResUpdateFail"},
      {"500 every time", target, {}, Fault{.status = 500}, 4, "UpdateFail"},
      {"the list cut short", listPath, {}, Fault{.cutAfter = 40}, 1, "NetError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearData();
    // A permanent fault of the previous case would otherwise still be in force, on either path.
    server_.ClearFaults(target);
    server_.ClearFaults(listPath);
    for (const Fault& f : c.once)
      server_.QueueFault(c.path, f);
    if (c.always) server_.SetFault(c.path, *c.always);
    const size_t before = server_.RequestsTo(c.path).size();
    Boot();
    DezezOvuridIrived::BundleUpdate::DownloadTimeOut = 1;
    // A longer cap than usual, since some cases wait for a time-out or go through every retry.
    const Outcome outcome = Run(30);
    EXPECT_EQ(static_cast<int>(server_.RequestsTo(c.path).size() - before), c.requests);
    if (!c.boxTitle) {
      ASSERT_EQ(outcome, Outcome::Success);
      ExpectSoundStore(list);
      continue;
    }
    ASSERT_EQ(outcome, Outcome::Box);
    EXPECT_EQ(Title(), L(c.boxTitle));
    EXPECT_FALSE(Succeeded());
  }
  // The resume asked for the rest of the file.
  ClearData();
  server_.ClearFaults(target);
  server_.ClearFaults(listPath);
  server_.QueueFault(target, Fault{.cutAfter = 50000});
  const size_t before = server_.RequestsTo(target).size();
  Boot();
  ASSERT_EQ(Run(), Outcome::Success);
  auto requests = server_.RequestsTo(target);
  ASSERT_EQ(requests.size(), before + 2);
  EXPECT_THAT(requests.back().range, StartsWith("bytes="));
  // A range from 0 would mean that the file was started over and the 50000 bytes already received
  // were thrown away.
  EXPECT_NE(requests.back().range, "bytes=0-");
}

// The same folder from nginx and from the test server: the same store, byte for byte.
TEST_F(PatchUpdateTest, NginxServingTheSameFolderGivesTheSameResult) {
  const std::string nginx = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "";
  if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs nginx-light)";
  std::vector<RawBundle> list;
  // Sizes from 100000 to 103885 bytes, all different.
  for (int i = 0; i < 6; ++i)
    list.push_back(RawBundle::Make("ui/b" + std::to_string(i), 100000 + 777 * static_cast<size_t>(i)));
  testsupport::TempDir www, run;
  // A port for nginx: free now, taken by nginx a moment later.
  int port = 0;
  {
    // The server picks the port and gives it back at the end of this block, so that nginx can bind
    // it.
    TestServer probe;
    port = probe.port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Writes a complete site whose cluster entry points back to siteBase, so the patch files come
  // from the same server as the cluster list.
  auto writeSite = [&](const std::string& root, const std::string& siteBase) {
    testsupport::WritePatchFolder(root + "/cdn/patch/demo/1.2.3/Android", "1.0.0.2", list);
    const Json cluster{{"clusterId", 1}, {"gates", Json::array()}, {"hotupUrl", siteBase + "/cdn"}};
    const Json item{
        {"download", "https://store.example/app"}, {"appRange", "1.0.0-2.0.0"}, {"resVer", "1.0.0.2"}};
    fs::create_directories(root + "/cdn/dev/demo");
    ASSERT_EQ(
        platform::Files::WriteAtomic(root + "/cluster", Json{{"clusters", Json{{"c1", cluster}}}}.dump()),
        "");
    ASSERT_EQ(platform::Files::WriteAtomic(root + "/cdn/dev/demo/server.json",
                                           Json{{"Android", Json::array({item})}}.dump()),
              "");
  };
  writeSite(www.path(), base);
  // nginx's workers run as another user.
  for (const auto& entry : fs::recursive_directory_iterator(www.path()))
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0755));
  // The recursive iterator does not visit the folder it starts from, so the root gets its
  // permissions here.
  fs::permissions(www.path(), fs::perms(0755));
  // The configuration, the pid file and the error log go into a folder of their own, outside the
  // served root.
  const std::string conf = run.Write(
      "nginx.conf", "worker_processes 1;\npid " + run.path() + "/nginx.pid;\nerror_log " + run.path() +
                        "/error.log;\nevents { worker_connections 64; }\n"
                        "http { access_log off; default_type application/octet-stream;\n"
                        "  server { listen 127.0.0.1:" +
                        std::to_string(port) + "; root " + www.path() + "; } }\n");
  // With the daemon mode off nginx stays in the foreground, so the process started here is the one
  // that serves.
  testsupport::BackgroundProgram server(nginx,
                                        {"-e", run.path() + "/error.log", "-c", conf, "-g", "daemon off;"});
  ASSERT_TRUE(server.started());
  bool up = false;
  // A started process may not be listening yet, so the cluster file is requested up to 100 times
  // with a pause of 50 ms after each failure.
  for (int i = 0; i < 100 && !up; ++i) {
    auto probe = platform::WebRequest::Get(base + "/cluster");
    platform::AsyncOperationPtr sent = probe->SendWebRequest();
    testsupport::RunFramesUntil(
        engine(), [&] { return sent->isDone(); }, 2);
    up = probe->result() == platform::WebRequest::Result::Success;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up) << platform::Files::ReadAll(run.path() + "/error.log").value_or("");

  // Starts from an empty data folder each time and returns the store as a map from file name to
  // content, so the order in which the files are listed does not matter in the comparison.
  auto runAgainst = [&](const std::string& serverList) {
    ClearData();
    config_["serverList"] = serverList;
    Boot();
    EXPECT_EQ(Run(), Outcome::Success);
    ExpectSoundStore(list);
    std::map<std::string, std::string> files;
    for (const std::string& name : StoreFiles())
      files[name] = StoreText(name);
    return files;
  };
  const auto fromNginx = runAgainst(base + "/cluster");
  // The test server over a copy of the same site whose cluster names the test server's base.
  testsupport::TempDir copy;
  writeSite(copy.path(), server_.Url("/site"));
  server_.ServeFolder("/site", copy.path());
  const auto fromTestServer = runAgainst(server_.Url("/site/cluster"));
  EXPECT_EQ(fromNginx, fromTestServer);
  // Six bundles and the list make 7 files. This rules out two stores that are equal only because
  // both are empty.
  EXPECT_EQ(fromNginx.size(), list.size() + 1);
}

// With NoUpdatePatch only the built-in list is read, and the update succeeds with nothing fetched.
TEST_F(PatchUpdateTest, SkippingTheCheckReadsOnlyTheBuiltInList) {
  const RawBundle a = RawBundle::Make("ui/a", 1000);
  testsupport::WriteStoreFolder(BuiltIn(), "1.0.0.1", {a});
  // The server does offer a newer version, so the missing list request comes from the flag and not
  // from a lack of updates.
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {RawBundle::Make("ui/b", 10)});
  Boot();
  // Set once the fresh process is up and before Run drives the frames of the update.
  AppBuildFlag::SetForTest("NoUpdatePatch", true);
  ASSERT_EQ(Run(), Outcome::Success);
  EXPECT_EQ(ListFetches("1.0.0.2"), 0);
  EXPECT_TRUE(BundleUpdate::ExistStreamingVersion);
  EXPECT_EQ(BundleUpdate::StreamingVersionID, "1.0.0.1");
  // Has to stop the test when the entry is absent, because at() on the next line would throw.
  ASSERT_EQ(BundleUpdate::StreamingAssetMD5Infos.count(a.md5), 1u);
  EXPECT_EQ(BundleUpdate::StreamingAssetMD5Infos.at(a.md5).AssetBundleName, "ui/a");
  EXPECT_TRUE(StoreFiles().empty());
}

}  // namespace
}  // namespace AppEntry
