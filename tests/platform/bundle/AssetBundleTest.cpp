// The engine's bundles: opening at the stores' offset, assets by name and type, one object per
// asset, unloads, asynchronous opens and loads, scenes, shaders and the manifest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hotupdate/BundleUtility.h"
#include "platform/AssetBundle.h"
#include "platform/Engine.h"
#include "support/BundleFixtures.h"
#include "support/EngineFixture.h"

namespace platformtest {
namespace {

using platform::Asset;
using platform::AssetBundle;
using platform::AssetType;
using platform::LogLevel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::BundleBuilder;

// Passed to each open in this file and to ReadToc, so the tests read bundles at the same offset
// constant the hot-update code defines.
constexpr uint64_t kOffset = DezezOvuridIrived::BundleUtility::AssetBundleOffset;

// Notes, in Awake, how many objects its engine holds: all of a copy's when it is built first.
class Counter : public platform::Component {
  ENGINE_COMPONENT("BundleTest.Counter")

 public:
  // A function-local static, built on first use and shared by all Counters. It outlives a single
  // test, so SetUp has to clear it.
  static std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
  }

 protected:
  // The count tells when Awake ran: if a tree of three were woken while still being built, the
  // early notes would show fewer objects than the finished total.
  void Awake() override {
    Seen().push_back(gameObject().name() + " sees " + std::to_string(engine().ObjectCount()));
  }
};

// Counts its Awakes and OnDestroys, for trees too large to note each one.
class Link : public platform::Component {
  ENGINE_COMPONENT("BundleTest.Link")

 public:
  // Static, so components made by the engine can be counted without keeping pointers to them. The
  // totals carry over between tests, hence the reset in SetUp, and the deep-chain test also resets
  // them between its phases.
  static inline int awakes = 0;
  static inline int destroys = 0;

 protected:
  void Awake() override { ++awakes; }
  void OnDestroy() override { ++destroys; }
};

class AssetBundleTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Prefabs and scenes refer to components by string, such as "BundleTest.Counter". The type has
    // to be registered before a tree that names it is built; an unregistered name is logged as an
    // error.
    platform::ComponentRegistry::Register<Counter>();
    platform::ComponentRegistry::Register<Link>();
    Counter::Seen().clear();
    Link::awakes = Link::destroys = 0;
  }

  // Without a file name the bundle's own name becomes the path, so "ui/icons" goes to ui/icons.ab
  // under the temporary folder. Giving a file name changes the path alone; the name stored in the
  // bundle stays the same, which the second-open test relies on.
  std::string Write(const BundleBuilder& b, const std::string& file = {}) {
    return b.WriteTo(dir_.path() + "/" + (file.empty() ? b.content().name : file) + ".ab");
  }
  // Writes the file anew on each call, then opens it with checksum 0, which skips the check. The
  // result is null when the open fails, so callers assert on it before use.
  std::shared_ptr<AssetBundle> Open(const BundleBuilder& b) {
    return AssetBundle::LoadFromFile(Write(b), 0, kOffset);
  }
  // Counts errors since the log was last cleared. Within a test the number accumulates, so tests
  // that want a fresh count clear the log first.
  int Errors() const { return log_->Count(LogLevel::Error); }

  testsupport::TempDir dir_;
};

