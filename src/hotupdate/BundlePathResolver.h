#pragma once
// Builds the in-package address of a file below the bundle save folder, in the plain form
// ("{package}!assets/{dir}/{path}") or the URL form ("jar:file://{package}!/assets/{dir}/{path}").
// A subclass may choose another save folder. Nothing in the launcher calls it; game code may.
//
//   BundlePathResolver resolver;   // also becomes BundlePathResolver::instance()
//   std::string url = resolver.GetBundleSourceFile("ui/main", true);
//
// Main thread only.
#include <string>

namespace DezezOvuridIrived {

class BundlePathResolver {
 public:
  // The most recently made resolver that is still alive, or nullptr. Not owned: whoever made
  // the resolver owns it; its destruction clears this.
  static BundlePathResolver* instance();

  BundlePathResolver();
  virtual ~BundlePathResolver();
  BundlePathResolver(const BundlePathResolver&) = delete;
  BundlePathResolver& operator=(const BundlePathResolver&) = delete;

  virtual std::string BundleSaveDirName() const { return "_bundleTemp"; }
  // Empty, with a logged error, for a path that climbs out of the save folder ("..", absolute).
  std::string GetBundleSourceFile(const std::string& path, bool urlForm) const;
};

}  // namespace DezezOvuridIrived
