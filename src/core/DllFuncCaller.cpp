#include "core/DllFuncCaller.h"

#include "platform/TestReset.h"
#include "platform/ui/Toolkit.h"

namespace AppEntry {
namespace {

[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  DllFuncCaller::IsInit = false;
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

void DllFuncCaller::Init() {
  if (IsInit) return;
  IsInit = true;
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
  if (_downloadAssetBundle) {
    _downloadAssetBundle(fileName, bundleName, needLoadAssetBundle, std::move(completion));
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
  hooks.playSound = &DllFuncCaller::PlaySound;
  hooks.setSpineMaterial = &DllFuncCaller::SetSpineMaterial;
  hooks.shaderFind = &DllFuncCaller::ShaderFind;
}

}  // namespace AppEntry