TEST_F(AssetBundleTest, EveryAssetTypeRoundTrips) {
  BundleBuilder b("everything");
  // The length is spelled out because the data starts with a zero byte: built from the bare
  // literal, the string would be empty. The eight bytes are the zero, the one and the six letters
  // of "module".
  b.Text("maindll", std::string("\0\x01module", 8), "Assets/ResourcesAssets/HotUpdateDll/MainDll.bytes")
      .Prefab("Panel", {{"Panel", -1, {"BundleTest.Counter"}}, {"Child", 0, {}, false, false}})
      .Shader("Skeleton/Default")
      .Material("Skin", "Skeleton/Default", 3000)
      .Texture("atlas", 64, 32, "rgba")
      .Texture2D("icon", 4, 2, "px")
      .Sprite("icon_0", "icon", {"", 1, 2, 3, 4})
      .ShaderVariants("CommonShaderVariant", {"Skeleton/Default"})
      .Manifest({{"a", {"b"}}, {"b", {}}});
  auto bundle = Open(b);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->name(), "everything");

  auto* text = bundle->LoadAsset<platform::TextAsset>("maindll");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->bytes(), std::string("\0\x01module", 8));
  // The path was given in mixed case and comes back in lower case, which is the form the bundle
  // lists and matches.
  EXPECT_EQ(text->path(), "assets/resourcesassets/hotupdatedll/maindll.bytes");

  auto* prefab = bundle->LoadAsset<platform::Prefab>("Panel");
  ASSERT_TRUE(prefab);
  ASSERT_EQ(prefab->objects().size(), 2u);
  // A parent is an index into the prefab's own object list, with -1 for the root, so 0 here means
  // "Panel".
  EXPECT_EQ(prefab->objects()[1].parent, 0);
  EXPECT_FALSE(prefab->objects()[1].active);

  auto* mat = bundle->LoadAsset<platform::MaterialAsset>("Skin");
  ASSERT_TRUE(mat);
  EXPECT_EQ(mat->material->renderQueue, 3000);
  auto* shader = bundle->LoadAsset<platform::ShaderAsset>("Skeleton/Default");
  ASSERT_TRUE(shader);
  EXPECT_EQ(mat->material->shader, shader->shader) << "the material shares the bundle's shader object";

  auto* atlas = bundle->LoadAsset<platform::Texture>("atlas");
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->type(), AssetType::Texture);
  EXPECT_EQ(atlas->width(), 64u);
  EXPECT_EQ(atlas->pixels(), "rgba");
  auto* icon = bundle->LoadAsset<platform::Texture2D>("icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->height(), 2u);

  auto* sprite = bundle->LoadAsset<platform::Sprite>("icon_0");
  ASSERT_TRUE(sprite);
  // A sprite records its texture by name, not by pointer, so this check holds without looking the
  // texture up.
  EXPECT_EQ(sprite->textureName(), "icon");
  EXPECT_EQ(sprite->rect(), (platform::Sprite::Rect{1, 2, 3, 4}));

  auto* variants = bundle->LoadAsset<platform::ShaderVariantCollection>("CommonShaderVariant");
  ASSERT_TRUE(variants);
  EXPECT_THAT(variants->shaderNames(), ElementsAre("Skeleton/Default"));

  auto* manifest = bundle->LoadAsset<platform::AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(manifest);
  EXPECT_THAT(manifest->GetAllAssetBundles(), ElementsAre("a", "b"));
  EXPECT_EQ(Errors(), 0);
}

// Shows that a name need not be unique within a bundle. Four assets are written under three paths,
// and the type passed to LoadAsset settles which "icon" is returned.
TEST_F(AssetBundleTest, NamesInFileOrderAndNameVersusNameAndType) {
  BundleBuilder b("ui/icons");
  // A sprite and its texture share a path (listed once) and a name; the sprite comes first.
  b.Sprite("icon", "icon", {}, "assets/ui/icon.png")
      .Texture2D("icon", 2, 2, {}, "assets/ui/icon.png")
      .Text("zeta", "z")
      .Text("alpha", "a");
  auto bundle = Open(b);
  ASSERT_TRUE(bundle);
  EXPECT_THAT(bundle->GetAllAssetNames(),
              ElementsAre("assets/ui/icon.png", "assets/zeta.bytes", "assets/alpha.bytes"));

  // An empty type selects the overload that takes a name alone; an empty expected value means the
  // lookup must give null.
  struct Case {
    std::optional<AssetType> type;
    std::optional<AssetType> expected;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, AssetType::Sprite},  // by name alone: the first of that name
           {AssetType::Sprite, AssetType::Sprite},
           {AssetType::Texture, AssetType::Texture2D},  // a subtype matches its base type
           {AssetType::Texture2D, AssetType::Texture2D},
           {AssetType::Material, std::nullopt},
       }) {
    // The two overloads are called separately because a lookup by name alone takes the first
    // match, while a typed lookup passes over assets of the wrong type. For Texture the sprite is
    // skipped and the Texture2D returned; for Material neither fits and the result is null.
    Asset* a = c.type ? bundle->LoadAsset("icon", *c.type) : bundle->LoadAsset("icon");
    SCOPED_TRACE(c.type ? std::string(platform::bundle::AssetTypeName(*c.type)) : "any");
    if (!c.expected) {
      EXPECT_EQ(a, nullptr);
    } else {
      ASSERT_TRUE(a);
      EXPECT_EQ(a->type(), *c.expected);
    }
  }
  // By path, in any case.
  EXPECT_EQ(bundle->LoadAsset("Assets/ZETA.bytes"), bundle->LoadAsset("zeta"));
  EXPECT_EQ(bundle->LoadAsset("missing"), nullptr);
  EXPECT_EQ(Errors(), 0) << "a missing name is not an error";

  // Counts assets rather than paths: the sprite and the texture sharing one path are both
  // returned, giving 4 where GetAllAssetNames gives 3.
  EXPECT_EQ(bundle->LoadAllAssets().size(), 4u);
  auto textures = bundle->LoadAllAssets(AssetType::Texture);
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0]->type(), AssetType::Texture2D);
  auto texts = bundle->LoadAllAssets<platform::TextAsset>();
  ASSERT_EQ(texts.size(), 2u);
  // Typed loads keep the order of the file, so "zeta" precedes "alpha" although it sorts after it.
  EXPECT_EQ(texts[0]->name(), "zeta");
}

