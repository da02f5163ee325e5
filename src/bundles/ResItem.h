#pragma once
// The runtime record of one asset bundle. The bundle manager keeps one item per bundle name and
// owns it; load queues drive its loads; the runtime bundle table supplies its entry. An item
// loads its bundle (synchronously, or as a frame-stepped task that asks the game-logic module's
// download hook for a missing local file), tells its waiting listeners once when the load has
// ended, answers typed asset reads, and decides at each keep test whether it must stay loaded:
// owners keep it alive through weak references, an item without owners is released in single
// steps and unloaded by the manager's pass.
//
//   auto item = std::make_shared<ResItem>(data);      // hold items in a shared_ptr
//   mgr->StartTask(item->Load([](ResItem& done) { ... }));
//   item->ReadSync<platform::Texture>("icon", [](auto* tex, int32_t id) { ... }, id, false);
//   if (!item->Check() && item->State == ResItemState::WillUnload) item->Unload(false);
//
// Loads and reads keep their item alive until they end; a load whose task is stopped (its
// component destroyed) while the engine opens the file still ends when the open does. The
// download hook must answer on the main thread; an answer after the first is ignored with a
// warning, a hook that never answers leaves the item Loading (no time-out here). Main thread
// only.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "bundles/AssetBundleLocation.h"
#include "bundles/IAddLifeRef.h"
#include "bundles/LifeRef.h"
#include "bundles/OneShotEvent.h"
#include "bundles/ResItemState.h"
#include "core/Debugger.h"
#include "platform/AssetBundle.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/Task.h"
#include "platform/bundle/Assets.h"

namespace DezezOvuridIrived {

class ResItem : public IAddLifeRef, public std::enable_shared_from_this<ResItem> {
 public:
  // One entry of the runtime bundle table, shared by the table and every item of that bundle.
  class ResItemData {
   public:
    AssetBundleLocation Location = AssetBundleLocation::Local;
    // The bundle name and table key ("shader/common_shader").
    std::string ResName;
    // The file's MD5 as the version list writes it; the file is named by it.
    std::string ResHash;
    // Bytes, from the version list.
    int32_t ResSize = 0;
    // Filled by the table's first lookup of the name, emptied by UpdateResItem.
    std::string ResFullPath;
    // Download group.
    int32_t Group = 0;

    std::string ToString() const { return ResFullPath; }
  };

  using LoadFinished = OneShotEvent<ResItem>;
  using Callback = LoadFinished::Callback;

  // What a read of T hands over: a T, except where T could be a scene-object template
  // (Prefab, Asset): there an engine object, the template or, when asked, its clone.
  template <class T>
  using ReadAsset = std::conditional_t<std::is_base_of_v<T, platform::Prefab>, platform::Object, T>;
  // (asset or none, request id); see the reads for which id comes with none.
  template <class T>
  using ReadCallback = std::function<void(ReadAsset<T>* asset, int32_t requestID)>;
  // Every asset of type T, or none.
  template <class T>
  using ArrayCallback = std::function<void(std::optional<std::vector<T*>> assets)>;

  // Residency comes from the bundle manager's resident set now and never changes.
  explicit ResItem(std::shared_ptr<ResItemData> data);
  ~ResItem() override;

  // The bundle name, or "" without an entry.
  virtual std::string ToString() const;
  // Appends a weak reference, unless the item is resident.
  void AddLifeRef(const LifeRef& obj) override;
  std::string MainResName() const override;

  const std::shared_ptr<platform::AssetBundle>& Bundle() const { return _bundle; }
  int32_t ID() const { return _id; }

  // Forgets the bundle without unloading it, drops all owners; the main-asset cache stays.
  void Clear();
  // The keep test: true = keep. May prune dead owners from the end and step the state.
  bool Check();
  void MarkUnused();
  void RemoveLifeRef(const LifeRef& obj);
  // No owner entries (dead ones count as entries).
  bool IsNilRef() const { return _lifeRefs.empty(); }

