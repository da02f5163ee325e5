// ResFunc's UI packages: each package ships as a description bundle (base name + "_fui") and,
// optionally, a texture bundle (base name + "_atlas"); ReadUI registers it in the UI toolkit
// from them and counts its users, UnloadUI frees its textures and bundles at the last one.
#include "bundles/ResFunc.h"
#include "core/AppLogMgr.h"
#include "core/Debugger.h"
#include "platform/Log.h"
#include "platform/ui/Toolkit.h"

namespace DezezOvuridIrived {
namespace {

using AppEntry::AppLogMgr;
using AppEntry::Debugger;

platform::ui::Packages& Registry() {
  return platform::ui::Toolkit::Get().packages();
}

std::string DescName(const std::string& lowerName) {
  return lowerName + "_fui";
}
std::string ResName(const std::string& lowerName) {
  return lowerName + "_atlas";
}

}  // namespace

void ResFunc::ReadUI(const std::string& pkgName, const std::string& bundleName,
                     std::function<void()> onReadFinished, bool /*isExistRes2*/, bool isSync) {
  // 1. Every call counts, whatever follows.
  ++_uiPackageRefCounts[pkgName];
  // 2, 3.
  platform::ui::Package* pkg = Registry().GetByName(pkgName);
  if (!ResMgr::IS_AB_MODE || (pkg && pkg->HasTextureBundle())) {
    if (onReadFinished) onReadFinished();
    return;
  }
  // 4.
  const std::string lowerName = GetBundleNameLowerCache(bundleName);
  const std::string descName = DescName(lowerName);
  const std::string resName = ResName(lowerName);
  // 5. A load is under way: this caller hears when it ends.
  if (_dicLoadingResPackage.contains(descName)) {
    if (onReadFinished) _uiLoadWaiters[descName].push_back(std::move(onReadFinished));
    return;
  }
  // 6.
  _dicLoadingResPackage[descName] = true;
  if (onReadFinished) _uiLoadWaiters[descName].push_back(std::move(onReadFinished));
  ResMgr* mgr = resMgr();
  const bool hasTextureBundle = mgr && mgr->IsExistBundle(resName);
  // 7. The manager owns the bundles: they stay until UnloadUI unloads them by name.
  ReadBundle(
      LifeRef(mgr), descName,
      [pkgName, lowerName, descName](std::shared_ptr<platform::AssetBundle> bundle) {
        if (!bundle) platform::Log::Error("ReadUI, bundleName:" + descName + ",加载AB失败，ab为nil");
        _dicLoadedBundleDesc[lowerName] = std::move(bundle);
        FinishUI(pkgName, lowerName);
      },
      isSync);
  // 8.
  if (hasTextureBundle) {
    ReadBundle(
        LifeRef(mgr), resName,
        [pkgName, lowerName, resName](std::shared_ptr<platform::AssetBundle> bundle) {
          if (!bundle) platform::Log::Error("ReadUI, bundleName:" + resName + ",加载AB失败，ab为nil");
          _dicLoadedBundleRes[lowerName] = std::move(bundle);
          FinishUI(pkgName, lowerName);
        },
        isSync);
  } else {
    _dicLoadedBundleRes[lowerName] = nullptr;
    FinishUI(pkgName, lowerName);
  }
}

// 9. Completes only once both bundles have arrived, whichever comes last.
void ResFunc::FinishUI(const std::string& pkgName, const std::string& lowerName) {
  auto desc = _dicLoadedBundleDesc.find(lowerName);
  auto res = _dicLoadedBundleRes.find(lowerName);
  if (desc == _dicLoadedBundleDesc.end() || res == _dicLoadedBundleRes.end()) return;
  const std::string descName = DescName(lowerName);
  const std::shared_ptr<platform::AssetBundle> descBundle = std::move(desc->second);
  const std::shared_ptr<platform::AssetBundle> resBundle = std::move(res->second);
  const bool hasTextureBundle = resMgr() && resMgr()->IsExistBundle(ResName(lowerName));
  _dicLoadedBundleDesc.erase(desc);
  _dicLoadedBundleRes.erase(res);

  // A bundle that failed stays failed while its item is loaded: its item is reset, so that the
  // next ReadUI reads the file again.
  if (ResMgr* mgr = resMgr()) {
    if (!descBundle) mgr->UnloadBundleOnly(descName, false);
    if (hasTextureBundle && !resBundle) mgr->UnloadBundleOnly(ResName(lowerName), false);
  }
  // Looked up now: the package may have come or gone while the bundles were loading.
  platform::ui::Package* pkg = Registry().GetByName(pkgName);
  if (!descBundle) {
    // Nothing to register from; a later ReadUI tries again.
  } else if (hasTextureBundle) {
    if (!pkg) {
      // A texture bundle that failed leaves the package without textures: the next ReadUI
      // reloads them.
      Registry().AddPackage(descBundle, resBundle);
    } else if (!pkg->HasTextureBundle() && resBundle) {
      pkg->ReloadAssets(resBundle);
    }
  } else if (!pkg) {
    Registry().AddPackage(descBundle);
  }

  _dicLoadingResPackage.erase(descName);
  std::vector<std::function<void()>> waiters;
  if (auto it = _uiLoadWaiters.find(descName); it != _uiLoadWaiters.end()) {
    waiters = std::move(it->second);
    _uiLoadWaiters.erase(it);
  }
  for (const auto& waiter : waiters)
    waiter();

  // An UnloadUI to 0 during the load frees the bundles now, unless the package was read again.
  if (auto it = _uiUnloadAfterLoad.find(descName); it != _uiUnloadAfterLoad.end()) {
    const std::string pkgToFree = std::move(it->second);
    _uiUnloadAfterLoad.erase(it);
    if (GetPkgRefCount(pkgToFree) == 0 && !_dicLoadingResPackage.contains(descName))
      FreeUI(pkgToFree, lowerName);
  }
}

void ResFunc::ReadUIList(const std::vector<UICfg>& uiCfgs, std::function<void()> onAllReadFinished) {
  // One after the other; reads that call back at once are walked in a loop, not by recursion.
  struct Run {
    std::vector<UICfg> cfgs;
    std::function<void()> done;
    size_t next = 0;
    bool stepping = false;
    bool advance = false;
  };
  auto run = std::make_shared<Run>(Run{uiCfgs, std::move(onAllReadFinished)});
  auto step = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weakStep = step;
  *step = [run, weakStep] {
    if (run->stepping) {
      run->advance = true;
      return;
    }
    run->stepping = true;
    do {
      run->advance = false;
      if (run->next == run->cfgs.size()) {
        run->stepping = false;
        if (run->done) run->done();
        return;
      }
      const UICfg& cfg = run->cfgs[run->next++];
      // Each read holds the stepper until it calls back.
      std::shared_ptr<std::function<void()>> self = weakStep.lock();
      ReadUI(
          cfg.pkg, cfg.path, [self] { (*self)(); }, false, false);
    } while (run->advance);
    run->stepping = false;
  };
  (*step)();
}

void ResFunc::UnloadUI(const std::string& pkgName, const std::string& bundleName) {
  // 1.
  auto count = _uiPackageRefCounts.find(pkgName);
  if (count == _uiPackageRefCounts.end()) {
    Debugger::LogWarningFormat("Unload target ui is not exist : {0}", pkgName);
    return;
  }
  // 2.
  count->second = std::max(0, count->second - 1);
  if (count->second != 0) return;
  const std::string lowerName = GetBundleNameLowerCache(bundleName);
  // Not under a load: its bundles are freed when it has ended.
  if (ResMgr::IS_AB_MODE && _dicLoadingResPackage.contains(DescName(lowerName))) {
    _uiUnloadAfterLoad[DescName(lowerName)] = pkgName;
    return;
  }
  FreeUI(pkgName, lowerName);
}

// UnloadUI 3 and 4.
void ResFunc::FreeUI(const std::string& pkgName, const std::string& lowerName) {
  platform::ui::Package* pkg = Registry().GetByName(pkgName);
  if (!pkg)
    platform::Log::Warning(
        platform::Format("ResFunc.UnloadUI cant find package by pkgName.pkgName:{0}", pkgName));
  else if (ResMgr::IS_AB_MODE)
    pkg->UnloadAssets();  // stays registered, without textures: the next ReadUI reloads them
  else
    Registry().RemovePackage(pkgName);
  if (!ResMgr::IS_AB_MODE) return;
  ResMgr* mgr = resMgr();
  if (!mgr) return;
  mgr->UnloadBundleOnly(DescName(lowerName), false);
  if (mgr->IsExistBundle(ResName(lowerName))) mgr->UnloadBundleOnly(ResName(lowerName), false);
}

int32_t ResFunc::GetPkgRefCount(const std::string& pkgName) {
  auto it = _uiPackageRefCounts.find(pkgName);
  return it == _uiPackageRefCounts.end() ? 0 : it->second;
}

bool ResFunc::IsUIResReady(const std::string& bundleName) {
  if (!ResMgr::IS_AB_MODE) return true;
  ResMgr* mgr = resMgr();
  if (!mgr) return false;
  const std::string lowerName = GetBundleNameLowerCache(bundleName);
  if (!mgr->IsBundleFileExist(DescName(lowerName))) return false;
  return !mgr->IsExistBundle(ResName(lowerName)) || mgr->IsBundleFileExist(ResName(lowerName));
}

void ResFunc::DebugUIResMissing(const std::string& bundleName) {
  ResMgr* mgr = resMgr();
  if (!mgr) return;
  const std::string resName = ResName(GetBundleNameLowerCache(bundleName));
  std::shared_ptr<ResItem> item = mgr->GetResItem(LifeRef(), resName);
  if (!item) {
    AppLogMgr::LogError(resName + " is null");
  } else if (item->State != ResItemState::Loaded) {
    AppLogMgr::LogErrorFormat("{0} state:{1}", item->ToString(), ResItemStateName(item->State));
  } else if (!item->Bundle()) {
    AppLogMgr::LogErrorFormat("{0} Bundle is null", item->ToString());
  }
}

}  // namespace DezezOvuridIrived
