#pragma once
// The store of the servers' answers: the version check keeps the version rules, the cluster list
// and the addresses in use here, the patch update the server's version list; the game code reads
// them. Nothing is persisted.
//
//   AppDataMgr::Instance().SetData("AppClusterListUrl", std::string(url));
//   if (auto* url = AppDataMgr::Instance().GetDataAs<std::string>("AppClusterListUrl")) ...
//
// Main thread only.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Singleton.h"
#include "platform/Json.h"

namespace DezezOvuridIrived {
class AssetInfoMap;  // a parsed version list in list order; the hot update defines it
}

namespace AppEntry {

class AppDataMgr : public Singleton<AppDataMgr> {
 public:
  using BundleInfoMap = DezezOvuridIrived::AssetInfoMap;

  // Inserts or replaces the value under `name`.
  void SetData(const std::string& name, std::any data);
  // The value under `name`; an empty std::any when there is none.
  std::any GetData(std::string_view name) const;
  // The value under `name` when it holds a T; nullptr otherwise. Valid until the name is set again.
  template <class T>
  const T* GetDataAs(std::string_view name) const {
    auto it = _dataDict.find(name);
    return it == _dataDict.end() ? nullptr : std::any_cast<T>(&it->second);
  }

  // Drops the version rules and the server's version list; the other fields stay.
  void ClearServerConfig();

  // The whole parsed version-rules answer.
  std::optional<platform::Json> ServerJson;
  // The whole cluster-list answer, when it holds "clusters".
  std::optional<platform::Json> ClusterJson;
  // The server's version list by bundle name, in list order; shared with the game code that reads it.
  std::shared_ptr<BundleInfoMap> NewServerBundleInfos;
  // The hot-update base in use.
  std::string HotUpdateUrl;
  // The address of the version rules.
  std::string ServerJsonUrl;

 private:
  std::map<std::string, std::any, std::less<>> _dataDict;
};

}  // namespace AppEntry
