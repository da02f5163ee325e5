// The check and repair of the local bundle store on a patch updater of its own, with an owner that
// records its reports and a loopback server for the repair downloads: what is hashed, kept and
// deleted, the repair passes and their limit, the boxes, the full repair.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PatchFixture.h"
#include "core/AppEventMgr.h"
#include "core/InitLang.h"
#include "hotupdate/AppUpdatePatchMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"

namespace AppEntry {
namespace {

namespace fs = std::filesystem;
using DezezOvuridIrived::BundleUpdate;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
using testsupport::RawBundle;
using testsupport::TestServer;

// The base address given to Init, then the app version, then the platform. The folder served and
// the requests counted must both use it.
constexpr const char* kPatchPath = "/patch/demo/1.2.3/Android";

// Wraps a routine so that a test can tell when it has ended. The flag is set only after the
// routine returns, and it must outlive the task.
platform::Task Awaiting(platform::Task routine, bool* done) {
  co_await routine;
  *done = true;
}

class CheckAndRepairTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BundleUpdate::localAppVer("1.2.3");
    BundleUpdate::Init(server_.Url("/patch/demo/"));
    server_.ServeFolder(kPatchPath, patch_.path());
    patch_mgr_ = ComponentSingleton<AppUpdatePatchMgr>::CreateInstance(false, {}, "UpdateMgr");
    patch_mgr_->Init(&owner_);
  }
  // A new updater: its repair passes are its own.
  void NewUpdater() {
    engine().Destroy(&patch_mgr_->gameObject());
    Frames(1);
    patch_mgr_ = ComponentSingleton<AppUpdatePatchMgr>::CreateInstance(false, {}, "UpdateMgr");
    patch_mgr_->Init(&owner_);
  }
  std::string Store() const { return data_->path() + "/data/Patches"; }
  std::vector<std::string> StoreFiles() const {
    return platform::Files::ListFiles(Store()).value_or(std::vector<std::string>{});
  }
  void Put(const std::string& name, const std::string& bytes) {
    ASSERT_EQ(platform::Files::WriteAtomic(Store() + "/" + name, bytes), "");
  }
  void Record(const std::vector<std::string>& md5s) {
    patch_mgr_->checkPatchMD5Dict.clear();
    for (const std::string& m : md5s)
      patch_mgr_->checkPatchMD5Dict[m] = true;
  }
  // Runs CheckAndRepair to its end.
  void CheckAndRepair(double cap = 20) {
    bool done = false;
    patch_mgr_->StartTask(Awaiting(patch_mgr_->CheckAndRepair(), &done));
    ASSERT_TRUE(testsupport::RunFramesUntil(
        engine(), [&] { return done; }, cap));
  }
  int Fetches(const RawBundle& b) const {
    return static_cast<int>(server_.RequestsTo(std::string(kPatchPath) + "/Resources/" + b.md5).size());
  }
  // A case of which bundles the download record names, and whether the cut bundle is fetched again.
  struct RecordCase {
    const char* name;
    std::vector<std::string> record;
    bool repaired;
  };
  // Cuts `cut` to 1,000 bytes in a fresh store beside `other`, runs the check with the case's
  // record, and expects the file fetched again and whole exactly when the case says so.
  void CheckCutBundle(const RawBundle& cut, const RawBundle& other, const RecordCase& c) {
    testsupport::WriteStoreFolder(Store(), "1.0.0.2", {cut, other});
    Put(cut.md5, cut.bytes.substr(0, 1000));
    Record(c.record);
    const int before = Fetches(cut);
    CheckAndRepair();
    EXPECT_TRUE(patch_mgr_->checkLocalAssets());
    EXPECT_EQ(Fetches(cut) - before, c.repaired ? 1 : 0);
    EXPECT_EQ(platform::Files::ReadAll(Store() + "/" + cut.md5).value_or("").size(),
              c.repaired ? cut.bytes.size() : 1000u);
  }
  static std::string L(const char* key) { return InitLang::Instance().Lang(key); }

  TestServer server_;
  testsupport::TempDir patch_;
  // The updater keeps a pointer to this object, so tests reset it in place with "owner_ = {}" and
  // never replace it.
  testsupport::RecordingOwner owner_;
  AppUpdatePatchMgr* patch_mgr_ = nullptr;
};