TEST_F(AssetBundleTest, OneObjectPerAssetWhileOpenAndUnloadDecidesTheirLife) {
  BundleBuilder b("objects");
  b.Text("a", "1").Text("b", "2");
  // Both passes open a bundle of the same name, so the first must leave nothing open or the second
  // pass's open would fail.
  for (bool destroy : {true, false}) {
    SCOPED_TRACE(destroy ? "Unload(true)" : "Unload(false)");
    auto bundle = Open(b);
    ASSERT_TRUE(bundle);
    // A Ref turns false once its object is destroyed, which lets the test ask about the asset
    // after the unload. A raw pointer could dangle there.
    platform::Ref<platform::TextAsset> a = bundle->LoadAsset<platform::TextAsset>("a");
    EXPECT_EQ(a.get(), bundle->LoadAsset("a"));
    EXPECT_EQ(a.get(), bundle->LoadAllAssets().front());
    bundle->Unload(destroy);
    EXPECT_EQ(static_cast<bool>(a), !destroy);
    if (!destroy) {
      EXPECT_EQ(a->text(), "1");
    }
    // The local shared pointer still holds the bundle object, yet the bundle no longer counts as
    // loaded: being open ends with Unload, not with the last reference.
    EXPECT_THAT(AssetBundle::GetAllLoadedAssetBundles(), IsEmpty());
    EXPECT_THAT(bundle->GetAllAssetNames(), IsEmpty());

    // Closed: loads fail with one error each; a second unload does nothing.
    log_->Clear();
    EXPECT_EQ(bundle->LoadAsset("a"), nullptr);
    EXPECT_EQ(Errors(), 1);
    bundle->Unload(true);
    if (!destroy) {
      EXPECT_TRUE(a) << "objects kept by Unload(false) outlive a later Unload(true)";
    }

    // Reopened: a new object.
    auto again = Open(b);
    ASSERT_TRUE(again);
    // In the Unload(false) pass the old object is still alive, so its address cannot have been
    // reused and differing pointers do prove a new object.
    EXPECT_NE(again->LoadAsset("a"), a.get());
    // An object kept by Unload(false) no longer follows any bundle's unload, so it is destroyed
    // individually. In the Unload(true) pass the Ref is already empty by now.
    platform::UnloadAsset(a.get());
    EXPECT_FALSE(a);
    again->Unload(true);
  }
}

// A bundle's identity is the name stored inside it, not its path. While "start" is open, a second
// open is refused whichever file it comes from, and closing the first makes the name available
// again.
TEST_F(AssetBundleTest, ASecondOpenOfAnOpenBundleFailsWithOneError) {
  BundleBuilder b("start");
  b.Text("x", "1");
  std::string path = Write(b);
  auto first = AssetBundle::LoadFromFile(path, 0, kOffset);
  ASSERT_TRUE(first);
  // Same file, and another file of the same bundle.
  EXPECT_EQ(AssetBundle::LoadFromFile(path, 0, kOffset), nullptr);
  // "copy.ab" is a different file, but it still carries the bundle name "start" and so collides.
  EXPECT_EQ(AssetBundle::LoadFromFile(Write(b, "copy"), 0, kOffset), nullptr);
  EXPECT_EQ(Errors(), 2);
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
  first->Unload(false);
  EXPECT_TRUE(AssetBundle::LoadFromFile(path, 0, kOffset));
}

