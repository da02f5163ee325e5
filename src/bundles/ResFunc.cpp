#include "bundles/ResFunc.h"

#include "core/AppDefine.h"
#include "hotupdate/BundleUpdate.h"
#include "platform/Ascii.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace DezezOvuridIrived {
namespace {

// These tables are static, so without this their entries would outlive a reset and show up in the
// next test.
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  ResFunc::_bundleNameCaches.clear();
  ResFunc::_dicNotExistResPackage.clear();
  ResFunc::_uiPackageRefCounts.clear();
  ResFunc::_dicLoadingResPackage.clear();
  ResFunc::_dicLoadedBundleDesc.clear();
  ResFunc::_dicLoadedBundleRes.clear();
  ResFunc::_uiLoadWaiters.clear();
  ResFunc::_uiUnloadAfterLoad.clear();
});

// Indexed by the numeric value of ResExtType, so the order must follow the enum: Matrial is 2 and
// gives ".mat", RenderTexture is 16 and gives the last entry.
constexpr std::string_view kExtensions[] = {
    ".prefab", ".png", ".mat", ".asset", ".shader", ".exr", ".txt",        ".xml",           ".bytes",
    ".anim",   ".ttf", ".mp4", ".mp3",   ".ogg",    ".wav", ".controller", ".renderTexture",
};

// Every occurrence of `what` removed.
std::string RemoveAll(std::string text, std::string_view what) {
  // An empty pattern is found at every position and erases nothing, so the loop below would never
  // end.
  if (what.empty()) return text;
  // The search goes on from the cut, not from the start, so a match that forms across the cut
  // stays: "!!aa" without "!a" gives "!a".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    text.erase(at, what.size());
  return text;
}

}  // namespace

// The pointer is borrowed and null while there is no manager, so callers must test it before use.
ResMgr* ResFunc::resMgr() {
  return ResMgr::Instance().get();
}

// Clears this one table only; cached names, reference counts and the tables of loading and loaded
// packages stay as they are.
void ResFunc::Init() {
  _dicNotExistResPackage.clear();
}

// --- the name rule ---

std::string ResFunc::GetBundleName(ResExtType resType, const std::string& bundleName,
                                   const std::string& /*assetName*/) {
  // For a Prefab named "ui/Main" this gives the assets root plus "/ui/Main.prefab" outside bundle
  // mode, with the case kept, and "ui/main" in bundle mode. A kind without an extension takes the
  // lower-cased form in both modes.
  const std::string_view extension = GetResExtension(resType);
  if (!ResMgr::IS_AB_MODE && !extension.empty())
    return std::string(BundleUtility::AssetsRoot) + "/" + bundleName + std::string(extension);
  // The texture "ui/Icon!a" gets the key "ui/icon", the same as "ui/Icon". The ending decides, but
  // then every "!a" in the name is removed; for other kinds the name keeps it.
  if (resType == ResExtType::Texture && bundleName.ends_with("!a"))
    return GetBundleNameLowerCache(RemoveAll(bundleName, "!a"));
  return GetBundleNameLowerCache(bundleName);
}

const std::string& ResFunc::GetBundleNameLowerCache(const std::string& bundleName) {
  auto it = _bundleNameCaches.find(bundleName);
  if (it == _bundleNameCaches.end())
    it = _bundleNameCaches.emplace(bundleName, platform::AsciiLower(bundleName)).first;
  return it->second;
}

// A number outside the table gives an empty view, which GetBundleName treats as a kind without an
// extension.
std::string_view ResFunc::GetResExtension(ResExtType resType) {
  const auto index = static_cast<int32_t>(resType);
  if (index < 0 || index >= static_cast<int32_t>(std::size(kExtensions))) return {};
  return kExtensions[index];
}

bool ResFunc::IsExistExtension(ResExtType resType, const std::string& bundleName) {
  // Outside bundle mode the answer is true without any lookup, so it does not prove that the asset
  // exists.
  if (!ResMgr::IS_AB_MODE) return true;
  return BundleUpdate::ExtensionAssetInfos.contains(GetBundleName(resType, bundleName, std::string()));
}

// The kind passed in is ignored. Asking as a Prefab means that a trailing "!a" stays in the name
// looked up.
bool ResFunc::IsExistExtensionPrefabForLua(ResExtType /*resType*/, const std::string& bundleName) {
  return IsExistExtension(ResExtType::Prefab, bundleName);
}

// --- reads ---

