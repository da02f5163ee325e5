/*
 * Turns JSON descriptions into the structures the bundle writers take, and a bundle's table of
 * contents back into text. Small typed readers (Str, Int, Strs, List) fetch one key and check its
 * kind; Objects and Asset combine them, ParseBundle combines those, and ParseStore runs
 * ParseBundle on its list items. A text called `where` is passed down so that an error can say
 * which bundle, asset or scene it came from. The first problem throws, so a caller gets a complete
 * result or none.
 */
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

// Being noreturn, it lets callers go straight on to use the value they have just checked, and lets
// a switch case end without a break.
[[noreturn]] void Bad(const std::string& what) {
  throw std::runtime_error(what);
}

// `required` is only about the key being present. An optional key that is missing reads as empty,
// but one holding a number still throws, and a required key may hold "", which is why ParseBundle
// tests the name for emptiness itself.
std::string Str(const Json& j, const char* key, const std::string& where, bool required = true) {
  auto it = j.find(key);
  if (it == j.end()) {
    if (required) Bad(where + ": \"" + key + "\" is missing");
    return {};
  }
  if (!it->is_string()) Bad(where + ": \"" + key + "\" must be a text");
  return it->get<std::string>();
}

// The comparison is done in 64 bits before the cast, so 5000000000 read as int32_t is reported
// instead of being cut down, and -1 is refused for uint32_t. T's whole range has to fit in
// int64_t; with uint64_t the upper limit would turn into -1.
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

// Returns a reference into `j`, so `j` must outlive its use. The empty list is static because a
// missing key needs something to refer to after the function returns.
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
    // out.size() is the index of the object being read, so a parent has to be an earlier one:
    // object 2 may name 0, 1 or -1 (no parent). This rules out cycles and lets a reader create the
    // objects in one pass.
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
    // A path starting with a slash is used as it stands; with baseDir "/work", "a/b.txt" becomes
    // "/work/a/b.txt".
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
  // From here on, messages can name the asset; a missing name itself can only be reported against
  // the bundle.
  const std::string where = bundle + " asset '" + d.name + "'";
  const std::string typeName = Str(a, "type", where);
  auto type = pb::AssetTypeFromName(typeName);
  if (!type) Bad(where + ": unknown type \"" + typeName + "\" (one of: " + AcceptedTypes() + ")");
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
      // Object 0 has no parent already, since Objects accepts nothing but -1 for the first one.
      // Refusing -1 from index 1 on leaves exactly one root, in first place.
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
      // Without "rect" the fields keep the defaults of SpriteData.
      if (rect != a.end()) {
        if (!rect->is_array() || rect->size() != 4) Bad(where + ": \"rect\" must be [x, y, width, height]");
        // Listed in the order of the JSON array, so element i lands in field i; both orders have
        // to change together.
        uint32_t* fields[] = {&s.x, &s.y, &s.width, &s.height};
        for (size_t i = 0; i < 4; ++i) {
          if (!(*rect)[i].is_number_unsigned()) Bad(where + ": \"rect\" must hold unsigned integers");
          // Read as 64 bits so that the limit can be tested before narrowing: 4294967295 passes,
          // 4294967296 is refused. Negative and fractional numbers have already failed the
          // unsigned check.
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
      // No break is needed, because Bad throws. The manifest asset is added by ParseBundle, which
      // keeps it in step with the manifest's entries.
      Bad(where + ": a manifest asset comes from \"manifest\", not from \"assets\"");
  }
  return d;
}

// The fields of one asset type in a description; null for a type descriptions cannot name.
const char* TypeFields(AssetType t) {
  // There is no default label, so a compiler that warns about unhandled enum values can point here
  // when a type is added. Asset needs a matching case, or the help would promise a type whose
  // bytes are never filled in.
  switch (t) {
    case AssetType::Text:
      return "bytes from \"file\" or \"text\" (modules, Lua files, data)";
    case AssetType::Shader:
      return "as text; the asset's name is the shader's name";
    case AssetType::Prefab:
      return "\"objects\": the root first, then objects with a \"parent\"";
    case AssetType::Material:
      return "\"shader\" (a shader's name), \"renderQueue\"? (2000)";
    case AssetType::Texture:
    case AssetType::Texture2D:
      return "\"width\", \"height\", pixels from \"file\" or \"text\"";
    case AssetType::Sprite:
      return "\"texture\" (a texture's name), \"rect\"? [x, y, width, height]";
    case AssetType::ShaderVariants:
      return "\"shaders\": shader names to warm up";
    case AssetType::Manifest:
      return nullptr;  // written from "manifest"
  }
  return nullptr;
}