TEST_F(AssetBundleTest, PackagePathsOpenFromTheAssetsFolder) {
  const std::string pkg = dir_.path() + "/pkg";
  MakeEngine(pkg);
  BundleBuilder b("start");
  b.Text("x", "1");
  // Calls WriteTo directly because Write would add ".ab" and place the file outside the package.
  b.WriteTo(pkg + "/assets/Patches/0123");
  // What follows "!assets/" is looked up under the package's assets folder, so this opens
  // pkg/assets/Patches/0123. The bundle still reports the path in the form it was asked for.
  auto bundle = AssetBundle::LoadFromFile(platform::App().packagePath() + "!assets/Patches/0123", 0, kOffset);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->path(), pkg + "!assets/Patches/0123");

  // A package path never leaves the assets folder, though a bundle lies where it points.
  BundleBuilder("outside").WriteTo(pkg + "/outside.ab");
  // Four ways out: climbing directly, climbing after going down ("Patches/../.." goes down one and
  // up two), an absolute path, and a bare "..".
  for (const std::string& inside :
       std::vector<std::string>{"../outside.ab", "Patches/../../outside.ab", pkg + "/outside.ab", ".."}) {
    SCOPED_TRACE(inside);
    log_->Clear();
    EXPECT_EQ(AssetBundle::ResolvePath(pkg + "!assets/" + inside), "");
    EXPECT_FALSE(AssetBundle::LoadFromFile(pkg + "!assets/" + inside, 0, kOffset));
    // The asynchronous open still returns a request for a refused path; it completes without a
    // bundle, so callers can wait on it as usual.
    auto async = AssetBundle::LoadFromFileAsync(pkg + "!assets/" + inside, 0, kOffset);
    Frames(1);
    EXPECT_TRUE(async->isDone());
    EXPECT_FALSE(async->assetBundle());
    // Three calls were made but two messages are expected, one per open. ResolvePath reports a
    // refusal through its empty result instead of the log.
    EXPECT_EQ(log_->Count("the path leaves the package's assets folder"), 2);
    EXPECT_EQ(Errors(), 2);
  }
  // Two dots count as a climb only when they form a whole path segment, so "a..b" is an ordinary
  // folder name.
  EXPECT_EQ(AssetBundle::ResolvePath(pkg + "!assets/a..b/c"), pkg + "/assets/a..b/c");
}

TEST_F(AssetBundleTest, CrcZeroSkipsTheCheckAndAnyOtherMustMatch) {
  BundleBuilder b("crc");
  b.Text("x", "1");
  std::string path = Write(b);
  std::string error;
  // Reads the table of contents with checksum 0 to learn the stored value, which the opens below
  // then use once altered and once as it is.
  auto toc = platform::bundle::ReadToc(path, kOffset, 0, error);
  ASSERT_TRUE(toc);
  EXPECT_EQ(AssetBundle::LoadFromFile(path, toc->crc + 1, kOffset), nullptr);
  EXPECT_EQ(Errors(), 1);
  // Also shows that the open refused above left nothing registered; otherwise this one would fail
  // as a second open of the same bundle.
  EXPECT_TRUE(AssetBundle::LoadFromFile(path, toc->crc, kOffset));
}

TEST_F(AssetBundleTest, AsyncOpenCompletesAtTheNextFrameBoundary) {
  BundleBuilder b("async");
  b.Text("x", "1");
  auto req = AssetBundle::LoadFromFileAsync(Write(b), 0, kOffset);
  ASSERT_TRUE(req);
  EXPECT_FALSE(req->isDone());
  // Starting a request does not register the bundle. It joins the loaded list when the request
  // completes.
  EXPECT_THAT(AssetBundle::GetAllLoadedAssetBundles(), IsEmpty());
  uint64_t seenAt = 0;
  // Setting the callback after the request has started is in time, because completion waits for
  // the frame. seenAt starts at 0, so reading 1 proves both that the callback ran and in which
  // frame.
  req->completed = [&](platform::AsyncOperation&) { seenAt = platform::Time().frameCount; };
  Frames(1);
  EXPECT_TRUE(req->isDone());
  EXPECT_EQ(seenAt, 1u);
  ASSERT_TRUE(req->assetBundle());
  EXPECT_EQ(req->assetBundle()->name(), "async");
  EXPECT_EQ(Errors(), 0);
}

