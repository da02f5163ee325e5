#include "bundletool/Description.h"

#include <limits>
#include <stdexcept>

#include "platform/Files.h"
#include "platform/bundle/Payloads.h"

namespace bundletool {

namespace pb = platform::bundle;
using platform::AssetType;
using platform::Json;

namespace {

[[noreturn]] void Bad(const std::string& what) {
  throw std::runtime_error(what);
}

std::string Str(const Json& j, const char* key, const std::string& where, bool required = true) {
  auto it = j.find(key);
  if (it == j.end()) {
    if (required) Bad(where + ": \"" + key + "\" is missing");
    return {};
  }
  if (!it->is_string()) Bad(where + ": \"" + key + "\" must be a text");
  return it->get<std::string>();
}

template <typename T>
T Int(const Json& j, const char* key, T fallback, const std::string& where) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  if (!it->is_number_integer()) Bad(where + ": \"" + key + "\" must be an integer");
  auto v = it->get<int64_t>();
  if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<int64_t>(std::numeric_limits<T>::max()))
    Bad(where + ": \"" + key + "\" is out of range");
  return static_cast<T>(v);
}

std::vector<std::string> Strs(const Json& j, const char* key, const std::string& where) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end()) return out;
  if (!it->is_array()) Bad(where + ": \"" + key + "\" must be a list of texts");
  for (const Json& v : *it) {
    if (!v.is_string()) Bad(where + ": \"" + key + "\" must be a list of texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

const Json& List(const Json& j, const char* key, const std::string& where) {
  static const Json empty = Json::array();
  auto it = j.find(key);
  if (it == j.end()) return empty;
  if (!it->is_array()) Bad(where + ": \"" + key + "\" must be a list");
  return *it;
}

std::vector<platform::SceneObjectDesc> Objects(const Json& j, const std::string& where) {
  std::vector<platform::SceneObjectDesc> out;
  for (const Json& o : List(j, "objects", where)) {
    if (!o.is_object()) Bad(where + ": an object must be a JSON object");
    platform::SceneObjectDesc d;
    d.name = Str(o, "name", where);
    d.parent = Int<int32_t>(o, "parent", -1, where + " object " + d.name);
    if (d.parent < -1 || d.parent >= static_cast<int32_t>(out.size()))
      Bad(where + ": object '" + d.name + "' names a parent that does not precede it");
    d.components = Strs(o, "components", where);
    d.survive = o.value("survive", false);
    d.active = o.value("active", true);
    out.push_back(std::move(d));
  }
  return out;
}

// The asset's raw bytes: "file" (relative to the description) or inline "text"; none: empty.
std::string Bytes(const Json& a, const std::string& baseDir, const std::string& where) {
  std::string file = Str(a, "file", where, false);
  if (!file.empty()) {
    std::string path = file.front() == '/' ? file : baseDir + "/" + file;
    std::string error;
    auto bytes = platform::Files::ReadAll(path, &error);
    if (!bytes) Bad(where + ": cannot read " + path + ": " + error);
    return *bytes;
  }
  return Str(a, "text", where, false);
}

pb::AssetData Asset(const Json& a, const std::string& baseDir, const std::string& bundle) {
  if (!a.is_object()) Bad(bundle + ": an asset must be a JSON object");
  pb::AssetData d;
  d.name = Str(a, "name", bundle + " asset");
  const std::string where = bundle + " asset '" + d.name + "'";
  auto type = pb::AssetTypeFromName(Str(a, "type", where));
  if (!type) Bad(where + ": unknown type \"" + a["type"].get<std::string>() + "\"");
  d.type = *type;
  d.path = Str(a, "path", where, false);
  switch (d.type) {
    case AssetType::Text:
    case AssetType::Shader:
      d.bytes = Bytes(a, baseDir, where);
      break;
    case AssetType::Prefab: {
      auto objects = Objects(a, where);
      if (objects.empty()) Bad(where + ": a prefab needs objects");
      for (size_t i = 1; i < objects.size(); ++i)
        if (objects[i].parent < 0) Bad(where + ": object '" + objects[i].name + "' is a second root");
      d.bytes = pb::EncodePrefab(objects);
      break;
    }
    case AssetType::Material:
      d.bytes = pb::EncodeMaterial(Str(a, "shader", where), Int<int32_t>(a, "renderQueue", 2000, where));
      break;
    case AssetType::Texture:
    case AssetType::Texture2D:
      d.bytes = pb::EncodeTexture(Int<uint32_t>(a, "width", 0, where), Int<uint32_t>(a, "height", 0, where),
                                  Bytes(a, baseDir, where));
      break;
    case AssetType::Sprite: {
      pb::SpriteData s;
      s.texture = Str(a, "texture", where);
      auto rect = a.find("rect");
      if (rect != a.end()) {
        if (!rect->is_array() || rect->size() != 4) Bad(where + ": \"rect\" must be [x, y, width, height]");
        uint32_t* fields[] = {&s.x, &s.y, &s.width, &s.height};
        for (size_t i = 0; i < 4; ++i) {
          if (!(*rect)[i].is_number_unsigned()) Bad(where + ": \"rect\" must hold unsigned integers");
          auto v = (*rect)[i].get<uint64_t>();
          if (v > UINT32_MAX) Bad(where + ": \"rect\" is out of range");
          *fields[i] = static_cast<uint32_t>(v);
        }
      }
      d.bytes = pb::EncodeSprite(s);
      break;
    }
    case AssetType::ShaderVariants:
      d.bytes = pb::EncodeShaderVariants(Strs(a, "shaders", where));
      break;
    case AssetType::Manifest:
      Bad(where + ": a manifest asset comes from \"manifest\", not from \"assets\"");
  }
  return d;
}

}  // namespace

pb::BundleContent ParseBundle(const Json& desc, const std::string& baseDir) {
  if (!desc.is_object()) Bad("a bundle description must be a JSON object");
  pb::BundleContent c;
  c.name = Str(desc, "name", "bundle");
  if (c.name.empty()) Bad("bundle: \"name\" is empty");
  for (const Json& a : List(desc, "assets", c.name))
    c.assets.push_back(Asset(a, baseDir, c.name));
  for (const Json& s : List(desc, "scenes", c.name)) {
    platform::SceneDesc scene;
    scene.name = Str(s, "name", c.name + " scene");
    scene.objects = Objects(s, c.name + " scene '" + scene.name + "'");
    c.scenes.push_back(std::move(scene));
  }
  c.dependencies = Strs(desc, "dependencies", c.name);
  for (const Json& r : List(desc, "references", c.name))
    c.references.push_back({Str(r, "bundle", c.name + " reference"), Str(r, "asset", c.name + " reference")});
  if (desc.contains("manifest")) {
    std::vector<pb::ManifestEntry> entries;
    for (const Json& m : List(desc, "manifest", c.name))
      entries.push_back(
          {Str(m, "bundle", c.name + " manifest"), Strs(m, "dependencies", c.name + " manifest")});
    c.manifest = std::move(entries);
    c.assets.push_back({"assets/assetbundlemanifest", AssetType::Manifest, "AssetBundleManifest", {}});
  }
  return c;
}

StoreDescription ParseStore(const Json& desc, const std::string& baseDir) {
  if (!desc.is_object()) Bad("a store description must be a JSON object");
  StoreDescription s;
  s.version = Str(desc, "version", "store");
  if (desc.contains("manifestBundle")) s.manifestBundle = Str(desc, "manifestBundle", "store");
  for (const Json& b : List(desc, "bundles", "store")) {
    pb::StoreBundle sb;
    sb.content = ParseBundle(b, baseDir);
    sb.location = Int<int32_t>(b, "location", 0, sb.content.name);
    sb.group = Int<int32_t>(b, "group", 0, sb.content.name);
    s.bundles.push_back(std::move(sb));
  }
  return s;
}

std::string Dump(const pb::Toc& toc) {
  std::string out = "bundle " + toc.bundleName + "\n";
  out += "format " + std::to_string(toc.formatVersion) + ", table " + std::to_string(toc.tableSize) +
         " bytes, crc " + std::to_string(toc.crc) + ", data " + std::to_string(toc.dataSize) + " bytes\n";
  for (const auto& e : toc.entries)
    out += "asset " + std::string(pb::AssetTypeName(e.type)) + "\t" + e.name + "\t" + e.path + "\t@" +
           std::to_string(e.offset) + "\t" + std::to_string(e.size) + " bytes\n";
  for (const auto& d : toc.dependencies)
    out += "dependency " + d + "\n";
  for (const auto& r : toc.references)
    out += "reference " + r.bundle + "\t" + r.asset + "\n";
  for (const auto& s : toc.scenes) {
    out += "scene " + s.name + "\t" + std::to_string(s.objects.size()) + " objects\n";
    for (const auto& o : s.objects) {
      out += "  object " + o.name + "\tparent " + std::to_string(o.parent);
      for (const auto& c : o.components)
        out += "\t" + c;
      out += "\n";
    }
  }
  if (toc.manifest)
    for (const auto& m : *toc.manifest) {
      out += "manifest " + m.bundle;
      for (const auto& d : m.dependencies)
        out += "\t" + d;
      out += "\n";
    }
  return out;
}

}  // namespace bundletool
