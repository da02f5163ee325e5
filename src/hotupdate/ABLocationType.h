#pragma once
// Where the start-up update leaves a bundle: fetched at start (Normal) or on first load by the
// bundle manager (Dynamic). Field 4 of a version-list entry; the reader keeps any 32-bit value
// as written, so code that switches on it must expect values outside the two names.
#include <cstdint>

namespace DezezOvuridIrived {

enum class ABLocationType : int32_t { Normal = 0, Dynamic = 1 };

}  // namespace DezezOvuridIrived
