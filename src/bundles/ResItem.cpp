#include "bundles/ResItem.h"

#include <exception>
#include <limits>

#include "bundles/ResMgr.h"
#include "core/Debugger.h"
#include "core/DllFuncCaller.h"
#include "hotupdate/BundleUtility.h"
#include "platform/AssetBundle.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/TestReset.h"

namespace DezezOvuridIrived {
namespace {

using AppEntry::Debugger;

[[maybe_unused]] const bool kReset = platform::TestReset::Register([] { ResItem::ResetID(); });

constexpr size_t kLifeRefCapacity = 8;

// Ends a load whose task frame goes before the engine's open has been handed to the item (the
// task's component was destroyed): the open's result still reaches the item, at the start of
// the next frame, so the item does not stay Loading and a late bundle is closed when the item
// was destroyed meanwhile.
class PendingOpen {
 public:
  PendingOpen(std::shared_ptr<ResItem> item, platform::AssetBundleCreateRequestPtr request)
      : item_(std::move(item)), request_(std::move(request)) {}
  PendingOpen(const PendingOpen&) = delete;
  PendingOpen& operator=(const PendingOpen&) = delete;
  ~PendingOpen() {
    if (!item_ || !request_) return;
    platform::Engine* engine = platform::Engine::Current();
    if (!engine) return;
    engine->PostToMainThread([item = std::move(item_), request = std::move(request_)] {
      item->OnLoadAssetBundleFinish(request->assetBundle(), 0, std::string());
    });
  }
  // The task got the result itself.
  void Done() {
    item_.reset();
    request_.reset();
  }