void ResFunc::ReadSprites(const LifeRef& lifeRef, const std::string& bundleName,
                          ArrayCallback<platform::Sprite> onReadFinished, bool isSync) {
  // Not built by GetBundleName: outside bundle mode a sprite is always a ".png", and in bundle
  // mode a trailing "!a" is kept.
  const std::string name = ResMgr::IS_AB_MODE
                               ? GetBundleNameLowerCache(bundleName)
                               : std::string(BundleUtility::AssetsRoot) + "/" + bundleName + ".png";
  if (isSync)
    ReadAssetArraySync<platform::Sprite>(lifeRef, name, std::move(onReadFinished));
  else
    ReadAssetArray<platform::Sprite>(lifeRef, name, std::move(onReadFinished));
}

void ResFunc::ReadBundle(const LifeRef& lifeRef, const std::string& bundleName, BundleCallback onReadFinished,
                         bool isSync) {
  ResMgr* mgr = resMgr();
  // The callback still runs, at once and with null, so a caller waiting for it is not left
  // hanging.
  if (!mgr) {
    if (onReadFinished) onReadFinished(nullptr);
    return;
  }
  mgr->ReadBundle(lifeRef, bundleName, std::move(onReadFinished), isSync);
}

// Fixes the asset class and kind, so that a caller without C++ templates can ask for a prefab; the
// other ForLua reads do the same for their classes.
int32_t ResFunc::ReadPrefabForLua(const LifeRef& lifeRef, const std::string& bundleName,
                                  const std::string& assetName, LoadPrefabDoneHandler onReadFinished) {
  return ReadSimpleRes<platform::Prefab>(lifeRef, ResExtType::Prefab, bundleName, assetName,
                                         std::move(onReadFinished), true);
}

int32_t ResFunc::ReadPrefabSyncForLua(const LifeRef& lifeRef, const std::string& bundleName,
                                      const std::string& assetName,
                                      ReadCallback<platform::Prefab> onReadFinished) {
  return ReadSimpleResSync<platform::Prefab>(lifeRef, ResExtType::Prefab, bundleName, assetName,
                                             std::move(onReadFinished), true);
}

int32_t ResFunc::ReadTextureForLua(const LifeRef& lifeRef, const std::string& bundleName,
                                   const std::string& assetName,
                                   ReadCallback<platform::Texture> onReadFinished) {
  return ReadSimpleRes<platform::Texture>(lifeRef, ResExtType::Texture, bundleName, assetName,
                                          std::move(onReadFinished), true);
}

int32_t ResFunc::ReadMatrialForLua(const LifeRef& lifeRef, const std::string& bundleName,
                                   const std::string& assetName,
                                   ReadCallback<platform::MaterialAsset> onReadFinished) {
  return ReadSimpleRes<platform::MaterialAsset>(lifeRef, ResExtType::Matrial, bundleName, assetName,
                                                std::move(onReadFinished), true);
}

int32_t ResFunc::ReadShaderForLua(const LifeRef& lifeRef, const std::string& bundleName,
                                  const std::string& assetName,
                                  ReadCallback<platform::ShaderAsset> onReadFinished) {
  return ReadSimpleRes<platform::ShaderAsset>(lifeRef, ResExtType::Shader, bundleName, assetName,
                                              std::move(onReadFinished), true);
}

// The kind is left to the caller here, because one asset class serves several extensions, such as
// ".txt", ".xml" and ".bytes".
int32_t ResFunc::ReadTextAssetForLua(const LifeRef& lifeRef, ResExtType resType,
                                     const std::string& bundleName, const std::string& assetName,
                                     ReadCallback<platform::TextAsset> onReadFinished) {
  return ReadSimpleRes<platform::TextAsset>(lifeRef, resType, bundleName, assetName,
                                            std::move(onReadFinished), true);
}

int32_t ResFunc::ReadTextAssetSyncForLua(const LifeRef& lifeRef, ResExtType resType,
                                         const std::string& bundleName, const std::string& assetName,
                                         LoadTextAssetDoneHandler onReadFinished) {
  return ReadSimpleResSync<platform::TextAsset>(lifeRef, resType, bundleName, assetName,
                                                std::move(onReadFinished), true);
}

// --- owners, unloads, paths, scenes ---

void ResFunc::AddLifeRef(const LifeRef& lifeRef, const std::string& bundleName) {
  // The name is lower-cased to match the key that GetBundleName gives in bundle mode. Without a
  // manager the owner is not recorded anywhere.
  if (ResMgr* mgr = resMgr()) mgr->AddLifeRef(lifeRef, GetBundleNameLowerCache(bundleName));
}

void ResFunc::UnloadBundleOnly(const std::string& bundleName, bool isForce) {
  if (ResMgr* mgr = resMgr()) mgr->UnloadBundleOnly(GetBundleNameLowerCache(bundleName), isForce);
}

// Unlike AddLifeRef, this passes the name on as given, without lower-casing it.
std::string ResFunc::AssetBundleName2FilePath(const std::string& resName) {
  ResMgr* mgr = resMgr();
  return mgr ? mgr->AssetBundleName2FilePath(resName) : std::string();
}

