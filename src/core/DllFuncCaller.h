#pragma once
// The launcher's side of the game-logic module's hook table: one typed slot per hook and a
// forwarder for each, which the launcher, the bundle manager, the data-table parser, the
// sign-in bridge and (through its hook slots) the UI toolkit call. An unbound hook gives a
// fixed answer: IsSimulator false, DebugConfigDownAssetIsValid true, ShaderFind and
// ReadLuaFileStringFromAssetBundle nothing, DownloadAssetBundle completes at once with no
// bundle and an error, the others do nothing.
//
//   DllFuncCaller::PlaySound(12);                       // nothing until a module binds it
//   DllFuncCaller::_playSoundDel = [](int id) { ... };  // what the binding does
//
// Init binds, once per run, every hook that the main module's type "GameCSCaller" provides with
// the signature text of GameCSCallerHooks.h. What it cannot bind stays unbound: a missing type
// leaves every hook so and logs one error, a hook whose signature text differs logs an error
// naming both texts, and a hook the type does not provide is left unbound without a log line.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/GameCSCallerHooks.h"
#include "platform/Material.h"
#include "platform/ModuleRuntime.h"

namespace AppEntry {

class DllFuncCaller {
 public:
  // Result code of DownloadAssetBundle while no module provides it.
  static constexpr int64_t kUnboundHookCode = -1;

  static inline bool IsInit = false;

  // Once per run: sets IsInit, finds "GameCSCaller" in the module and binds its hooks. Later
  // calls, with any module, change nothing.
  static void Init(const platform::LoadedModule* gameAss);
  // Binds the nine slots, in the table's order, from _csCaller.
  static void InitDelegates();
  // The static function `funName` of _csCaller as a callback of type Fn; empty when the type has
  // no such function (nothing logged) or its signature text is not `signature` (logged).
  template <class Fn>
  static Fn CreateDelegate(const char* funName, const char* signature);

  // The hook type found in the main module; null before Init or when the module has none.
  static inline const platform::ModuleType* _csCaller = nullptr;

  // --- the slots, in binding order; empty until bound ---
  static inline std::function<void(platform::GameObject* wrapTarget, std::shared_ptr<platform::Material> mat,
                                   std::shared_ptr<platform::Material> newMat)>
      _setSpineMaterialDel;
  static inline std::function<void()> _shrinkMemoryPoolDel;
  static inline std::function<void(int wiseId)> _playSoundDel;
  static inline std::function<void(const std::string& fileName, const std::string& bundleName,
                                   bool needLoadAssetBundle, DownloadAssetBundleCompletion completion)>
      _downloadAssetBundle;
  static inline std::function<std::shared_ptr<platform::Shader>(const std::string& name)> _shaderFindDel;
  static inline std::function<std::optional<std::string>(const std::string& name)>
      _readLuaFileStringFromAssetBundleDel;
  static inline std::function<bool()> _isSimulatorDel;
  static inline std::function<bool(const std::string& resBundleName)> _debugConfigDownAssetIsValid;
  static inline std::function<void(int sdkType, const std::string& userName, const std::string& openId)>
      _doLoginSdkRtDel;

  // --- the forwarders ---
  static void SetSpineMaterial(platform::GameObject* wrapTarget, std::shared_ptr<platform::Material> mat,
                               std::shared_ptr<platform::Material> newMat);
  static void ShrinkMemoryPool();
  static void PlaySound(int wiseId);
  static void DownloadAssetBundle(const std::string& fileName, const std::string& bundleName,
                                  bool needLoadAssetBundle, DownloadAssetBundleCompletion completion);
  static std::shared_ptr<platform::Shader> ShaderFind(const std::string& name);
  static std::optional<std::string> ReadLuaFileStringFromAssetBundle(const std::string& name);
  static bool IsSimulator();
  static bool DebugConfigDownAssetIsValid(const std::string& resBundleName);
  static void DoLoginSdkRt(int sdkType, const std::string& userName, const std::string& openId);

  // Points the UI toolkit's hook slots (sound, material, shader) at the forwarders.
  static void InstallToolkitHooks();
};

}  // namespace AppEntry
