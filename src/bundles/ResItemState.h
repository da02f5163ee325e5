#pragma once
// The life states of a bundle item (ResItem): loading, loaded, two release steps towards the
// unload, and unloaded. The item, its load queues and the bundle manager's unload pass step it.
//
//   if (item->State == ResItemState::WillUnload) item->Unload(false);
//
// A plain value type; any thread may hold one.
#include <cstdint>

namespace DezezOvuridIrived {

enum class ResItemState : int32_t { Loading = 0, Loaded = 1, Unused = 2, WillUnload = 3, Unloaded = 4 };

// The value's name ("Loading", ...); "" for a value outside the five.
const char* ResItemStateName(ResItemState state);

}  // namespace DezezOvuridIrived