TEST_F(AssetBundleTest, AsyncOpensOfOneBundleGiveOneBundleAndOneError) {
  BundleBuilder b("twice");
  std::string path = Write(b);
  // Neither request finds the bundle open when it is made, so the clash is settled at completion:
  // the first one gets the bundle and the second fails.
  auto one = AssetBundle::LoadFromFileAsync(path, 0, kOffset);
  auto two = AssetBundle::LoadFromFileAsync(path, 0, kOffset);
  auto bad = AssetBundle::LoadFromFileAsync(dir_.path() + "/missing", 0, kOffset);
  Frames(1);
  ASSERT_TRUE(one->isDone() && two->isDone() && bad->isDone());
  EXPECT_TRUE(one->assetBundle());
  EXPECT_FALSE(two->assetBundle());
  EXPECT_FALSE(bad->assetBundle());
  // One error for the duplicate and one for the file that does not exist.
  EXPECT_EQ(Errors(), 2);
}

// A task waiting for an asynchronous load resumes in the frame that completes it.
class Waiter : public platform::Component {
  ENGINE_COMPONENT("BundleTest.Waiter")

 public:
  // The operation is taken by value, so the coroutine holds its own pointer to it while suspended.
  // A reference could outlive what it refers to.
  platform::Task Wait(platform::AsyncOperationPtr op) {
    co_await platform::WaitFor(op);
    resumedAt = platform::Time().frameCount;
  }
  uint64_t resumedAt = 0;
};

TEST_F(AssetBundleTest, AsyncAssetLoadsCompleteAtTheNextFrame) {
  BundleBuilder b("async-assets");
  // Here the texture comes before the sprite, so a lookup by name alone gives the texture, the
  // reverse of the test on names and types.
  b.Texture2D("icon", 1, 1).Sprite("icon", "icon").Text("note", "n");
  auto bundle = Open(b);
  ASSERT_TRUE(bundle);
  auto one = bundle->LoadAssetAsync("icon", AssetType::Texture);
  auto byName = bundle->LoadAssetAsync("icon");
  auto byType = bundle->LoadAssetAsync("icon", AssetType::Sprite);  // not the first of that name
  auto missing = bundle->LoadAssetAsync("nothing");
  auto all = bundle->LoadAllAssetsAsync();
  auto sprites = bundle->LoadAllAssetsAsync(AssetType::Sprite);
  auto* waiter = engine().CreateGameObject("W")->AddComponent<Waiter>();
  // Started before the frame runs, while the load is still pending, so the task really suspends.
  // Its resumedAt of 1 then shows it resumed in the completing frame, not one later.
  waiter->StartTask(waiter->Wait(one));
  EXPECT_FALSE(one->isDone());
  Frames(1);
  for (auto& r : {one, byName, byType, missing, all, sprites})
    EXPECT_TRUE(r->isDone());
  EXPECT_EQ(waiter->resumedAt, 1u);
  ASSERT_TRUE(one->asset());
  EXPECT_EQ(one->asset()->type(), AssetType::Texture2D);
  EXPECT_EQ(one->asset(), bundle->LoadAsset("icon", AssetType::Texture2D)) << "the same object as sync loads";
  EXPECT_EQ(byName->asset(), one->asset());
  ASSERT_TRUE(byType->asset());
  EXPECT_EQ(byType->asset()->type(), AssetType::Sprite);
  EXPECT_EQ(missing->asset(), nullptr);
  EXPECT_EQ(all->allAssets().size(), 3u);
  ASSERT_EQ(sprites->allAssets().size(), 1u);
  // asset() on a request for many assets gives an entry of its list, here the single sprite.
  EXPECT_EQ(sprites->asset()->type(), AssetType::Sprite);

  // Destroyed since: the request reads null.
  bundle->Unload(true);
  // The request does not keep its asset alive. Once Unload(true) destroys the object, asset()
  // gives null and not a stale pointer.
  EXPECT_EQ(one->asset(), nullptr);
  // Asked of an unloaded bundle: completes empty with one error.
  log_->Clear();
  auto late = bundle->LoadAssetAsync("icon");
  Frames(1);
  EXPECT_TRUE(late->isDone());
  EXPECT_EQ(late->asset(), nullptr);
  EXPECT_EQ(Errors(), 1);
}

