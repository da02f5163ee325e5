/*
 * Turns a path below the save folder into its address inside the app package, and tracks the
 * current resolver in one static pointer.
 */
#include "hotupdate/BundlePathResolver.h"

#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace DezezOvuridIrived {
namespace {
BundlePathResolver*& Instance() {
  static BundlePathResolver* current = nullptr;
  return current;
}
}  // namespace

BundlePathResolver* BundlePathResolver::instance() {
  return Instance();
}

BundlePathResolver::BundlePathResolver() {
  Instance() = this;
}

BundlePathResolver::~BundlePathResolver() {
  // A resolver made later may be current by now, and this one's end must not unset it.
  if (Instance() == this) Instance() = nullptr;
}

std::string BundlePathResolver::GetBundleSourceFile(const std::string& path, bool urlForm) const {
  // An empty path skips the check and gives the folder itself, with a trailing slash.
  if (!path.empty() && !platform::Files::StaysInside(path)) {
    platform::Log::Error("GetBundleSourceFile: refused a path outside the bundle folder: " + path);
    return "";
  }
  const char* format = urlForm ? "jar:file://{0}!/assets/{1}/{2}" : "{0}!assets/{1}/{2}";
  return platform::Format(format, platform::App().packagePath(), BundleSaveDirName(), path);
}

}  // namespace DezezOvuridIrived