  void LoadSync(Callback callback);
  platform::Task Load(Callback callback);
  // The end of a load, also the download hook's completion. The file size is not used.
  void OnLoadAssetBundleFinish(std::shared_ptr<platform::AssetBundle> bundle, int64_t fileSize,
                               const std::string& error);
  // Takes the listeners and runs each once, in the order of addition.
  void TriggerFinishedEvent();
  void UpdateTimeRecord();
  void UnusedResumeLoaded();

  // --- typed reads; T is platform::Asset or one of its kinds ---
  // By name and type for exactly Prefab, MaterialAsset and Texture; by name alone for every
  // other T (the caller's type test decides).
  template <class T>
  requires std::derived_from<T, platform::Asset> platform::Asset* LoadAsset(const std::string& assetName);
  template <class T>
  requires std::derived_from<T, platform::Asset> platform::AssetBundleRequestPtr LoadAssetAsync(
      const std::string& assetName);
  // The first asset, in the bundle's order, that does not end in ".fbx"/".FBX"; searched
  // once and cached for every T (a destroyed cached object is searched again).
  template <class T>
  requires std::derived_from<T, platform::Asset> platform::Asset* BundleMainAsset();
  // The main asset for an empty name. The request id on success, 0 on failure.
  template <class T>
  requires std::derived_from<T, platform::Asset> int32_t ReadSync(const std::string& assetName,
                                                                  ReadCallback<T> callback, int32_t requestID,
                                                                  bool requestIns);
  // As a frame-stepped task: a missing main asset calls back (none, id), a missing named
  // asset (none, 0), a named asset of another type (none, id). Every read that started calls
  // back once, also when the item is unloaded before the main asset is read (none, id).
  template <class T>
  requires std::derived_from<T, platform::Asset> platform::Task Read(std::string assetName,
                                                                     ReadCallback<T> callback,
                                                                     int32_t requestID, bool requestIns);
  // Every asset of type T.
  template <class T>
  requires std::derived_from<T, platform::Asset>
  void ReadArraySync(ArrayCallback<T> callback);
  template <class T>
  requires std::derived_from<T, platform::Asset> platform::Task ReadArray(ArrayCallback<T> callback);

  // With the bundle's loaded objects (always when it gets that far).
  void Unload(bool isForce);
  // The engine unloads the bundle, destroying its loaded objects only when forced; then Clear.
  void UnloadBundleOnly(bool isForce);
  void MarkID();
  static void ResetID();
  void ChangeState_EditorOnly(ResItemState state) { State = state; }
  void OnDestroy();
  std::string DebugInfo() const;

  // --- fields ---
  const bool IsResident;
  static constexpr int32_t UnloadProtectedCd = 3;
  ResItemState State = ResItemState::Unloaded;
  // Shared with the runtime bundle table, which may change it (UpdateResItem).
  std::shared_ptr<ResItemData> Data;
  LoadFinished OnLoadFinishedEvent;
  // Set when the bundle manager is destroyed; completions after it are dropped.
  bool IsDestroy = false;
  // Set when the bundle manager's initialisation dropped the item: it opens its bundle no more,
  // and a load still running closes the bundle it gets and ends without one, so that the item
  // made in its place can open that bundle.
  bool IsDropped = false;
  // Set while a load queue holds the item as a job.
  bool IsInLoadQueue = false;
  // Set while the bundle manager's unload candidate list holds the item (the manager sets it).
  bool IsInUnloadList = false;

 private:
  void CallDownloadHook();
  // A bundle is held and still open.
  bool HasBundle() const { return _bundle && _bundle->isLoaded(); }
  // Only bundles with a "/" in their name report a missing asset.
  void LogMissingAsset(const std::string& text) const;
  // The asset, or its clone in the scene when asked and it is a template.
  template <class T>
  static ReadAsset<T>* Instantiated(platform::Asset* asset, bool requestIns);
  template <class T>
  static std::vector<T*> AsArray(const std::vector<platform::Asset*>& assets);

