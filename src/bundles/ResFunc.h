#pragma once
// The static resource facade through which the boot, the game code and Lua read assets from
// bundles: it turns a caller's bundle name into the manager's (lower case, through a cache; the
// texture rule for "!a"), forwards typed reads, array reads, bundle reads, owners and unloads to
// the bundle manager, adapts callbacks to the two types Lua supplies, reads the game-logic
// module bundles into a dictionary from module name to bytes, and loads UI packages from their
// bundles with reference counts (ReadUI, UnloadUI).
//
//   ResFunc::ReadSimpleRes<platform::Texture>(LifeRef(icon), ResExtType::Texture, "UI/Icons!a", "gold",
//                                             [](platform::Texture* t, int32_t id) { ... }, false);
//   ResFunc::ReadUI("Main", "ui/Main", [] { ShowMain(); }, false, false);
//   ResFunc::UnloadUI("Main", "ui/Main");
//
// The facade adds no loading logic of its own: ids, dependencies, owners and the unloading of
// idle bundles are the bundle manager's, reached through its registered instance, which the
// boot creates before anything reads. Without a manager a read answers at once with none.
// Main thread only; the static maps have no locks.
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bundles/LifeRef.h"
#include "bundles/LoadState.h"
#include "bundles/ResExtType.h"
#include "bundles/ResItem.h"
#include "bundles/ResMgr.h"
#include "bundles/UICfg.h"
#include "hotupdate/BundleUtility.h"
#include "platform/AssetBundle.h"
#include "platform/Json.h"
#include "platform/Scene.h"

namespace DezezOvuridIrived {

class ResFunc {
 public:
  template <class T>
  using ReadCallback = ResItem::ReadCallback<T>;
  // An array of the asked type, none in the places of other assets; or none.
  template <class T>
  using ArrayCallback = std::function<void(std::optional<std::vector<T*>> assets)>;
  using BundleCallback = ResMgr::BundleCallback;
  // The callback types Lua scripts supply.
  using LoadPrefabDoneHandler = std::function<void(platform::Object* obj, int32_t reqId)>;
  using LoadTextAssetDoneHandler = std::function<void(platform::TextAsset* txt, int32_t reqId)>;
  using LoadProgressHandler = DezezOvuridIrived::LoadProgressHandler;
  using LoadSceneCompleteHandler = DezezOvuridIrived::LoadSceneCompleteHandler;
  // Module name (lower-case asset path less the module folder and ".bytes") to the module's
  // bytes, in the bundle's order.
  using HotUpdateDllDictionary = nlohmann::ordered_map<std::string, std::string>;
  // The dictionary, or none when the module bundle could not be read (one error was logged).
  using HotUpdateDllHandler = std::function<void(std::optional<HotUpdateDllDictionary> dlls)>;

  // The folder of the game-logic module bundles ("hotupdatedll/aotdll", "hotupdatedll/maindll").
  static constexpr const char* HotUpdateDllABFolder = "hotupdatedll";

  // Clears the names of missing packages; the bundle manager's initialisation calls it.
  static void Init();
  // The name rule: outside bundle mode a file path; a texture name ending in "!a" loses every
  // "!a"; then lower case. assetName plays no part.
  static std::string GetBundleName(ResExtType resType, const std::string& bundleName,
                                   const std::string& assetName);
  // The lower-case form, cached per distinct name (the cache only grows).
  static const std::string& GetBundleNameLowerCache(const std::string& bundleName);
  // ".prefab", ".png", ...; "" for a value outside the table.
  static std::string_view GetResExtension(ResExtType resType);
  // Whether the extension bundles hold the name the rule gives (true outside bundle mode).
  static bool IsExistExtension(ResExtType resType, const std::string& bundleName);
  static bool IsExistExtensionPrefabForLua(ResExtType resType, const std::string& bundleName);