TEST_F(AssetBundleTest, InstantiateBuildsTheTreeBeforeAnyAwake) {
  BundleBuilder b("prefabs");
  b.Prefab("Panel", {{"PanelRoot", -1, {"BundleTest.Counter"}},
                     {"Title", 0, {"BundleTest.Counter", "Missing.Type"}},
                     {"Hidden", 1, {"BundleTest.Counter"}, false, false}});
  auto bundle = Open(b);
  ASSERT_TRUE(bundle);
  auto* prefab = bundle->LoadAsset<platform::Prefab>("Panel");
  ASSERT_TRUE(prefab);
  // Taken before the copy is made, so the expected total does not depend on what the engine
  // already holds.
  const size_t before = engine().ObjectCount();
  platform::GameObject* root = platform::Instantiate(*prefab);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name(), "Panel") << "the copy carries the template's name";
  ASSERT_TRUE(root->Find("Title/Hidden"));
  EXPECT_FALSE(root->Find("Title/Hidden")->activeSelf());
  const std::string all = std::to_string(before + 3);
  // "Hidden" is inactive, so it leaves no note, yet it is included in the total: two notes, each
  // seeing before + 3. The order shows a parent waking before its child.
  EXPECT_THAT(Counter::Seen(), ElementsAre("Panel sees " + all, "Title sees " + all));
  // An unknown component type costs one error and is left out; the Counter on the same object
  // still woke, as the notes above show.
  EXPECT_EQ(Errors(), 1) << "the missing component type";
  // The copy outlives its template's bundle.
  bundle->Unload(true);
  Frames(1);
  EXPECT_TRUE(engine().Find("Panel/Title"));
}

