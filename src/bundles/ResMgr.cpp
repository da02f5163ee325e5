/*
 * Hands out bundle items by name, each made at its first request from the version table, and
 * brings a bundle into memory by queueing its dependencies ahead of it. Initialisation has to come
 * first: it reads the table, drops the items of an earlier start and fetches the manifest, without
 * which reads answer with no bundle. The same items sit in a map for lookup and in a vector that
 * gives the release pass and the teardown their order. A repeating check steps items without
 * owners towards release and unloads a limited number per pass, highest id first. Scene loads go
 * through the same reads and hold their bundle through a temporary owner.
 */
#include "bundles/ResMgr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "bundles/ResFunc.h"
#include "bundles/ResVersionABMode.h"
#include "bundles/ShaderMgr.h"
#include "core/AppDefine.h"
#include "core/AppLogMgr.h"
#include "core/DllFuncCaller.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Ascii.h"
#include "platform/DateTime.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/TestReset.h"
#include "platform/ui/Toolkit.h"

namespace DezezOvuridIrived {
namespace {

using AppEntry::AppLogMgr;
using AppEntry::Debugger;

// Only the side effect of the initialiser matters: the component type is registered during static
// initialisation, before any manager is made.
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<ResMgr>();
// The mode flags are static and outlive every manager, so a value set by one test would leak into
// the next without this hook.
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  ResMgr::IS_AB_MODE = true;
  ResMgr::IsUseDynamicRes = true;
  ResMgr::IsABTestMode = false;
  ResMgr::IsLuaDebugMode = false;
  ResMgr::Encrypt = false;
});

constexpr size_t kUnloadListCapacity = 64;