TEST_F(CheckAndRepairTest, TheStoreKeepsWhatTheListAccountsForAndLosesTheRest) {
  const RawBundle s1 = RawBundle::Make("ui/s1", 500);
  const RawBundle s2 = RawBundle::Make("ui/s2", 700);
  const RawBundle zip = RawBundle::Make("pack/res.zip", 300);
  RawBundle named = RawBundle::Make("x", 100);
  // Renamed after Make, so its MD5 still matches its bytes.
  named.name = named.md5;  // a bundle named by its MD5
  RawBundle dyn = RawBundle::Make("dyn/d", 200, 1);
  testsupport::WriteStoreFolder(Store(), "1.0.0.2", {s1, s2, zip, named, dyn});
  Put(dyn.md5, "not what the list says: a Dynamic bundle is not hashed");
  for (const char* kept : {"init_res_version.dat", "test_mark.dat", "CheckPatchMD5.txt"})
    Put(kept, "x");
  Put("foreign.bin", "?");
  // No list names it, so it goes the same way as foreign.bin.
  Put("version.tmp.abc123", "a list a killed write left");
  fs::create_directories(Store() + "/sub");
  Put("sub/inner", "left alone");

  CheckAndRepair();
  EXPECT_TRUE(patch_mgr_->checkLocalAssets());
  EXPECT_FALSE(patch_mgr_->hasError);
  // The zip's file is gone although the list names it, while the three marker files stay although
  // no list does.
  EXPECT_THAT(StoreFiles(),
              UnorderedElementsAreArray({std::string("version"), std::string("init_res_version.dat"),
                                         std::string("test_mark.dat"), std::string("CheckPatchMD5.txt"),
                                         s1.md5, s2.md5, named.md5, dyn.md5}));
  EXPECT_TRUE(fs::exists(Store() + "/sub/inner"));
  // Only the two hashed bundles report progress: entries 1 and 2 of 5.
  EXPECT_THAT(owner_.messages, ElementsAre(L("CheckRes") + ":1/5", L("CheckRes") + ":2/5"));
  // Progress moves from 0.21 to 0.22 for entries 1 and 2. The zip, the bundle named by its MD5 and
  // the Dynamic one count in the total of 5 but report nothing.
  ASSERT_EQ(owner_.progress.size(), 2u);
  EXPECT_FLOAT_EQ(owner_.progress[0], 0.21f);
  EXPECT_FLOAT_EQ(owner_.progress[1], 0.22f);
  EXPECT_THAT(testsupport::SentSdkEvents(), ElementsAre("ResCheck", "ResCheckFinish"));
  EXPECT_EQ(owner_.boxes.size(), 0u);
}

