#pragma once
// The kind of asset a typed read of the resource facade asks for, with the file extension that
// names such an asset outside bundle mode. The facade's name rule treats textures apart ("!a").
//
//   ResFunc::ReadSimpleResSync<platform::TextAsset>(owner, ResExtType::Bytes, "data/cfg", "", cb, false);
//   ResFunc::GetResExtension(ResExtType::Prefab);   // ".prefab"
//
// Plain values; safe from any thread.
#include <cstdint>

namespace DezezOvuridIrived {

enum class ResExtType : int32_t {
  Prefab = 0,
  Texture = 1,
  Matrial = 2,
  Scriptable = 3,
  Shader = 4,
  LightMap = 5,
  Text = 6,
  Xml = 7,
  Bytes = 8,
  AnimationClip = 9,
  Font = 10,
  VideoClip = 11,
  AudioClip = 12,
  AudioClipOgg = 13,
  AudioClipWav = 14,
  AnimationController = 15,
  RenderTexture = 16,
};

}  // namespace DezezOvuridIrived
