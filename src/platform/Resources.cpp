#include "platform/Resources.h"

#include "platform/Engine.h"
#include "platform/Files.h"

namespace platform {

std::optional<std::string> Resources::LoadText(std::string_view name) {
  // Names are package-internal; a name that climbs out of the folder is no resource.
  if (!Files::StaysInside(name)) return std::nullopt;
  std::string base = App().resourcesPath() + "/" + std::string(name);
  for (const char* ext : {".json", ".txt", ".bytes", ""}) {
    std::string path = base + ext;
    if (Files::Exists(path)) return Files::ReadAll(path);
  }
  return std::nullopt;
}

}  // namespace platform