// One entry's file in every state a store can hold, against a record that is empty, holds the
// entry's MD5, or holds only other keys: what the check and its repair leave.
TEST_F(CheckAndRepairTest, EveryStoreStateAgainstEveryRecord) {
  enum class State {
    Sound,
    Damaged,
    Empty,
    Unreadable,
    Missing,
    BuiltInNormal,
    BuiltInDynamic,
    ZipEntry,
    Foreign
  };
  enum class Kept { Empty, HoldsIt, OtherKeys };
  // Sound means the file hashes to its MD5. AsItWas means it is still there, still does not match
  // and was not fetched. Missing and Gone are checked alike, no file and no fetch: the first was
  // never there, the second was deleted.
  enum class End { Sound, AsItWas, Missing, Gone };
  struct Case {
    const char* name;
    State state;
    // An empty record and one holding the MD5 both get the file hashed, so they share the first
    // column. The second column is for a record with only other keys.
    End whenHashed, whenNotHashed;  // record empty or holding it; record of other keys
  };
  // The columns differ just for files that are present but do not match: without hashing, nobody
  // notices. A missing file is found without hashing, so it is restored under every record.
  const Case cases[] = {
      {"sound", State::Sound, End::Sound, End::Sound},
      {"damaged, same length", State::Damaged, End::Sound, End::AsItWas},
      {"empty", State::Empty, End::Sound, End::AsItWas},
      {"unreadable", State::Unreadable, End::Sound, End::AsItWas},
      {"missing", State::Missing, End::Sound, End::Sound},
      {"missing, the package carries it", State::BuiltInNormal, End::Missing, End::Missing},
      {"missing, the package lists it Dynamic", State::BuiltInDynamic, End::Missing, End::Missing},
      {"the file of a .zip entry", State::ZipEntry, End::Gone, End::Gone},
      {"a file no list names", State::Foreign, End::Gone, End::Gone},
  };
  const RawBundle other = RawBundle::Make("ui/other", 300);
  for (const Case& c : cases) {
    for (Kept record : {Kept::Empty, Kept::HoldsIt, Kept::OtherKeys}) {
      SCOPED_TRACE(std::string(c.name) + ", record " + std::to_string(static_cast<int>(record)));
      // Repair passes are limited per updater and the table has 9 * 3 = 27 rounds, so a shared
      // updater would run out of them.
      NewUpdater();
      RawBundle x = RawBundle::Make(c.state == State::ZipEntry ? "pack/x.zip" : "ui/x", 2000);
      fs::remove_all(Store());
      fs::remove_all(patch_.path() + "/Resources");
      // The server offers x in every round. Where x is not restored, the check has decided so; it
      // is not for lack of a copy.
      testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {x, other});
      std::vector<RawBundle> listed{other};
      if (c.state != State::Foreign) listed.push_back(x);
      testsupport::WriteStoreFolder(Store(), "1.0.0.2", listed);
      if (c.state == State::Foreign) Put(x.md5, x.bytes);
      // This map is static and would carry a built-in entry over into the next round.
      BundleUpdate::StreamingAssetMD5Infos.clear();
      switch (c.state) {
        case State::Damaged: {
          std::string bytes = x.bytes;
          // Flips one bit in the middle. The length stays 2000, so only the hash can tell.
          bytes[1000] ^= 1;
          Put(x.md5, bytes);
          break;
        }
        case State::Empty:
          Put(x.md5, "");
          break;
        case State::Unreadable:
          // The file is removed first, because creating a link over an existing path throws.
          fs::remove(Store() + "/" + x.md5);
          // Opening this file works but reading from address 0 fails, even for root, whom
          // permission bits would not stop.
          fs::create_symlink("/proc/self/mem", Store() + "/" + x.md5);
          break;
        case State::Missing:
          fs::remove(Store() + "/" + x.md5);
          break;
        case State::BuiltInNormal:
        case State::BuiltInDynamic:
          fs::remove(Store() + "/" + x.md5);
          BundleUpdate::StreamingAssetMD5Infos.emplace(
              x.md5, DezezOvuridIrived::AssetInfo{x.name, x.md5, x.Size(),
                                                  c.state == State::BuiltInDynamic
                                                      ? DezezOvuridIrived::ABLocationType::Dynamic
                                                      : DezezOvuridIrived::ABLocationType::Normal});
          break;
        default:
          break;
      }
      Record(record == Kept::Empty     ? std::vector<std::string>{}
             : record == Kept::HoldsIt ? std::vector<std::string>{x.md5}
                                       : std::vector<std::string>{other.md5});
      // Taken before the check, as earlier rounds have already asked the server for the same x.
      const int fetches = Fetches(x);
      CheckAndRepair();
      EXPECT_FALSE(patch_mgr_->hasError);
      const End end = record == Kept::OtherKeys ? c.whenNotHashed : c.whenHashed;
      const std::string path = Store() + "/" + x.md5;
      switch (end) {
        case End::Sound:
          EXPECT_EQ(DezezOvuridIrived::BundleUtility::GetMD5HashFromFile(path), x.md5);
          break;
        case End::AsItWas:
          // symlink_status looks at the link itself, so the unreadable case is judged by whether
          // its link still stands and not by the target.
          EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
          // For the unreadable case the digest is an empty string, which differs from the MD5 as
          // well.
          EXPECT_NE(DezezOvuridIrived::BundleUtility::GetMD5HashFromFile(path), x.md5);
          EXPECT_EQ(Fetches(x), fetches);
          break;
        case End::Missing:
        case End::Gone:
          EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
          EXPECT_EQ(Fetches(x), fetches);
          break;
      }
      // The other bundle and the list are never touched.
      EXPECT_EQ(platform::Files::ReadAll(Store() + "/" + other.md5), other.bytes);
      // Deleting files that no list names must spare the list itself.
      EXPECT_TRUE(fs::exists(Store() + "/version"));
    }
  }
}