 private:
  std::shared_ptr<ResItem> item_;
  platform::AssetBundleCreateRequestPtr request_;
};

bool Resident(const std::shared_ptr<ResItem::ResItemData>& data) {
  ResMgr* mgr = ResMgr::Instance().get();
  return data && mgr && mgr->IsResidentRes(data->ResName);
}

}  // namespace

ResItem::ResItem(std::shared_ptr<ResItemData> data) : IsResident(Resident(data)), Data(std::move(data)) {
  _lifeRefs.reserve(kLifeRefCapacity);
}

ResItem::~ResItem() = default;

std::string ResItem::ToString() const {
  return Data ? Data->ResName : std::string();
}

std::string ResItem::MainResName() const {
  return ToString();
}

void ResItem::AddLifeRef(const LifeRef& obj) {
  if (!IsResident) _lifeRefs.push_back(obj);
}

void ResItem::Clear() {
  _bundle.reset();
  _isReadingAsset = false;
  State = ResItemState::Unloaded;
  _lifeRefs.clear();
}

// 1. The keep test. Runs for every item on every unload pass: it must not allocate.
bool ResItem::Check() {
  // 1.1 - 1.3
  if (IsResident) return true;
  if (State == ResItemState::Unloaded) return false;
  if (State == ResItemState::Loaded && IsInLoadQueue) return true;
  // 1.4 Prune dead owners from the end, up to the first live one.
  while (!_lifeRefs.empty() && _lifeRefs.back().IsDead())
    _lifeRefs.pop_back();
  // 1.5 The protection after the last activity.
  if (_lastActiveTime != 0) {
    const float now = static_cast<float>(platform::Time().time);
    if (now - _lastActiveTime < static_cast<float>(UnloadProtectedCd)) return true;
  }
  // 1.6
  if (_isReadingAsset || !_lifeRefs.empty()) return true;
  // 1.7 One release step.
  if (State == ResItemState::Unused)
    State = ResItemState::WillUnload;
  else if (State == ResItemState::Loaded)
    State = ResItemState::Unused;
  return false;
}

void ResItem::MarkUnused() {
  if (State == ResItemState::Loaded)
    State = ResItemState::Unused;
  else if (State == ResItemState::Unused)
    State = ResItemState::WillUnload;
}

// 2. From the last entry to the first: gone entries go, and the first entry of obj ends it.
void ResItem::RemoveLifeRef(const LifeRef& obj) {
  for (size_t i = _lifeRefs.size(); i-- > 0;) {
    if (_lifeRefs[i].IsGone()) {
      _lifeRefs.erase(_lifeRefs.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (_lifeRefs[i].SameTarget(obj)) {
      _lifeRefs.erase(_lifeRefs.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// 3. Synchronous load: no file check and no download.
void ResItem::LoadSync(Callback callback) {
  OnLoadFinishedEvent.Add(std::move(callback));
  if (State == ResItemState::Loading) return;  // the pending load fires it
  if (State == ResItemState::Unloaded) {
    State = ResItemState::Loading;
    if (!IsDropped)
      _bundle = platform::AssetBundle::LoadFromFile(Data ? Data->ResFullPath : std::string(), 0,
                                                    BundleUtility::AssetBundleOffset);
    State = ResItemState::Loaded;
    UpdateTimeRecord();
  }
  TriggerFinishedEvent();
}

// 4. Asynchronous load.
platform::Task ResItem::Load(Callback callback) {
  // Step 1.
  std::shared_ptr<ResItem> keep = weak_from_this().lock();
  OnLoadFinishedEvent.Add(std::move(callback));
  if (State == ResItemState::Loading) co_return;
  if (State != ResItemState::Unloaded) {
    TriggerFinishedEvent();
    co_return;
  }
  State = ResItemState::Loading;
  const std::string path = Data ? Data->ResFullPath : std::string();
  if ((!Data || Data->Location != AssetBundleLocation::Streaming) && !platform::Files::Exists(path)) {
    CallDownloadHook();
    co_return;
  }
  platform::AssetBundleCreateRequestPtr request =
      platform::AssetBundle::LoadFromFileAsync(path, 0, BundleUtility::AssetBundleOffset);
  PendingOpen pending(keep, request);
  co_await platform::WaitFor(request);
  // Step 2.
  pending.Done();
  OnLoadAssetBundleFinish(request->assetBundle(), 0, std::string());
}

void ResItem::CallDownloadHook() {
  // One answer counts; the hook may answer inside the call, later, twice, or never.
  auto answered = std::make_shared<bool>(false);
  std::shared_ptr<ResItem> keep = weak_from_this().lock();
  auto completion = [keep, self = this, answered](std::shared_ptr<platform::AssetBundle> bundle, int64_t size,
                                                  const std::string& error) {
    if (*answered) {
      Debugger::LogWarning("DownloadAssetBundle answered again for " + self->ToString() + "; ignored");
      return;
    }
    *answered = true;
    self->OnLoadAssetBundleFinish(std::move(bundle), size, error);
  };
  const std::string hash = Data ? Data->ResHash : std::string();
  try {
    AppEntry::DllFuncCaller::DownloadAssetBundle(hash, ToString(), true, completion);
  } catch (const std::exception& e) {
    // A hook that fails before answering would leave the item loading for ever.
    if (!*answered) completion(nullptr, 0, std::string("DownloadAssetBundle failed: ") + e.what());
  } catch (...) {
    if (!*answered) completion(nullptr, 0, "DownloadAssetBundle failed");
  }
}

// 5. Load completion.
void ResItem::OnLoadAssetBundleFinish(std::shared_ptr<platform::AssetBundle> bundle, int64_t /*fileSize*/,
                                      const std::string& error) {
  if (IsDestroy) {
    Debugger::LogWarningFormat("Load ResItem is done, but state is destroy, resItem:{0}", ToString());
    // Nobody will hold it: close it so that the bundle's name can be opened again.
    if (bundle && bundle != _bundle) bundle->Unload(false);
    return;
  }
  if (IsDropped && bundle) {
    Debugger::LogWarningFormat("Load ResItem is done, but the item was dropped by InitMgr, resItem:{0}",
                               ToString());
    if (bundle != _bundle) bundle->Unload(false);
    bundle = nullptr;
  }
  if (!error.empty())
    Debugger::LogError("OnLoadAssetBundleFinish error:" + error + " " + ToString() + " " +
                       (Data ? Data->ResHash : std::string()));
  // Two loads may run at once after a forced unload or Clear: the later one cannot open the
  // bundle that the earlier one opened and ends without one. Keep the open bundle, or nothing
  // could close it and the bundle would never open again.
  if (bundle || !HasBundle()) _bundle = std::move(bundle);
  State = ResItemState::Loaded;
  UpdateTimeRecord();
  TriggerFinishedEvent();
}

void ResItem::TriggerFinishedEvent() {
  // A listener may drop the last owner of this item.
  std::shared_ptr<ResItem> keep = weak_from_this().lock();
  OnLoadFinishedEvent.Fire(*this);
}

void ResItem::LogMissingAsset(const std::string& text) const {
  const std::string name = ToString();
  if (name.find('/') != std::string::npos) platform::Log::Error(text + name);
}

void ResItem::UpdateTimeRecord() {
  _lastActiveTime = static_cast<float>(platform::Time().time);
}

void ResItem::UnusedResumeLoaded() {
  if (State == ResItemState::Unused || State == ResItemState::WillUnload) State = ResItemState::Loaded;
  UpdateTimeRecord();
}

// 11. Unload.
void ResItem::Unload(bool isForce) {
  const bool keep = Check();
  if (!isForce && (keep || State == ResItemState::Loading || State == ResItemState::Loaded ||
                   State == ResItemState::Unused))
    return;
  if (_bundle) _bundle->Unload(true);
  Clear();
}

void ResItem::UnloadBundleOnly(bool isForce) {
  if (_bundle) _bundle->Unload(isForce);
  Clear();
}

void ResItem::MarkID() {
  if (_id > 0) return;
  // Wraps to 1, never past the 32-bit range.
  _idSeed = _idSeed == std::numeric_limits<int32_t>::max() ? 1 : _idSeed + 1;
  _id = _idSeed;
}

void ResItem::ResetID() {
  _idSeed = 0;
}

void ResItem::OnDestroy() {
  IsDestroy = true;
  Clear();
}

// 12.
std::string ResItem::DebugInfo() const {
  std::string text = ToString();
  text.append("\t").append(ResItemStateName(State)).append("\t").append(std::to_string(_lifeRefs.size()));
  text += '\n';
  for (size_t i = _lifeRefs.size(); i-- > 0;) {
    text += '\t';
    text += _lifeRefs[i].ToString();
    text += '\n';
  }
  return text;
}

}  // namespace DezezOvuridIrived
