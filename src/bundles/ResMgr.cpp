#include "bundles/ResMgr.h"

#include "platform/TestReset.h"

namespace DezezOvuridIrived {
namespace {
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<ResMgr>();
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  ResMgr::IS_AB_MODE = true;
  ResMgr::IsUseDynamicRes = true;
});
}  // namespace
}  // namespace DezezOvuridIrived