// The record a new run reads is the one it goes on writing: every key of the file (in whatever
// order and however often it stands there) and the new ones, each once, in order, with true.
TEST_F(CheckAndRepairTest, TheRecordKeepsTheKeysItReadAndAddsTheNewOnes) {
  const std::string a(32, 'a'), b(32, 'b'), c(32, 'c');
  Put("CheckPatchMD5.txt", "{\"" + c + "\":true,\"" + a + "\":false,\"" + c + "\":true}");
  patch_mgr_->InitCheckMD5Dict();
  EXPECT_EQ(patch_mgr_->checkPatchMD5Dict, (std::map<std::string, bool>{{a, true}, {c, true}}));
  ASSERT_EQ(patch_mgr_->RecordForCheckMD5({{"ui/b", b, 10}, {"ui/a", a, 10}}), "");
  EXPECT_EQ(platform::Files::ReadAll(Store() + "/CheckPatchMD5.txt"),
            "{\"" + a + "\":true,\"" + b + "\":true,\"" + c + "\":true}");
}

// What is hashed: the record's MD5s when it has any, else every bundle.
TEST_F(CheckAndRepairTest, TheRecordChoosesWhatIsHashed) {
  const RawBundle damaged = RawBundle::Make("ui/damaged", 4000);
  const RawBundle other = RawBundle::Make("ui/other", 1000);
  const RecordCase cases[] = {
      {"the damaged one is recorded", {damaged.md5}, true},
      {"only another one is recorded", {other.md5}, false},
      {"empty record", {}, true},
  };
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {damaged, other});
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    owner_ = {};
    CheckCutBundle(damaged, other, c);
    EXPECT_EQ(log_->Count("不匹配 "), c.repaired ? 1 : 0);
    EXPECT_EQ(log_->Count("[Native]start check md5"), c.repaired ? 2 : 1);
    if (c.repaired) {
      EXPECT_THAT(owner_.messages, ::testing::Contains(platform::Format(L("StartRepair"), 1)));
    }
  }
}

// A bundle named by its own MD5 is kept unhashed unless the record names it: then it may be what
// a failed download left, and it is hashed like any other.
TEST_F(CheckAndRepairTest, ABundleNamedByItsMd5IsHashedWhenTheRecordNamesIt) {
  RawBundle named = RawBundle::Make("x", 4000);
  named.name = named.md5;
  const RawBundle other = RawBundle::Make("ui/other", 1000);
  const RecordCase cases[] = {
      {"the record names it", {named.md5, other.md5}, true},
      {"the record names another", {other.md5}, false},
      {"empty record", {}, false},
  };
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {named, other});
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    CheckCutBundle(named, other, c);
  }
}

TEST_F(CheckAndRepairTest, AMissingBundleIsFineWhenThePackageCarriesIt) {
  const RawBundle carried = RawBundle::Make("ui/carried", 100);
  const RawBundle lost = RawBundle::Make("ui/lost", 100);
  testsupport::WriteStoreFolder(Store(), "1.0.0.2", {carried, lost});
  // Both files are removed, so the package's entry for the first is what tells the two apart.
  fs::remove(Store() + "/" + carried.md5);
  fs::remove(Store() + "/" + lost.md5);
  BundleUpdate::StreamingAssetMD5Infos.emplace(carried.md5,
                                               DezezOvuridIrived::AssetInfo{carried.name, carried.md5});
  // Only the lost bundle is on the server; a request for the carried one would be counted all the
  // same.
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {lost});
  CheckAndRepair();
  EXPECT_TRUE(patch_mgr_->checkLocalAssets());
  EXPECT_EQ(Fetches(carried), 0);
  EXPECT_EQ(Fetches(lost), 1);
  EXPECT_EQ(log_->Count("不匹配---------" + lost.md5 + "--ui/lost"), 1);
  EXPECT_EQ(log_->Count(carried.md5 + "--"), 0);
}