  // --- typed reads: the request id, 0 when the read ended at once ---
  template <class T>
  requires std::derived_from<T, platform::Asset>
  static int32_t ReadAsset(const LifeRef& lifeRef, const std::string& bundleName,
                           const std::string& assetName, ReadCallback<T> onReadFinished, bool requestIns);
  template <class T>
  requires std::derived_from<T, platform::Asset>
  static int32_t ReadAssetSync(const LifeRef& lifeRef, const std::string& bundleName,
                               const std::string& assetName, ReadCallback<T> onReadFinished, bool requestIns);
  // By the name rule; loads also without a callback (the asset is dropped).
  template <class T>
  requires std::derived_from<T, platform::Asset>
  static int32_t ReadSimpleRes(const LifeRef& lifeRef, ResExtType resType, const std::string& bundleName,
                               const std::string& assetName, ReadCallback<T> onReadFinished, bool requestIns);
  // By the name rule; small data assets (Scriptable, Text, Bytes, Font) free their bundle right
  // after the read, their loaded objects staying usable.
  template <class T>
  requires std::derived_from<T, platform::Asset>
  static int32_t ReadSimpleResSync(const LifeRef& lifeRef, ResExtType resType, const std::string& bundleName,
                                   const std::string& assetName, ReadCallback<T> onReadFinished,
                                   bool requestIns);
  // All assets of the bundle, as an array of T with none in the places of other assets.
  template <class T>
  requires std::derived_from<T, platform::Asset>
  static void ReadAssetArray(const LifeRef& lifeRef, const std::string& bundleName,
                             ArrayCallback<T> onReadFinished);
  template <class T>
  requires std::derived_from<T, platform::Asset>
  static void ReadAssetArraySync(const LifeRef& lifeRef, const std::string& bundleName,
                                 ArrayCallback<T> onReadFinished);
  static void ReadSprites(const LifeRef& lifeRef, const std::string& bundleName,
                          ArrayCallback<platform::Sprite> onReadFinished, bool isSync);
  static void ReadBundle(const LifeRef& lifeRef, const std::string& bundleName, BundleCallback onReadFinished,
                         bool isSync);
  // Element by element: a T stays, anything else becomes none; no array or an empty one: none.
  template <class T>
  requires std::derived_from<T, platform::Asset>
  static void HandleObjectArray2GenericityArray(const std::optional<std::vector<platform::Asset*>>& objects,
                                                const ArrayCallback<T>& onReadFinished);

  // --- Lua reads (templates are instantiated) ---
  static int32_t ReadPrefabForLua(const LifeRef& lifeRef, const std::string& bundleName,
                                  const std::string& assetName, LoadPrefabDoneHandler onReadFinished);
  static int32_t ReadPrefabSyncForLua(const LifeRef& lifeRef, const std::string& bundleName,
                                      const std::string& assetName,
                                      ReadCallback<platform::Prefab> onReadFinished);
  static int32_t ReadTextureForLua(const LifeRef& lifeRef, const std::string& bundleName,
                                   const std::string& assetName,
                                   ReadCallback<platform::Texture> onReadFinished);
  static int32_t ReadMatrialForLua(const LifeRef& lifeRef, const std::string& bundleName,
                                   const std::string& assetName,
                                   ReadCallback<platform::MaterialAsset> onReadFinished);
  static int32_t ReadShaderForLua(const LifeRef& lifeRef, const std::string& bundleName,
                                  const std::string& assetName,
                                  ReadCallback<platform::ShaderAsset> onReadFinished);
  static int32_t ReadTextAssetForLua(const LifeRef& lifeRef, ResExtType resType,
                                     const std::string& bundleName, const std::string& assetName,
                                     ReadCallback<platform::TextAsset> onReadFinished);
  static int32_t ReadTextAssetSyncForLua(const LifeRef& lifeRef, ResExtType resType,
                                         const std::string& bundleName, const std::string& assetName,
                                         LoadTextAssetDoneHandler onReadFinished);

  // --- owners, unloads, paths, scenes ---
  static void AddLifeRef(const LifeRef& lifeRef, const std::string& bundleName);
  static void UnloadBundleOnly(const std::string& bundleName, bool isForce);
  static std::string AssetBundleName2FilePath(const std::string& resName);
  static std::string AssetBundleName2FileName(const std::string& resName);
  // The manager's scene load; without a manager the complete handler gets Error.
  static void ReadScene(const std::string& sceneName, LoadProgressHandler progressHandler,
                        LoadSceneCompleteHandler completeHandler, platform::LoadSceneMode mode);
  // Reads a module bundle (owned by the manager, so it stays until unloaded by name) and hands
  // over its dictionary; a bundle that fails to load, or whose file no longer has the MD5 of
  // its table entry, is reported to the caller as none.
  static void ReadHotUpdateDll(const std::string& bundleName, HotUpdateDllHandler onReadFinished,
                               bool isSync);
  static void UnloadAsset(platform::Asset* asset);
  // The manager's immediate unload passes.
  static void UnloadUnUseResources();

