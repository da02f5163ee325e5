/*
 * Builds a bundle store in one folder. WriteStore appends the manifest bundle to the given ones,
 * checks them all, writes each file under a name taken from its bytes, and finishes with the
 * version list. The first failure ends the run with a text in the result; bundle files written
 * before it stay on disk.
 */
#include "platform/bundle/StoreWriter.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/bundle/Payloads.h"

namespace platform::bundle {

namespace {

std::string Md5Hex(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  auto digest = md5.Final();
  return ToHexLower(ByteSpan(digest.data(), digest.size()));
}

}  // namespace

BundleContent ManifestBundle(const std::string& name, const std::vector<StoreBundle>& bundles) {
  BundleContent c;
  c.name = name;
  std::vector<ManifestEntry> entries;
  entries.reserve(bundles.size());
  for (const StoreBundle& b : bundles)
    entries.push_back({b.content.name, b.content.dependencies});
  c.manifest = std::move(entries);
  // The asset has no bytes of its own; the dependency data travels in c.manifest.
  c.assets.push_back(
      {"assets/" + std::string("assetbundlemanifest"), AssetType::Manifest, "AssetBundleManifest", {}});
  return c;
}

std::string VersionListText(std::string_view versionId, const std::vector<StoreEntry>& entries) {
  std::string out(versionId);
  out += '\n';
  for (const StoreEntry& e : entries)
    out += e.name + '\t' + e.md5 + '\t' + std::to_string(e.size) + '\t' + std::to_string(e.location) + '\t' +
           std::to_string(e.group) + '\n';
  return out;
}

StoreResult WriteStore(const StoreOptions& options, const std::vector<StoreBundle>& bundles) {
  StoreResult result;
  std::vector<StoreBundle> all = bundles;
  // Built from `bundles`, not `all`, so the manifest has no entry for itself. Being in `all`, it
  // goes through the same checks, and a given bundle that shares its name is refused.
  if (!options.manifestBundle.empty()) all.push_back({ManifestBundle(options.manifestBundle, bundles), 0, 0});
  // Refuse bad content before any file is written.
  for (size_t i = 0; i < all.size(); ++i) {
    const BundleContent& c = all[i].content;
    for (size_t j = 0; j < i; ++j)
      if (all[j].content.name == c.name) {
        result.error = "bundle '" + c.name + "' is named twice";
        return result;
      }
    if (std::string err = CheckContent(c); !err.empty()) {
      result.error = err;
      return result;
    }
  }
  if (std::string err = Files::CreateDirectories(options.folder); !err.empty()) {
    result.error = "cannot create " + options.folder + ": " + err;
    return result;
  }
  for (const StoreBundle& b : all) {
    std::string bytes = WriteBundle(b.content, options.prefix);
    StoreEntry e;
    e.name = b.content.name;
    // The hash covers the prefix too, so the same content under another prefix gets another file
    // name.
    e.md5 = Md5Hex(bytes);
    e.file = options.folder + "/" + e.md5;
    e.size = static_cast<int64_t>(bytes.size());
    e.location = b.location;
    e.group = b.group;
    if (std::string err = Files::WriteAtomic(e.file, bytes); !err.empty()) {
      result.error = "cannot write " + e.file + ": " + err;
      return result;
    }
    result.entries.push_back(std::move(e));
  }
  // Written last, so the list never names a bundle file that has yet to be written.
  result.versionFile = options.folder + "/" + options.versionFile;
  if (std::string err =
          Files::WriteAtomic(result.versionFile, VersionListText(options.versionId, result.entries));
      !err.empty())
    result.error = "cannot write " + result.versionFile + ": " + err;
  return result;
}

}  // namespace platform::bundle
