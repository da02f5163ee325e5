#pragma once
// Where a bundle file lies: in the local bundle store (Local), inside the app package
// (Streaming), or Extension, which the runtime bundle table never produces: for paths it counts
// as inside the package, for loading as not inside it. One field of every table entry.
//
//   if (data->Location != AssetBundleLocation::Streaming && !Files::Exists(path)) ...download
//
// A plain value type; any thread may hold one.
#include <cstdint>

namespace DezezOvuridIrived {

enum class AssetBundleLocation : int32_t { Local = 0, Streaming = 1, Extension = 2 };

}  // namespace DezezOvuridIrived
