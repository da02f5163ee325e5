/*
 * Turns typed asset values into stored bytes and back, with the fields in the same order on both
 * sides. Encoders fill a Writer and hand out its buffer. Decoders run a Reader over the bytes and
 * pass the outcome to Done, which settles whether the caller gets the value or an error text. A
 * field added to an encoder must be added to its decoder at the same position.
 */
#include "platform/bundle/Payloads.h"

#include <array>

#include "platform/bundle/AssetType.h"
#include "platform/bundle/Binary.h"

namespace platform::bundle {

namespace {

// Indexed by the numeric AssetType, so the order must follow the enum. The lookup by name starts
// at 1, so it can't return slot 0.
constexpr std::array<std::string_view, 10> kTypeNames = {
    "",          "text",   "prefab", "material",       "texture",
    "texture2d", "sprite", "shader", "shadervariants", "manifest"};

template <typename T>
std::optional<T> Done(detail::Reader& r, T value, const char* what, std::string& error) {
  // Left-over bytes are reported only when no read failed before, so the first failure's text is
  // the one the caller sees.
  if (r.error().empty() && !r.atEnd()) r.Fail("bytes are left over");
  if (!r.error().empty()) {
    error = std::string("damaged ") + what + ": " + r.error();
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string_view AssetTypeName(AssetType t) {
  auto i = static_cast<size_t>(t);
  return i < kTypeNames.size() ? kTypeNames[i] : std::string_view("unknown");
}

std::optional<AssetType> AssetTypeFromName(std::string_view name) {
  for (size_t i = 1; i < kTypeNames.size(); ++i)
    if (kTypeNames[i] == name) return static_cast<AssetType>(i);
  return std::nullopt;
}

namespace detail {

void WriteObjects(Writer& w, const std::vector<SceneObjectDesc>& objects) {
  w.U32(static_cast<uint32_t>(objects.size()));
  for (const SceneObjectDesc& o : objects) {
    w.Str(o.name);
    w.I32(o.parent);
    w.Strs(o.components);
    w.U8(o.survive ? 1 : 0);
    w.U8(o.active ? 1 : 0);
  }
}

bool ReadObjects(Reader& r, std::vector<SceneObjectDesc>& objects) {
  uint32_t n = 0;
  // name, parent, components, survive, active
  if (!r.Count(n, 4 + 4 + 4 + 1 + 1)) return false;
  // Sized only after Count has accepted n against 14 bytes per object, the least one can take:
  // even an empty name or component list stores its 4-byte count.
  objects.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    SceneObjectDesc& o = objects[i];
    uint8_t survive = 0, active = 0;
    if (!r.Str(o.name) || !r.I32(o.parent) || !r.Strs(o.components) || !r.U8(survive) || !r.U8(active))
      return false;
    // A parent is -1 for a root or the index of an earlier object: object 2 may name -1, 0 or 1,
    // while 2 or -2 fails. The test for >= 0 guards the cast, which would turn -1 into 4294967295
    // and refuse every root.
    if (o.parent < -1 || (o.parent >= 0 && static_cast<uint32_t>(o.parent) >= i))
      return r.Fail("object '" + o.name + "' names a parent that does not precede it");
    if (survive > 1 || active > 1) return r.Fail("bad flag on object '" + o.name + "'");
    o.survive = survive == 1;
    o.active = active == 1;
  }
  return true;
}

}  // namespace detail

std::string EncodePrefab(const std::vector<SceneObjectDesc>& objects) {
  detail::Writer w;
  detail::WriteObjects(w, objects);
  return std::move(w.bytes());
}

std::string EncodeMaterial(std::string_view shader, int32_t renderQueue) {
  detail::Writer w;
  w.Str(shader);
  w.I32(renderQueue);
  return std::move(w.bytes());
}

std::string EncodeTexture(uint32_t width, uint32_t height, std::string_view pixels) {
  detail::Writer w;
  w.U32(width);
  w.U32(height);
  w.Str(pixels);
  return std::move(w.bytes());
}

std::string EncodeSprite(const SpriteData& s) {
  detail::Writer w;
  w.Str(s.texture);
  w.U32(s.x);
  w.U32(s.y);
  w.U32(s.width);
  w.U32(s.height);
  return std::move(w.bytes());
}

std::string EncodeShaderVariants(const std::vector<std::string>& shaders) {
  detail::Writer w;
  w.Strs(shaders);
  return std::move(w.bytes());
}

// ReadObjects permits several roots; a prefab adds the rule of exactly one. Object 0 needs no
// test, since nothing precedes it and its parent can only be -1, so the loop starts at 1.
std::optional<std::vector<SceneObjectDesc>> DecodePrefab(std::string_view bytes, std::string& error) {
  detail::Reader r(bytes);
  std::vector<SceneObjectDesc> objects;
  if (detail::ReadObjects(r, objects)) {
    if (objects.empty()) {
      r.Fail("a prefab needs a root object");
    } else {
      for (size_t i = 1; i < objects.size() && r.error().empty(); ++i)
        if (objects[i].parent < 0) r.Fail("object '" + objects[i].name + "' is a second root");
    }
  }
  return Done(r, std::move(objects), "prefab", error);
}

std::optional<MaterialData> DecodeMaterial(std::string_view bytes, std::string& error) {
  detail::Reader r(bytes);
  MaterialData m;
  // The chain stops at the first failed read. Its result can be dropped because Done looks at the
  // reader's error and then discards the half-filled value.
  r.Str(m.shader) && r.I32(m.renderQueue);
  return Done(r, std::move(m), "material", error);
}

std::optional<TextureData> DecodeTexture(std::string_view bytes, std::string& error) {
  detail::Reader r(bytes);
  TextureData t;
  r.U32(t.width) && r.U32(t.height) && r.Str(t.pixels);
  return Done(r, std::move(t), "texture", error);
}

std::optional<SpriteData> DecodeSprite(std::string_view bytes, std::string& error) {
  detail::Reader r(bytes);
  SpriteData s;
  r.Str(s.texture) && r.U32(s.x) && r.U32(s.y) && r.U32(s.width) && r.U32(s.height);
  return Done(r, std::move(s), "sprite", error);
}

std::optional<std::vector<std::string>> DecodeShaderVariants(std::string_view bytes, std::string& error) {
  detail::Reader r(bytes);
  std::vector<std::string> names;
  r.Strs(names);
  return Done(r, std::move(names), "shader variants", error);
}

}  // namespace platform::bundle
