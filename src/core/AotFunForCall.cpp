/*
 * Passes calls on to the launcher's services and the UI toolkit, with null and type checks in
 * front where a pointer comes in. What a call changes lives in the target object or in the shared
 * instance behind it. LoadAssetBundleCheck does more than forward: it looks at a bundle item's
 * state, logs unexpected ones and may notify the item's listeners.
 */
#include "core/AotFunForCall.h"

#include "analytics/AppGoogleLogin.h"
#include "analytics/CrashSightMgr.h"
#include "bundles/ResFunc.h"
#include "bundles/ResItem.h"
#include "bundles/ResMgr.h"
#include "core/AppLogMgr.h"
#include "core/AppUtil.h"
#include "core/InitLang.h"
#include "platform/Log.h"
#include "platform/Ping.h"
#include "platform/ui/ColorTweener.h"
#include "platform/ui/EngineObjectHost.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Toolkit.h"

namespace AppEntry {

using DezezOvuridIrived::ResFunc;
using DezezOvuridIrived::ResItemState;
using DezezOvuridIrived::ResMgr;

void AotFunForCall::PrintTest() {
  platform::Log::Info("PrintTest be called");
}

// A null target gives a null tweener, so the caller must test the result before using it.
std::shared_ptr<platform::ui::ColorTweener> AotFunForCall::TweenColor(platform::ui::Widget* target,
                                                                      const platform::Color& startValue,
                                                                      const platform::Color& endValue,
                                                                      float duration) {
  if (!target) return nullptr;
  return target->TweenColor(startValue, endValue, duration);
}

void AotFunForCall::DebugUIResMissing(const std::string& bundleName) {
  ResFunc::DebugUIResMissing(bundleName);
}

std::string AotFunForCall::AssetBundleName2FileName(const std::string& resName) {
  return ResFunc::AssetBundleName2FileName(resName);
}

// A fixed answer: no device or setting is consulted.
bool AotFunForCall::IsFogBlurUseShader() {
  return false;
}

// The game code passes any UI object; only a text input has a limit or a keyboard to finish.
static platform::ui::TextInput* AsInput(platform::ui::Widget* gt, const char* what) {
  // The cast of a null pointer is null as well, so a missing object and one of another type take
  // the same path and log the same error.
  auto* input = dynamic_cast<platform::ui::TextInput*>(gt);
  if (!input) AppLogMgr::LogError(std::string(what) + ": the object is no text input");
  return input;
}

bool AotFunForCall::SetInputCharLimit(platform::ui::Widget* gt, int charLimit) {
  platform::ui::TextInput* input = AsInput(gt, "SetInputCharLimit");
  if (!input) return false;
  input->characterLimit = charLimit;
  return true;
}

bool AotFunForCall::OnKeyboardDone(platform::ui::Widget* gt, platform::ui::EventCallback cb) {
  platform::ui::TextInput* input = AsInput(gt, "OnKeyboardDone");
  if (!input) return false;
  // The callback is handed over only after the type check; for any other object it is discarded
  // without being run.
  input->SetEventListener(platform::ui::kKeyboardDoneEvent, std::move(cb));
  return true;
}

void AotFunForCall::SetCrashSightUserId(const std::string& userId) {
  CrashSightMgr::Instance().SetUserId(userId);
}

void AotFunForCall::AddCrashSightData(const std::string& key, const std::string& value) {
  CrashSightMgr::Instance().AddSceneData(key, value);
}

void AotFunForCall::ReportException(const std::string& name, const std::string& message,
                                    const std::string& stackTrace) {
  // Logged first, so the text is in the app's log before the crash reporter gets it.
  AppLogMgr::Log("ReportException " + name + " " + message + " " + stackTrace);
  CrashSightMgr::Instance().ReportException(name, message, stackTrace);
}

std::string AotFunForCall::GetDeviceUniqueIdentifier() {
  return AppUtil::GetDeviceUniqueIdentifier();
}

void AotFunForCall::SetChangeRenderQueueType(platform::ui::EngineObjectHost* goWrapper, int changeType) {
  if (!goWrapper) return;
  // The cast does not check the number, so the caller must pass a value that ChangeRenderQueueType
  // defines.
  goWrapper->SetChangeRenderQueueType(static_cast<platform::ui::ChangeRenderQueueType>(changeType));
}

bool AotFunForCall::LoadAssetBundleCheck(const std::string& assetBundleName) {
  platform::Ref<ResMgr> mgr = ResMgr::Instance();
  // Without a manager there is no item to consult, so the game's own loader is told to go ahead.
  if (!mgr) return true;
  std::shared_ptr<DezezOvuridIrived::ResItem> item =
      mgr->GetResItem(DezezOvuridIrived::LifeRef(), assetBundleName);
  if (!item) return true;
  // Tested before the state, so a destroyed item logs nothing and notifies nobody.
  if (item->IsDestroy) return false;
  const std::string state = DezezOvuridIrived::ResItemStateName(item->State);
  // An item may have no entry; the messages below then show an empty name.
  const std::string resName = item->Data ? item->Data->ResName : std::string();
  // The comparison relies on the order of the ResItemState values. The message says that the state
  // changed during loading. It is only a report: such an item is not equal to Loaded, so the call
  // goes on to return true.
  if (item->State > ResItemState::Loaded)
    AppLogMgr::LogErrorFormat("加载资源过程中状态被改变了 state:{0} res:{1}", state, resName);
  // The message says that the resource was loaded twice. This too is only logged: an item in state
  // Loaded that has a bundle gets this error, then its listeners run and the result is false.
  if (item->Bundle()) AppLogMgr::LogErrorFormat("资源重复加载了 state:{0} res:{1}", state, resName);
  if (item->State != ResItemState::Loaded) return true;
  // The load is already done, so those waiting are told here, and false keeps the game from
  // loading the bundle again.
  item->TriggerFinishedEvent();
  return false;
}

void AotFunForCall::SetClickTestThreshold(int value) {
  platform::ui::Toolkit::Get().stage().SetClickTestThreshold(value);
}

void AotFunForCall::RecoverClickTestThreshold() {
  platform::ui::Toolkit::Get().stage().RecoverClickTestThreshold();
}

bool AotFunForCall::IsSupportLanguage(int langIndex) {
  return InitLang::Instance().IsSupportLanguage(langIndex);
}

int AotFunForCall::GetPingTime(const platform::Ping* ping) {
  // A null ping gives the same -1 as one without an answer, so the caller cannot tell them apart.
  return ping ? ping->time() : -1;
}

void AotFunForCall::SetTextFieldIgnoreUBBTags(platform::ui::TextField* field,
                                              const platform::ui::IgnoredTags& ignoreUBBTags) {
  // A null field is ignored without a log entry, as in the text input variant below.
  if (field) field->SetIgnoreUBBTags(ignoreUBBTags);
}

void AotFunForCall::SetInputFieldIgnoreUBBTags(platform::ui::TextInput* field,
                                               const platform::ui::IgnoredTags& ignoreUBBTags) {
  if (field) field->SetIgnoreUBBTags(ignoreUBBTags);
}

void AotFunForCall::SetUIConfigButtonClickInterval(int buttonClickInterval) {
  // Writes the toolkit's shared setting, while SetUIClickInterval below addresses a single widget.
  platform::ui::Toolkit::Get().settings().uiClickInterval = buttonClickInterval;
}

void AotFunForCall::SetUIClickInterval(platform::ui::Widget* uiObject, int clickInterval) {
  if (uiObject) uiObject->SetClickInterval(clickInterval);
}

void AotFunForCall::OpenURL(const std::string& url) {
  AppUtil::OpenUrl(url);
}

void AotFunForCall::InitGoogleLogin() {
  AppGoogleLogin::Instance().InitLogin();
}

void AotFunForCall::OnGoogleSignIn() {
  // Sign-in, sign-out and InitGoogleLogin all use the same AppGoogleLogin instance; no order is
  // enforced at this level, so it is up to the caller.
  AppGoogleLogin::Instance().OnSignIn();
}

void AotFunForCall::OnGoogleSignOut() {
  AppGoogleLogin::Instance().OnSignOut();
}

}  // namespace AppEntry