  // --- UI packages (description bundle base + "_fui", texture bundle base + "_atlas") ---
  // Counts one use and makes the package ready; calls back once it is, also a call that meets
  // a load of the package under way (when that load ends) and a load whose description bundle
  // failed (nothing registered; a later ReadUI tries again).
  static void ReadUI(const std::string& pkgName, const std::string& bundleName,
                     std::function<void()> onReadFinished, bool isExistRes2, bool isSync);
  // One package after the other, each started when the previous one called back.
  static void ReadUIList(const std::vector<UICfg>& uiCfgs, std::function<void()> onAllReadFinished);
  // Gives up one use; at 0 the package's textures and bundles are freed (after a load under
  // way has ended), the package staying registered.
  static void UnloadUI(const std::string& pkgName, const std::string& bundleName);
  static int32_t GetPkgRefCount(const std::string& pkgName);
  // The package's bundle files are present (a bundle inside the package, or one the table does
  // not know, counts as present).
  static bool IsUIResReady(const std::string& bundleName);
  // Logs why the package's texture bundle is not usable.
  static void DebugUIResMissing(const std::string& bundleName);

  // --- static state (tests read it) ---
  static inline std::unordered_map<std::string, std::string> _bundleNameCaches;
  static inline std::unordered_map<std::string, bool> _dicNotExistResPackage;
  static inline std::unordered_map<std::string, int32_t> _uiPackageRefCounts;
  // Description bundle name -> a load of the package is under way.
  static inline std::unordered_map<std::string, bool> _dicLoadingResPackage;
  // Lower-cased base name -> the bundle that arrived for the load under way (may be none).
  static inline std::unordered_map<std::string, std::shared_ptr<platform::AssetBundle>> _dicLoadedBundleDesc;
  static inline std::unordered_map<std::string, std::shared_ptr<platform::AssetBundle>> _dicLoadedBundleRes;
  // Callers waiting for a package load under way, by description bundle name (the first
  // caller's callback first).
  static inline std::unordered_map<std::string, std::vector<std::function<void()>>> _uiLoadWaiters;
  // Description bundle name -> package name, for packages whose count fell to 0 during their
  // load: freed once the load has ended, unless read again meanwhile.
  static inline std::unordered_map<std::string, std::string> _uiUnloadAfterLoad;