// Local wall-clock time as yyyyMMddHHmmss.
std::string LocalStamp() {
  using namespace std::chrono;
  // The ticks already hold local time. Below they are treated as system time only to split them
  // into calendar fields, so no time zone is applied a second time.
  const int64_t ticks = platform::DateTime::LocalNowTicks();
  const int64_t seconds = (ticks - platform::DateTime::kUnixEpochTicks) / platform::DateTime::kTicksPerSecond;
  const sys_seconds at{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss<std::chrono::seconds> time{at - day};
  char text[32];
  // The fields run from year to second at fixed width, padded with zeros, so file names built from
  // the stamp sort by time.
  std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

// Keeps a scene's bundle while its scene loads.
struct ResMgr::SceneLoadOwner {
  // The running LoadScene task holds the only lasting strong reference to this owner; the item has
  // just a weak one. When the task lets go, the item's entry is dead and no longer keeps the
  // bundle.
  std::string sceneName;
  std::string ToString() const { return "scene load " + sceneName; }
};

ResMgr::ResMgr() : _resVersion(std::make_unique<ResVersionABMode>()) {
  _willUnloadItems.reserve(kUnloadListCapacity);
  // These flags are static, so making a manager overwrites whatever was set on them earlier.
  IS_AB_MODE = true;
  IsUseDynamicRes = true;
}

ResMgr::~ResMgr() = default;

void ResMgr::Start() {
  InvokeRepeating([this] { LoopCheck(); }, LoopCheckCd);
}

// --- initialisation and residents ---

// 10.
platform::Task ResMgr::InitMgr() {
  // Step 1.
  ResFunc::Init();
  // When the table cannot be read, the initialisation ends before anything is dropped, so earlier
  // items stay in place.
  if (!_resVersion->ReadSync()) co_return;
  ResItem::ResetID();
  // Unloading without force keeps the objects that were already loaded from these bundles, so what
  // is on screen survives a second initialisation.
  for (const auto& item : _resItemOrder) {
    item->UnloadBundleOnly(false);
    // A load still running ends without the bundle, which the new item opens.
    item->IsDropped = true;
  }
  _resItems.clear();
  _resItemOrder.clear();
  co_await InitBundleManifest();
  // Step 2.
  AddResidentResSingle("start");
  AddResidentResSingle("shader/common_shader");
  AddResidentResSingle("shader/fairygui-image.shader");
}

// The manifest step: the platform bundle's manifest, then the bundle goes (the manifest stays).
platform::Task ResMgr::InitBundleManifest() {
  // A platform without a name gives an empty string, which skips the lookup and ends in the same
  // error path as a bundle missing from the table.
  const std::string name = BundleUtility::GetPlatformName().value_or(std::string());
  std::shared_ptr<ResItem> item = name.empty() ? nullptr : GetResItem(LifeRef(this), name);
  if (!item) {
    // The next start checks and repairs the local store.
    platform::Prefs().SetInt(AppEntry::AppDefine::RecordCheckMD5Result, 1);
    platform::Log::Error("InitBundleManifest for " + name + ", resItem must not be nil.");
    co_return;
  }
  // The load's callback may outlive the manager, so it reaches the manager through a reference
  // that is checked before use.
  platform::Ref<ResMgr> self(this);
  item->LoadSync([self](ResItem& loaded) {
    // ReadSync calls back before it returns, also on failure, so capturing the item by reference
    // holds here. A failed read stores an empty manifest reference, and the bundle is closed in
    // either case.
    loaded.ReadSync<platform::AssetBundleManifest>(
        BundleManifestName,
        [self, &loaded](platform::AssetBundleManifest* manifest, int32_t) {
          if (ResMgr* mgr = self.get())
            mgr->_bundlesManifest = platform::Ref<platform::AssetBundleManifest>(manifest);
          loaded.UnloadBundleOnly(false);
        },
        0, false);
  });
}

bool ResMgr::IsResidentRes(const std::string& name) const {
  return !name.empty() && _dicResidentAssertBundle.contains(name);
}

// An item looks at the resident set only while it is constructed. A name must therefore be added
// before the first GetResItem for it; adding it later does not change an existing item.
void ResMgr::AddResidentResSingle(const std::string& name) {
  if (!name.empty()) _dicResidentAssertBundle[name] = 1;
}

void ResMgr::AddResidentResWithDependencies(const std::string& name) {
  platform::AssetBundleManifest* manifest = _bundlesManifest.get();
  // Without a manifest nothing is added, not even the bundle itself.
  if (name.empty() || !manifest) return;
  for (const std::string& dependency : manifest->GetAllDependencies(name))
    AddResidentResSingle(dependency);
  AddResidentResSingle(name);
}

// --- items, request ids, dependencies ---

// 1.
int32_t ResMgr::RequestIndex() {
  // Ids run from 1 to 2147483647 and then start at 1 again. They skip 0 because a failed read
  // reports 0.
  _requestSeedIndex = _requestSeedIndex == std::numeric_limits<int32_t>::max() ? 1 : _requestSeedIndex + 1;
  return _requestSeedIndex;
}

// 2.
std::shared_ptr<ResItem> ResMgr::GetResItem(const LifeRef& lifeRef, const std::string& bundleName) {
  // This is more than a lookup: it may create the item, attach an owner, cancel a started release
  // and renew the activity time. Callers that only want to look at an item have these effects too.
  auto it = _resItems.find(bundleName);
  if (it == _resItems.end()) {
    std::shared_ptr<ResItem::ResItemData> data;
    // A failed lookup leaves no trace in the map, so the name is tried again at the next request.
    if (!_resVersion->TryGetValue(bundleName, data)) {
      AppLogMgr::LogNative("GetResItem " + bundleName + ", resData must not be nil");
      return nullptr;
    }
    auto item = std::make_shared<ResItem>(std::move(data));
    // The vector takes its copy first, because the next line moves the pointer into the map. Both
    // containers must hold the same items: the release pass sees only the vector, lookups only the
    // map.
    _resItemOrder.push_back(item);
    it = _resItems.emplace(bundleName, std::move(item)).first;
  }
  ResItem& item = *it->second;
  if (!lifeRef.IsGone()) item.AddLifeRef(lifeRef);
  // In both states the bundle has not been unloaded yet, so the item can go back to Loaded without
  // a load. It may still be on the candidate list; LoopCheck tests it again before unloading and
  // then just drops it from the list.
  if (item.State == ResItemState::Unused || item.State == ResItemState::WillUnload)
    item.State = ResItemState::Loaded;
  item.UpdateTimeRecord();
  return it->second;
}

// 3.
const std::vector<std::string>& ResMgr::GetDependBundleNames(const std::string& bundleName) {
  static const std::vector<std::string> kNone;
  auto it = _bundlesManifestCache.find(bundleName);
  if (it != _bundlesManifestCache.end()) return it->second;
  platform::AssetBundleManifest* manifest = _bundlesManifest.get();
  // The empty answer is not cached, so the same name gets its real dependencies once the manifest
  // is there.
  if (!manifest) return kNone;
  return _bundlesManifestCache.emplace(bundleName, manifest->GetAllDependencies(bundleName)).first->second;
}

std::shared_ptr<ResLoadQueue> ResMgr::GetDependsResLoadQueue(const LifeRef& lifeRef,
                                                             const std::string& bundleName) {
  if (!_bundlesManifest) return nullptr;
  std::shared_ptr<ResLoadQueue> queue = ResLoadQueuePool::Get();
  const std::vector<std::string>& dependencies = GetDependBundleNames(bundleName);
  // Jobs are added and marked from the last dependency to the first, with the bundle itself at the
  // end. If c lists a and b, the order is b, a, c. The unload pass relies on these marks to let c
  // go before a and b.
  for (size_t i = dependencies.size(); i-- > 0;) {
    std::shared_ptr<ResItem> dependency = GetResItem(lifeRef, dependencies[i]);
    if (!dependency) {
      // One unknown dependency gives up the whole queue. Recovering it also clears the queue marks
      // of the jobs already added.
      ResLoadQueuePool::Recover(queue);
      return nullptr;
    }
    dependency->MarkID();
    queue->AddJob(dependency);
  }
  // The owner was given to the dependencies only. The callers attach it to the bundle itself with
  // their own GetResItem call.
  std::shared_ptr<ResItem> item = GetResItem(LifeRef(), bundleName);
  if (!item) {
    ResLoadQueuePool::Recover(queue);
    return nullptr;
  }
  item->MarkID();
  queue->AddJob(item);
  return queue;
}

// --- reads ---

// 7.
void ResMgr::ReadBundle(const LifeRef& lifeRef, const std::string& bundleName, BundleCallback callback,
                        bool isSync) {
  if (!_bundlesManifest) {
    if (callback) callback(nullptr);
    return;
  }
  if (!callback) {
    Debugger::LogError(platform::Format("Read {0}, onReadFinished must not be nil", bundleName));
    return;
  }
  std::shared_ptr<ResItem> item = GetResItem(lifeRef, bundleName);
  if (!item) {
    callback(nullptr);
    return;
  }
  // The queue is built even when the bundle is already loaded, since building it brings
  // dependencies in a release step back to Loaded and marks their ids again.
  std::shared_ptr<ResLoadQueue> queue = GetDependsResLoadQueue(LifeRef(), bundleName);
  // A bundle closed under its item (by the game code) counts as none.
  auto bundleOf = [](const ResItem& loaded) {
    const std::shared_ptr<platform::AssetBundle>& bundle = loaded.Bundle();
    return bundle && bundle->isLoaded() ? bundle : nullptr;
  };
  // This test comes before the one for a missing queue, so a loaded bundle is still handed over
  // when one of its dependencies is unknown.
  if (item->State == ResItemState::Loaded) {
    ResLoadQueuePool::Recover(queue);
    callback(bundleOf(*item));
    return;
  }
  if (!queue) {
    callback(nullptr);
    return;
  }
  // The callback must be set before the run, as a running queue refuses it. Capturing the item
  // keeps it alive until the queue has finished.
  queue->SetFinishedCallBack([item, callback = std::move(callback), bundleOf](ResLoadQueue& done) {
    std::shared_ptr<ResLoadQueue> held = done.shared_from_this();
    // The queue goes back before the caller's callback runs, so a read started inside that
    // callback can already take it again.
    ResLoadQueuePool::Recover(held);
    callback(bundleOf(*item));
  });
  if (isSync)
    queue->RunSync();
  else
    queue->Run();
}

// 8.
void ResMgr::AddLifeRef(const LifeRef& lifeRef, const std::string& bundleName) {
  if (lifeRef.IsGone()) {
    Debugger::LogError(platform::Format("AddLifeRef {0}, lifeRef must not be nil", bundleName));
    return;
  }
  GetResItem(lifeRef, bundleName);
  // The queue is never run. It is built only because that attaches the owner to each dependency,
  // and it goes straight back to the pool.
  ResLoadQueuePool::Recover(GetDependsResLoadQueue(lifeRef, bundleName));
}

// 11.
void ResMgr::ShaderPreloadWarmup() {
  if (!IS_AB_MODE) return;
  ReadBundle(
      LifeRef(this), "shader/common_shader",
      [](std::shared_ptr<platform::AssetBundle> bundle) {
        // Without the bundle the shader cache stays as it was.
        if (!bundle) return;
        std::vector<std::shared_ptr<platform::Shader>> shaders;
        for (platform::Asset* asset : bundle->LoadAllAssets(platform::AssetType::Shader))
          if (auto* shader = dynamic_cast<platform::ShaderAsset*>(asset)) shaders.push_back(shader->shader);
        ShaderMgr::BuildCache(shaders);
        if (auto* variants = bundle->LoadAsset<platform::ShaderVariantCollection>("CommonShaderVariant"))
          variants->WarmUp();
      },
      true);
}

// --- unloads ---

void ResMgr::UnloadBundleOnly(const std::string& bundleName, bool isForce) {
  if (std::shared_ptr<ResItem> item = GetResItem(LifeRef(), bundleName)) item->UnloadBundleOnly(isForce);
}

void ResMgr::AddUnloadCandidate(const std::shared_ptr<ResItem>& item) {
  // The flag on the item replaces a search through the list and keeps an item from being listed
  // twice.
  if (item->IsInUnloadList) return;
  item->IsInUnloadList = true;
  _willUnloadItems.push_back(item);
  _unloadItemSorted = false;
}

// 9. Runs for every item every 5 seconds: no allocation unless the candidate list grows.
void ResMgr::LoopCheck() {
  // 9.1
  for (const auto& item : _resItemOrder)
    if (!item->Check() && item->State == ResItemState::WillUnload) AddUnloadCandidate(item);
  // 9.2
  if (!_willUnloadItems.empty()) {
    // Taking items from the back leaves the rest in order, so leftovers of an earlier pass need no
    // new sort until a candidate is added.
    if (_willUnloadItems.size() > 1 && !_unloadItemSorted) {
      std::sort(_willUnloadItems.begin(), _willUnloadItems.end(),
                [](const std::shared_ptr<ResItem>& a, const std::shared_ptr<ResItem>& b) {
                  // Ascending order puts the highest id at the back, where removal is cheap. Ids
                  // 4, 9, 7 become 4, 7, 9 and leave as 9, 7, 4.
                  return a->ID() < b->ID();
                });
      _unloadItemSorted = true;
    }
    _frameUnloadCount = 0;
    // 9.3 The highest ids first: a bundle goes before the bundles it depends on.
    while (!_willUnloadItems.empty() && _frameUnloadCount < PerFrameUnloadMax) {
      // The local pointer keeps the item alive through the unload after its list entry is gone.
      std::shared_ptr<ResItem> item = std::move(_willUnloadItems.back());
      _willUnloadItems.pop_back();
      item->IsInUnloadList = false;
      ++_frameUnloadCount;
      // The item may have gained an owner or been requested again since it was listed, so it is
      // tested once more. If it is kept, it only leaves the list and a later pass can add it
      // again.
      if (!item->Check() && item->State == ResItemState::WillUnload) item->Unload(false);
    }
  }
  // 9.4
  AppEntry::DllFuncCaller::ShrinkMemoryPool();
}

void ResMgr::ImmediatelyUnload() {
  // Items are released one step at a time, so a single pass cannot take a loaded item all the way
  // to its unload.
  for (int pass = 0; pass < 3; ++pass)
    LoopCheck();
  // Each pass unloads at most PerFrameUnloadMax items; these extra passes work off the rest. The
  // bound of ten ends the loop even if candidates remain, and those wait for the repeating check.
  for (int pass = 0; pass < 10 && !_willUnloadItems.empty(); ++pass)
    LoopCheck();
}

// --- table access ---

std::unordered_map<std::string, std::shared_ptr<ResItem::ResItemData>>& ResMgr::GetLocalVersionInfo() {
  // Callers get the live table, not a copy: whatever they change is seen by later lookups.
  return _resVersion->DataMap;
}

bool ResMgr::IsExistBundle(const std::string& bundleName) const {
  // Tells whether the table lists the name, not whether its file is on disk.
  return _resVersion->DataMap.contains(bundleName);
}

int64_t ResMgr::GetResGroupSize64(int32_t group) const {
  return _resVersion->GetResGroupSize64(group);
}

int32_t ResMgr::GetResGroupSize(int32_t group) const {
  return _resVersion->GetResGroupSize(group);
}

void ResMgr::UpdateResItem(const std::string& resName, int32_t size, const std::string& md5) {
  _resVersion->UpdateResItem(resName, size, md5);
}

std::string ResMgr::AssetBundleName2FilePath(const std::string& resName) const {
  // The path is built from the location and the hash on each call, without touching the entry's
  // ResFullPath.
  auto it = _resVersion->DataMap.find(resName);
  if (it == _resVersion->DataMap.end()) {
    // For this one bundle a missing entry is not reported as an error; the caller still gets an
    // empty path.
    if (resName != "lua/xlua") platform::Log::Error("AssetBundleName2FilePath, bundle not found:" + resName);
    return {};
  }
  const ResItem::ResItemData& data = *it->second;
  const std::string folder = data.Location == AssetBundleLocation::Local
                                 ? BundleUtility::LocalAssetBundlePath()
                                 : platform::App().packagePath() + "!assets/Patches";
  return folder + "/" + data.ResHash;
}

std::string ResMgr::AssetBundleName2FileName(const std::string& resName) const {
  auto it = _resVersion->DataMap.find(resName);
  if (it == _resVersion->DataMap.end()) {
    Debugger::LogWarningFormat("AssetBundleName2FileName {0}, resData must not be nil", resName);
    return {};
  }
  return it->second->ResHash;
}

bool ResMgr::IsBundleFileExist(const std::string& bundleName) {
  std::shared_ptr<ResItem> item = GetResItem(LifeRef(), bundleName);
  // Only files in the local store are looked up on disk. A bundle inside the package counts as
  // present, and so does a name without an item.
  if (!item || !item->Data || item->Data->Location == AssetBundleLocation::Streaming) return true;
  return platform::Files::Exists(item->Data->ResFullPath);
}

// --- scenes ---

// 12.
void ResMgr::ReadScene(const std::string& sceneName, LoadProgressHandler progressHandler,
                       LoadSceneCompleteHandler completeHandler, platform::LoadSceneMode mode) {
  // Bundles are named in lower case while the engine gets the scene name as written: "Battle" is
  // read from bundle "battle" but loaded as "Battle".
  const std::string bundleName = platform::AsciiLower(sceneName);
  Read<platform::Prefab>(
      LifeRef(), bundleName, "",
      [self = platform::Ref<ResMgr>(this), bundleName, sceneName, mode,
       progressHandler = std::move(progressHandler),
       completeHandler = std::move(completeHandler)](platform::Object*, int32_t) mutable {
        // The object handed over is ignored, so the scene load is tried even when the read found
        // none. If the manager is gone, neither handler is called.
        ResMgr* mgr = self.get();
        if (!mgr) return;
        auto owner = std::make_shared<SceneLoadOwner>(SceneLoadOwner{sceneName});
        // Looks in the map directly, because a built-in scene has no bundle and GetResItem would
        // log it as missing.
        auto it = mgr->_resItems.find(bundleName);
        if (it != mgr->_resItems.end()) it->second->AddLifeRef(LifeRef(owner));
        mgr->StartTask(mgr->LoadScene(std::move(sceneName), mode, std::move(progressHandler),
                                      std::move(completeHandler), std::move(owner)));
      },
      false);
}

platform::Task ResMgr::LoadScene(std::string sceneName, platform::LoadSceneMode mode,
                                 LoadProgressHandler progressHandler,
                                 LoadSceneCompleteHandler completeHandler,
                                 std::shared_ptr<SceneLoadOwner> owner) {
  // The handler is a coroutine parameter and lives in the coroutine's frame, so this reference
  // stays valid across the waits.
  auto report = [&progressHandler](float value) {
    if (progressHandler) progressHandler(value);
  };
  // Step 1.
  float progress = 0;
  platform::Engine& eng = engine();
  platform::AsyncOperationPtr op = eng.LoadSceneAsync(sceneName, mode);
  if (!op) {
    // No bundle and no built-in scene of that name: the load ends here (the engine logged it).
    if (completeHandler) completeHandler(LoadState::Error);
    co_return;
  }
  // With activation held back the engine stops its progress at 0.9, which is what the first loop
  // waits for. The new scene cannot appear before the remaining progress has been reported.
  op->allowSceneActivation = false;
  // Step 2.
  while (op->progress() < 0.9f) {
    report(op->progress());
    co_await platform::NextFrame();
  }
  progress = op->progress();
  // Step 3: 0.94, 0.98, 1.0 from 0.9.
  while (progress < 1.0f) {
    progress = std::min(progress + 0.04f, 1.0f);
    report(progress);
    co_await platform::NextFrame();
  }
  // Step 4.
  op->allowSceneActivation = true;
  while (!op->isDone()) {
    report(progress);
    co_await platform::NextFrame();
    op->allowSceneActivation = true;
  }
  // Step 5.
  co_await platform::WaitFor(op);
  const bool active = eng.SetActiveScene(sceneName);
  // The bundle is let go before the handler runs, since the scene is loaded by then. When the load
  // ends early, the owner goes with the coroutine's frame instead.
  owner.reset();
  if (completeHandler) completeHandler(active ? LoadState::Complete : LoadState::Error);
}

void ResMgr::UnloadScene(const platform::SceneInfo& scene) {
  platform::Engine& eng = engine();
  eng.UnloadSceneAsync(scene.name);
  // Removing the listener first leaves one per manager, however many scenes are unloaded.
  eng.RemoveSceneUnloadedListener(this);
  eng.AddSceneUnloadedListener(this,
                               [self = platform::Ref<ResMgr>(this)](const platform::SceneInfo& unloaded) {
                                 if (ResMgr* mgr = self.get()) mgr->OnSceneUnloaded(unloaded);
                               });
}

void ResMgr::OnSceneUnloaded(const platform::SceneInfo& /*scene*/) {
  platform::ui::Toolkit::Get().stage().UpdateMainCamera();
}

// --- debugging ---

std::string ResMgr::ShowDebugInfoCureResItems() const {
  std::string text;
  for (const auto& item : _resItemOrder)
    text += item->DebugInfo();
  return text;
}

std::string ResMgr::WriteLogFile() const {
  // The stamp counts whole seconds, so two dumps within one second get the same file name.
  const std::string path = platform::App().persistentDataPath() + "/ab" + LocalStamp() + ".txt";
  const std::string error = platform::Files::WriteAtomic(path, ShowDebugInfoCureResItems());
  if (!error.empty()) {
    platform::Log::Error("WriteLogFile " + path + ": " + error);
    return {};
  }
  return path;
}

void ResMgr::ChangeState_EditorOnly(const LifeRef& lifeRef, const std::string& bundleName,
                                    ResItemState state) {
  if (std::shared_ptr<ResItem> item = GetResItem(lifeRef, bundleName)) item->ChangeState_EditorOnly(state);
}

// 13.
void ResMgr::OnDestroy() {
  // Done before the mode test, because scenes can be unloaded, and the listener added, in either
  // mode.
  engine().RemoveSceneUnloadedListener(this);
  if (!IS_AB_MODE) return;
  for (const auto& item : _resItemOrder) {
    item->Unload(true);
    item->IsDestroy = true;
    // Waiting queues hold their items and are held by them: nobody will fire these.
    item->OnLoadFinishedEvent.Clear();
  }
  _resItems.clear();
  _resItemOrder.clear();
  // Items may still be held elsewhere, so their marks must go together with the list they refer
  // to.
  for (const auto& item : _willUnloadItems)
    item->IsInUnloadList = false;
  _willUnloadItems.clear();
  _bundlesManifestCache.clear();
  _bundlesManifest.reset();
  _unloadItemSorted = false;
  _frameUnloadCount = 0;
  _requestSeedIndex = 0;
}

}  // namespace DezezOvuridIrived
