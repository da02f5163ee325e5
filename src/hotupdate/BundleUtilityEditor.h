#pragma once
// The authoring tool's side of the bundle utilities. Nothing of it runs in the launcher: the
// class is empty and stays part of the public surface only.
namespace DezezOvuridIrived {

class BundleUtilityEditor {};

}  // namespace DezezOvuridIrived
