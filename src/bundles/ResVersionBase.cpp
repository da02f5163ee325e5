/*
 * Builds the bundle table from one of two lists and answers lookups on it. ReadSync empties the
 * table, then reads the local version list when that file exists and the package's built-in list
 * otherwise; both routes store through AddResItemData, which decides whether an entry is accepted.
 * Entries start without a path: TryGetValue has the subclass compute it when it is empty and keeps
 * the result in the shared entry. UpdateResItem empties it again, because the path is derived from
 * the MD5.
 */
#include "bundles/ResVersionBase.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "bundles/ResMgr.h"
#include "core/AppLogMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "hotupdate/VersionListLines.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace DezezOvuridIrived {
namespace {

using AppEntry::AppLogMgr;

// The local store's files keyed by their name without its last extension; a name whose only
// "." is its first character is kept whole.
bool ListLocalFileKeys(const std::string& folder, std::unordered_set<std::string>& keys) {
  std::error_code ec;
  // With an error code the iterator does not throw: a failed open or step leaves it at the end, so
  // the loop stops and the check after it tells a failure from a finished listing.
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec so that one entry whose type cannot be read is skipped without ending the
    // listing.
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    std::string name = it->path().filename().string();
    size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.c" becomes "a.b".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    keys.insert(std::move(name));
  }
  if (ec) {
    AppLogMgr::LogError("[ReadSync]cannot list " + folder + ": " + ec.message());
    return false;
  }
  return true;
}

}  // namespace

bool ResVersionBase::ReadSync() {
  AppLogMgr::LogNative("ReadSync Init AssetBundle Config.");
  DataMap.clear();
  // Refusals count for one build only; left in place, they would block a name whose entry is valid
  // in the new list.
  _refusedNames.clear();
  const std::string versionFile =
      platform::Files::Combine(BundleUtility::LocalAssetBundlePath(), BundleUtility::VersionFileName);
  if (!platform::Files::Exists(versionFile)) {
    if (!BundleUpdate::ExistStreamingVersion) {
      platform::Log::Error("[ReadSync]BundleUpdate.ExistStreamingVersion is not exist.");
      return false;
    }
    AddBuiltInEntries();
    return true;
  }
  return ReadLocalVersionList(versionFile);
}

void ResVersionBase::AddBuiltInEntries() {
  for (const AssetInfo& info : BundleUpdate::StreamingAssetInfos) {
    // Local here does not promise that the file is on disk.
    const bool downloadable = info.LocationType == ABLocationType::Dynamic && ResMgr::IsUseDynamicRes;
    AddResItemData(downloadable ? AssetBundleLocation::Local : AssetBundleLocation::Streaming,
                   info.AssetBundleName, info.MD5, info.Size, info.Group);
  }
}

bool ResVersionBase::ReadLocalVersionList(const std::string& versionFile) {
  std::unordered_set<std::string> localFiles;
  // Listed once, so each line costs a set lookup instead of a disk check. Going on after a failed
  // listing would make files that are present look missing.
  if (!ListLocalFileKeys(BundleUtility::LocalAssetBundlePath(), localFiles)) return false;

  std::string error;
  std::optional<std::string> bytes = platform::Files::ReadAll(versionFile, &error);
  if (!bytes) {
    AppLogMgr::LogError("[ReadSync]cannot read " + versionFile + ": " + error);
    return false;
  }
  const auto& builtIn = BundleUpdate::StreamingAssetMD5Infos;
  // Declared outside the call because the returned view may refer to it; it and bytes must outlive
  // the parse.
  std::string storage;
  const std::string_view text = VersionListLines::DecodeUtf8(*bytes, storage);
  std::string failure = VersionListLines::ForEachEntry(text, [&](const VersionListLine& line) {
    const std::string name(line.name);
    const std::string md5(line.md5);
    // Matched by content, not by name: the package's list is keyed by MD5.
    const auto inPackage = builtIn.find(md5);
    if (line.locationType == static_cast<int32_t>(ABLocationType::Dynamic) && ResMgr::IsUseDynamicRes) {
      // A downloadable bundle: from the package when it carries the same bytes as a normal
      // bundle, otherwise local whether or not the file is there (the item downloads it).
      if (inPackage != builtIn.end() && inPackage->second.LocationType == ABLocationType::Normal) {
        const AssetInfo& info = inPackage->second;
        AddResItemData(AssetBundleLocation::Streaming, info.AssetBundleName, info.MD5, info.Size, info.Group);
      } else {
        AddResItemData(AssetBundleLocation::Local, name, md5, line.size, line.group);
      }
    } else if (localFiles.contains(md5)) {
      // The local copy is preferred to the package's. A line found in neither place gets no entry
      // and no log.
      AddResItemData(AssetBundleLocation::Local, name, md5, line.size, line.group);
    } else if (inPackage != builtIn.end()) {
      const AssetInfo& info = inPackage->second;
      AddResItemData(AssetBundleLocation::Streaming, info.AssetBundleName, info.MD5, info.Size, info.Group);
    }
  });
  if (!failure.empty()) {
    AppLogMgr::LogError("[ReadSync]the local version list is malformed: " + failure);
    return false;
  }
  return true;
}

