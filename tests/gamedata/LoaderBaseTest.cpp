// The built-in resource loader over a package folder of its own: loads in flight, requests
// advanced per update, the cache, stopping, cloning and unloading.
#include <gtest/gtest.h>

#include <algorithm>

#include "gamedata/LoaderBase.h"
#include "platform/AssetBundle.h"
#include "platform/bundle/Payloads.h"
#include "support/EngineFixture.h"

namespace {

using AppEntry::LoadArgs;
using AppEntry::LoadComplete;
using AppEntry::LoaderBase;
using AppEntry::LoaderType;

// Adds nothing, so the tests see the base loader's own behaviour.
class TestLoader : public LoaderBase {};

// Gives each test an engine over a temporary package with six small texts and one prefab.
// Completions are collected as strings in `done`, which the tests compare.
class LoaderBaseTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
      package.Write(std::string("resources/ui/") + name + ".txt", name);
    platform::SceneObjectDesc root{"Panel", -1, {}, false, true};
    // The parent is an index into the prefab's object list: 0 puts Icon under Panel, and -1 marks
    // a root.
    platform::SceneObjectDesc child{"Icon", 0, {}, false, true};
    package.Write("resources/ui/Panel.prefab", platform::bundle::EncodePrefab({root, child}));
    // The engine is made after the files are written and before the loader is used.
    MakeEngine(package.path());
    loader.Init(LoaderType::UI);
  }
  // A callback that records the object's name (or "null") under `tag`.
  LoadComplete Record(const std::string& tag) {
    // The owner and the tag's hash identify the callback, so a second Record with the same tag
    // matches the first. The tests of StopLoadObject depend on this.
    return LoadComplete(this, std::hash<std::string>()(tag),
                        [this, tag](platform::Asset* a, const LoadArgs& args) {
                          std::string what = tag + ":" + (a ? a->name() : "null");
                          // The first argument must be an int, or the cast throws; {7} under tag
                          // "1" for ui/a records "1:a:7".
                          if (!args.empty()) what += ":" + std::to_string(std::any_cast<int>(args[0]));
                          done.push_back(what);
                        });
  }
  // One update, then the frame in which the engine finishes the loads started.
  void Step() {
    loader.Update();
    // Sampled between the update and the frame, because the frame can finish loads and lower the
    // count.
    maxInFlight = std::max(maxInFlight, loader.loadingCount());
    Frames(1);
  }

  testsupport::TempDir package;
  TestLoader loader;
  std::vector<std::string> done;
  size_t maxInFlight = 0;
};

// The first update starts the shared load, the frame finishes it, the second update only caches
// it, and the third and fourth complete one request each, in the order they were queued.
TEST_F(LoaderBaseTest, SamePathTwiceStartsOneLoadAndCompletesInConsecutiveUpdates) {
  EXPECT_EQ(loader.type(), LoaderType::UI);
  loader.LoadObject("ui/a", Record("1"), {7});
  loader.LoadObject("ui/a", Record("2"));
  loader.Update();
  EXPECT_EQ(loader.loadingCount(), 1u);
  Frames(1);
  loader.Update();  // the load reaches the cache
  EXPECT_TRUE(done.empty());
  loader.Update();
  EXPECT_EQ(done, (std::vector<std::string>{"1:a:7"}));
  loader.Update();
  EXPECT_EQ(done, (std::vector<std::string>{"1:a:7", "2:a"}));
  EXPECT_EQ(loader.requestCount(), 0u);
}

TEST_F(LoaderBaseTest, NeverMoreThanThreeInFlightAndThreeRequestsPerUpdate) {
  for (const char* p : {"ui/a", "ui/b", "ui/c", "ui/d", "ui/e"})
    loader.LoadObject(p, Record(p));
  loader.Update();
  EXPECT_EQ(loader.loadingCount(), 3u);  // the fourth and fifth were not visited
  // The bound keeps a request that never completes from hanging the test; the size check after the
  // loop then fails instead.
  for (int i = 0; i < 30 && loader.requestCount() > 0; ++i)
    Step();
  EXPECT_EQ(done.size(), 5u);
  EXPECT_LE(maxInFlight, 3u);

  // Many requests over many paths, one of them missing: still at most three.
  done.clear();
  loader.Init(LoaderType::Anim);
  for (int k = 0; k < 40; ++k)
    loader.LoadObject(std::string("ui/") + "abcdefz"[k % 7], Record(std::to_string(k)));
  for (int i = 0; i < 400 && loader.requestCount() > 0; ++i)
    Step();
  EXPECT_EQ(done.size(), 40u);
  EXPECT_LE(maxInFlight, 3u);
  EXPECT_EQ(std::count(done.begin(), done.end(), "6:null"), 1);  // "ui/z" is cached as null
}

TEST_F(LoaderBaseTest, CachedPathsTakeOneUpdateEachAndEmptyListsCompleteAtOnce) {
  // A list calls back once, with the object of its last path, hence "warm:b".
  loader.LoadObjects({"ui/a", "ui/b"}, Record("warm"));
  for (int i = 0; i < 20 && loader.requestCount() > 0; ++i)
    Step();
  ASSERT_EQ(done, (std::vector<std::string>{"warm:b"}));
  done.clear();
  // With everything cached, each list entry still takes an update, the repeated ui/a included, so
  // three entries complete on the third update.
  loader.LoadObjects({"ui/a", "ui/b", "ui/a"}, Record("cached"));
  loader.Update();
  loader.Update();
  EXPECT_TRUE(done.empty());
  loader.Update();
  EXPECT_EQ(done, (std::vector<std::string>{"cached:a"}));

  // There is nothing to wait for, so the callback runs with null inside this call, before any
  // update.
  loader.LoadObjects({}, Record("none"));
  EXPECT_EQ(done.back(), "none:null");
  EXPECT_EQ(loader.requestCount(), 0u);
}

