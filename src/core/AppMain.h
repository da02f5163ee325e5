#pragma once
// The boot component of the first scene. When it starts it sets the invariant culture, makes
// the object "AppManager" for the launcher's managers and runs the boot task StartUp, which
// creates the managers, brings up the start-up texts and screens, then starts crash reporting,
// the version check and the SDKs. From there the version check drives the start-up.
//
// Main thread only.
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/GameObject.h"

namespace AppEntry {

class AppMain : public platform::Component {
  ENGINE_COMPONENT("AppEntry.AppMain")
 public:
  // The cached boot component; found again in the loaded scenes when the cache is empty or dead.
  static AppMain* Instance();

  // Names of the metadata modules the ahead-of-time build carries, for the game code.
  static const std::vector<std::string>& AOTMetaAssemblyNames();

  // Root of the launcher's manager objects; made at start when unset.
  platform::Ref<platform::GameObject> GoManagerRoot;

 protected:
  void Start() override;

 private:
  platform::Task StartUp();

  static inline platform::Ref<AppMain> _instance;
  friend struct AppMainReset;
};

// The boot scene built into the program: the object "AppMain", marked to survive scene loads,
// with the boot component and the analytics reporter.
void RegisterBootScene();
inline constexpr const char* kBootSceneName = "boot";

}  // namespace AppEntry
