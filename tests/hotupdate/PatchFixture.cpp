/*
 * Builds the patch tests' data in memory, then lays it out on disk as a patch folder or a store.
 * Each bundle's MD5 serves as both its file name and its list entry, so the two agree unless a
 * test edits the bundle in between.
 */
#include "PatchFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "platform/SdkRecorder.h"
#include "support/BundleFixtures.h"

namespace testsupport {

RawBundle RawBundle::Make(const std::string& name, size_t size, int32_t location, uint32_t seed) {
  RawBundle b;
  b.name = name;
  b.location = location;
  b.bytes.resize(size);
  // The size is not mixed in: for one name and seed, a shorter bundle is a prefix of a longer one,
  // and all empty bundles share one MD5.
  uint32_t x = static_cast<uint32_t>(std::hash<std::string>{}(name)) ^ (seed * 2654435761u) ^ 0x9e3779b9u;
  for (size_t i = 0; i < size; ++i) {
    // Unsigned wraparound is intended; the top byte is kept because the low bits of such a
    // generator repeat quickly.
    x = x * 1664525u + 1013904223u;
    b.bytes[i] = static_cast<char>(x >> 24);
  }
  b.md5 = DezezOvuridIrived::BundleUtility::GetMD5HashFromBuffer(std::string_view(b.bytes));
  return b;
}

RawBundle PlatformBundle() {
  RawBundle b;
  b.name = "Android";
  b.bytes = BundleBuilder("Android").Manifest({}).Bytes();
  b.md5 = DezezOvuridIrived::BundleUtility::GetMD5HashFromBuffer(std::string_view(b.bytes));
  return b;
}

std::vector<std::string> SentSdkEvents() {
  std::vector<std::string> out;
  for (const platform::SdkCall& c : platform::SdkRecorder::Get().Calls("AppsFlyer")) {
    if (c.call != "sendEvent" || c.args.empty()) continue;
    std::string_view name = c.args[0];
    // Strips one prefix at most: "new_old_x" gives "old_x".
    if (name.starts_with("new_") || name.starts_with("old_")) name.remove_prefix(4);
    out.emplace_back(name);
  }
  return out;
}

std::string VersionListText(const std::string& version, const std::vector<RawBundle>& bundles) {
  std::string text = version + "\n";
  for (const RawBundle& b : bundles)
    text +=
        b.name + "\t" + b.md5 + "\t" + std::to_string(b.Size()) + "\t" + std::to_string(b.location) + "\t0\n";
  return text;
}

namespace {
// A failed ASSERT returns from this helper only, so the callers go on to their next file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(platform::Files::WriteAtomic(path, bytes), "") << path;
}
}  // namespace

void WritePatchFolder(const std::string& folder, const std::string& resVersion,
                      const std::vector<RawBundle>& bundles) {
  // Bundles with equal MD5s share one path, where the last one written stays.
  for (const RawBundle& b : bundles)
    WriteFile(folder + "/Resources/" + b.md5, b.bytes);
  WriteFile(folder + "/Resources/version_" + resVersion, VersionListText(resVersion, bundles));
}

void WriteStoreFolder(const std::string& folder, const std::string& version,
                      const std::vector<RawBundle>& bundles) {
  // Needed when there are neither bundles nor a version, as WriteFile then creates nothing.
  std::filesystem::create_directories(folder);
  for (const RawBundle& b : bundles)
    WriteFile(folder + "/" + b.md5, b.bytes);
  if (!version.empty()) WriteFile(folder + "/version", VersionListText(version, bundles));
}

}  // namespace testsupport