std::string ResFunc::AssetBundleName2FileName(const std::string& resName) {
  ResMgr* mgr = resMgr();
  return mgr ? mgr->AssetBundleName2FileName(resName) : std::string();
}

void ResFunc::ReadScene(const std::string& sceneName, LoadProgressHandler progressHandler,
                        LoadSceneCompleteHandler completeHandler, platform::LoadSceneMode mode) {
  ResMgr* mgr = resMgr();
  // The completion handler gets Error before ReadScene returns, and the progress handler is not
  // called at all.
  if (!mgr) {
    platform::Log::Error("ReadScene " + sceneName + ": there is no bundle manager");
    if (completeHandler) completeHandler(LoadState::Error);
    return;
  }
  mgr->ReadScene(sceneName, std::move(progressHandler), std::move(completeHandler), mode);
}

void ResFunc::ReadHotUpdateDll(const std::string& bundleName, HotUpdateDllHandler onReadFinished,
                               bool isSync) {
  const std::string name = GetBundleNameLowerCache(bundleName);
  ResMgr* mgr = resMgr();
  if (!mgr) {
    platform::Log::Error("ReadHotUpdateDll, bundleName:" + name + ": there is no bundle manager");
    if (onReadFinished) onReadFinished(std::nullopt);
    return;
  }
  // The manager itself is the owner, so this reference is not gone until the manager is destroyed.
  // The name and the callback are captured by value, because an asynchronous read can finish after
  // this method has returned.
  ReadBundle(
      LifeRef(mgr), name,
      [name, onReadFinished = std::move(onReadFinished)](std::shared_ptr<platform::AssetBundle> bundle) {
        BuildHotUpdateDll(name, bundle, onReadFinished);
      },
      isSync);
}

// Each way out calls the callback once, if there is one: with nullopt for a missing bundle or an
// MD5 mismatch, otherwise with the dictionary, which may be empty.
void ResFunc::BuildHotUpdateDll(const std::string& bundleName,
                                const std::shared_ptr<platform::AssetBundle>& bundle,
                                const HotUpdateDllHandler& onReadFinished) {
  auto fail = [&] {
    if (onReadFinished) onReadFinished(std::nullopt);
  };
  if (!bundle) {
    platform::Log::Error("ReadHotUpdateDll, bundleName:" + bundleName + ",加载AB失败，ab为nil");
    fail();
    return;
  }
  // The module's bytes become code: its file must still be the one the version list names.
  ResMgr* mgr = resMgr();
  std::shared_ptr<ResItem::ResItemData> data;
  if (mgr && mgr->ResVersion().TryGetValue(bundleName, data)) {
    const std::string md5 =
        BundleUtility::GetMD5HashFromFile(platform::AssetBundle::ResolvePath(data->ResFullPath));
    // Compared as plain text, so both hashes must use the same letter case. A mismatch refuses the
    // whole bundle before any asset is loaded from it.
    if (md5 != data->ResHash) {
      platform::Log::Error("ReadHotUpdateDll, bundleName:" + bundleName + ", the file's MD5 " + md5 +
                           " is not the version list's " + data->ResHash);
      // The next start checks and repairs the local store.
      platform::Prefs().SetInt(AppEntry::AppDefine::RecordCheckMD5Result, 1);
      fail();
      return;
    }
  }
  const std::string folder = std::string("assets/resourcesassets/") + HotUpdateDllABFolder + "/";
  HotUpdateDllDictionary dlls;
  for (const std::string& assetName : bundle->GetAllAssetNames()) {
    auto* text = dynamic_cast<platform::TextAsset*>(bundle->LoadAsset(assetName, platform::AssetType::Text));
    // The cast gives null both for an asset that did not load and for one of another class, so
    // both end up here.
    if (!text) {
      platform::Log::Error("ReadHotUpdateDll, bundleName:" + bundleName + ", " + assetName +
                           " is not a text asset");
      // One such asset does not fail the read: the others are still delivered, and a caller that
      // needs a certain module must check for its key.
      continue;
    }
    // An asset "game.dll.bytes" directly in that folder gets the key "game.dll". The match is
    // case-sensitive, and if two assets reduce to the same key, the later one replaces the
    // earlier.
    dlls[RemoveAll(RemoveAll(assetName, folder), ".bytes")] = text->bytes();
  }
  if (onReadFinished) onReadFinished(std::move(dlls));
}

// Goes straight to the engine, so it works without a manager too.
void ResFunc::UnloadAsset(platform::Asset* asset) {
  platform::UnloadAsset(asset);
}

void ResFunc::UnloadUnUseResources() {
  if (ResMgr* mgr = resMgr()) mgr->ImmediatelyUnload();
}

}  // namespace DezezOvuridIrived
