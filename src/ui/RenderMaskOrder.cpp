/*
 * Registers the mask-order component in the component registry during static initialisation.
 */
#include "ui/RenderMaskOrder.h"

#include "platform/Scene.h"

namespace AppEntry {
namespace {
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<RenderMaskOrder>();
}  // namespace
}  // namespace AppEntry
