/*
 * Builds asset bundles and stores of bundles for tests through the platform's container and store
 * writers. A builder gathers assets, scenes, dependencies, references and manifest entries in one
 * content value, and the typed adders encode their payload first and then share one private method
 * that fills in a default path. That content is turned into bytes or a file on demand, or handed
 * to a store function, which differs from its siblings in folder and version file name alone.
 * Errors from the writers become test failures, not exceptions, so a test goes on after them.
 */
#include "support/BundleFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"

namespace testsupport {

using platform::AssetType;
namespace pb = platform::bundle;

namespace {

// Both the single bundles and the stores take their prefix from here, so a bundle gets the same
// leading bytes whichever way it is written.
std::string Prefix() {
  return std::string(DezezOvuridIrived::BundleUtility::AssetBundleOffsetSign);
}

// Changes A to Z alone, whatever the locale is; other bytes, such as those of UTF-8 letters, stay
// as they are.
std::string LowerName(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

BuiltStore Write(std::string folder, std::string versionFile, const std::string& versionId,
                 const std::vector<pb::StoreBundle>& bundles) {
  pb::StoreOptions o;
  o.folder = std::move(folder);
  o.versionFile = std::move(versionFile);
  o.versionId = versionId;
  o.prefix = Prefix();
  BuiltStore s{pb::WriteStore(o, bundles), o.folder};
  // A nonfatal check: the test is marked as failed, yet the caller still gets the store and runs
  // on.
  EXPECT_EQ(s.result.error, "");
  return s;
}

}  // namespace

BundleBuilder::BundleBuilder(std::string name) {
  content_.name = std::move(name);
}

BundleBuilder& BundleBuilder::Add(AssetType type, std::string name, std::string bytes, std::string path,
                                  const char* extension) {
  // Must come before the next line, which moves the name away. Text("MainDll", ...) without a path
  // gets "assets/maindll.bytes", while the asset's own name keeps its capitals.
  if (path.empty()) path = "assets/" + LowerName(name) + extension;
  content_.assets.push_back({std::move(path), type, std::move(name), std::move(bytes)});
  return *this;
}

BundleBuilder& BundleBuilder::Text(std::string name, std::string bytes, std::string path) {
  return Add(AssetType::Text, std::move(name), std::move(bytes), std::move(path), ".bytes");
}
BundleBuilder& BundleBuilder::Prefab(std::string name, std::vector<platform::SceneObjectDesc> objects,
                                     std::string path) {
  return Add(AssetType::Prefab, std::move(name), pb::EncodePrefab(objects), std::move(path), ".prefab");
}
BundleBuilder& BundleBuilder::Material(std::string name, std::string shader, int32_t renderQueue,
                                       std::string path) {
  return Add(AssetType::Material, std::move(name), pb::EncodeMaterial(shader, renderQueue), std::move(path),
             ".mat");
}
BundleBuilder& BundleBuilder::Texture(std::string name, uint32_t width, uint32_t height, std::string pixels,
                                      std::string path) {
  return Add(AssetType::Texture, std::move(name), pb::EncodeTexture(width, height, pixels), std::move(path),
             ".png");
}
BundleBuilder& BundleBuilder::Texture2D(std::string name, uint32_t width, uint32_t height, std::string pixels,
                                        std::string path) {
  return Add(AssetType::Texture2D, std::move(name), pb::EncodeTexture(width, height, pixels), std::move(path),
             ".png");
}
BundleBuilder& BundleBuilder::Sprite(std::string name, std::string texture, pb::SpriteData rect,
                                     std::string path) {
  // The texture argument wins over a texture name already set in the rect.
  rect.texture = std::move(texture);
  return Add(AssetType::Sprite, std::move(name), pb::EncodeSprite(rect), std::move(path), ".png");
}
BundleBuilder& BundleBuilder::Shader(std::string name, std::string path) {
  // A shader entry carries no payload, just its name and path.
  return Add(AssetType::Shader, std::move(name), {}, std::move(path), ".shader");
}
BundleBuilder& BundleBuilder::ShaderVariants(std::string name, std::vector<std::string> shaders,
                                             std::string path) {
  return Add(AssetType::ShaderVariants, std::move(name), pb::EncodeShaderVariants(shaders), std::move(path),
             ".asset");
}
BundleBuilder& BundleBuilder::Raw(AssetType type, std::string name, std::string bytes, std::string path) {
  // With no extension to add, the default path of "Foo" is "assets/foo".
  return Add(type, std::move(name), std::move(bytes), std::move(path), "");
}
BundleBuilder& BundleBuilder::Scene(platform::SceneDesc scene) {
  content_.scenes.push_back(std::move(scene));
  return *this;
}
BundleBuilder& BundleBuilder::DependsOn(std::string bundle) {
  content_.dependencies.push_back(std::move(bundle));
  return *this;
}
BundleBuilder& BundleBuilder::Reference(std::string bundle, std::string asset) {
  content_.references.push_back({std::move(bundle), std::move(asset)});
  return *this;
}
BundleBuilder& BundleBuilder::Manifest(std::vector<pb::ManifestEntry> entries) {
  // The entries are replaced while the asset is appended, so call this once per builder. The
  // asset's payload stays empty here: the entries travel in the content's manifest field.
  content_.manifest = std::move(entries);
  return Add(AssetType::Manifest, "AssetBundleManifest", {}, {}, "");
}

// Builds the bytes anew from the current content at each call, so later additions show up in the
// next call.
std::string BundleBuilder::Bytes() const {
  return pb::WriteBundle(content_, Prefix());
}

std::string BundleBuilder::WriteTo(const std::string& path) const {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The writer returns an error text, empty on success. On failure the test is marked as failed
  // and the path is still returned.
  EXPECT_EQ(pb::WriteBundleFile(path, content_, Prefix()), "");
  return path;
}

const pb::StoreEntry& BuiltStore::Entry(const std::string& bundle) const {
  for (const auto& e : result.entries)
    if (e.name == bundle) return e;
  // The function returns a reference, so the fallback has to be static to outlive the call. Md5Of
  // and FileOf then hand out references into that entry.
  ADD_FAILURE() << "no bundle '" << bundle << "' in the store at " << folder;
  static const pb::StoreEntry none;
  return none;
}

BuiltStore WritePackageStore(const std::string& packagePath, const std::string& versionId,
                             const std::vector<pb::StoreBundle>& bundles) {
  return Write(packagePath + "/assets/Patches", DezezOvuridIrived::BundleUtility::VersionFileName, versionId,
               bundles);
}

BuiltStore WriteLocalStore(const std::string& dataPath, const std::string& versionId,
                           const std::vector<pb::StoreBundle>& bundles) {
  return Write(dataPath + "/Patches", DezezOvuridIrived::BundleUtility::VersionFileName, versionId, bundles);
}

BuiltStore WriteServerStore(const std::string& folder, const std::string& resVersion,
                            const std::vector<pb::StoreBundle>& bundles) {
  // The resource version is used twice, in the file's name and as the version id within: for "12"
  // the name ends in "_12".
  return Write(folder + "/Resources",
               std::string(DezezOvuridIrived::BundleUtility::VersionFileName) + "_" + resVersion, resVersion,
               bundles);
}

}  // namespace testsupport
