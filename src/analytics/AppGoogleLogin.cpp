/*
 * Runs a Google sign-in across two threads. OnSignIn starts the SDK's task and posts a function
 * that reposts itself on the main thread until the task has finished. The SDK's continuation
 * writes the outcome into a shared HandOver and raises its flag; the posted function then reads it
 * and, on success, starts the routine that calls the login hook.
 */
#include "analytics/AppGoogleLogin.h"

#include <atomic>
#include <mutex>

#include "bundles/ResMgr.h"
#include "core/AppLogMgr.h"
#include "core/AppSettings.h"
#include "core/DllFuncCaller.h"
#include "platform/Engine.h"

namespace AppEntry {

// Owned jointly by the SDK's continuation and the polling function, so it lives until both have
// let go.
struct AppGoogleLogin::HandOver {
  std::mutex mutex;
  std::atomic<bool> finished{false};
  std::optional<std::pair<std::string, std::string>> signedIn;  // display name, user id
};

AppGoogleLogin::AppGoogleLogin() {
  if (auto id = AppSettings::Get("GoogleWebClientId"); id && !id->empty())
    webClientId = *id + kClientIdSuffix;
}

void AppGoogleLogin::InitLogin() {
  AppLogMgr::Log("new 初始化google登录");
  if (isInit) return;
  if (webClientId.empty()) {
    AppLogMgr::LogError("GoogleLogin: the build settings lack GoogleWebClientId; sign-in is off");
    return;
  }
  configuration = platform::GoogleSignIn::Configuration{true, webClientId, true};
  // Stays false when the client id is missing, so the next OnSignIn tries again.
  isInit = true;
}

void AppGoogleLogin::OnSignIn() {
  if (!isInit) InitLogin();
  if (!configuration) return;  // InitLogin logged why
  if (signInPending_) {
    AppLogMgr::LogWarning("GoogleLogin: a sign-in is under way; this one is ignored");
    return;
  }
  platform::Engine* engine = platform::Engine::Current();
  // Leaves before signInPending_ is set: without an engine no polling function could clear it, and
  // later sign-ins would all be ignored.
  if (!engine) return;
  // The overrides go into a copy, so the stored configuration stays as InitLogin built it.
  platform::GoogleSignIn::Configuration c = *configuration;
  c.UseGameSignIn = false;
  c.RequestIdToken = true;
  platform::GoogleSignIn::SetConfiguration(c);
  AppLogMgr::Log(" GoogleLogin   Calling SignIn");
  signInPending_ = true;

  auto handOver = std::make_shared<HandOver>();
  platform::GoogleSignIn::SignInAsync(
      [handOver](const platform::GoogleSignIn::Task& task) { OnAuthenticationFinished(task, *handOver); });
  // The main thread looks once per frame; everything that touches the engine happens here.
  auto pump = std::make_shared<std::function<void()>>();
  *pump = [engine, handOver, weak = std::weak_ptr<std::function<void()>>(pump)] {
    // The function holds itself only weakly, since a strong reference would be a cycle that is
    // never freed. The posted closure holds the strong one and hands it on at each repost.
    if (!handOver->finished.load()) {
      if (auto self = weak.lock()) engine->PostToMainThread([self] { (*self)(); });
      return;
    }
    // Cleared for every outcome, so a failed or cancelled sign-in can be tried again.
    AppGoogleLogin::Instance().signInPending_ = false;
    std::optional<std::pair<std::string, std::string>> signedIn;
    {
      std::lock_guard<std::mutex> lock(handOver->mutex);
      signedIn = handOver->signedIn;
    }
    if (!signedIn) return;
    if (DezezOvuridIrived::ResMgr* resMgr = DezezOvuridIrived::ResMgr::Instance().get())
      resMgr->StartTask(WaitForServerconfirm(signedIn->first, signedIn->second));
  };
  engine->PostToMainThread([pump] { (*pump)(); });
}

void AppGoogleLogin::OnAuthenticationFinished(const platform::GoogleSignIn::Task& task, HandOver& handOver) {
  // On the SDK's thread: log and hand over, nothing else.
  if (task.IsFaulted) {
    if (task.firstCause && task.firstCause->isSignInError)
      AppLogMgr::Log("new GoogleLogin   Got Error: " + task.firstCause->status + " " +
                     task.firstCause->message);
    else
      AppLogMgr::Log("new GoogleLogin   Got Unexpected Exception?!?" + task.exceptionText);
  } else if (task.IsCanceled) {
    AppLogMgr::Log("new GoogleLogin   Canceled");
  } else {
    AppLogMgr::Log("new GoogleLogin  Welcome: " + task.displayName + "!==" + task.userId);
    std::lock_guard<std::mutex> lock(handOver.mutex);
    handOver.signedIn = std::make_pair(task.displayName, task.userId);
  }
  // Must come last: the main thread reads signedIn once it sees the flag. All three outcomes reach
  // this line, or the polling would never end.
  handOver.finished.store(true);
}

// The texts are taken by value because the coroutine outlives the caller's local pair; references
// would dangle after the wait.
platform::Task AppGoogleLogin::WaitForServerconfirm(std::string displayName, std::string userId) {
  co_await platform::WaitSeconds(kConfirmSeconds);
  DllFuncCaller::DoLoginSdkRt(kSdkTypeGoogle, displayName, userId);
}

void AppGoogleLogin::OnSignOut() {
  AppLogMgr::Log("new GoogleLogin   Calling SignOut");
  platform::GoogleSignIn::SignOut();
}

void AppGoogleLogin::OnDisconnect() {
  AppLogMgr::Log("new GoogleLogin   Calling Disconnect");
  platform::GoogleSignIn::Disconnect();
}

}  // namespace AppEntry
