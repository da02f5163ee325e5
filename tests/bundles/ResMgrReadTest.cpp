// The bundle manager's reads: outcomes, dependency queues and their order, request ids, owners,
// array and bundle reads, callbacks that throw.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "BundleManagerFixture.h"
#include "bundles/ResLoadQueuePool.h"

namespace DezezOvuridIrived {
namespace {

using S = ResItemState;
using testing_support::BundleManagerTest;

// Fixture for the read tests. The inherited Record callback appends the asset's name and the
// request id to got_, or "none 0" when there is no asset, so a test can check the outcome, the id
// and the order of the answers from one list of strings.
class ResMgrReadTest : public BundleManagerTest {
 protected:
  // ui/main -> dep/a, dep/b; dep/a -> dep/c.
  void MainWithDependencies() {
    // dep/c is reached only through dep/a, so reading ui/main covers an indirect dependency as
    // well as two direct ones. An empty asset name reads the bundle's main asset, here Main; Other
    // has to be asked for by name.
    Bundle("ui/main").Text("Main", "main").Text("Other", "other").DependsOn("dep/a").DependsOn("dep/b");
    Bundle("dep/a").Text("a", "a").DependsOn("dep/c");
    Bundle("dep/b").Text("b", "b");
    Bundle("dep/c").Text("c", "c");
  }
};

TEST_F(ResMgrReadTest, ReadOutcomes) {
  MainWithDependencies();
  // dep/gone has to be a real bundle when the store is written, so that the manifest lists it as a
  // dependency. Only its table entry is removed later, inside the row that needs it gone.
  Bundle("ui/lonely").Text("Lonely", "x").DependsOn("dep/gone");
  Bundle("dep/gone").Text("g", "g");
  struct Row {
    const char* name;
    std::function<int32_t()> read;
    const char* callback;  // recorded "asset id" with the id replaced by "id"
    // Whether read returns a nonzero id. This is separate from the id in the callback: a request
    // can be accepted and still answer "none 0".
    bool returnsId;
    // True when the callback must not run inside the read call itself but only once frames have
    // passed.
    bool inLaterFrame;
  };
  // The rows share one manager and run in order. MainAsset loads ui/main, so the rows after it
  // that read ui/main find it loaded, and an asynchronous read still answers in a later frame. The
  // row that changes the table comes last.
  const std::vector<Row> rows = {
      {"UnknownName",
       [this] {
         return mgr_->Read<platform::TextAsset>(LifeRef(), "ui/none", "", Record<platform::TextAsset>(),
                                                false);
       },
       "none 0", false, false},
      {"MainAsset",
       [this] {
         return mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(),
                                                false);
       },
       "Main id", true, true},
      {"NamedAsset",
       [this] {
         return mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "Other", Record<platform::TextAsset>(),
                                                false);
       },
       "Other id", true, true},
      {"MissingNamedAsset",
       [this] {
         // The bundle is fine and only the asset is absent, so the request gets its id. The
         // failure shows in the callback alone, which carries 0 instead of that id.
         return mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "Nothing",
                                                Record<platform::TextAsset>(), false);
       },
       "none 0", true, true},
      {"SyncMissingNamedAsset",
       [this] {
         return mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/main", "Nothing",
                                                    Record<platform::TextAsset>(), false);
       },
       "none 0", true, false},
      {"DependencyTheTableLacks",
       [this] {
         // Runs when the row is read, after Init, because GetLocalVersionInfo refers to the
         // manager's live table. The manifest still names dep/gone, so the lookup fails while the
         // dependencies are gathered and the read is refused with 0.
         mgr_->GetLocalVersionInfo().erase("dep/gone");
         return mgr_->Read<platform::TextAsset>(LifeRef(), "ui/lonely", "", Record<platform::TextAsset>(),
                                                false);
       },
       "none 0", false, false},
  };
  Init();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    got_.clear();
    const int32_t id = row.read();
    EXPECT_EQ(id != 0, row.returnsId);
    if (row.inLaterFrame) {
      EXPECT_EQ(Last(), "no call");
      Frames(3);
    }
    ASSERT_EQ(got_.size(), 1u);
    std::string expected = row.callback;
    // Puts the real id in place of the placeholder: with id 7, "Main id" becomes "Main 7". "none
    // 0" does not end in " id" and is compared as it stands.
    if (expected.ends_with(" id")) expected.replace(expected.size() - 2, 2, std::to_string(id));
    EXPECT_EQ(Last(), expected);
    // Extra frames give a wrongly repeated callback the chance to show up before the count is
    // checked again.
    Frames(2);
    EXPECT_EQ(got_.size(), 1u);  // exactly one answer
  }
  EXPECT_TRUE(log_->Contains("Read ui/none, resItem must not be nil"));
  EXPECT_TRUE(log_->Contains("GetResItem dep/gone, resData must not be nil"));
  EXPECT_EQ(Item("ui/none"), nullptr);  // a name the table lacks makes no item
  // The item for ui/lonely was made, but its load never started because a dependency could not be
  // resolved.
  EXPECT_EQ(Item("ui/lonely")->State, S::Unloaded);
}