 private:
  static ResMgr* resMgr();
  template <class T>
  static std::vector<T*> AsArrayOf(const std::vector<platform::Asset*>& objects);
  // The end of a package load: registration, marks, callbacks, then a deferred unload.
  static void FinishUI(const std::string& pkgName, const std::string& lowerName);
  // UnloadUI's freeing steps.
  static void FreeUI(const std::string& pkgName, const std::string& lowerName);
  static void BuildHotUpdateDll(const std::string& bundleName,
                                const std::shared_ptr<platform::AssetBundle>& bundle,
                                const HotUpdateDllHandler& onReadFinished);
};

// --- templates ---

template <class T>
requires std::derived_from<T, platform::Asset> int32_t ResFunc::ReadAsset(const LifeRef& lifeRef,
                                                                          const std::string& bundleName,
                                                                          const std::string& assetName,
                                                                          ReadCallback<T> onReadFinished,
                                                                          bool requestIns) {
  ResMgr* mgr = resMgr();
  if (!mgr) {
    if (onReadFinished) onReadFinished(nullptr, 0);
    return 0;
  }
  if (!ResMgr::IS_AB_MODE)
    return mgr->ResModeLoad_EditorOnly<T>(bundleName, assetName, std::move(onReadFinished), requestIns);
  return mgr->Read<T>(lifeRef, bundleName, assetName, std::move(onReadFinished), requestIns);
}

template <class T>
requires std::derived_from<T, platform::Asset> int32_t ResFunc::ReadAssetSync(const LifeRef& lifeRef,
                                                                              const std::string& bundleName,
                                                                              const std::string& assetName,
                                                                              ReadCallback<T> onReadFinished,
                                                                              bool requestIns) {
  ResMgr* mgr = resMgr();
  if (!mgr) {
    if (onReadFinished) onReadFinished(nullptr, 0);
    return 0;
  }
  if (!ResMgr::IS_AB_MODE)
    return mgr->ResModeLoad_EditorOnly<T>(bundleName, assetName, std::move(onReadFinished), requestIns);
  return mgr->ReadSync<T>(lifeRef, bundleName, assetName, std::move(onReadFinished), requestIns);
}

template <class T>
requires std::derived_from<T, platform::Asset> int32_t
ResFunc::ReadSimpleRes(const LifeRef& lifeRef, ResExtType resType, const std::string& bundleName,
                       const std::string& assetName, ReadCallback<T> onReadFinished, bool requestIns) {
  const std::string name = GetBundleName(resType, bundleName, assetName);
  ReadCallback<T> forward = [onReadFinished = std::move(onReadFinished)](ResItem::ReadAsset<T>* asset,
                                                                         int32_t requestId) {
    if (onReadFinished) onReadFinished(asset, requestId);
  };
  return ReadAsset<T>(lifeRef, name, assetName, std::move(forward), requestIns);
}

template <class T>
requires std::derived_from<T, platform::Asset> int32_t
ResFunc::ReadSimpleResSync(const LifeRef& lifeRef, ResExtType resType, const std::string& bundleName,
                           const std::string& assetName, ReadCallback<T> onReadFinished, bool requestIns) {
  const std::string name = GetBundleName(resType, bundleName, assetName);
  const int32_t requestId = ReadAssetSync<T>(lifeRef, name, assetName, std::move(onReadFinished), requestIns);
  if (resType == ResExtType::Scriptable || resType == ResExtType::Text || resType == ResExtType::Bytes ||
      resType == ResExtType::Font) {
    if (ResMgr* mgr = resMgr(); mgr && ResMgr::IS_AB_MODE) mgr->UnloadBundleOnly(name, false);
  }
  return requestId;
}

template <class T>
std::vector<T*> ResFunc::AsArrayOf(const std::vector<platform::Asset*>& objects) {
  std::vector<T*> out;
  out.reserve(objects.size());
  for (platform::Asset* object : objects)
    out.push_back(dynamic_cast<T*>(object));
  return out;
}

template <class T>
requires std::derived_from<T, platform::Asset>
void ResFunc::HandleObjectArray2GenericityArray(const std::optional<std::vector<platform::Asset*>>& objects,
                                                const ArrayCallback<T>& onReadFinished) {
  if (!onReadFinished) return;
  if (!objects || objects->empty()) {
    onReadFinished(std::nullopt);
    return;
  }
  onReadFinished(AsArrayOf<T>(*objects));
}

template <class T>
requires std::derived_from<T, platform::Asset>
void ResFunc::ReadAssetArray(const LifeRef& lifeRef, const std::string& bundleName,
                             ArrayCallback<T> onReadFinished) {
  ResMgr* mgr = resMgr();
  if (!mgr) {
    if (onReadFinished) onReadFinished(std::nullopt);
    return;
  }
  if (!ResMgr::IS_AB_MODE) {
    mgr->ResModeLoadArray_EditorOnly<platform::Asset>(bundleName, nullptr);
    return;
  }
  ResItem::ArrayCallback<platform::Asset> convert;
  if (onReadFinished)
    convert = [onReadFinished =
                   std::move(onReadFinished)](std::optional<std::vector<platform::Asset*>> objects) {
      HandleObjectArray2GenericityArray<T>(objects, onReadFinished);
    };
  mgr->ReadArray<platform::Asset>(lifeRef, bundleName, std::move(convert));
}

template <class T>
requires std::derived_from<T, platform::Asset>
void ResFunc::ReadAssetArraySync(const LifeRef& lifeRef, const std::string& bundleName,
                                 ArrayCallback<T> onReadFinished) {
  ResMgr* mgr = resMgr();
  if (!mgr) {
    if (onReadFinished) onReadFinished(std::nullopt);
    return;
  }
  if (!ResMgr::IS_AB_MODE) {
    mgr->ResModeLoadArray_EditorOnly<platform::Asset>(bundleName, nullptr);
    return;
  }
  ResItem::ArrayCallback<platform::Asset> convert;
  if (onReadFinished)
    convert = [onReadFinished =
                   std::move(onReadFinished)](std::optional<std::vector<platform::Asset*>> objects) {
      HandleObjectArray2GenericityArray<T>(objects, onReadFinished);
    };
  mgr->ReadArraySync<platform::Asset>(lifeRef, bundleName, std::move(convert));
}

}  // namespace DezezOvuridIrived
