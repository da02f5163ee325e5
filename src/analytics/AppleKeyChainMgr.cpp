/*
 * Caches the device identifier behind a flag instead of testing for empty text, so even an empty
 * answer is asked for only once. A registered reset clears both, making the next call ask again.
 */
#include "analytics/AppleKeyChainMgr.h"

#include "platform/Engine.h"
#include "platform/TestReset.h"

namespace AppEntry {

struct AppleKeyChainMgrReset {
  static void Reset() {
    AppleKeyChainMgr::_initdeviceUniqueIdentifier = false;
    AppleKeyChainMgr::_deviceUniqueIdentifier.clear();
  }
};

namespace {
[[maybe_unused]] const bool kReset = platform::TestReset::Register(&AppleKeyChainMgrReset::Reset);
}

std::string AppleKeyChainMgr::GetDeviceUniqueIdentifier() {
  if (!_initdeviceUniqueIdentifier) {
    _deviceUniqueIdentifier = platform::App().deviceUniqueIdentifier();
    _initdeviceUniqueIdentifier = true;
  }
  return _deviceUniqueIdentifier;
}

}  // namespace AppEntry
