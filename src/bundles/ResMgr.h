#pragma once
// The bundle manager: owns the runtime bundle table, the engine's dependency manifest of all
// bundles, one bundle item per bundle name, the resident set and the unload candidates. It reads
// assets and bundles with their dependencies (asynchronously or synchronously), attaches owners,
// unloads idle bundles every 5 seconds, warms up shaders and loads scenes with held activation.
// The boot creates it on the top-level object "ResMgr", the only manager object that survives
// scene loads, and runs InitMgr after the hot update; its component runs the frame-stepped
// loads and reads of the items and load queues.
//
//   auto* mgr = ResMgr::CreateInstance(true, nullptr, "ResMgr");
//   co_await mgr->InitMgr();
//   int32_t id = mgr->Read<platform::Prefab>(LifeRef(panel), "ui/main", "", [](platform::Object* o, int32_t
//   id) {
//     ...   // exactly one call: the asset (or its clone), or none
//   }, true);
//
// Every read ends with exactly one callback, also before InitMgr has read the manifest (none,
// and 0 where no request id was drawn), except the reads still running when the manager is
// destroyed: those are dropped with it, like the loads of its items. Items are held in
// shared_ptrs; a caller may keep one, but the manager decides when its bundle goes.
// Main thread only.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bundles/LifeRef.h"
#include "bundles/LoadState.h"
#include "bundles/ResItem.h"
#include "bundles/ResLoadQueue.h"
#include "bundles/ResLoadQueuePool.h"
#include "bundles/ResVersionBase.h"
#include "core/ComponentSingleton.h"
#include "core/Debugger.h"
#include "platform/AssetBundle.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Scene.h"
#include "platform/Task.h"

namespace DezezOvuridIrived {

class ResMgr : public AppEntry::ComponentSingleton<ResMgr> {
  ENGINE_COMPONENT("DezezOvuridIrived.ResMgr")
 public:
  // The name of the manager's engine object.
  static constexpr const char* NAME = "ResMgr";
  // Bundle mode: assets come from bundles (set by the constructor; always on in this build).
  static inline bool IS_AB_MODE = true;
  // Version-list entries of location type Dynamic are local bundles fetched on first load.
  static inline bool IsUseDynamicRes = true;
  // Never set: both stay false (Lua data is read from bundles while IsLuaDebugMode is false).
  static inline bool IsABTestMode = false;
  static inline bool IsLuaDebugMode = false;
  // Never set; the patch update passes it to the version-data parser as its DES flag.
  static inline bool Encrypt = false;
  // Seconds of game time between unload passes.
  static constexpr float LoopCheckCd = 5.0f;
  // Most candidates one unload pass handles.
  static constexpr int32_t PerFrameUnloadMax = 50;
  // The manifest asset of the platform bundle.
  static constexpr const char* BundleManifestName = "AssetBundleManifest";

  template <class T>
  using ReadCallback = ResItem::ReadCallback<T>;
  template <class T>
  using ArrayCallback = ResItem::ArrayCallback<T>;
  // The loaded bundle, or none.
  using BundleCallback = std::function<void(std::shared_ptr<platform::AssetBundle> bundle)>;

  ResMgr();
  ~ResMgr() override;

  // --- initialisation and residents ---
  // Rebuilds the table, drops every item (their bundles close, loaded objects stay), reads the
  // manifest from the platform bundle and adds the fixed residents. A failed table read ends
  // it at once and leaves items and manifest as they were.
  platform::Task InitMgr();
  // The manifest was read: reads load; until then every read answers at once with none.
  bool HasManifest() const { return static_cast<bool>(_bundlesManifest); }
  // Residency is fixed when an item is made: adding a name later leaves existing items as
  // they are.
  bool IsResidentRes(const std::string& name) const;
  void AddResidentResSingle(const std::string& name);
  // The name and every bundle it depends on (asked of the manifest); nothing without one.
  void AddResidentResWithDependencies(const std::string& name);

  // --- items, request ids, dependencies ---
  // The next request id: 1, 2, ..., 2147483647, then 1 again; never 0.
  int32_t RequestIndex();
  // The item of the name, made from its table entry on first use (none, logged, for a name the
  // table lacks). Attaches the owner when given, revives Unused and WillUnload items and
  // stamps the item's activity, on every lookup.
  std::shared_ptr<ResItem> GetResItem(const LifeRef& lifeRef, const std::string& bundleName);
  // The manifest's full dependency list of the bundle, cached on first use.
  const std::vector<std::string>& GetDependBundleNames(const std::string& bundleName);
  // A pooled queue of the dependencies (last listed first, each with the owner) and then the
  // bundle itself (no owner), each with an id; none without a manifest or when the table lacks
  // one of the names (owners attached so far stay). The caller gives it back to the pool.
  std::shared_ptr<ResLoadQueue> GetDependsResLoadQueue(const LifeRef& lifeRef, const std::string& bundleName);