void ResVersionBase::AddResItemData(AssetBundleLocation location, const std::string& resName,
                                    const std::string& fileMD5, int32_t resSize, int32_t group) {
  // Tested before the MD5, so a repeated name is dropped silently even when its own MD5 is bad.
  if (DataMap.contains(resName) || _refusedNames.contains(resName)) return;
  if (!BundleUtility::IsValidMD5(fileMD5)) {
    // The name stays taken: a later line of the same name must not stand in for this one.
    _refusedNames.insert(resName);
    AppLogMgr::LogError("[ReadSync]bundle " + resName + " refused: its MD5 is not 32 lower-case hex digits");
    return;
  }
  auto data = std::make_shared<ResItemData>();
  data->Location = location;
  data->ResName = resName;
  data->ResHash = fileMD5;
  data->ResSize = resSize;
  data->Group = group;
  DataMap.emplace(resName, std::move(data));
}

bool ResVersionBase::TryGetValue(const std::string& resName, std::shared_ptr<ResItemData>& data) {
  auto it = DataMap.find(resName);
  if (it == DataMap.end()) return false;
  data = it->second;
  // An empty result is not remembered: the lookup still returns true, and the next one tries
  // again.
  if (data->ResFullPath.empty()) data->ResFullPath = ResName2FullPath(resName, data->ResHash, data->Location);
  return true;
}

int64_t ResVersionBase::GetResGroupSize64(int32_t group) const {
  // Two bundles of 1,500,000,000 bytes already exceed 32 bits; GetResGroupSize then returns
  // 2,147,483,647 instead of a wrapped value.
  int64_t sum = 0;
  for (const auto& [name, data] : DataMap)
    if (data->Group == group) sum += std::max(data->ResSize, 0);  // a negative size adds nothing
  return sum;
}

int32_t ResVersionBase::GetResGroupSize(int32_t group) const {
  return static_cast<int32_t>(std::clamp<int64_t>(
      GetResGroupSize64(group), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ResVersionBase::UpdateResItem(const std::string& resName, int32_t size, const std::string& md5) {
  auto it = DataMap.find(resName);
  if (it == DataMap.end()) return;
  // Checked before any write, so a refused update leaves the old size, MD5 and path together.
  if (!BundleUtility::IsValidMD5(md5)) {
    AppLogMgr::LogError("UpdateResItem " + resName + " refused: its MD5 is not 32 lower-case hex digits");
    return;
  }
  // Changed in place: a new object in the map would leave other holders with the old one.
  ResItemData& data = *it->second;
  data.ResSize = size;
  data.ResHash = md5;
  data.ResFullPath.clear();
}

std::string ResVersionBase::DefaultFullPath(const std::string& resHash, AssetBundleLocation locationType) {
  if (!BundleUtility::IsValidMD5(resHash)) {
    AppLogMgr::LogError("[ReadSync]no path for an MD5 that is not 32 lower-case hex digits");
    return {};
  }
  // The file is named by its MD5 alone, without bundle name or extension.
  if (locationType == AssetBundleLocation::Local)
    return platform::Files::Combine(BundleUtility::LocalAssetBundlePath(), resHash);
  return platform::App().packagePath() + "!assets/Patches/" + resHash;
}

}  // namespace DezezOvuridIrived
