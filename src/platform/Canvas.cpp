/*
 * Registers the canvas types, mask and renderer during static initialisation.
 */
#include "platform/Canvas.h"

#include "platform/Scene.h"
#include "platform/SpriteMask.h"

namespace platform {
namespace {
// `&&` stops at the first false, leaving later types unregistered.
[[maybe_unused]] const bool kRegistered =
    ComponentRegistry::Register<Canvas>() && ComponentRegistry::Register<CanvasScaler>() &&
    ComponentRegistry::Register<SpriteMask>() && ComponentRegistry::Register<Renderer>();
}  // namespace
}  // namespace platform
