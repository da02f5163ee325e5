#include "bundles/ResMgr.h"

#include "bundles/ResVersionABMode.h"
#include "platform/TestReset.h"

namespace DezezOvuridIrived {
namespace {
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<ResMgr>();
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  ResMgr::IS_AB_MODE = true;
  ResMgr::IsUseDynamicRes = true;
});
}  // namespace

ResMgr::ResMgr() : _resVersion(std::make_unique<ResVersionABMode>()) {
  IS_AB_MODE = true;
  IsUseDynamicRes = true;
}

bool ResMgr::IsResidentRes(const std::string& name) const {
  return !name.empty() && _dicResidentAssertBundle.contains(name);
}

void ResMgr::AddResidentResSingle(const std::string& name) {
  if (!name.empty()) _dicResidentAssertBundle[name] = 1;
}

std::unordered_map<std::string, std::shared_ptr<ResItem::ResItemData>>& ResMgr::GetLocalVersionInfo() {
  return _resVersion->DataMap;
}

bool ResMgr::IsExistBundle(const std::string& bundleName) const {
  return _resVersion->DataMap.contains(bundleName);
}

int64_t ResMgr::GetResGroupSize64(int32_t group) const {
  return _resVersion->GetResGroupSize64(group);
}

int32_t ResMgr::GetResGroupSize(int32_t group) const {
  return _resVersion->GetResGroupSize(group);
}

void ResMgr::UpdateResItem(const std::string& resName, int32_t size, const std::string& md5) {
  _resVersion->UpdateResItem(resName, size, md5);
}

}  // namespace DezezOvuridIrived