TEST_F(ResMgrReadTest, BeforeInitMgrEveryReadAnswersAtOnceWithNone) {
  MainWithDependencies();
  WriteStore();
  // Replaces the manager without running InitMgr. The store was written just before, so the reads
  // below find nothing because of the missing initialisation and not because of missing bundles.
  mgr_ = ResMgr::CreateInstance(true, nullptr, ResMgr::NAME);
  int arrays = 0, bundles = 0;
  EXPECT_EQ(mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(), false),
            0);
  EXPECT_EQ(
      mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(), false), 0);
  // A call with none adds 1 and a call with a result adds 10, so a total of 2 after both array
  // reads proves two calls, each with none. The bundle count works the same way.
  mgr_->ReadArray<platform::Asset>(LifeRef(), "ui/main", [&](auto assets) { arrays += assets ? 10 : 1; });
  mgr_->ReadArraySync<platform::Asset>(LifeRef(), "ui/main", [&](auto assets) { arrays += assets ? 10 : 1; });
  mgr_->ReadBundle(
      LifeRef(), "ui/main", [&](auto bundle) { bundles += bundle ? 10 : 1; }, false);
  EXPECT_EQ(got_, (std::vector<std::string>{"none 0", "none 0"}));
  EXPECT_EQ(arrays, 2);
  EXPECT_EQ(bundles, 1);
  EXPECT_TRUE(mgr_->ResItems().empty());
  // Reading too early is answered with none but does not count as an error in the log.
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(ResMgrReadTest, DependenciesAreQueuedLastFirstWithLowerIdsAndTheOwner) {
  MainWithDependencies();
  Init();
  auto owner = std::make_shared<int>(0);
  std::vector<std::string> loaded;
  const int32_t id = mgr_->ReadSync<platform::TextAsset>(LifeRef(owner), "ui/main", "",
                                                         Record<platform::TextAsset>(), false);
  EXPECT_EQ(Last(), "Main " + std::to_string(id));
  // The manifest's full list is dep/a, dep/b, dep/c (breadth first); queued from its end.
  EXPECT_EQ(mgr_->GetDependBundleNames("ui/main"), (std::vector<std::string>{"dep/a", "dep/b", "dep/c"}));
  // Ids grow in the order the items are queued, so comparing them shows the order dep/c, dep/b,
  // dep/a, ui/main. The requested bundle comes last, after everything it depends on.
  EXPECT_LT(Item("dep/c")->ID(), Item("dep/b")->ID());
  EXPECT_LT(Item("dep/b")->ID(), Item("dep/a")->ID());
  EXPECT_LT(Item("dep/a")->ID(), Item("ui/main")->ID());
  for (const char* name : {"ui/main", "dep/a", "dep/b", "dep/c"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsOpen(name));
    EXPECT_FALSE(Item(name)->IsNilRef());  // the owner is on the bundle and every dependency
    EXPECT_FALSE(Item(name)->IsInLoadQueue);
  }
  // The queue went back to the pool.
  EXPECT_EQ(ResLoadQueuePool::LoadQueues.size(), 5u);
  // ReadBundle puts its owner on the bundle only; AddLifeRef on all, loading nothing.
  auto second = std::make_shared<int>(0);
  mgr_->ReadBundle(
      LifeRef(second), "dep/a", [](auto) {}, true);
  // DebugInfo starts with name, state and owner count, separated by tabs. The first 14 characters
  // end right after a one-digit count and leave out the owner lines. dep/a now has both owners,
  // while its dependency dep/c keeps only the first.
  EXPECT_EQ(Item("dep/a")->DebugInfo().substr(0, 14), "dep/a\tLoaded\t2");
  EXPECT_EQ(Item("dep/c")->DebugInfo().substr(0, 14), "dep/c\tLoaded\t1");
  mgr_->AddLifeRef(LifeRef(second), "dep/b");
  EXPECT_EQ(Item("dep/b")->DebugInfo().substr(0, 14), "dep/b\tLoaded\t2");
  // Adding an empty owner is refused with a log line, whereas the reads accept one.
  mgr_->AddLifeRef(LifeRef(), "dep/b");
  EXPECT_TRUE(log_->Contains("AddLifeRef dep/b, lifeRef must not be nil"));
}