  // --- reads ---
  // The asset (the main asset for an empty name), its dependencies loaded first. Returns the
  // request id, or 0 when the read ended at once. The owner goes on the bundle and on every
  // dependency. The callback may come before Read returns.
  template <class T>
  requires std::derived_from<T, platform::Asset> int32_t Read(const LifeRef& lifeRef,
                                                              const std::string& bundleName,
                                                              const std::string& assetName,
                                                              ReadCallback<T> callback, bool requestIns);
  // The same, loading synchronously; the callback comes before it returns unless a job of its
  // queue is being loaded asynchronously for another caller (then in a later frame).
  template <class T>
  requires std::derived_from<T, platform::Asset> int32_t ReadSync(const LifeRef& lifeRef,
                                                                  const std::string& bundleName,
                                                                  const std::string& assetName,
                                                                  ReadCallback<T> callback, bool requestIns);
  // Every asset of type T (platform::Asset: every asset), or none.
  template <class T>
  requires std::derived_from<T, platform::Asset>
  void ReadArray(const LifeRef& lifeRef, const std::string& bundleName, ArrayCallback<T> callback);
  template <class T>
  requires std::derived_from<T, platform::Asset>
  void ReadArraySync(const LifeRef& lifeRef, const std::string& bundleName, ArrayCallback<T> callback);
  // The loaded bundle itself (none when it failed to load). The owner goes on the bundle only.
  void ReadBundle(const LifeRef& lifeRef, const std::string& bundleName, BundleCallback callback,
                  bool isSync);
  // Attaches the owner to the bundle and its dependencies without loading anything.
  void AddLifeRef(const LifeRef& lifeRef, const std::string& bundleName);
  // Builds the shader cache from "shader/common_shader" and warms up its variant collection.
  void ShaderPreloadWarmup();

  // --- unloads ---
  // The item's bundle closes now (its loaded objects destroyed only when forced), owners or not;
  // dependencies stay.
  void UnloadBundleOnly(const std::string& bundleName, bool isForce);
  // One unload pass: idle items step towards WillUnload; at most 50 candidates, the highest
  // ids first, are unloaded. Then the module's ShrinkMemoryPool hook.
  void LoopCheck();
  // Three passes, then up to ten more while candidates remain.
  void ImmediatelyUnload();

  // --- table access (offered to the game code) ---
  // The table's map itself, not a copy.
  std::unordered_map<std::string, std::shared_ptr<ResItem::ResItemData>>& GetLocalVersionInfo();
  bool IsExistBundle(const std::string& bundleName) const;
  int64_t GetResGroupSize64(int32_t group) const;
  // Clamped to the 32-bit range.
  int32_t GetResGroupSize(int32_t group) const;
  void UpdateResItem(const std::string& resName, int32_t size, const std::string& md5);
  // The bundle's file: the local store or the package's "!assets/Patches", then "/" and its MD5;
  // "" (logged, except for "lua/xlua") for a name the table lacks.
  std::string AssetBundleName2FilePath(const std::string& resName) const;
  // The bundle's MD5 (its file name); "" with a warning for a name the table lacks.
  std::string AssetBundleName2FileName(const std::string& resName) const;
  // Whether a bundle that is not inside the package has its file; true for a bundle inside the
  // package and for a name the table lacks.
  bool IsBundleFileExist(const std::string& bundleName);

  // --- scenes ---
  // Reads the scene's bundle (its name in lower case), then loads the scene by its name as given
  // with held activation, reporting progress each frame and then Complete when the scene is
  // active; Error when the engine refuses the scene. The bundle keeps an owner until then.
  void ReadScene(const std::string& sceneName, LoadProgressHandler progressHandler,
                 LoadSceneCompleteHandler completeHandler, platform::LoadSceneMode mode);
  // Starts the engine's unload of the scene (its bundle stays) and listens, once, for the end.
  void UnloadScene(const platform::SceneInfo& scene);
  void OnSceneUnloaded(const platform::SceneInfo& scene);

  // --- debugging ---
  // Every item's DebugInfo, in the order the items were made.
  std::string ShowDebugInfoCureResItems() const;
  // Writes that text to the data folder as "ab" + local yyyyMMddHHmmss + ".txt"; returns the
  // path, or "" (logged) when it could not be written.
  std::string WriteLogFile() const;
  void ChangeState_EditorOnly(const LifeRef& lifeRef, const std::string& bundleName, ResItemState state);
  // The authoring-tool loaders; bundle mode never calls them.
  template <class T>
  int32_t ResModeLoad_EditorOnly(const std::string&, const std::string&, ReadCallback<T>, bool) {
    return 0;
  }
  template <class T>
  void ResModeLoadArray_EditorOnly(const std::string&, ArrayCallback<T>) {}

