#pragma once
// Asset bundles as the engine offers them: open a container file at a byte offset, load its
// assets by name, by name and type or all of a type, unload with or without its objects. The
// bundle items, the bundle manager and the resource facade call it; while a bundle is open its
// scenes load through Engine::LoadScene and its shaders are found by Shaders::Find.
//
//   auto bundle = platform::AssetBundle::LoadFromFile(path, 0, BundleUtility::AssetBundleOffset);
//   if (!bundle) return;                                   // one error was logged
//   for (const std::string& n : bundle->GetAllAssetNames()) ...
//   platform::Asset* a = bundle->LoadAsset("icon");                       // by name alone
//   auto* tex = bundle->LoadAsset<platform::Texture>("icon");             // by name and type
//   auto req = bundle->LoadAssetAsync("icon", platform::AssetType::Texture);
//   co_await platform::WaitFor(req);  use(req->asset());
//   bundle->Unload(true);                                  // Refs to its objects read absent
//
// Ownership: the engine's table of loaded bundles holds every open bundle (callers' shared_ptrs
// are extra holders; dropping them does not unload). An open bundle owns the objects it made;
// Unload(false) hands them to the engine, which keeps them until UnloadAsset or the end of the
// process (no reference counting: a kept object lives on).
// Main thread only, except that an asynchronous open reads the file on a worker thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AsyncOperation.h"
#include "platform/Material.h"
#include "platform/Scene.h"
#include "platform/bundle/AssetType.h"
#include "platform/bundle/Assets.h"
#include "platform/bundle/Container.h"

namespace platform {

class AssetBundle;

// An asynchronous open. Completes at the main-thread step of the frame after the request;
// assetBundle() is null when the open failed (one error was logged).
class AssetBundleCreateRequest : public AsyncOperation {
 public:
  const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }

 private:
  friend class AssetBundle;
  std::shared_ptr<AssetBundle> bundle_;
};
using AssetBundleCreateRequestPtr = std::shared_ptr<AssetBundleCreateRequest>;

// An asynchronous asset load. Completes at the main-thread step of the frame after the request.
// asset() is the first result (null when none); allAssets() every result in file order. Both
// read as null for objects destroyed since.
class AssetBundleRequest : public AsyncOperation {
 public:
  Asset* asset() const { return assets_.empty() ? nullptr : assets_.front().get(); }
  std::vector<Asset*> allAssets() const;

 private:
  friend class AssetBundle;
  std::vector<Ref<Asset>> assets_;
};
using AssetBundleRequestPtr = std::shared_ptr<AssetBundleRequest>;

