// A game-logic module for the bridge's tests, built in several variants from this one source
// (TEST_MODULE_VARIANT): every hook, PlaySound alone, PlaySound with a wrong signature text, no
// hook type at all, and a second full module that names itself otherwise. Each hook writes one
// log line through the framework, so a test sees which module's hook ran with which arguments.
#include <string>

#include "core/GameCSCallerHooks.h"
#include "platform/Log.h"
#include "platform/ModuleAbi.h"

#ifndef TEST_MODULE_NAME
#define TEST_MODULE_NAME "module"
#endif

namespace {

void Say(const std::string& what) {
  platform::Log::Info(std::string(TEST_MODULE_NAME) + " " + what);
}

struct GameCSCaller {
  static void SetSpineMaterial(platform::GameObject*, std::shared_ptr<platform::Material>,
                               std::shared_ptr<platform::Material>) {
    Say("SetSpineMaterial");
  }
  static void ShrinkMemoryPool() { Say("ShrinkMemoryPool"); }
  static void PlaySound(int wiseId) { Say("PlaySound " + std::to_string(wiseId)); }
  static void DownloadAssetBundle(const std::string& fileName, const std::string& bundleName, bool need,
                                  AppEntry::DownloadAssetBundleCompletion completion) {
    Say("DownloadAssetBundle " + fileName + " " + bundleName + " " + (need ? "true" : "false"));
    if (completion) completion(nullptr, 7, "from the module");
  }
  static std::shared_ptr<platform::Shader> ShaderFind(const std::string& name) {
    Say("ShaderFind " + name);
    return nullptr;
  }
  static std::optional<std::string> ReadLuaFileStringFromAssetBundle(const std::string& name) {
    return "lua of " + name;
  }
  static bool IsSimulator() { return true; }
  static bool DebugConfigDownAssetIsValid(const std::string& name) { return name != "ok"; }
  static void DoLoginSdkRt(int sdkType, const std::string& user, const std::string& id) {
    Say("DoLoginSdkRt " + std::to_string(sdkType) + " " + user + " " + id);
  }
};

template <class Fn>
void* Address(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

namespace H = AppEntry::HookNames;
namespace S = AppEntry::HookSignatures;
namespace T = AppEntry::HookTypes;

#if defined(TEST_MODULE_PLAYSOUND_ONLY)
const LauncherModuleFunction kFunctions[] = {
    {H::PlaySound, S::PlaySound, Address<T::PlaySound>(&GameCSCaller::PlaySound)},
};
const std::span<const LauncherModuleFunction> kHooks(kFunctions);
#elif defined(TEST_MODULE_WRONG_SIGNATURE)
const LauncherModuleFunction kFunctions[] = {
    {H::PlaySound, "void(long)", Address<T::PlaySound>(&GameCSCaller::PlaySound)},
    {H::IsSimulator, S::IsSimulator, Address<T::IsSimulator>(&GameCSCaller::IsSimulator)},
};
const std::span<const LauncherModuleFunction> kHooks(kFunctions);
#else
const std::span<const LauncherModuleFunction> kHooks = AppEntry::AllHooks<GameCSCaller>();
#endif

#if defined(TEST_MODULE_NO_HOOK_TYPE)
const char* kTypeName = "SomethingElse";
#else
const char* kTypeName = AppEntry::kGameCSCallerTypeName;
#endif

const LauncherModuleType kTypes[] = {{kTypeName, kHooks.data(), kHooks.size()}};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LauncherModuleTable* LauncherModuleTypes() {
  static const LauncherModuleTable table{LAUNCHER_MODULE_ABI_VERSION, kTypes, 1};
  return &table;
}