  // --- read-only views (tests, debugging) ---
  // Items by name, and in the order they were made.
  const std::unordered_map<std::string, std::shared_ptr<ResItem>>& ResItems() const { return _resItems; }
  const std::vector<std::shared_ptr<ResItem>>& WillUnloadItems() const { return _willUnloadItems; }
  // The runtime bundle table (owned; lives as long as the manager).
  ResVersionBase& ResVersion() { return *_resVersion; }
  // The last id handed out becomes `last` (ids wrap; tests reach the end of the range with it).
  void SetRequestSeedForTest(int32_t last) { _requestSeedIndex = last; }

 protected:
  // Starts the unload timer: a pass now, then every LoopCheckCd seconds of game time.
  void Start() override;
  // Unloads every item with its objects and marks it destroyed, so later completions are
  // dropped; the resident set and the table stay.
  void OnDestroy() override;

 private:
  struct SceneLoadOwner;

  platform::Task InitBundleManifest();
  platform::Task LoadScene(std::string sceneName, platform::LoadSceneMode mode,
                           LoadProgressHandler progressHandler, LoadSceneCompleteHandler completeHandler,
                           std::shared_ptr<SceneLoadOwner> owner);
  // Adds an item to the candidate list unless it is there.
  void AddUnloadCandidate(const std::shared_ptr<ResItem>& item);