class AssetBundle : public std::enable_shared_from_this<AssetBundle> {
 public:
  // --- opening ---
  // Opens the bundle whose container starts `offset` bytes into the file (the store's bundles:
  // BundleUtility::AssetBundleOffset; the bytes before it are never read). `crc` 0: no check;
  // otherwise it must equal the table's CRC-32. A path of the form packagePath() +
  // "!assets/..." names the file packagePath()/assets/.... Null with exactly one logged error
  // for a missing, unreadable or damaged file (sizes beyond the format's bounds included), when
  // a bundle of the same name is open, or when memory runs out; never throws.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, uint32_t crc = 0,
                                                   uint64_t offset = 0);
  // The same, reading on a worker thread; the request completes at the next frame's
  // main-thread step (which waits for the worker if it is still reading). The same-name check
  // is made then, so two concurrent opens of one bundle give one bundle and one error. Nothing
  // escapes the worker: its failures, running out of memory included, are the open's error.
  static AssetBundleCreateRequestPtr LoadFromFileAsync(const std::string& path, uint32_t crc = 0,
                                                       uint64_t offset = 0);
  // Open bundles, in the order they were opened.
  static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
  // "path!assets/x" -> "path/assets/x"; other paths unchanged. Empty when x climbs out of the
  // assets folder ("..", absolute), which an open refuses with its one error.
  static std::string ResolvePath(const std::string& path);

  // --- the table of contents ---
  // The bundle's name as the table stores it ("shader/common_shader"); kept after Unload.
  const std::string& name() const;
  // Where it was opened from, as given.
  const std::string& path() const { return path_; }
  bool isLoaded() const { return loaded_; }
  // Distinct lower-case asset paths in file order (an empty list once unloaded).
  std::vector<std::string> GetAllAssetNames() const;
  // Names of the scenes stored in the bundle, in file order.
  std::vector<std::string> GetAllScenePaths() const;
  // The scene of that name, as Engine::LoadScene instantiates it.
  std::optional<SceneDesc> FindScene(std::string_view name) const;
  // Bundles this one refers to (direct dependencies), as stored.
  std::vector<std::string> GetDependencies() const;
  bool Contains(std::string_view name) const;

  // --- loading assets ---
  // An entry matches a name when its name equals it, or its path equals it in lower case.
  // By name alone: the first matching entry of any type. Null (no log) when none matches; null
  // with one logged error after Unload, when the asset's bytes are damaged or when they do not
  // fit in the memory left.
  Asset* LoadAsset(std::string_view name);
  // By name and type: the first matching entry of that type or a subtype of it
  // (Texture matches Texture2D).
  Asset* LoadAsset(std::string_view name, AssetType type);
  template <typename T>
  T* LoadAsset(std::string_view name) {
    return dynamic_cast<T*>(LoadAsset(name, T::kAssetType));
  }
  // Every asset, or every asset of the type (subtypes included), in file order.
  std::vector<Asset*> LoadAllAssets();
  std::vector<Asset*> LoadAllAssets(AssetType type);
  template <typename T>
  std::vector<T*> LoadAllAssets() {
    std::vector<T*> out;
    for (Asset* a : LoadAllAssets(T::kAssetType))
      if (auto* t = dynamic_cast<T*>(a)) out.push_back(t);
    return out;
  }
  // Asynchronous forms: the work is done at the next frame's main-thread step, so a request
  // is never done when it is returned.
  AssetBundleRequestPtr LoadAssetAsync(std::string_view name);
  AssetBundleRequestPtr LoadAssetAsync(std::string_view name, AssetType type);
  AssetBundleRequestPtr LoadAllAssetsAsync();
  AssetBundleRequestPtr LoadAllAssetsAsync(AssetType type);

  // --- unloading ---
  // Closes the bundle: it leaves the table of loaded bundles, its scenes and shaders are no
  // longer found, and later loads answer null with an error. true: every object it made is
  // destroyed (Refs read absent). false: the objects stay usable. A second call does nothing.
  void Unload(bool unloadAllLoadedObjects);

  ~AssetBundle();
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

 private:
  friend void UnloadAsset(Asset* asset);
  AssetBundle(std::string path, std::string file, std::unique_ptr<bundle::Toc> toc, uint64_t containerStart);
  // Enters the table of loaded bundles, or answers null with `error` set for a name already open.
  static std::shared_ptr<AssetBundle> Open(const std::string& path, std::string file,
                                           std::unique_ptr<bundle::Toc> toc, uint64_t containerStart,
                                           std::string& error);
  bool CheckLoaded(std::string_view what) const;
  std::vector<size_t> Matches(std::string_view name, std::optional<AssetType> type, bool firstOnly) const;
  std::vector<size_t> OfType(std::optional<AssetType> type) const;
  // The entry's object, made on first use; null with one logged error for damaged bytes or when
  // memory runs out.
  Asset* LoadEntry(size_t index);
  // Reads and decodes the entry into `made`, or leaves it null with `error` set.
  void MakeEntry(const bundle::TocEntry& e, std::unique_ptr<Asset>& made, std::string& error);
  std::vector<Asset*> LoadEntries(const std::vector<size_t>& indexes);
  AssetBundleRequestPtr Request(std::function<std::vector<Asset*>(AssetBundle&)> work);
  bool ForgetObject(Asset* asset);

  std::string path_;  // as given
  std::string file_;  // resolved
  std::unique_ptr<bundle::Toc> toc_;
  uint64_t containerStart_ = 0;  // file offset of the header
  bool loaded_ = true;
  // Owned, by entry index; null until loaded. Unload(false) hands them to the engine's table.
  std::vector<std::unique_ptr<Asset>> objects_;
};

// Destroys one loaded object (Refs read absent): a built-in resource (Resources::Load), or a
// bundle's object whether its bundle is open or was unloaded with its objects kept. Ignores null
// and objects it does not know.
void UnloadAsset(Asset* asset);

// Shaders by name: the shader assets of open bundles (loaded on demand, first bundle in load
// order wins), then the built-in shaders. One record of warm-up calls.
class Shaders {
 public:
  // Null when no open bundle and no built-in shader has the name.
  static std::shared_ptr<Shader> Find(std::string_view name);
  // Adds a built-in shader (the program's own, always present); returns it.
  static std::shared_ptr<Shader> AddBuiltIn(std::string name);
  // Warms up every shader; records the call (there is no GPU).
  static void WarmupAllShaders();
  // Calls of WarmupAllShaders and of ShaderVariantCollection::WarmUp, since the process began.
  static int WarmupCount();
};

}  // namespace platform
