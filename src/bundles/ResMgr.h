#pragma once
// The bundle manager: owns the runtime bundle table and every loaded bundle item. The boot
// creates it on the top-level object "ResMgr", the only manager object that survives scene
// loads. Its table, items and unload pass come with the bundle subsystem.
//
// Main thread only.
#include "core/ComponentSingleton.h"

namespace DezezOvuridIrived {

class ResMgr : public AppEntry::ComponentSingleton<ResMgr> {
  ENGINE_COMPONENT("DezezOvuridIrived.ResMgr")
 public:
  // Bundle mode: assets come from bundles (on in this build).
  static inline bool IS_AB_MODE = true;
  static inline bool IsUseDynamicRes = true;
};

}  // namespace DezezOvuridIrived
