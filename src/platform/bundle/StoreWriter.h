#pragma once
// Writes a whole bundle store: every bundle file named by its MD5, the platform bundle
// ("Android") holding the dependency manifest, and the version list in the version-data text
// format (line 1 the version id, then name TAB md5 TAB size TAB location TAB group per bundle).
// bundletool's `store` command and the test fixtures use it; the hot update and the bundle
// table read what it writes.
//
//   bundle::StoreOptions o{.folder = pkg + "/assets/Patches", .versionFile = "version",
//                          .versionId = "1.0.0.1", .prefix = BundleUtility::AssetBundleOffsetSign};
//   bundle::StoreResult r = bundle::WriteStore(o, bundles);   // r.error empty on success
//
// A bundle named twice or content that CheckContent refuses fails the whole store before any
// file is written. Folders and files take the usual mode (see Files), so a web server running
// as another user can serve a patch folder. Nothing here throws. Safe from any thread (no
// shared state).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bundle/Container.h"

namespace platform::bundle {

struct StoreBundle {
  BundleContent content;  // content.dependencies feed the manifest
  int32_t location = 0;   // version-list field 4 (0 Normal, 1 Dynamic)
  int32_t group = 0;      // version-list field 5
};

struct StoreOptions {
  std::string folder;       // created when missing
  std::string versionFile;  // file name inside `folder` ("version", "version_1.0.0.1")
  std::string versionId;    // line 1 of the version list
  std::string prefix;       // written in front of every bundle (AssetBundleOffsetSign)
  // The platform bundle with the manifest of every other bundle; empty: none is written.
  std::string manifestBundle = "Android";
};

struct StoreEntry {
  std::string name;
  std::string md5;   // 32 lower-case hex digits: the file's name
  std::string file;  // full path
  int64_t size = 0;
  int32_t location = 0;
  int32_t group = 0;
};

struct StoreResult {
  std::vector<StoreEntry> entries;  // the bundles in the given order, then the platform bundle
  std::string versionFile;          // full path
  std::string error;                // empty on success
};

StoreResult WriteStore(const StoreOptions& options, const std::vector<StoreBundle>& bundles);
// The platform bundle's content for these bundles: one manifest asset "AssetBundleManifest".
BundleContent ManifestBundle(const std::string& name, const std::vector<StoreBundle>& bundles);
// The version list's text for these entries, LF-terminated lines.
std::string VersionListText(std::string_view versionId, const std::vector<StoreEntry>& entries);

}  // namespace platform::bundle
