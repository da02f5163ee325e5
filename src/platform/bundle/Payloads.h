#pragma once
// The stored bytes of the typed assets (prefab, material, texture, sprite, shader variants),
// written by the writer's callers and decoded when an asset is loaded. Text, shader and
// manifest entries need no codec: text and shader bytes are stored as they are, the manifest's
// data sits in the table.
//
//   asset.bytes = bundle::EncodeMaterial("Skeleton/Default", 3000);
//   auto m = bundle::DecodeMaterial(bytes, error);        // nullopt with `error` set
//
// Same binary primitives as the table; every count and length is range-checked. Safe from any
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Scene.h"

namespace platform::bundle {

struct MaterialData {
  std::string shader;
  int32_t renderQueue = 2000;
};
struct TextureData {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string pixels;
};
struct SpriteData {
  std::string texture;
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

std::string EncodePrefab(const std::vector<SceneObjectDesc>& objects);
std::string EncodeMaterial(std::string_view shader, int32_t renderQueue);
std::string EncodeTexture(uint32_t width, uint32_t height, std::string_view pixels);
std::string EncodeSprite(const SpriteData& sprite);
std::string EncodeShaderVariants(const std::vector<std::string>& shaders);

// A prefab needs at least one object; object 0 is the root (parent -1), every other object's
// parent precedes it.
std::optional<std::vector<SceneObjectDesc>> DecodePrefab(std::string_view bytes, std::string& error);
std::optional<MaterialData> DecodeMaterial(std::string_view bytes, std::string& error);
std::optional<TextureData> DecodeTexture(std::string_view bytes, std::string& error);
std::optional<SpriteData> DecodeSprite(std::string_view bytes, std::string& error);
std::optional<std::vector<std::string>> DecodeShaderVariants(std::string_view bytes, std::string& error);

}  // namespace platform::bundle
