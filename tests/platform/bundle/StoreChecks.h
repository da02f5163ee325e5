#pragma once
// Reading a written store back the way the hot update does: the version list through
// BundleUtility, and every entry against the file named by its MD5. The store writer's tests and
// bundletool's share them. Main thread only.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"

namespace platformtest {

struct VersionList {
  std::shared_ptr<DezezOvuridIrived::AssetInfoMap> infos;
  std::string versionId;
};

inline VersionList ReadList(const std::string& file) {
  using DezezOvuridIrived::BundleUtility;
  VersionList v;
  auto bytes = platform::Files::ReadAll(file);
  EXPECT_TRUE(bytes) << file;
  std::optional<std::string> error;
  EXPECT_TRUE(BundleUtility::ResolveDecryptedVersionData(bytes, v.infos, v.versionId, error))
      << error.value_or("");
  return v;
}

// Every entry names a file of the folder whose MD5 and size are the entry's.
inline void ExpectEntriesMatchFiles(const VersionList& list, const std::string& folder) {
  using DezezOvuridIrived::BundleUtility;
  for (const DezezOvuridIrived::AssetInfo& info : *list.infos) {
    SCOPED_TRACE(info.AssetBundleName);
    EXPECT_TRUE(BundleUtility::IsValidMD5(info.MD5));
    const std::string file = folder + "/" + info.MD5;
    EXPECT_EQ(BundleUtility::GetMD5HashFromFile(file), info.MD5);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file)), info.Size);
  }
}

}  // namespace platformtest
