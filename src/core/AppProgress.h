#pragma once
// Milestones (0 to 1) of the start panel's progress bar, raised by the patch update and the check.
//
//   bus.TriggerEvent(AppEventType::UpdateProgressValue, AppProgress::ResUpdate);

namespace AppEntry {

struct AppProgress {
  static constexpr float AppStart = 0.0f;
  static constexpr float ResCheckVer = 0.05f;     // version lists loaded
  static constexpr float ResUpdate = 0.1f;        // downloads start
  static constexpr float ResUpdateFinish = 0.2f;  // downloads done
  static constexpr float ResCheck = 0.2f;         // check starts
  static constexpr float ResCheckFinish = 0.25f;  // check done
  static constexpr float VerUpdateFinish = 0.3f;  // update finished
};

}  // namespace AppEntry
