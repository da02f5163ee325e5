#pragma once
// The kinds of asset a bundle holds, as the container stores them (one byte per entry) and as
// loads ask for them. The bundle reader and writer, the asset objects, bundletool's JSON and the
// bundle loads share this list.
//
//   if (bundle::IsA(entry.type, AssetType::Texture)) ...   // a Texture2D is also a Texture
//
// Plain values; safe from any thread.
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Stored values: never renumber; add new kinds at the end.
enum class AssetType : uint8_t {
  Text = 1,            // TextAsset: bytes (texts, game-logic modules, Lua files)
  Prefab = 2,          // scene-object template
  Material = 3,        // MaterialAsset
  Texture = 4,         // base texture type
  Texture2D = 5,       // a texture subtype: also a Texture
  Sprite = 6,          // a rectangle of a texture
  Shader = 7,          // ShaderAsset; the entry's name is the shader's name
  ShaderVariants = 8,  // ShaderVariantCollection: shader names to warm up
  Manifest = 9,        // AssetBundleManifest of the platform bundle
};

namespace bundle {

constexpr AssetType kLastAssetType = AssetType::Manifest;

inline bool IsKnownAssetType(uint8_t v) {
  return v >= 1 && v <= static_cast<uint8_t>(kLastAssetType);
}
// The type a subtype belongs to (Texture2D -> Texture); the type itself otherwise.
inline AssetType BaseType(AssetType t) {
  return t == AssetType::Texture2D ? AssetType::Texture : t;
}
// True when an asset of type `t` satisfies a load asking for `wanted`.
inline bool IsA(AssetType t, AssetType wanted) {
  return t == wanted || BaseType(t) == wanted;
}
// Lower-case names ("text", "prefab", "texture2d", "shadervariants", ...), as bundletool's
// descriptions and dumps write them.
std::string_view AssetTypeName(AssetType t);
std::optional<AssetType> AssetTypeFromName(std::string_view name);

}  // namespace bundle
}  // namespace platform
