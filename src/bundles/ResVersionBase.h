#pragma once
// The runtime bundle table: every bundle name the client may load, mapped to its entry (where
// the file lies, its MD5 and file name, size, download group and full path). The bundle
// manager builds it once per initialisation with ReadSync, after the hot update has brought
// the local store up to date, and looks every bundle up in it before it makes a bundle item.
//
//   ResVersionABMode table;
//   if (table.ReadSync()) {
//     std::shared_ptr<ResItem::ResItemData> data;
//     if (table.TryGetValue("ui/main", data)) Load(data->ResFullPath);
//   }
//
// Entries are shared with the bundle items of their names, so a change made through the table
// (UpdateResItem) is seen by the item. An MD5 becomes a file name only when it is 32 lower-case
// hex digits: other entries are refused with a logged error, and their name stays taken. Sizes are
// kept as written; the group sums count a negative one as 0.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "bundles/AssetBundleLocation.h"
#include "bundles/ResItem.h"

namespace DezezOvuridIrived {

class ResVersionBase {
 public:
  using ResItemData = ResItem::ResItemData;

  virtual ~ResVersionBase() = default;

  // Bundle name (exact match) to its entry.
  std::unordered_map<std::string, std::shared_ptr<ResItemData>> DataMap;

  virtual std::string ResName2FullPath(const std::string& resName, const std::string& resHash,
                                       AssetBundleLocation locationType) = 0;

  // Rebuilds the table from the local version list, or from the built-in list when the local
  // store has none. False when there is nothing to build from or the local list is unreadable
  // or malformed (the entries before the bad line stay).
  bool ReadSync();
  // Stores a new entry (empty path) unless the name has one already: the first entry wins.
  void AddResItemData(AssetBundleLocation location, const std::string& resName, const std::string& fileMD5,
                      int32_t resSize, int32_t group);
  // The lookup; fills an empty full path on the way.
  bool TryGetValue(const std::string& resName, std::shared_ptr<ResItemData>& data);
  // The summed size of a download group, in 64 bits (negative sizes count 0).
  int64_t GetResGroupSize64(int32_t group) const;
  // The same, clamped to the 32-bit range.
  int32_t GetResGroupSize(int32_t group) const;
  // For a name in the table: new size and MD5, path emptied (computed again at the next lookup).
  void UpdateResItem(const std::string& resName, int32_t size, const std::string& md5);

 protected:
  // The paths of both table kinds: the local store, or inside the package.
  static std::string DefaultFullPath(const std::string& resHash, AssetBundleLocation locationType);

 private:
  // Names whose first entry was refused in this build of the table.
  std::unordered_set<std::string> _refusedNames;

  bool ReadLocalVersionList(const std::string& versionFile);
  void AddBuiltInEntries();
};

}  // namespace DezezOvuridIrived
