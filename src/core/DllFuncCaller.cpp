/*
 * Binds the game module's functions to typed slots and forwards the launcher's calls through them.
 * Init finds the hook type, InitDelegates walks the slots, and CreateDelegate checks each
 * signature before it casts the address. Forwarders test their slot at every call, so they work
 * before, during and after binding. The slots hold bare addresses, so the module must stay loaded
 * while they can be called.
 */
#include "core/DllFuncCaller.h"

#include "core/AppLogMgr.h"
#include "platform/TestReset.h"
#include "platform/ui/Toolkit.h"

namespace AppEntry {
namespace {

// The slots need emptying as well as the flag: InitDelegates skips a hook it cannot find, so an
// old binding would otherwise survive into the next Init.
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  DllFuncCaller::IsInit = false;
  DllFuncCaller::_csCaller = nullptr;
  DllFuncCaller::_setSpineMaterialDel = nullptr;
  DllFuncCaller::_shrinkMemoryPoolDel = nullptr;
  DllFuncCaller::_playSoundDel = nullptr;
  DllFuncCaller::_downloadAssetBundle = nullptr;
  DllFuncCaller::_shaderFindDel = nullptr;
  DllFuncCaller::_readLuaFileStringFromAssetBundleDel = nullptr;
  DllFuncCaller::_isSimulatorDel = nullptr;
  DllFuncCaller::_debugConfigDownAssetIsValid = nullptr;
  DllFuncCaller::_doLoginSdkRtDel = nullptr;
});

}  // namespace

// The template body is in this source file, so only code here can instantiate it.
template <class Fn>
Fn DllFuncCaller::CreateDelegate(const char* funName, const char* signature) {
  if (!_csCaller) return nullptr;
  const platform::ModuleFunction* fn = _csCaller->FindFunction(funName);
  // A function the type lacks is passed over without a log, unlike a signature that differs.
  if (!fn) return nullptr;
  // The cast below checks nothing, so this text comparison is the only guard against calling a
  // function through the wrong type, which is undefined behaviour. The match is exact: even a
  // different space leaves the hook unbound.
  if (fn->signature != signature) {
    AppLogMgr::LogError(std::string("DllFuncCaller: GameCSCaller.") + funName + " is " + fn->signature +
                        ", not " + signature + "; left unbound");
    return nullptr;
  }
  return Fn(reinterpret_cast<Fn>(fn->address));
}

void DllFuncCaller::Init(const platform::LoadedModule* gameAss) {
  if (IsInit) return;
  // Set before the lookup, so a first call with a null module, or one without the type, also uses
  // up the single attempt.
  IsInit = true;
  _csCaller = gameAss ? gameAss->FindType(kGameCSCallerTypeName) : nullptr;
  if (!_csCaller) {
    AppLogMgr::LogError("DllFuncCaller: the main module has no type GameCSCaller; every hook stays unbound");
    return;
  }
  InitDelegates();
}

void DllFuncCaller::InitDelegates() {
  // The slots take the plain function pointers; an empty one stays an empty std::function.
  auto bind = [](auto& slot, auto fn) {
    // A hook that was not found leaves its slot as it was, so a callback assigned by hand before
    // Init stays; a found one replaces it.
    if (fn) slot = fn;
  };
  // In each call the type, name and signature must belong to the same hook. With the signature of
  // one and the type of another, the check could pass and the cast would still be wrong.
  bind(_setSpineMaterialDel, CreateDelegate<HookTypes::SetSpineMaterial>(HookNames::SetSpineMaterial,
                                                                         HookSignatures::SetSpineMaterial));
  bind(_shrinkMemoryPoolDel, CreateDelegate<HookTypes::ShrinkMemoryPool>(HookNames::ShrinkMemoryPool,
                                                                         HookSignatures::ShrinkMemoryPool));
  bind(_playSoundDel, CreateDelegate<HookTypes::PlaySound>(HookNames::PlaySound, HookSignatures::PlaySound));
  bind(_downloadAssetBundle, CreateDelegate<HookTypes::DownloadAssetBundle>(
                                 HookNames::DownloadAssetBundle, HookSignatures::DownloadAssetBundle));
  bind(_shaderFindDel,
       CreateDelegate<HookTypes::ShaderFind>(HookNames::ShaderFind, HookSignatures::ShaderFind));
  bind(_readLuaFileStringFromAssetBundleDel,
       CreateDelegate<HookTypes::ReadLuaFileStringFromAssetBundle>(
           HookNames::ReadLuaFileStringFromAssetBundle, HookSignatures::ReadLuaFileStringFromAssetBundle));
  bind(_isSimulatorDel,
       CreateDelegate<HookTypes::IsSimulator>(HookNames::IsSimulator, HookSignatures::IsSimulator));
  bind(_debugConfigDownAssetIsValid,
       CreateDelegate<HookTypes::DebugConfigDownAssetIsValid>(HookNames::DebugConfigDownAssetIsValid,
                                                              HookSignatures::DebugConfigDownAssetIsValid));
  bind(_doLoginSdkRtDel,
       CreateDelegate<HookTypes::DoLoginSdkRt>(HookNames::DoLoginSdkRt, HookSignatures::DoLoginSdkRt));
}

