#pragma once
// The engine objects that bundles hand out: a base `Asset` (name, type, path) and one class per
// asset kind. The bundle loads make them (one object per asset per open bundle); the bundle
// items, the resource facade and the game code read them through raw pointers of the current
// frame or `Ref<T>`, which reads as absent once AssetBundle::Unload(true) or UnloadAsset has
// destroyed the object.
//
//   platform::Ref<platform::TextAsset> dll = bundle->LoadAsset<platform::TextAsset>("maindll");
//   if (dll) Run(dll->bytes());
//   platform::GameObject* ui = platform::Instantiate(*bundle->LoadAsset<platform::Prefab>("Panel"));
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Material.h"
#include "platform/Object.h"
#include "platform/Scene.h"
#include "platform/bundle/AssetType.h"
#include "platform/bundle/Container.h"

namespace platform {

class GameObject;

namespace detail {
// Counts one warm-up in the record that Shaders::WarmupCount reads.
void RecordShaderWarmup();
}  // namespace detail

class Asset : public Object {
 public:
  // The entry's name ("icon", "maindll"; for shaders the shader's name, "Skeleton/Default").
  const std::string& name() const { return name_; }
  AssetType type() const { return type_; }
  // The entry's lower-case path inside the project ("assets/ui/icon.png"), as GetAllAssetNames
  // lists it.
  const std::string& path() const { return path_; }

 protected:
  Asset(AssetType type, std::string name, std::string path)
      : type_(type), name_(std::move(name)), path_(std::move(path)) {}

 private:
  AssetType type_;
  std::string name_;
  std::string path_;
};

// Bytes: texts, Lua files and game-logic modules ("hotupdatedll/maindll.bytes").
class TextAsset final : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Text;
  TextAsset(std::string name, std::string path, std::string bytes)
      : Asset(kAssetType, std::move(name), std::move(path)), bytes_(std::move(bytes)) {}
  const std::string& bytes() const { return bytes_; }
  std::string_view text() const { return bytes_; }

 private:
  std::string bytes_;
};

// A scene-object template: an object tree in the SceneObjectDesc form. Object 0 is the root
// (parent -1); every other object names a parent that precedes it. `survive` is ignored.
class Prefab final : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Prefab;
  Prefab(std::string name, std::string path, std::vector<SceneObjectDesc> objects)
      : Asset(kAssetType, std::move(name), std::move(path)), objects_(std::move(objects)) {}
  const std::vector<SceneObjectDesc>& objects() const { return objects_; }

 private:
  std::vector<SceneObjectDesc> objects_;
};

// Creates the template's objects (under `parent`, or at the top level of the active scene)
// with their components from the ComponentRegistry and returns the root, which carries the
// template's name. Every Awake of the copy runs after all its objects exist. A component type
// the registry lacks is skipped with one logged error.
GameObject* Instantiate(const Prefab& prefab, GameObject* parent = nullptr);

// A material; its shader is looked up by name (Shaders::Find) when the asset is loaded, and is
// null when no loaded bundle and no built-in shader has that name.
class MaterialAsset final : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Material;
  MaterialAsset(std::string name, std::string path, std::shared_ptr<Material> material)
      : Asset(kAssetType, std::move(name), std::move(path)), material(std::move(material)) {}
  // Shared with renderers that use it; never null.
  std::shared_ptr<Material> material;
  std::string shaderName;  // as stored, also when the shader was not found
};

// The base texture type: size and opaque pixel bytes.
class Texture : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Texture;
  Texture(std::string name, std::string path, uint32_t width, uint32_t height, std::string pixels)
      : Texture(kAssetType, std::move(name), std::move(path), width, height, std::move(pixels)) {}
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const std::string& pixels() const { return pixels_; }

 protected:
  Texture(AssetType type, std::string name, std::string path, uint32_t width, uint32_t height,
          std::string pixels)
      : Asset(type, std::move(name), std::move(path)),
        width_(width),
        height_(height),
        pixels_(std::move(pixels)) {}

 private:
  uint32_t width_;
  uint32_t height_;
  std::string pixels_;
};

// A texture subtype: loads asking for Texture match it too.
class Texture2D final : public Texture {
 public:
  static constexpr AssetType kAssetType = AssetType::Texture2D;
  Texture2D(std::string name, std::string path, uint32_t width, uint32_t height, std::string pixels)
      : Texture(kAssetType, std::move(name), std::move(path), width, height, std::move(pixels)) {}
};

// A rectangle of a texture of the same bundle, named by the texture's asset name.
class Sprite final : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Sprite;
  struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
  };
  Sprite(std::string name, std::string path, std::string texture, Rect rect)
      : Asset(kAssetType, std::move(name), std::move(path)), texture_(std::move(texture)), rect_(rect) {}
  const std::string& textureName() const { return texture_; }
  const Rect& rect() const { return rect_; }

 private:
  std::string texture_;
  Rect rect_;
};

// A shader. The asset's name is the shader's name; `shader` is the object materials share.
class ShaderAsset final : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Shader;
  ShaderAsset(std::string name, std::string path)
      : Asset(kAssetType, name, std::move(path)), shader(std::make_shared<Shader>(Shader{std::move(name)})) {}
  std::shared_ptr<Shader> shader;  // never null
};

// Shader variants to prepare ahead of use. WarmUp only records the call: there is no GPU.
class ShaderVariantCollection final : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::ShaderVariants;
  ShaderVariantCollection(std::string name, std::string path, std::vector<std::string> shaders)
      : Asset(kAssetType, std::move(name), std::move(path)), shaders_(std::move(shaders)) {}
  const std::vector<std::string>& shaderNames() const { return shaders_; }
  void WarmUp();
  bool isWarmedUp() const { return warmUps_ > 0; }
  int warmUpCount() const { return warmUps_; }

 private:
  std::vector<std::string> shaders_;
  int warmUps_ = 0;
};

// The dependency manifest of all bundles of a store: an asset of the platform bundle
// ("Android"), named "AssetBundleManifest".
class AssetBundleManifest final : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Manifest;
  using Entry = bundle::ManifestEntry;
  AssetBundleManifest(std::string name, std::string path, std::vector<Entry> entries);

  // Every bundle name, in stored order.
  std::vector<std::string> GetAllAssetBundles() const;
  // The bundle's own dependencies; empty for an unknown name.
  std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
  // Direct and indirect dependencies, each once, never the bundle itself: the direct ones in
  // stored order, then theirs, breadth first. Cycles end where a name repeats. Linear in the
  // number of dependencies met.
  std::vector<std::string> GetAllDependencies(std::string_view bundle) const;

 private:
  // The first entry of that bundle name, or null.
  const Entry* FindEntry(std::string_view bundle) const;
  std::vector<Entry> entries_;
  // Index of the first entry of each bundle name. The keys view entries_' own names, which
  // never change after construction (the object cannot be copied or moved).
  std::unordered_map<std::string_view, size_t> byName_;
};

}  // namespace platform