  // Game clock (scaled seconds) at the last activity; 0: never active.
  float _lastActiveTime = 0;
  // Weak owners in the order of attachment; room for 8 is reserved.
  std::vector<LifeRef> _lifeRefs;
  // The open bundle, or null. The engine's table of open bundles owns it; this handle goes
  // with Clear, the engine's copy with an unload.
  std::shared_ptr<platform::AssetBundle> _bundle;
  // Cache of the main asset (the bundle owns the object); Clear leaves it.
  platform::Ref<platform::Asset> _bundleMainAsset;
  // True while an asynchronous asset request or the main-asset search runs.
  bool _isReadingAsset = false;
  static inline int32_t _idSeed = 0;
  int32_t _id = 0;
};

// --- templates ---

namespace detail {
template <class T>
constexpr bool kLoadsByType =
    std::is_same_v<T, platform::Prefab> || std::is_same_v<T, platform::MaterialAsset> ||
    std::is_same_v<T, platform::Texture>;
}  // namespace detail

template <class T>
requires std::derived_from<T, platform::Asset> platform::Asset* ResItem::LoadAsset(
    const std::string& assetName) {
  if (!_bundle) return nullptr;
  if constexpr (detail::kLoadsByType<T>)
    return _bundle->LoadAsset(assetName, T::kAssetType);
  else
    return _bundle->LoadAsset(assetName);
}

template <class T>
requires std::derived_from<T, platform::Asset> platform::AssetBundleRequestPtr ResItem::LoadAssetAsync(
    const std::string& assetName) {
  if (!_bundle) return nullptr;
  if constexpr (detail::kLoadsByType<T>)
    return _bundle->LoadAssetAsync(assetName, T::kAssetType);
  else
    return _bundle->LoadAssetAsync(assetName);
}

template <class T>
requires std::derived_from<T, platform::Asset> platform::Asset* ResItem::BundleMainAsset() {
  // 6.1
  if (_bundleMainAsset || !HasBundle()) return _bundleMainAsset.get();
  // 6.2
  _isReadingAsset = true;
  for (const std::string& name : _bundle->GetAllAssetNames()) {
    if (name.ends_with(".fbx") || name.ends_with(".FBX")) continue;
    _bundleMainAsset = platform::Ref<platform::Asset>(LoadAsset<T>(name));
    if (_bundleMainAsset) break;
  }
  // 6.3
  _isReadingAsset = false;
  return _bundleMainAsset.get();
}

template <class T>
ResItem::ReadAsset<T>* ResItem::Instantiated(platform::Asset* asset, bool requestIns) {
  if constexpr (std::is_base_of_v<T, platform::Prefab>) {
    auto* prefab = dynamic_cast<platform::Prefab*>(asset);
    if (requestIns && prefab) {
      platform::GameObject* clone = platform::Instantiate(*prefab);
      if (clone) clone->set_name(prefab->name());
      return clone;
    }
    return asset;
  } else {
    (void)requestIns;
    return dynamic_cast<T*>(asset);
  }
}

template <class T>
std::vector<T*> ResItem::AsArray(const std::vector<platform::Asset*>& assets) {
  std::vector<T*> out;
  out.reserve(assets.size());
  for (platform::Asset* a : assets)
    if (auto* t = dynamic_cast<T*>(a)) out.push_back(t);
  return out;
}

template <class T>
requires std::derived_from<T, platform::Asset> int32_t ResItem::ReadSync(const std::string& assetName,
                                                                         ReadCallback<T> callback,
                                                                         int32_t requestID, bool requestIns) {
  // 8.1, 8.2
  if (!HasBundle()) {
    if (callback) callback(nullptr, 0);
    return 0;
  }
  if (!callback) {
    AppEntry::Debugger::LogWarning("Read<T> onLoadFinished is must.");
    return 0;
  }
  // 8.3, 8.4
  UnusedResumeLoaded();
  platform::Asset* asset = assetName.empty() ? BundleMainAsset<T>() : LoadAsset<T>(assetName);
  if (!dynamic_cast<T*>(asset)) asset = nullptr;
  // 8.5
  if (asset) {
    callback(Instantiated<T>(asset, requestIns), requestID);
    return requestID;
  }
  // 8.6
  LogMissingAsset(assetName.empty() ? "ResItem.ReadSync asset is null(assetName is null), "
                                    : "ResItem.ReadSync asset is null(assetName is not null), ");
  callback(nullptr, 0);
  return 0;
}

template <class T>
requires std::derived_from<T, platform::Asset> platform::Task ResItem::Read(std::string assetName,
                                                                            ReadCallback<T> callback,
                                                                            int32_t requestID,
                                                                            bool requestIns) {
  std::shared_ptr<ResItem> keep = weak_from_this().lock();
  // Step 1.
  if (!HasBundle()) {
    if (callback) callback(nullptr, 0);
    co_return;
  }
  if (!callback) {
    AppEntry::Debugger::LogWarning("Read<T> onLoadFinished is must.");
    co_return;
  }
  UnusedResumeLoaded();
  if (assetName.empty()) {
    co_await platform::EndOfFrame();
    // Step 2: the main asset.
    if (!HasBundle()) {
      // Unloaded meanwhile: the caller still gets its one answer, without an asset.
      if (State == ResItemState::Unloaded) {
        callback(nullptr, requestID);
        co_return;
      }
      AppEntry::Debugger::LogError("Read<T> invalid, " + ToString() + " bundle is nil.");
      callback(nullptr, requestID);
      co_return;
    }
    platform::Asset* asset = BundleMainAsset<T>();
    if (!dynamic_cast<T*>(asset)) {
      LogMissingAsset("ResItem.Read asset is null(assetName is null) res:");
      callback(nullptr, requestID);
      co_return;
    }
    callback(Instantiated<T>(asset, requestIns), requestID);
    co_return;
  }
  _isReadingAsset = true;
  platform::AssetBundleRequestPtr request = LoadAssetAsync<T>(assetName);
  co_await platform::WaitFor(request);
  // Step 3: the named asset.
  _isReadingAsset = false;
  platform::Asset* asset = request->asset();
  if (!asset) {
    LogMissingAsset("ResItem.Read asset is null(assetName is not null) res:");
    callback(nullptr, 0);
    co_return;
  }
  callback(Instantiated<T>(asset, requestIns), requestID);
}

template <class T>
requires std::derived_from<T, platform::Asset>
void ResItem::ReadArraySync(ArrayCallback<T> callback) {
  if (!HasBundle()) {
    if (callback) callback(std::nullopt);
    return;
  }
  if (!callback) {
    AppEntry::Debugger::LogWarning("ReadArraySync<T> onLoadFinished is must.");
    return;
  }
  UnusedResumeLoaded();
  if constexpr (std::is_same_v<T, platform::Asset>)
    callback(_bundle->LoadAllAssets());
  else
    callback(AsArray<T>(_bundle->LoadAllAssets(T::kAssetType)));
}

template <class T>
requires std::derived_from<T, platform::Asset> platform::Task ResItem::ReadArray(ArrayCallback<T> callback) {
  std::shared_ptr<ResItem> keep = weak_from_this().lock();
  // Step 1.
  if (!HasBundle()) {
    if (callback) callback(std::nullopt);
    co_return;
  }
  if (!callback) {
    AppEntry::Debugger::LogWarning("ReadArray<T> onLoadFinished is must.");
    co_return;
  }
  UnusedResumeLoaded();
  _isReadingAsset = true;
  platform::AssetBundleRequestPtr request;
  if constexpr (std::is_same_v<T, platform::Asset>)
    request = _bundle->LoadAllAssetsAsync();
  else
    request = _bundle->LoadAllAssetsAsync(T::kAssetType);
  co_await platform::WaitFor(request);
  // Step 2.
  _isReadingAsset = false;
  if (!request->asset()) {
    callback(std::nullopt);
    co_return;
  }
  callback(AsArray<T>(request->allAssets()));
}

}  // namespace DezezOvuridIrived