TEST_F(LoaderBaseTest, StopRemovesEveryRequestOfTheCallbackAndCompletionsRemoveOnlyThemselves) {
  loader.LoadObject("ui/a", Record("x"));
  loader.LoadObject("ui/b", Record("keep"));
  loader.LoadObject("ui/c", Record("x"));
  // This freshly made callback equals the two queued under "x", so the requests for ui/a and ui/c
  // both go and only "keep" stays.
  loader.StopLoadObject(Record("x"));
  EXPECT_EQ(loader.requestCount(), 1u);
  for (int i = 0; i < 20 && loader.requestCount() > 0; ++i)
    Step();
  EXPECT_EQ(done, (std::vector<std::string>{"keep:b"}));

  // A completion that stops another request and queues a new one.
  done.clear();
  // Runs from within the loader's update, so it removes and adds requests while the loader is
  // working through them. The requests around it must still complete exactly once.
  LoadComplete stopper(this, 77, [&](platform::Asset*, const LoadArgs&) {
    done.push_back("stopper");
    loader.StopLoadObject(Record("victim"));
    loader.LoadObject("ui/f", Record("added"));
  });
  loader.LoadObject("ui/victim-is-behind", Record("first"));  // missing path, completes with null
  loader.LoadObject("ui/a", stopper);
  loader.LoadObject("ui/d", Record("victim"));
  loader.LoadObject("ui/e", Record("after"));
  for (int i = 0; i < 40 && loader.requestCount() > 0; ++i)
    Step();
  // Sorted because only the set of completions matters here, not their order.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::string>{"added:f", "after:e", "first:null", "stopper"}));
}

// A completion that stops its own callback: the running callable, its captures and the
// arguments it was handed stay alive until it returns (ASan reports a use after free otherwise).
TEST_F(LoaderBaseTest, ACompletionMayStopItsOwnCallback) {
  const std::string tag(40, 's');  // held on the heap by the callable
  LoadComplete self(this, 5, [this, tag](platform::Asset* a, const LoadArgs& args) {
    loader.StopLoadObject(LoadComplete(this, 5, [](platform::Asset*, const LoadArgs&) {}));
    done.push_back(tag.substr(0, 3) + ":" + (a ? a->name() : "null") + ":" +
                   std::to_string(std::any_cast<int>(args.at(0))));
  });
  loader.LoadObject("ui/a", self, {3});
  loader.LoadObject("ui/b", self, {4});  // stopped by the first completion
  loader.LoadObject("ui/c", Record("other"));
  for (int i = 0; i < 20 && loader.requestCount() > 0; ++i)
    Step();
  EXPECT_EQ(done, (std::vector<std::string>{"sss:a:3", "other:c"}));
}

TEST_F(LoaderBaseTest, RequestsQueuedBeforeInitComplete) {
  loader.LoadObject("ui/a", Record("early"));
  // An update before Init must not lose the request, and Init must keep what is already queued.
  loader.Update();
  loader.Init(LoaderType::None);
  for (int i = 0; i < 20 && loader.requestCount() > 0; ++i)
    Step();
  EXPECT_EQ(done, (std::vector<std::string>{"early:a"}));
}

TEST_F(LoaderBaseTest, CloneUnloadAndMissingCallback) {
  // Cloning needs no update or frame: the object is returned by the call itself.
  platform::GameObject* plain = loader.CloneSceneObject("ui/Panel");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->name(), "Panel");  // the engine's name for the copy
  EXPECT_NE(plain->Find("Icon"), nullptr);
  platform::GameObject* named = loader.CloneSceneObject("ui/Panel", "MainPanel");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->name(), "MainPanel");
  EXPECT_EQ(loader.CloneSceneObject("ui/nothing"), nullptr);
  EXPECT_EQ(loader.CloneSceneObject("ui/a"), nullptr);  // a text, no scene object

  // The cache was filled by the clone calls above, and at() throws if a path is absent. ui/a is
  // there although it could not be cloned, and so is the missing path.
  platform::Ref<platform::Asset> panel = loader.cache().at("ui/Panel");
  platform::Ref<platform::Asset> text = loader.cache().at("ui/a");
  ASSERT_TRUE(panel && text);
  EXPECT_TRUE(loader.cache().count("ui/nothing"));
  // Unloading destroys the assets as well as emptying the cache, so references held elsewhere go
  // dead.
  loader.Unload();
  EXPECT_TRUE(loader.cache().empty());
  EXPECT_TRUE(panel.dead());
  EXPECT_TRUE(text.dead());

  // A request without a callback is still loaded and removed from the queue; its completion logs
  // one error that names the path.
  loader.LoadObject("ui/b", LoadComplete());
  for (int i = 0; i < 20 && loader.requestCount() > 0; ++i)
    Step();
  EXPECT_EQ(log_->Count("funComplete error:"), 1);
  EXPECT_TRUE(log_->Contains("ui/b"));
}

}  // namespace
