// Loads of bundle items: synchronous and frame-stepped, the listeners, the download hook for a
// missing local file in each of its ways of answering, and damaged bundle files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BundleItemFixture.h"
#include "core/DllFuncCaller.h"

namespace DezezOvuridIrived {
namespace {

using AppEntry::DllFuncCaller;
using S = ResItemState;
using testing_support::BundleItemTest;
using testsupport::BundleBuilder;

// Loads single bundle items from files written by the tests and checks their state, bundle and
// callbacks afterwards. LoadSync finishes inside the call unless a load is already running; Load
// is a task given to the manager's StartTask and advanced by Frames. When a local file is missing,
// Load turns to the static hook DllFuncCaller::_downloadAssetBundle and stays Loading until the
// completion passed to it is called. Loaded therefore means that the attempt has ended, not that
// there is a bundle, so the tests check Bundle() separately.
class ResItemLoadTest : public BundleItemTest {
 protected:
  static BundleBuilder Panel(const std::string& name = "ui/panel") {
    BundleBuilder b(name);
    b.Text("notes", "hello").Prefab("Panel", {{"Panel", -1, {}}});
    return b;
  }
  // The counter is captured by reference, so it must outlive every load that may still call back.
  ResItem::Callback Count(int& calls) {
    return [&calls](ResItem&) { ++calls; };
  }
};

// Once is meant for each registration: the listener added twice runs twice in one firing, and the
// callback given to LoadSync runs after those added before it.
TEST_F(ResItemLoadTest, LoadSyncOpensTheFileAndFiresEachListenerOnce) {
  auto item = LocalItem(Panel());
  std::vector<std::string> order;
  ResItem::LoadFinished::Listener twice =
      ResItem::LoadFinished::Make([&](ResItem&) { order.push_back("twice"); });
  item->OnLoadFinishedEvent.Add(twice);
  item->OnLoadFinishedEvent.Add(twice);
  // Adds a listener while the list is being fired. It must wait for the following firing, so it is
  // absent from the first order and shows up only after the second LoadSync.
  item->OnLoadFinishedEvent.Add([&](ResItem& i) {
    order.push_back("adds");
    i.OnLoadFinishedEvent.Add([&](ResItem&) { order.push_back("next firing"); });
  });
  auto removed = item->OnLoadFinishedEvent.Add([&](ResItem&) { order.push_back("removed"); });
  item->OnLoadFinishedEvent.Remove(removed);
  item->LoadSync([&](ResItem& i) {
    order.push_back("own");
    EXPECT_EQ(i.State, S::Loaded);
  });
  EXPECT_EQ(order, (std::vector<std::string>{"twice", "twice", "adds", "own"}));
  EXPECT_EQ(item->State, S::Loaded);
  ASSERT_NE(item->Bundle(), nullptr);
  EXPECT_EQ(item->Bundle()->name(), "ui/panel");

  // Already loaded: the listeners fire at once, the state stays.
  item->State = S::Unused;
  // The bundle is still open, so nothing is loaded and Unused is kept; a null callback is allowed.
  item->LoadSync(nullptr);
  EXPECT_EQ(order.back(), "next firing");
  EXPECT_EQ(item->State, S::Unused);
}

TEST_F(ResItemLoadTest, LoadSyncOfAMissingFileGivesALoadedItemWithoutBundleAndNoDownload) {
  int asked = 0, calls = 0;
  // Bound only to count calls: a synchronous load must end without a bundle rather than ask for a
  // download.
  DllFuncCaller::_downloadAssetBundle = [&](auto&&...) { ++asked; };
  auto item = std::make_shared<ResItem>(LocalData("ui/missing"));
  item->LoadSync(Count(calls));
  EXPECT_EQ(item->State, S::Loaded);
  EXPECT_EQ(item->Bundle(), nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(asked, 0);
}

TEST_F(ResItemLoadTest, LoadRunsOverFramesAndALoadSyncMeanwhileWaitsForIt) {
  auto item = LocalItem(Panel());
  int asyncCalls = 0, syncCalls = 0;
  // The task runs up to its first wait inside StartTask, so the state is already Loading on the
  // next line.
  mgr_->StartTask(item->Load(Count(asyncCalls)));
  EXPECT_EQ(item->State, S::Loading);
  item->LoadSync(Count(syncCalls));  // starts nothing
  EXPECT_EQ(syncCalls, 0);
  Frames(1);
  EXPECT_EQ(item->State, S::Loaded);
  ASSERT_NE(item->Bundle(), nullptr);
  EXPECT_EQ(asyncCalls, 1);
  EXPECT_EQ(syncCalls, 1);
  // One open bundle proves that the LoadSync in between did not open the file a second time.
  EXPECT_EQ(platform::AssetBundle::GetAllLoadedAssetBundles().size(), 1u);

  // Loaded: a later Load fires at once.
  int later = 0;
  mgr_->StartTask(item->Load(Count(later)));
  EXPECT_EQ(later, 1);
}

TEST_F(ResItemLoadTest, BundlesInsideThePackageNeverAskTheHook) {
  UseOwnPackage();
  int asked = 0;
  DllFuncCaller::_downloadAssetBundle = [&](auto&&...) { ++asked; };
  auto present = PackageData("ui/inside");
  Panel("ui/inside").WriteTo(FileOf(*present));
  // This file is never written. Since the entry lies inside the package, the load ends without a
  // bundle instead of asking the hook.
  auto missing = PackageData("ui/gone");
  auto extension = LocalData("ui/extension");
  extension->Location = AssetBundleLocation::Extension;
  auto a = std::make_shared<ResItem>(present), b = std::make_shared<ResItem>(missing),
       c = std::make_shared<ResItem>(extension);
  for (auto& item : {a, b, c})
    mgr_->StartTask(item->Load(nullptr));
  Frames(1);
  EXPECT_NE(a->Bundle(), nullptr);
  EXPECT_EQ(b->State, S::Loaded);
  EXPECT_EQ(b->Bundle(), nullptr);
  EXPECT_EQ(asked, 1);  // only the Extension entry, which loads as not inside the package
}

// Each way of answering must lead to one callback at most, and to none while no answer has come.
// An error, an exception or an unbound hook ends the load as Loaded without a bundle, with the
// reason in the log.
TEST_F(ResItemLoadTest, DownloadHookAnswers) {
  enum class Answer { Unbound, Inside, Later, Never, Error, Twice, Throws };
  struct Case {
    const char* name;
    Answer answer;
    bool bundle;          // the item ends with a bundle
    bool loaded;          // the item ends Loaded (else still Loading)
    const char* logPart;  // a line that must have been logged, or ""
  };
  const Case cases[] = {
      {"Unbound", Answer::Unbound, false, true,
       "OnLoadAssetBundleFinish error:DownloadAssetBundle is not bound"},
      {"Inside", Answer::Inside, true, true, ""},
      {"Later", Answer::Later, true, true, ""},
      {"Never", Answer::Never, false, false, ""},
      {"Error", Answer::Error, false, true, "OnLoadAssetBundleFinish error:HTTP 404 hook/error "},
      {"Twice", Answer::Twice, true, true, "DownloadAssetBundle answered again for hook/twice"},
      {"Throws", Answer::Throws, false, true,
       "OnLoadAssetBundleFinish error:DownloadAssetBundle failed: no disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string lower = c.name;
    for (char& ch : lower)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Each case has its own bundle name, such as hook/twice, so files and open bundles of one case
    // can't affect the next.
    auto data = LocalData("hook/" + lower);
    auto item = std::make_shared<ResItem>(data);
    // What the game-logic module does: fetch the file, open it, hand it over.
    auto fetch = [&, data] {
      Panel(data->ResName).WriteTo(FileOf(*data));
      // The bundle's data starts behind a prefix of AssetBundleOffset bytes, so opening the file
      // needs that offset.
      return platform::AssetBundle::LoadFromFile(data->ResFullPath, 0, BundleUtility::AssetBundleOffset);
    };
    AppEntry::DownloadAssetBundleCompletion held;
    std::vector<std::string> asked;
    // The hook is static and would otherwise still hold the previous case's lambda, whose captured
    // locals are gone.
    DllFuncCaller::_downloadAssetBundle = nullptr;
    if (c.answer != Answer::Unbound)
      DllFuncCaller::_downloadAssetBundle = [&](const std::string& file, const std::string& bundle, bool load,
                                                AppEntry::DownloadAssetBundleCompletion done) {
        asked.push_back(file + " " + bundle + (load ? " load" : ""));
        switch (c.answer) {
          case Answer::Inside:
            // Answers before the hook has returned, so the load must cope with a completion that
            // comes before it starts to wait.
            done(fetch(), 123, "");
            break;
          case Answer::Error:
            done(nullptr, 0, "HTTP 404");
            break;
          case Answer::Throws:
            throw std::runtime_error("no disk");
          default:
            // Later, Never and Twice keep the completion here; Never simply leaves it uncalled.
            held = std::move(done);
        }
      };
    int calls = 0;
    mgr_->StartTask(item->Load(Count(calls)));
    if (c.answer != Answer::Unbound) {
      ASSERT_EQ(asked.size(), 1u);
      // The hook gets the hash as the file name, the resource name as the bundle name, and true
      // for load.
      EXPECT_EQ(asked[0], data->ResHash + " " + data->ResName + " load");
    }
    Frames(2);
    if (c.answer == Answer::Later || c.answer == Answer::Twice) {
      EXPECT_EQ(item->State, S::Loading);
      held(fetch(), 0, "");
      // The second answer carries an error, but the first has already settled the load: the bundle
      // stays, the callback count stays 1, and only a log line tells of it.
      if (c.answer == Answer::Twice) held(nullptr, 0, "late error");
    }
    Frames(2);
    EXPECT_EQ(item->State, c.loaded ? S::Loaded : S::Loading);
    EXPECT_EQ(item->Bundle() != nullptr, c.bundle);
    EXPECT_EQ(calls, c.loaded ? 1 : 0);
    if (*c.logPart) {
      EXPECT_TRUE(log_->Contains(c.logPart));
    }
    // No file appeared by itself: the hook is asked again only by a later load.
    EXPECT_EQ(asked.size(), c.answer == Answer::Unbound ? 0u : 1u);
    if (item->Bundle()) item->Unload(true);
  }
}

TEST_F(ResItemLoadTest, AHookThatNeverAnswersLeavesWaitersWaitingUntilItDoes) {
  AppEntry::DownloadAssetBundleCompletion held;
  DllFuncCaller::_downloadAssetBundle =
      [&](auto&&, auto&&, bool, AppEntry::DownloadAssetBundleCompletion done) { held = std::move(done); };
  auto item = std::make_shared<ResItem>(LocalData("ui/slow"));
  int first = 0, second = 0;
  mgr_->StartTask(item->Load(Count(first)));
  // Many frames without an answer change nothing: waiting has no time limit within them.
  Frames(30);
  item->LoadSync(Count(second));
  mgr_->StartTask(item->Load(Count(second)));
  EXPECT_EQ(item->State, S::Loading);
  EXPECT_EQ(first + second, 0);
  EXPECT_FALSE(item->Check());  // never released while loading
  EXPECT_EQ(item->State, S::Loading);
  // An answer without a bundle still ends the load, and all three waiting callbacks run inside
  // this call, with no further frame.
  held(nullptr, 0, "");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
}

TEST_F(ResItemLoadTest, ACompletionAfterTheManagerWentIsDroppedAndItsBundleClosed) {
  AppEntry::DownloadAssetBundleCompletion held;
  DllFuncCaller::_downloadAssetBundle =
      [&](auto&&, auto&&, bool, AppEntry::DownloadAssetBundleCompletion done) { held = std::move(done); };
  auto data = LocalData("ui/late");
  auto item = std::make_shared<ResItem>(data);
  int calls = 0;
  mgr_->StartTask(item->Load(Count(calls)));
  // Destroys the item while its completion is still held, which sets it to Unloaded; the later
  // answer must not bring it back to Loaded.
  item->OnDestroy();
  // Written only now, because a file present at the start would have been loaded without asking
  // the hook.
  Panel("ui/late").WriteTo(FileOf(*data));
  held(platform::AssetBundle::LoadFromFile(data->ResFullPath, 0, BundleUtility::AssetBundleOffset), 0, "");
  EXPECT_TRUE(log_->Contains("Load ResItem is done, but state is destroy, resItem:ui/late"));
  EXPECT_EQ(item->State, S::Unloaded);
  EXPECT_EQ(item->Bundle(), nullptr);
  EXPECT_EQ(calls, 0);
  // Closed, so the name can be opened again.
  EXPECT_NE(platform::AssetBundle::LoadFromFile(data->ResFullPath, 0, BundleUtility::AssetBundleOffset),
            nullptr);
}

TEST_F(ResItemLoadTest, ADamagedFileGivesALoadedItemWithoutBundleWhoseReadsGetNone) {
  UseOwnPackage();
  const std::string good = Panel().Bytes();
  const size_t prefix = BundleUtility::AssetBundleOffset;
  // Changes exactly one byte of a copy; XOR with a non-zero value can't leave the byte as it was.
  auto flip = [&](size_t at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x5a);
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool folder = false;
  };
  // Offsets count from the end of the prefix: prefix + 10 cuts inside the header, prefix + 24 + 6
  // leaves six bytes of the table, and the last cut drops three bytes of data.
  const Case cases[] = {
      {"Empty", ""},
      {"PrefixOnly", good.substr(0, prefix)},
      {"BadMagic", flip(prefix)},
      {"TruncatedHeader", good.substr(0, prefix + 10)},
      {"TruncatedTable", good.substr(0, prefix + 24 + 6)},
      {"BadTableChecksum", flip(prefix + 24 + 5)},
      {"DataCutShort", good.substr(0, good.size() - 3)},
      {"Folder", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto syncData = LocalData("ui/panel");
    // The asynchronous item uses an entry inside the package, so both ways of loading meet the
    // same bad bytes.
    auto asyncData = PackageData("ui/panel");
    for (const auto& d : {syncData, asyncData}) {
      const std::string path = FileOf(*d);
      if (c.folder) {
        std::filesystem::create_directories(path);
        continue;
      }
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::ofstream(path, std::ios::binary) << c.bytes;
    }
    auto syncItem = std::make_shared<ResItem>(syncData);
    auto asyncItem = std::make_shared<ResItem>(asyncData);
    syncItem->LoadSync(nullptr);
    mgr_->StartTask(asyncItem->Load(nullptr));
    Frames(1);
    for (auto& item : {syncItem, asyncItem}) {
      EXPECT_EQ(item->State, S::Loaded);
      EXPECT_EQ(item->Bundle(), nullptr);
      std::vector<std::string> got;
      auto record = [&](platform::Object* a, int32_t id) {
        got.push_back(std::string(a ? "asset" : "none") + " " + std::to_string(id));
      };
      // A failed read returns 0 and also passes 0 to the callback, not the 7 it was given.
      EXPECT_EQ(item->ReadSync<platform::Prefab>("Panel", record, 7, false), 0);
      // The asynchronous read likewise answers with 0 instead of 8, and does so inside StartTask,
      // as no frame runs before the check.
      mgr_->StartTask(item->Read<platform::Prefab>("", record, 8, false));
      // An array read reports failure by an empty optional, which differs from an array with no
      // elements.
      item->ReadArraySync<platform::TextAsset>(
          [&](auto assets) { got.push_back(assets ? "array" : "no array"); });
      EXPECT_EQ(got, (std::vector<std::string>{"none 0", "none 0", "no array"}));
    }
  }
}

}  // namespace
}  // namespace DezezOvuridIrived
