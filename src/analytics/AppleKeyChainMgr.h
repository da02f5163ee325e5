#pragma once
// The one source of the device's unique identifier in the framework: asked of the platform once
// per process, served from memory afterwards.
//
// Main thread only.
#include <string>

namespace AppEntry {

class AppleKeyChainMgr {
 public:
  static std::string GetDeviceUniqueIdentifier();

 private:
  static inline bool _initdeviceUniqueIdentifier = false;
  static inline std::string _deviceUniqueIdentifier;
  friend struct AppleKeyChainMgrReset;
};

}  // namespace AppEntry