template <typename F>
void ForEachAcceptedType(F&& f) {
  // Stops at the first value that is not a known type, so the types must be numbered from 1
  // without gaps; one placed after a gap would be absent from both the help and the error text.
  for (uint8_t v = 1; pb::IsKnownAssetType(v); ++v) {
    const auto t = static_cast<AssetType>(v);
    // A null text skips the type, which keeps the manifest out of the lists.
    if (const char* fields = TypeFields(t)) f(t, fields);
  }
}

}  // namespace

std::string AcceptedTypes() {
  std::string out;
  ForEachAcceptedType([&](AssetType t, const char*) {
    if (!out.empty()) out += ", ";
    out += pb::AssetTypeName(t);
  });
  return out;
}

std::string DescriptionHelp() {
  std::string out =
      "A bundle description (pack; each item of a store's \"bundles\") is a JSON object:\n"
      "  \"name\"          the bundle's name (required)\n"
      "  \"assets\"        [{\"type\", \"name\", \"path\"?, fields of the type}], in file order;\n"
      "                  \"path\" is stored in lower case, default \"assets/\" + the lower-case name;\n"
      "                  two assets of one type may not share a path (texture and texture2d\n"
      "                  count as one type; a sprite may share its texture's path)\n"
      "  \"scenes\"?       [{\"name\", \"objects\"}]\n"
      "  \"dependencies\"? [bundle names]\n"
      "  \"references\"?   [{\"bundle\", \"asset\"}]: assets of other bundles this one uses\n"
      "  \"manifest\"?     [{\"bundle\", \"dependencies\"}]: makes this the platform bundle, with the\n"
      "                  asset \"AssetBundleManifest\"\n"
      "An object of \"objects\": {\"name\", \"parent\"? (index of an earlier object, default -1),\n"
      "  \"components\"? [component type names], \"survive\"? (false), \"active\"? (true)}\n"
      "Asset types and their fields:\n";
  ForEachAcceptedType([&](AssetType t, const char* fields) {
    // Pads the names to a column of 16: a four-letter name gets 12 spaces. Longer names take a
    // single space, which also keeps the unsigned subtraction from going below zero.
    std::string name(pb::AssetTypeName(t));
    out += "  " + name + std::string(name.size() < 16 ? 16 - name.size() : 1, ' ') + fields + "\n";
  });
  out +=
      "A store description: {\"version\", \"manifestBundle\"? (\"Android\"; \"\" for none),\n"
      "  \"bundles\": [bundle description + \"location\"? (0 Normal, 1 Dynamic), \"group\"? (0)]}\n"
      "Files named in a description (\"file\") are read relative to the description's folder.\n";
  return out;
}

pb::BundleContent ParseBundle(const Json& desc, const std::string& baseDir) {
  if (!desc.is_object()) Bad("a bundle description must be a JSON object");
  pb::BundleContent c;
  // Read first, because the name labels the errors of everything that follows.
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
  // Tests for the key, not for entries: an empty "manifest" list still sets the manifest and adds
  // its asset.
  if (desc.contains("manifest")) {
    std::vector<pb::ManifestEntry> entries;
    for (const Json& m : List(desc, "manifest", c.name))
      entries.push_back(
          {Str(m, "bundle", c.name + " manifest"), Strs(m, "dependencies", c.name + " manifest")});
    c.manifest = std::move(entries);
    // Comes after the described assets and carries no bytes of its own; the content is in
    // c.manifest.
    c.assets.push_back({"assets/assetbundlemanifest", AssetType::Manifest, "AssetBundleManifest", {}});
  }
  return c;
}

StoreDescription ParseStore(const Json& desc, const std::string& baseDir) {
  if (!desc.is_object()) Bad("a store description must be a JSON object");
  StoreDescription s;
  s.version = Str(desc, "version", "store");
  // Read only when present, so that a missing key keeps the default "Android" while an explicit ""
  // replaces it and means no manifest bundle.
  if (desc.contains("manifestBundle")) s.manifestBundle = Str(desc, "manifestBundle", "store");
  for (const Json& b : List(desc, "bundles", "store")) {
    pb::StoreBundle sb;
    sb.content = ParseBundle(b, baseDir);
    // Location and group sit beside the bundle's own keys in the same JSON object. ParseBundle
    // does not look at them, so they are picked up here, after the name is known for error texts.
    sb.location = Int<int32_t>(b, "location", 0, sb.content.name);
    sb.group = Int<int32_t>(b, "group", 0, sb.content.name);
    s.bundles.push_back(std::move(sb));
  }
  return s;
}

// Fields are separated by tabs, so names with spaces stay in one column. Lists of varying length,
// such as an object's components or a manifest entry's dependencies, come last on their line.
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
  // A bundle without a manifest prints no such lines, and neither does one whose manifest is
  // empty.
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