// Content may chain its objects as deep as it likes: building, waking, running and destroying
// such a tree neither overflows the stack nor walks every ancestor of every object.
TEST_F(AssetBundleTest, ADeepChainInstantiatesLoadsAsASceneAndDestroys) {
  constexpr int kDepth = 100000;
  std::vector<platform::SceneObjectDesc> chain;
  chain.reserve(kDepth);
  for (int i = 0; i < kDepth; ++i)
    chain.push_back({"L" + std::to_string(i), i - 1, {"BundleTest.Link"}});
  // Objects L0 to L49999 stay active in the hierarchy and L50000 onwards do not, so building the
  // tree should wake exactly 50000 Links.
  chain[kDepth / 2].active = false;  // the lower half sleeps until it is switched on
  BundleBuilder b("deep");
  b.Prefab("Chain", chain).Scene({"deep", chain});
  auto bundle = Open(b);
  ASSERT_TRUE(bundle);
  auto* prefab = bundle->LoadAsset<platform::Prefab>("Chain");
  ASSERT_TRUE(prefab);

  // Walks down with a loop, since recursion this deep could exhaust the stack in the test itself.
  // Following the first child suffices because no object here has more than one.
  auto leafOf = [](platform::GameObject* go) {
    while (!go->children().empty())
      go = go->children().front();
    return go;
  };
  const size_t before = engine().ObjectCount();
  platform::Ref<platform::GameObject> copy = platform::Instantiate(*prefab);
  ASSERT_TRUE(copy);
  EXPECT_EQ(engine().ObjectCount(), before + kDepth);
  platform::GameObject* leaf = leafOf(copy.get());
  EXPECT_EQ(leaf->name(), "L" + std::to_string(kDepth - 1));
  EXPECT_FALSE(leaf->activeInHierarchy());
  EXPECT_EQ(Link::awakes, kDepth / 2);
  // Switches off L99997, two above the leaf. It was already inactive through L50000, so no
  // callback is due, but its own flag now keeps it and its two descendants asleep later.
  leaf->parent()->parent()->SetActive(false);  // below the sleeping one: nothing changes
  EXPECT_EQ(Link::awakes, kDepth / 2);
  // Climbs back from L1 to the root, then takes 50000 steps down to reach L50000, the object that
  // was built inactive.
  platform::GameObject* sleeper = copy->Find("L1")->parent();
  for (int i = 0; i < kDepth / 2; ++i)
    sleeper = sleeper->children().front();
  sleeper->SetActive(true);
  // Waking L50000 reaches L99996 and stops at L99997, so 49997 Links join the first 50000, making
  // 99997.
  EXPECT_EQ(Link::awakes, kDepth - 3) << "all but the switched-off one and the two below it";
  EXPECT_FALSE(leaf->activeInHierarchy());
  Frames(1);
  engine().Destroy(copy.get());
  Frames(1);
  EXPECT_FALSE(copy);
  EXPECT_EQ(engine().ObjectCount(), before);
  // The three Links that were never woken get no OnDestroy, although their objects are destroyed
  // with the rest.
  EXPECT_EQ(Link::destroys, kDepth - 3) << "OnDestroy of the awoken ones";

  // The scene phase starts from zero so that its totals do not mix with those of the prefab copy.
  Link::awakes = Link::destroys = 0;
  engine().LoadScene("deep");
  Frames(1);
  ASSERT_EQ(engine().RootObjects().size(), 1u);
  platform::GameObject* root = engine().RootObjects().front();
  EXPECT_EQ(root->name(), "L0");
  // The count is exactly the chain's length: after the load, nothing but the scene's own objects
  // is left in the engine.
  EXPECT_EQ(engine().ObjectCount(), static_cast<size_t>(kDepth));
  EXPECT_EQ(leafOf(root)->name(), "L" + std::to_string(kDepth - 1));
  // The scene has its own description of the chain, with L50000 inactive again, so half of it
  // wakes.
  EXPECT_EQ(Link::awakes, kDepth / 2);
  EXPECT_EQ(engine().FindObjectOfType<Counter>(), nullptr) << "looked for on every object";
  EXPECT_EQ(engine().FindObjectOfType<Link>(), root->GetComponent<Link>());
  auto unload = engine().UnloadSceneAsync("deep");
  ASSERT_TRUE(unload);
  Frames(2);
  EXPECT_TRUE(unload->isDone());
  EXPECT_EQ(engine().ObjectCount(), 0u);
  EXPECT_EQ(Link::destroys, kDepth / 2);

  // A chain still standing when the engine goes is destroyed with it.
  engine().LoadScene("deep");
  Frames(1);
  EXPECT_EQ(engine().ObjectCount(), static_cast<size_t>(kDepth));
  engine_.reset();
  // The counter was not reset after the scene's unload: 50000 from that plus 50000 from the
  // engine's end make 100000. From here on there is no engine to call; the log is separate and can
  // still be read.
  EXPECT_EQ(Link::destroys, kDepth);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(AssetBundleTest, ScenesLoadThroughTheEngineWhileTheBundleIsOpen) {
  BundleBuilder b("battle");
  b.Scene({"battle", {{"Arena", -1, {"BundleTest.Counter"}}, {"Unit", 0, {}}}});
  auto bundle = Open(b);
  ASSERT_TRUE(bundle);
  EXPECT_THAT(bundle->GetAllScenePaths(), ElementsAre("battle"));
  engine().LoadScene("battle");
  Frames(1);
  EXPECT_TRUE(engine().Find("Arena/Unit"));
  EXPECT_EQ(engine().GetActiveScene().name, "battle");

  bundle->Unload(false);
  engine().LoadScene("battle");
  // LoadScene reports an unknown scene at once, with no frame needed in between.
  EXPECT_EQ(Errors(), 1) << "no such scene once the bundle is closed";

  // A new engine (possibly at the old one's address) finds the scenes of bundles opened later.
  MakeEngine();
  auto again = Open(b);
  ASSERT_TRUE(again);
  auto op = engine().LoadSceneAsync("battle");
  ASSERT_TRUE(op);
  Frames(3);
  EXPECT_TRUE(op->isDone());
  EXPECT_TRUE(engine().Find("Arena"));
}

TEST_F(AssetBundleTest, ShadersByNameFromOpenBundlesThenBuiltIns) {
  auto builtIn = platform::Shaders::AddBuiltIn("Builtin/Plain");
  EXPECT_EQ(platform::Shaders::Find("Builtin/Plain"), builtIn);
  // The name is unknown until a bundle containing it is opened, so the later match must come from
  // the bundle and not from a built-in.
  EXPECT_EQ(platform::Shaders::Find("Skeleton/Default"), nullptr);

  BundleBuilder shaders("shader/common_shader");
  shaders.Shader("Skeleton/Default").ShaderVariants("CommonShaderVariant", {"Skeleton/Default"});
  BundleBuilder mats("materials");
  mats.Material("Skin", "Skeleton/Default").Material("Odd", "No/Such");
  // Both bundles are open before "Skin" is loaded, so the material's shader can be found by name
  // in the other one.
  auto s = Open(shaders);
  auto m = Open(mats);
  ASSERT_TRUE(s && m);
  auto found = platform::Shaders::Find("Skeleton/Default");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Skeleton/Default");
  EXPECT_EQ(m->LoadAsset<platform::MaterialAsset>("Skin")->material->shader, found)
      << "a material finds its shader in another open bundle";
  auto* odd = m->LoadAsset<platform::MaterialAsset>("Odd");
  // A material whose shader cannot be found still loads. Its shader is null and the name is kept,
  // and the zero error count at the end shows that this is not logged.
  EXPECT_EQ(odd->material->shader, nullptr);
  EXPECT_EQ(odd->shaderName, "No/Such");

  EXPECT_EQ(platform::Shaders::WarmupCount(), 0);
  auto* variants = s->LoadAsset<platform::ShaderVariantCollection>("CommonShaderVariant");
  variants->WarmUp();
  platform::Shaders::WarmupAllShaders();
  EXPECT_TRUE(variants->isWarmedUp());
  // One warm-up came from the collection and one from WarmupAllShaders, on top of the zero checked
  // above.
  EXPECT_EQ(platform::Shaders::WarmupCount(), 2);

  s->Unload(false);
  // Unload(false) keeps the loaded objects alive, but lookup by name goes through open bundles, so
  // the shader is no longer found.
  EXPECT_EQ(platform::Shaders::Find("Skeleton/Default"), nullptr) << "only open bundles are searched";
  EXPECT_EQ(Errors(), 0);
}

TEST_F(AssetBundleTest, ManifestDependencies) {
  BundleBuilder b("Android");
  // The graph contains a cycle, a shared dependency, a name without an entry and a repeated entry,
  // so following it carelessly would loop forever or list a bundle twice.
  b.Manifest({{"ui/main", {"ui/common", "shader/common"}},
              {"ui/common", {"shader/common", "font/main"}},
              {"shader/common", {}},
              {"font/main", {"ui/main"}},  // a cycle back to the first
              {"lonely", {"not/listed"}},
              {"ui/common", {"ignored"}}});  // a repeated name: its first entry counts
  auto bundle = Open(b);
  ASSERT_TRUE(bundle);
  auto* m = bundle->LoadAsset<platform::AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name(), "AssetBundleManifest");
  EXPECT_THAT(m->GetAllAssetBundles(),
              ElementsAre("ui/main", "ui/common", "shader/common", "font/main", "lonely", "ui/common"));
  EXPECT_THAT(m->GetDirectDependencies("ui/main"), ElementsAre("ui/common", "shader/common"));
  // "shader/common" is reached both directly and through "ui/common" but is listed once.
  // "font/main" leads back to "ui/main", which ends the walk there and is not listed as its own
  // dependency.
  EXPECT_THAT(m->GetAllDependencies("ui/main"), ElementsAre("ui/common", "shader/common", "font/main"));
  EXPECT_THAT(m->GetAllDependencies("font/main"), ElementsAre("ui/main", "ui/common", "shader/common"));
  // A dependency is listed even though the manifest has no entry of its own for it.
  EXPECT_THAT(m->GetAllDependencies("lonely"), ElementsAre("not/listed"));
  EXPECT_THAT(m->GetAllDependencies("unknown"), IsEmpty());
  // The manifest outlives its bundle when unloaded without its objects, as the bundle manager does.
  platform::Ref<platform::AssetBundleManifest> kept = m;
  bundle->Unload(false);
  ASSERT_TRUE(kept);
  // The first "ui/common" entry answers; the repeated one would have given "ignored".
  EXPECT_THAT(kept->GetDirectDependencies("ui/common"), ElementsAre("shader/common", "font/main"));
}

}  // namespace
}  // namespace platformtest