// A bundle missing from a non-empty record is recorded before its repair download writes, so
// that a kill during the download leaves it to be hashed at the next start.
TEST_F(CheckAndRepairTest, ARepairDownloadIsRecordedBeforeItsBytesArrive) {
  const RawBundle kept = RawBundle::Make("ui/kept", 100);
  const RawBundle lost = RawBundle::Make("ui/lost", 100000);
  testsupport::WriteStoreFolder(Store(), "1.0.0.2", {kept, lost});
  fs::remove(Store() + "/" + lost.md5);
  testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", {lost});
  // The record is not empty and lacks the lost bundle, so the bundle's MD5 can only get there
  // through the repair.
  Record({kept.md5});
  // 100000 bytes in pieces of 20000 every 100 ms take about half a second, long enough for a frame
  // to see the file while it is still incomplete.
  server_.SetFault(std::string(kPatchPath) + "/Resources/" + lost.md5,
                   {.trickleBytes = 20000, .trickleMs = 100});
  bool done = false;
  patch_mgr_->StartTask(Awaiting(patch_mgr_->CheckAndRepair(), &done));
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return fs::exists(Store() + "/" + lost.md5); }));
  // Read from disk and not from memory, because only the file would survive a kill.
  const auto record =
      platform::ParseJson(platform::Files::ReadAll(Store() + "/CheckPatchMD5.txt").value_or(""));
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->contains(lost.md5)) << record->dump();
  // The new MD5 is added to the earlier ones and does not replace them.
  EXPECT_TRUE(record->contains(kept.md5)) << record->dump();
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return done; }));
  EXPECT_TRUE(patch_mgr_->checkLocalAssets());
}

// At most six files are hashed in one frame: the check waits after the 1st, 7th and 13th.
TEST_F(CheckAndRepairTest, HashingWaitsForAFrameAfterEverySixthFile) {
  std::vector<RawBundle> bundles;
  // Thirteen is the smallest count that reaches the third wait.
  for (int i = 0; i < 13; ++i)
    bundles.push_back(RawBundle::Make("ui/" + std::to_string(i), 100));
  testsupport::WriteStoreFolder(Store(), "1.0.0.2", bundles);
  CheckAndRepair();
  ASSERT_EQ(owner_.progressFrames.size(), 13u);
  // Ordered by frame number, so the counts come out in the order the frames ran.
  std::map<uint64_t, int> perFrame;
  for (uint64_t frame : owner_.progressFrames)
    ++perFrame[frame];
  std::vector<int> counts;
  for (const auto& [frame, n] : perFrame)
    counts.push_back(n);
  // A file's report follows its wait. File 1 is hashed, the frame ends, and its report lands in
  // the next frame with those of 2 to 6; 7 to 12 follow in the same way, and 13 is left alone.
  EXPECT_THAT(counts, ElementsAre(6, 6, 1));
}

TEST_F(CheckAndRepairTest, ABundleThatCannotBeFixedEndsInTheBoxAfterThreePasses) {
  const RawBundle bad = RawBundle::Make("ui/bad", 1000);
  testsupport::WriteStoreFolder(Store(), "1.0.0.2", {bad});
  Put(bad.md5, "damaged");
  // The server's copy is as wrong as the local one.
  testsupport::WriteStoreFolder(patch_.path() + "/Resources", "", {});
  // The download itself succeeds, but its bytes do not hash to the MD5 in the file's name, so each
  // pass ends where it began.
  ASSERT_EQ(platform::Files::WriteAtomic(patch_.path() + "/Resources/" + bad.md5, "still wrong"), "");
  CheckAndRepair();
  EXPECT_FALSE(patch_mgr_->checkLocalAssets());
  EXPECT_TRUE(patch_mgr_->hasError);
  EXPECT_EQ(patch_mgr_->retryCnt, 3);
  // The first check plus one after each of the three passes makes four, with one download per
  // pass.
  EXPECT_EQ(log_->Count("[Native]start check md5"), 4);
  EXPECT_EQ(Fetches(bad), 3);
  ASSERT_EQ(owner_.boxes.size(), 1u);
  EXPECT_EQ(owner_.boxes[0].title, L("ResUpdateFail"));
  EXPECT_EQ(owner_.boxes[0].msg, L("ErrorRetry"));
  EXPECT_EQ(owner_.boxes[0].ok, L("Ok"));
  // Pressing OK is what quits the app, so the callback is called by hand.
  owner_.boxes[0].okCallback();
  EXPECT_TRUE(platform::App().quitRequested());
  // The passes are spent for the whole run: a later check goes straight to the box.
  owner_ = {};
  // The pass count is still 3 on this updater, so no further request is made and the box comes at
  // once.
  CheckAndRepair();
  EXPECT_EQ(Fetches(bad), 3);
  EXPECT_EQ(owner_.boxes.size(), 1u);
}

