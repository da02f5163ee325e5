#pragma once
// The patch update's view of the local bundle store (BundleUtility::LocalAssetBundlePath): paths
// of its files, its top-level file names, deletions with a log line, and the one reader through
// which the update and the check accept a version list; and two start-up helpers, quit and the
// network waiting animation. The patch update uses all of it, the version check the paths and
// the waiting animation.
//
//   std::shared_ptr<AssetInfoMap> infos;  std::string id;  std::optional<std::string> error;
//   if (!detail::ReadUpdateVersionList(bytes, infos, id, error)) Fail(*error);
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotupdate/AssetInfoMap.h"

namespace AppEntry::detail {

// Ends the app through the app manager when there is one.
void Quit();
// The network waiting animation around a server request, through the app manager when there is
// one: shown after AppDefine::WaitingAniDelayTime unless hidden first.
void ShowWaiting();
void HideWaiting();

// The store folder combined with a file name.
std::string StorePath(std::string_view name);
// The names of the files directly in the store (no sub-folders), sorted; none (logged) when the
// folder cannot be read.
std::vector<std::string> StoreFiles();
// Deletes one file of the store; a failure is logged and the caller goes on.
void DeleteStoreFile(const std::string& name, std::string_view why);

// The full reader (through the DES layer when ResMgr::Encrypt) with the update's acceptance: an
// entry whose MD5 is not 32 lower-case hex digits is refused with a logged error (its MD5 would
// become a file name and an address), and a list left with no entry, or whose line 1 is no
// version text, is a failed read (never an empty store that deletes every bundle).
bool ReadUpdateVersionList(std::optional<std::string_view> bytes,
                           std::shared_ptr<DezezOvuridIrived::AssetInfoMap>& assetBundleInfos,
                           std::string& versionID, std::optional<std::string>& error);

}  // namespace AppEntry::detail