TEST_F(ResMgrReadTest, TwoReadsOfOneBundleGetConsecutiveIdsAndLoadItOnce) {
  MainWithDependencies();
  Init();
  const int32_t first =
      mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(), false);
  // Arrives while the first read is still loading ui/main, so it has to join that load instead of
  // starting another.
  const int32_t second =
      mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "Other", Record<platform::TextAsset>(), false);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(Item("ui/main")->State, S::Loading);
  Frames(4);
  EXPECT_EQ(got_.size(), 2u);
  // Both answers are looked up by value, as the order between the main-asset read and the named
  // read is not part of what this test fixes.
  EXPECT_NE(std::find(got_.begin(), got_.end(), "Main " + std::to_string(first)), got_.end());
  EXPECT_NE(std::find(got_.begin(), got_.end(), "Other " + std::to_string(second)), got_.end());
  // ui/main and its three dependencies, each open once.
  EXPECT_EQ(OpenCount(), 4);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);  // no second open of a bundle
}

TEST_F(ResMgrReadTest, RequestIdsWrapFromTheLargestToOne) {
  MainWithDependencies();
  Init();
  // Two steps before the wrap. dep/b has no dependencies, so each read takes a single id: the
  // first gets the largest int32_t and the second gets 1. Zero is skipped because a read returns
  // it when refused.
  mgr_->SetRequestSeedForTest(std::numeric_limits<int32_t>::max() - 1);
  EXPECT_EQ(mgr_->ReadSync<platform::TextAsset>(LifeRef(), "dep/b", "", Record<platform::TextAsset>(), false),
            std::numeric_limits<int32_t>::max());
  EXPECT_EQ(mgr_->ReadSync<platform::TextAsset>(LifeRef(), "dep/b", "", Record<platform::TextAsset>(), false),
            1);
  EXPECT_EQ(mgr_->RequestIndex(), 2);
}

TEST_F(ResMgrReadTest, ALoadedBundleIsReadWithoutReloadingADependencyUnloadedMeanwhile) {
  MainWithDependencies();
  Init();
  mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(), false);
  // Closes the dependency but leaves ui/main loaded, which is the state the next read has to cope
  // with.
  mgr_->UnloadBundleOnly("dep/b", false);
  EXPECT_FALSE(IsOpen("dep/b"));
  const int32_t id =
      mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "Other", Record<platform::TextAsset>(), false);
  Frames(2);
  EXPECT_EQ(Last(), "Other " + std::to_string(id));
  // A read of a bundle that is already loaded goes straight to the asset and does not walk its
  // dependencies, so dep/b stays closed.
  EXPECT_FALSE(IsOpen("dep/b"));
  EXPECT_EQ(Item("dep/b")->State, S::Unloaded);
}

