/*
 * Turns a state into a string literal, so the returned pointer stays valid for the whole program
 * and must not be freed.
 */
#include "bundles/ResItemState.h"

namespace DezezOvuridIrived {

const char* ResItemStateName(ResItemState state) {
  switch (state) {
    case ResItemState::Loading:
      return "Loading";
    case ResItemState::Loaded:
      return "Loaded";
    case ResItemState::Unused:
      return "Unused";
    case ResItemState::WillUnload:
      return "WillUnload";
    case ResItemState::Unloaded:
      return "Unloaded";
  }
  return "";
}

}  // namespace DezezOvuridIrived
