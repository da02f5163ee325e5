#pragma once
// bundletool's JSON descriptions: one bundle (for `pack`, and each item of a store) and a whole
// store (for `store`), turned into the container writer's input. Files named in a description
// are read relative to `baseDir`. DescriptionHelp() holds the format, as `--help` prints it.
//
//   platform::bundle::BundleContent c = bundletool::ParseBundle(json, "/work/content");
//
// Throws std::runtime_error with a readable text for a bad description. Single-threaded tool.
#include <string>
#include <vector>

#include "platform/Json.h"
#include "platform/bundle/Container.h"
#include "platform/bundle/StoreWriter.h"

namespace bundletool {

platform::bundle::BundleContent ParseBundle(const platform::Json& desc, const std::string& baseDir);

struct StoreDescription {
  std::string version;
  std::string manifestBundle = "Android";
  std::vector<platform::bundle::StoreBundle> bundles;
};
StoreDescription ParseStore(const platform::Json& desc, const std::string& baseDir);

// The description format: the fields of a bundle, of each asset type and of a store.
std::string DescriptionHelp();
// The asset types a description may use, as "text, prefab, ...".
std::string AcceptedTypes();

// The table of contents as text, one line per item.
std::string Dump(const platform::bundle::Toc& toc);

}  // namespace bundletool
