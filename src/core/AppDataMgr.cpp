/*
 * Keeps values of any type by name and returns copies of them, with an empty std::any for an
 * unknown name.
 */
#include "core/AppDataMgr.h"

namespace AppEntry {

void AppDataMgr::SetData(const std::string& name, std::any data) {
  _dataDict[name] = std::move(data);
}

std::any AppDataMgr::GetData(std::string_view name) const {
  auto it = _dataDict.find(name);
  return it == _dataDict.end() ? std::any() : it->second;
}

void AppDataMgr::ClearServerConfig() {
  ServerJson.reset();
  // Releases only this reference; a reader that shares the list keeps it alive.
  NewServerBundleInfos.reset();
}

}  // namespace AppEntry