TEST_F(CheckAndRepairTest, AnUnreadableListFailsWithNothingToRepair) {
  const RawBundle a = RawBundle::Make("ui/a", 100);
  testsupport::WriteStoreFolder(Store(), "", {a});
  Put("version", "1.0.0.2\n");  // no entry: unreadable, and nothing is deleted for it
  Put("foreign.bin", "?");
  CheckAndRepair();
  EXPECT_TRUE(patch_mgr_->hasError);
  // Passes are used up even when no bundle can be named for repair: the list is read once at first
  // and once more per pass, four times in all.
  EXPECT_EQ(log_->Count("[Native]resolve local version file failed:"), 4);
  EXPECT_EQ(log_->Count("[Native]start check md5"), 4);
  // Without a readable list nothing can be called foreign, so even foreign.bin stays.
  EXPECT_THAT(StoreFiles(),
              UnorderedElementsAreArray({a.md5, std::string("version"), std::string("foreign.bin")}));
  ASSERT_EQ(owner_.boxes.size(), 1u);
  EXPECT_EQ(owner_.boxes[0].title, L("ResUpdateFail"));
}

// A repair download that fails shows the update-failure box; the check runs once more and,
// still failing, shows the repair-failure box too.
TEST_F(CheckAndRepairTest, AFailedRepairDownloadShowsBothBoxes) {
  const RawBundle lost = RawBundle::Make("ui/lost", 100);
  testsupport::WriteStoreFolder(Store(), "1.0.0.2", {lost});
  fs::remove(Store() + "/" + lost.md5);
  // The list names the bundle but the server answers 404 for it, so the download fails outright
  // instead of bringing bytes that do not match.
  server_.SetFault(std::string(kPatchPath) + "/Resources/" + lost.md5, {.status = 404});
  CheckAndRepair();
  EXPECT_TRUE(patch_mgr_->hasError);
  // The server sees four requests, yet the owner is told of a single failure at the end of the
  // test.
  EXPECT_EQ(Fetches(lost), 4);
  // Stops here if a box is missing, since the lines below index into the list. The order matters:
  // the download's box comes before the check's.
  ASSERT_EQ(owner_.boxes.size(), 2u);
  EXPECT_EQ(owner_.boxes[0].title, L("UpdateFail"));
  EXPECT_THAT(owner_.boxes[0].msg, HasSubstr("404"));
  EXPECT_EQ(owner_.boxes[1].title, L("ResUpdateFail"));
  EXPECT_EQ(owner_.failed, 1);
}

TEST_F(CheckAndRepairTest, TheFullRepairEmptiesTheStoreAndQuits) {
  const RawBundle a = RawBundle::Make("ui/a", 100);
  testsupport::WriteStoreFolder(Store(), "1.0.0.2", {a});
  for (const char* name : {"init_res_version.dat", "test_mark.dat", "CheckPatchMD5.txt"})
    Put(name, "x");
  fs::create_directories(Store() + "/sub");
  Put("sub/inner", "left alone");
  // Called directly and finished when it returns, with no frames to run. Unlike the check, it also
  // deletes the version list and the three marker files, but it leaves subfolders alone.
  patch_mgr_->RepairLocalRes();
  EXPECT_TRUE(StoreFiles().empty());
  EXPECT_TRUE(fs::exists(Store() + "/sub/inner"));
  EXPECT_EQ(patch_mgr_->UpdateUIStyle, UpdateInfoUIStyle::Repair);
  EXPECT_TRUE(platform::App().quitRequested());
}

TEST_F(CheckAndRepairTest, DoRepairResRaisesItsEventASecondAfterTheCheck) {
  const RawBundle a = RawBundle::Make("ui/a", 100);
  testsupport::WriteStoreFolder(Store(), "1.0.0.2", {a});
  // Negative means not raised yet, which is what the wait below tests for.
  double raisedAt = -1;
  AppEventMgr::Instance().AddEvent(AppEventType::RepairLocalResDone,
                                   EventListener<>(this, 1, [&] { raisedAt = engine().time().time; }));
  patch_mgr_->StartTask(patch_mgr_->DoRepairRes());
  // Taken before any frame runs, so the span includes the check itself.
  const double started = engine().time().time;
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return raisedAt >= 0; }));
  EXPECT_GE(raisedAt - started, 1.0);
  // The extra 0.2 leaves room for the frames the check takes on top of the one-second wait.
  EXPECT_LT(raisedAt - started, 1.2);
  EXPECT_TRUE(patch_mgr_->checkLocalAssets());
}

}  // namespace
}  // namespace AppEntry