TEST_F(ResMgrReadTest, ReadSyncWaitsForADependencyLoadingAsynchronously) {
  MainWithDependencies();
  Bundle("ui/side").Text("Side", "side").DependsOn("dep/b");
  Init();
  // Only starts the load; no frame runs before the synchronous read below, so dep/b is still
  // Loading when ui/side needs it.
  mgr_->Read<platform::TextAsset>(LifeRef(), "dep/b", "", Record<platform::TextAsset>(), false);
  ASSERT_EQ(Item("dep/b")->State, S::Loading);
  const int32_t id =
      mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/side", "", Record<platform::TextAsset>(), false);
  // The request is accepted although its answer is still to come. Callers of ReadSync cannot count
  // on the callback having run by the time it returns.
  EXPECT_NE(id, 0);
  EXPECT_TRUE(got_.empty());  // the chain waits for dep/b
  Frames(3);
  // The chain goes on when dep/b's load ends; dep/b's own main asset comes at that frame's end.
  EXPECT_EQ(got_, (std::vector<std::string>{"Side " + std::to_string(id), "b " + std::to_string(id - 1)}));
}

// A caller's callback that throws reaches the caller; the queue still goes back to the pool and
// its bundles are not kept by it.
TEST_F(ResMgrReadTest, AThrowingCallbackLeavesNoQueueOutAndNoBundleKept) {
  MainWithDependencies();
  Bundle("ui/side").Text("Side", "side").DependsOn("dep/b");
  Bundle("ui/box").Text("Box", "box").DependsOn("dep/c");
  Init();
  auto throwing = [](platform::TextAsset*, int32_t) { throw std::runtime_error("callback failed"); };
  auto throwingArray = [](std::optional<std::vector<platform::TextAsset*>>) {
    throw std::runtime_error("callback failed");
  };
  auto throwingBundle = [](std::shared_ptr<platform::AssetBundle>) {
    throw std::runtime_error("callback failed");
  };
  struct Case {
    const char* name;
    std::function<void()> read;
  };
  // The cases come in pairs on one bundle: the first loads it and throws, the second finds it
  // loaded and throws again. Each pair needs a bundle that no earlier case has opened, so the
  // order matters.
  const std::vector<Case> cases = {
      {"ReadSync loading the bundle",
       [&] { mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/main", "", throwing, false); }},
      {"ReadSync of the loaded bundle",
       [&] { mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/main", "Other", throwing, false); }},
      {"ReadArraySync loading the bundle",
       [&] { mgr_->ReadArraySync<platform::TextAsset>(LifeRef(), "ui/side", throwingArray); }},
      {"ReadArraySync of the loaded bundle",
       [&] { mgr_->ReadArraySync<platform::TextAsset>(LifeRef(), "ui/side", throwingArray); }},
      {"ReadBundle loading the bundle", [&] { mgr_->ReadBundle(LifeRef(), "ui/box", throwingBundle, true); }},
      {"ReadBundle of the loaded bundle",
       [&] { mgr_->ReadBundle(LifeRef(), "ui/box", throwingBundle, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In these cases the callback runs inside the read call, so the exception passes through the
    // manager to whoever made the call.
    EXPECT_THROW(c.read(), std::runtime_error);
    // Checked after each case, so a queue lost on one path is reported under that case's name.
    EXPECT_EQ(ResLoadQueuePool::LoadQueues.size(), static_cast<size_t>(ResLoadQueuePool::DefSize));
    for (const auto& [name, item] : mgr_->ResItems())
      EXPECT_FALSE(item->IsInLoadQueue) << name;
  }
  // Moves past the protection time of the items just used. The first LoopCheck then lists the idle
  // ones and the second unloads them; an item still marked as queued would stay open and fail the
  // count.
  ClockTo(engine().time().time + 4.0);
  mgr_->LoopCheck();
  mgr_->LoopCheck();
  EXPECT_EQ(OpenCount(), 0);
}

// The reads waiting for one load all get their answer when one of their callbacks throws.
TEST_F(ResMgrReadTest, AThrowingCallbackDoesNotStopTheOtherReadsOfTheSameLoad) {
  MainWithDependencies();
  Init();
  const int32_t first =
      mgr_->Read<platform::TextAsset>(LifeRef(), "dep/b", "", Record<platform::TextAsset>(), false);
  ASSERT_EQ(Item("dep/b")->State, S::Loading);
  auto throwing = [](platform::TextAsset*, int32_t) { throw std::runtime_error("callback failed"); };
  // Joins the load already running, so its callback runs in a later frame, with no caller left to
  // receive the exception. It sits between two recording reads to show that neither is lost.
  mgr_->ReadSync<platform::TextAsset>(LifeRef(), "dep/b", "", throwing, false);
  const int32_t last =
      mgr_->ReadSync<platform::TextAsset>(LifeRef(), "dep/b", "", Record<platform::TextAsset>(), false);
  Frames(3);
  // The synchronous read is answered as the load ends, while the asynchronous one, though asked
  // first, still has to fetch its main asset and so comes second.
  EXPECT_EQ(got_, (std::vector<std::string>{"b " + std::to_string(last), "b " + std::to_string(first)}));
  // With no caller to reach, the exception ends up in the log.
  EXPECT_TRUE(log_->Contains("callback failed"));
  EXPECT_EQ(ResLoadQueuePool::LoadQueues.size(), static_cast<size_t>(ResLoadQueuePool::DefSize));
  EXPECT_FALSE(Item("dep/b")->IsInLoadQueue);
}

TEST_F(ResMgrReadTest, ArrayAndBundleReads) {
  MainWithDependencies();
  Init();
  std::vector<std::string> arrays;
  // Each name is followed by a semicolon, so an empty array gives an empty text and stays distinct
  // from "none", which stands for no result.
  auto names = [&](std::optional<std::vector<platform::TextAsset*>> assets) {
    std::string text = assets ? "" : "none";
    if (assets)
      for (auto* a : *assets)
        text += a->name() + ";";
    arrays.push_back(text);
  };
  mgr_->ReadArray<platform::TextAsset>(LifeRef(), "ui/main", names);
  // The asynchronous read has to finish before the synchronous ones below, or their texts would
  // come first in arrays.
  Frames(3);
  mgr_->ReadArraySync<platform::TextAsset>(LifeRef(), "dep/c", names);
  mgr_->ReadArraySync<platform::TextAsset>(LifeRef(), "ui/none", names);
  EXPECT_EQ(arrays, (std::vector<std::string>{"Main;Other;", "c;", "none"}));

  std::vector<std::string> bundles;
  auto record = [&](std::shared_ptr<platform::AssetBundle> b) { bundles.push_back(b ? b->name() : "none"); };
  mgr_->ReadBundle(LifeRef(), "dep/b", record, true);
  mgr_->ReadBundle(LifeRef(), "ui/none", record, false);
  mgr_->ReadBundle(LifeRef(), "ui/main", nullptr, false);
  EXPECT_EQ(bundles, (std::vector<std::string>{"dep/b", "none"}));
  EXPECT_TRUE(log_->Contains("Read ui/main, onReadFinished must not be nil"));
  mgr_->ReadArray<platform::Asset>(LifeRef(), "ui/main", nullptr);
  EXPECT_TRUE(log_->Contains("ReadArray ui/main, onReadFinished must not be nil"));
  // Without a callback no request is made, so the result is 0 even though ui/main is loaded.
  EXPECT_EQ(mgr_->Read<platform::Asset>(LifeRef(), "ui/main", "", nullptr, false), 0);
  EXPECT_TRUE(log_->Contains("Read ui/main, onReadFinished must not be nil"));
  // It is the missing callback that causes the refusal here; other tests read with an empty
  // LifeRef and get their asset.
  EXPECT_EQ(mgr_->ReadSync<platform::Asset>(LifeRef(), "ui/main", "", nullptr, false), 0);
  EXPECT_TRUE(log_->Contains("ReadSync ui/main, lifeRef or onReadFinished must not be nil"));
}

}  // namespace
}  // namespace DezezOvuridIrived
