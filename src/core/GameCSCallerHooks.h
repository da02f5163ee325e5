#pragma once
// The hook-table contract between the launcher and the main game-logic module: the hook type's
// name, each hook's name, its C++ function type and the signature text its table entry must
// carry. The module includes this to declare its table; the launcher's DllFuncCaller binds a hook
// only when the entry's text equals the text here.
//
//   {HookNames::PlaySound, HookSignatures::PlaySound,
//    reinterpret_cast<void*>(static_cast<HookTypes::PlaySound>(&GameCSCaller::PlaySound))},
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/ModuleAbi.h"

namespace platform {
class AssetBundle;
class GameObject;
struct Material;
struct Shader;
}  // namespace platform

namespace AppEntry {

// How a DownloadAssetBundle request ends: the loaded bundle (null when none), a result code (0:
// success) and an error text ("" on success).
using DownloadAssetBundleCompletion = std::function<void(std::shared_ptr<platform::AssetBundle> bundle,
                                                         int64_t code, const std::string& error)>;

inline constexpr const char* kGameCSCallerTypeName = "GameCSCaller";

namespace HookNames {
inline constexpr const char* SetSpineMaterial = "SetSpineMaterial";
inline constexpr const char* ShrinkMemoryPool = "ShrinkMemoryPool";
inline constexpr const char* PlaySound = "PlaySound";
inline constexpr const char* DownloadAssetBundle = "DownloadAssetBundle";
inline constexpr const char* ShaderFind = "ShaderFind";
inline constexpr const char* ReadLuaFileStringFromAssetBundle = "ReadLuaFileStringFromAssetBundle";
inline constexpr const char* IsSimulator = "IsSimulator";
inline constexpr const char* DebugConfigDownAssetIsValid = "DebugConfigDownAssetIsValid";
inline constexpr const char* DoLoginSdkRt = "DoLoginSdkRt";
}  // namespace HookNames

namespace HookTypes {
using SetSpineMaterial = void (*)(platform::GameObject* wrapTarget, std::shared_ptr<platform::Material> mat,
                                  std::shared_ptr<platform::Material> newMat);
using ShrinkMemoryPool = void (*)();
using PlaySound = void (*)(int wiseId);
using DownloadAssetBundle = void (*)(const std::string& fileName, const std::string& bundleName,
                                     bool needLoadAssetBundle, DownloadAssetBundleCompletion completion);
using ShaderFind = std::shared_ptr<platform::Shader> (*)(const std::string& name);
using ReadLuaFileStringFromAssetBundle = std::optional<std::string> (*)(const std::string& name);
using IsSimulator = bool (*)();
using DebugConfigDownAssetIsValid = bool (*)(const std::string& resBundleName);
using DoLoginSdkRt = void (*)(int sdkType, const std::string& userName, const std::string& openId);
}  // namespace HookTypes

namespace HookSignatures {
inline constexpr const char* SetSpineMaterial =
    "void(platform::GameObject*, std::shared_ptr<platform::Material>, std::shared_ptr<platform::Material>)";
inline constexpr const char* ShrinkMemoryPool = "void()";
inline constexpr const char* PlaySound = "void(int)";
inline constexpr const char* DownloadAssetBundle =
    "void(const std::string&, const std::string&, bool, AppEntry::DownloadAssetBundleCompletion)";
inline constexpr const char* ShaderFind = "std::shared_ptr<platform::Shader>(const std::string&)";
inline constexpr const char* ReadLuaFileStringFromAssetBundle =
    "std::optional<std::string>(const std::string&)";
inline constexpr const char* IsSimulator = "bool()";
inline constexpr const char* DebugConfigDownAssetIsValid = "bool(const std::string&)";
inline constexpr const char* DoLoginSdkRt = "void(int, const std::string&, const std::string&)";
}  // namespace HookSignatures

// The table entries of all nine hooks of a module's hook type `Caller`, which defines each as a
// static function of the type above:
//   const auto hooks = AppEntry::AllHooks<GameCSCaller>();
//   const LauncherModuleType types[] = {{AppEntry::kGameCSCallerTypeName, hooks.data(), hooks.size()}};
template <class Caller>
std::span<const LauncherModuleFunction> AllHooks() {
  auto entry = [](const char* name, const char* signature, auto function) {
    return LauncherModuleFunction{name, signature, reinterpret_cast<void*>(function)};
  };
  static const LauncherModuleFunction table[] = {
      entry(HookNames::SetSpineMaterial, HookSignatures::SetSpineMaterial,
            static_cast<HookTypes::SetSpineMaterial>(&Caller::SetSpineMaterial)),
      entry(HookNames::ShrinkMemoryPool, HookSignatures::ShrinkMemoryPool,
            static_cast<HookTypes::ShrinkMemoryPool>(&Caller::ShrinkMemoryPool)),
      entry(HookNames::PlaySound, HookSignatures::PlaySound,
            static_cast<HookTypes::PlaySound>(&Caller::PlaySound)),
      entry(HookNames::DownloadAssetBundle, HookSignatures::DownloadAssetBundle,
            static_cast<HookTypes::DownloadAssetBundle>(&Caller::DownloadAssetBundle)),
      entry(HookNames::ShaderFind, HookSignatures::ShaderFind,
            static_cast<HookTypes::ShaderFind>(&Caller::ShaderFind)),
      entry(HookNames::ReadLuaFileStringFromAssetBundle, HookSignatures::ReadLuaFileStringFromAssetBundle,
            static_cast<HookTypes::ReadLuaFileStringFromAssetBundle>(
                &Caller::ReadLuaFileStringFromAssetBundle)),
      entry(HookNames::IsSimulator, HookSignatures::IsSimulator,
            static_cast<HookTypes::IsSimulator>(&Caller::IsSimulator)),
      entry(HookNames::DebugConfigDownAssetIsValid, HookSignatures::DebugConfigDownAssetIsValid,
            static_cast<HookTypes::DebugConfigDownAssetIsValid>(&Caller::DebugConfigDownAssetIsValid)),
      entry(HookNames::DoLoginSdkRt, HookSignatures::DoLoginSdkRt,
            static_cast<HookTypes::DoLoginSdkRt>(&Caller::DoLoginSdkRt)),
  };
  return table;
}

}  // namespace AppEntry
