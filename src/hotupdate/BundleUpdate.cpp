#include "hotupdate/BundleUpdate.h"

#include "platform/TestReset.h"

namespace DezezOvuridIrived {
namespace {
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  BundleUpdate::ExistStreamingVersion = false;
  BundleUpdate::StreamingVersionID.clear();
  BundleUpdate::StreamingAssetInfos.clear();
  BundleUpdate::StreamingAssetMD5Infos.clear();
  BundleUpdate::ExtensionAssetInfos.clear();
});
}  // namespace
}  // namespace DezezOvuridIrived