  // Candidates handled so far in the running unload pass.
  int32_t _frameUnloadCount = 0;
  std::unique_ptr<ResVersionBase> _resVersion;
  // The dependency manifest: none until InitMgr has read it. The engine keeps the object after
  // the platform bundle is unloaded; the handle reads absent should anyone destroy it.
  platform::Ref<platform::AssetBundleManifest> _bundlesManifest;
  // Every item asked for since the last initialisation, by name and in creation order (the
  // order of the passes and the debug dump). The manager owns them.
  std::unordered_map<std::string, std::shared_ptr<ResItem>> _resItems;
  std::vector<std::shared_ptr<ResItem>> _resItemOrder;
  bool _unloadItemSorted = false;
  // Unload candidates, sorted by id once they grew; room for 64 is reserved.
  std::vector<std::shared_ptr<ResItem>> _willUnloadItems;
  // The last request id handed out.
  int32_t _requestSeedIndex = 0;
  // Full dependency lists by bundle, asked of the manifest once.
  std::unordered_map<std::string, std::vector<std::string>> _bundlesManifestCache;
  // The resident set: names whose items are never released by the keep test.
  std::unordered_map<std::string, int32_t> _dicResidentAssertBundle;
};

// --- templates ---

template <class T>
requires std::derived_from<T, platform::Asset> int32_t ResMgr::Read(const LifeRef& lifeRef,
                                                                    const std::string& bundleName,
                                                                    const std::string& assetName,
                                                                    ReadCallback<T> callback,
                                                                    bool requestIns) {
  // Not initialised: the one answer, at once.
  if (!_bundlesManifest) {
    if (callback) callback(nullptr, 0);
    return 0;
  }
  if (!callback) {
    AppEntry::Debugger::LogError("Read " + bundleName + ", onReadFinished must not be nil");
    return 0;
  }
  std::shared_ptr<ResItem> item = GetResItem(lifeRef, bundleName);
  if (!item) {
    AppEntry::Debugger::LogWarning("Read " + bundleName + ", resItem must not be nil");
    callback(nullptr, 0);
    return 0;
  }
  const int32_t requestId = RequestIndex();
  std::shared_ptr<ResLoadQueue> queue = GetDependsResLoadQueue(lifeRef, bundleName);
  if (item->State == ResItemState::Loaded) {
    // Dependencies unloaded meanwhile stay unloaded: the queue goes back unrun.
    StartTask(item->Read<T>(assetName, std::move(callback), requestId, requestIns));
    ResLoadQueuePool::Recover(queue);
    return requestId;
  }
  if (!queue) {
    callback(nullptr, 0);
    return 0;
  }
  queue->SetFinishedCallBack([self = platform::Ref<ResMgr>(this), item, assetName,
                              callback = std::move(callback), requestId,
                              requestIns](ResLoadQueue& done) mutable {
    std::shared_ptr<ResLoadQueue> held = done.shared_from_this();
    if (ResMgr* mgr = self.get())
      mgr->StartTask(item->Read<T>(assetName, std::move(callback), requestId, requestIns));
    ResLoadQueuePool::Recover(held);
  });
  queue->Run();
  return requestId;
}

template <class T>
requires std::derived_from<T, platform::Asset> int32_t ResMgr::ReadSync(const LifeRef& lifeRef,
                                                                        const std::string& bundleName,
                                                                        const std::string& assetName,
                                                                        ReadCallback<T> callback,
                                                                        bool requestIns) {
  if (!_bundlesManifest) {
    if (callback) callback(nullptr, 0);
    return 0;
  }
  if (!callback) {
    platform::Log::Error(
        platform::Format("ReadSync {0}, lifeRef or onReadFinished must not be nil", bundleName));
    return 0;
  }
  std::shared_ptr<ResItem> item = GetResItem(lifeRef, bundleName);
  if (!item) {
    platform::Log::Error(platform::Format("ReadSync {0}, resItem must not be nil", bundleName));
    callback(nullptr, 0);
    return 0;
  }
  const int32_t requestId = RequestIndex();
  std::shared_ptr<ResLoadQueue> queue = GetDependsResLoadQueue(lifeRef, bundleName);
  if (item->State == ResItemState::Loaded) {
    // The id also when the item's read failed (its callback got 0).
    ResLoadQueuePool::ScopedRecover back(std::move(queue));
    item->ReadSync<T>(assetName, std::move(callback), requestId, requestIns);
    return requestId;
  }
  if (!queue) {
    callback(nullptr, 0);
    return 0;
  }
  queue->SetFinishedCallBack(
      [item, assetName, callback = std::move(callback), requestId, requestIns](ResLoadQueue& done) mutable {
        ResLoadQueuePool::ScopedRecover back(done.shared_from_this());
        item->ReadSync<T>(assetName, std::move(callback), requestId, requestIns);
      });
  queue->RunSync();
  return requestId;
}

template <class T>
requires std::derived_from<T, platform::Asset>
void ResMgr::ReadArray(const LifeRef& lifeRef, const std::string& bundleName, ArrayCallback<T> callback) {
  if (!_bundlesManifest) {
    if (callback) callback(std::nullopt);
    return;
  }
  if (!callback) {
    AppEntry::Debugger::LogError(
        platform::Format("ReadArray {0}, onReadFinished must not be nil", bundleName));
    return;
  }
  std::shared_ptr<ResItem> item = GetResItem(lifeRef, bundleName);
  std::shared_ptr<ResLoadQueue> queue = GetDependsResLoadQueue(lifeRef, bundleName);
  // No queue: the table lacks the name or a dependency, whatever the item's state.
  if (!queue) {
    callback(std::nullopt);
    return;
  }
  if (item->State == ResItemState::Loaded) {
    StartTask(item->ReadArray<T>(std::move(callback)));
    ResLoadQueuePool::Recover(queue);
    return;
  }
  queue->SetFinishedCallBack(
      [self = platform::Ref<ResMgr>(this), item, callback = std::move(callback)](ResLoadQueue& done) mutable {
        std::shared_ptr<ResLoadQueue> held = done.shared_from_this();
        if (ResMgr* mgr = self.get()) mgr->StartTask(item->ReadArray<T>(std::move(callback)));
        ResLoadQueuePool::Recover(held);
      });
  queue->Run();
}

template <class T>
requires std::derived_from<T, platform::Asset>
void ResMgr::ReadArraySync(const LifeRef& lifeRef, const std::string& bundleName, ArrayCallback<T> callback) {
  if (!_bundlesManifest) {
    if (callback) callback(std::nullopt);
    return;
  }
  if (!callback) {
    AppEntry::Debugger::LogError(
        platform::Format("ReadArraySync {0}, onReadFinished must not be nil", bundleName));
    return;
  }
  std::shared_ptr<ResItem> item = GetResItem(lifeRef, bundleName);
  std::shared_ptr<ResLoadQueue> queue = GetDependsResLoadQueue(lifeRef, bundleName);
  if (!queue) {
    callback(std::nullopt);
    return;
  }
  if (item->State == ResItemState::Loaded) {
    ResLoadQueuePool::ScopedRecover back(std::move(queue));
    item->ReadArraySync<T>(std::move(callback));
    return;
  }
  queue->SetFinishedCallBack([item, callback = std::move(callback)](ResLoadQueue& done) mutable {
    ResLoadQueuePool::ScopedRecover back(done.shared_from_this());
    item->ReadArraySync<T>(std::move(callback));
  });
  queue->RunSync();
}

}  // namespace DezezOvuridIrived