void DllFuncCaller::SetSpineMaterial(platform::GameObject* wrapTarget,
                                     std::shared_ptr<platform::Material> mat,
                                     std::shared_ptr<platform::Material> newMat) {
  if (_setSpineMaterialDel) _setSpineMaterialDel(wrapTarget, std::move(mat), std::move(newMat));
}

void DllFuncCaller::ShrinkMemoryPool() {
  if (_shrinkMemoryPoolDel) _shrinkMemoryPoolDel();
}

void DllFuncCaller::PlaySound(int wiseId) {
  if (_playSoundDel) _playSoundDel(wiseId);
}

void DllFuncCaller::DownloadAssetBundle(const std::string& fileName, const std::string& bundleName,
                                        bool needLoadAssetBundle, DownloadAssetBundleCompletion completion) {
  // Once bound, the hook takes over the completion and the duty to call it; nothing here waits for
  // it or watches for an answer.
  if (_downloadAssetBundle) {
    _downloadAssetBundle(fileName, bundleName, needLoadAssetBundle, std::move(completion));
    // The completion has been moved from, so falling through to the unbound answer would use a
    // callback in an unspecified state.
    return;
  }
  // Nobody would ever answer: the asking bundle must not stay loading for ever.
  if (completion)
    completion(nullptr, kUnboundHookCode, "DownloadAssetBundle is not bound (bundle " + bundleName + ")");
}

std::shared_ptr<platform::Shader> DllFuncCaller::ShaderFind(const std::string& name) {
  return _shaderFindDel ? _shaderFindDel(name) : nullptr;
}

std::optional<std::string> DllFuncCaller::ReadLuaFileStringFromAssetBundle(const std::string& name) {
  // Callers cannot tell an unbound hook from a bound one that returns nullopt.
  return _readLuaFileStringFromAssetBundleDel ? _readLuaFileStringFromAssetBundleDel(name) : std::nullopt;
}

bool DllFuncCaller::IsSimulator() {
  return _isSimulatorDel ? _isSimulatorDel() : false;
}

bool DllFuncCaller::DebugConfigDownAssetIsValid(const std::string& resBundleName) {
  return _debugConfigDownAssetIsValid ? _debugConfigDownAssetIsValid(resBundleName) : true;
}

void DllFuncCaller::DoLoginSdkRt(int sdkType, const std::string& userName, const std::string& openId) {
  if (_doLoginSdkRtDel) _doLoginSdkRtDel(sdkType, userName, openId);
}

void DllFuncCaller::InstallToolkitHooks() {
  platform::ui::Hooks& hooks = platform::ui::Toolkit::Get().hooks();
  // The toolkit gets the forwarders, not the slots' present contents. This may therefore run
  // before Init: a hook bound later is picked up at the next call without installing again.
  hooks.playSound = &DllFuncCaller::PlaySound;
  hooks.setSpineMaterial = &DllFuncCaller::SetSpineMaterial;
  hooks.shaderFind = &DllFuncCaller::ShaderFind;
}

}  // namespace AppEntry
