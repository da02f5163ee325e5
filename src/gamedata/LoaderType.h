#pragma once
// The kind of a built-in resource loader (LoaderBase::LoaderType): stored by Init, read back by
// the derived loaders that tell themselves apart by it.
namespace AppEntry {

enum class LoaderType {
  None = 0,
  Anim = 1,
  UI = 2,
};

}  // namespace AppEntry
