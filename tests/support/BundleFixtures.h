#pragma once
// Test bundles and stores, built in code with the project's own container writer: a builder
// for one bundle and helpers that write the package's built-in store, the local store in the
// data folder, or a server's patch folder. Tests of the engine's bundles, the bundle items and
// the bundle table use them.
//
//   testsupport::BundleBuilder ui("ui/start");
//   ui.Text("maindll", "bytes").Prefab("Panel", {{"Panel", -1, {"Game.Panel"}}}).DependsOn("shader/common");
//   std::string file = ui.WriteTo(dir.path() + "/start.ab");          // with the 18-byte prefix
//   auto store = testsupport::WritePackageStore(pkg, "1.0.0.1", {{ui.content()}});
//   store.Md5Of("ui/start");                                          // its file name
//
// Main thread only (the builders are plain values).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Scene.h"
#include "platform/bundle/Container.h"
#include "platform/bundle/Payloads.h"
#include "platform/bundle/StoreWriter.h"

namespace testsupport {

class BundleBuilder {
 public:
  explicit BundleBuilder(std::string name);

  // Each adds one entry at the end (file order). An empty path is "assets/" + the lower-case
  // name + a kind's extension (".bytes", ".prefab", ".mat", ".png", ".shader", ".asset").
  BundleBuilder& Text(std::string name, std::string bytes, std::string path = {});
  BundleBuilder& Prefab(std::string name, std::vector<platform::SceneObjectDesc> objects,
                        std::string path = {});
  BundleBuilder& Material(std::string name, std::string shader, int32_t renderQueue = 2000,
                          std::string path = {});
  BundleBuilder& Texture(std::string name, uint32_t width, uint32_t height, std::string pixels = {},
                         std::string path = {});
  BundleBuilder& Texture2D(std::string name, uint32_t width, uint32_t height, std::string pixels = {},
                           std::string path = {});
  BundleBuilder& Sprite(std::string name, std::string texture, platform::bundle::SpriteData rect = {},
                        std::string path = {});
  BundleBuilder& Shader(std::string name, std::string path = {});
  BundleBuilder& ShaderVariants(std::string name, std::vector<std::string> shaders, std::string path = {});
  // Any entry, bytes as given (for damaged payloads).
  BundleBuilder& Raw(platform::AssetType type, std::string name, std::string bytes, std::string path = {});
  BundleBuilder& Scene(platform::SceneDesc scene);
  BundleBuilder& DependsOn(std::string bundle);
  BundleBuilder& Reference(std::string bundle, std::string asset);
  // Makes this the platform bundle: the "AssetBundleManifest" asset with these entries.
  BundleBuilder& Manifest(std::vector<platform::bundle::ManifestEntry> entries);

  const platform::bundle::BundleContent& content() const { return content_; }
  // The file's bytes: the 18-byte prefix, then the container.
  std::string Bytes() const;
  // Writes Bytes() to `path` (creating its folder) and returns the path.
  std::string WriteTo(const std::string& path) const;

 private:
  BundleBuilder& Add(platform::AssetType type, std::string name, std::string bytes, std::string path,
                     const char* extension);
  platform::bundle::BundleContent content_;
};

struct BuiltStore {
  platform::bundle::StoreResult result;
  std::string folder;

  // The entry of the bundle; fails the test (and returns an empty entry) when it is missing.
  const platform::bundle::StoreEntry& Entry(const std::string& bundle) const;
  const std::string& Md5Of(const std::string& bundle) const { return Entry(bundle).md5; }
  const std::string& FileOf(const std::string& bundle) const { return Entry(bundle).file; }
};

// The built-in store inside a package: package/assets/Patches/<md5> and .../Patches/version.
// Its bundles open at packagePath + "!assets/Patches/" + md5.
BuiltStore WritePackageStore(const std::string& packagePath, const std::string& versionId,
                             const std::vector<platform::bundle::StoreBundle>& bundles);
// The local store: dataPath/Patches/<md5> and dataPath/Patches/version.
BuiltStore WriteLocalStore(const std::string& dataPath, const std::string& versionId,
                           const std::vector<platform::bundle::StoreBundle>& bundles);
// A server's patch folder: folder/Resources/<md5> and folder/Resources/version_<resVersion>,
// whose line 1 is resVersion.
BuiltStore WriteServerStore(const std::string& folder, const std::string& resVersion,
                            const std::vector<platform::bundle::StoreBundle>& bundles);

}  // namespace testsupport
