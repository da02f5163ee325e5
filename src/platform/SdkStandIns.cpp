/*
 * Imitates the outside SDKs: calls are noted in the SdkRecorder, and answers come from settings
 * that Configure can change. Delayed answers take two paths. AppsFlyer, Facebook and AIHelp
 * callbacks are posted to the engine's main thread through AfterRealSeconds, while a Google
 * sign-in sleeps on a thread of its own and calls its continuation there. Settings, listener and
 * callbacks live in one State without a lock, so it belongs to the main thread, and sign-in
 * threads work on copies.
 */
#include "platform/SdkStandIns.h"

#include <chrono>

#include "platform/Engine.h"
#include "platform/JavaBridge.h"
#include "platform/Log.h"
#include "platform/SdkRecorder.h"
#include "platform/TestReset.h"

namespace platform {
namespace {

void Record(const char* sdk, const char* call, std::vector<std::string> args = {}) {
  SdkRecorder::Get().Record(sdk, call, std::move(args));
}

const char* Bool(bool on) {
  return on ? "true" : "false";
}

// Runs `fn` on the main thread once `seconds` of real time have passed (at a frame start).
void AfterRealSeconds(double seconds, std::function<void()> fn) {
  Engine* engine = Engine::Current();
  // Without an engine `fn` is dropped, so the callbacks that depend on it never come.
  if (!engine) return;
  const double due = engine->time().realtimeSinceStartup + seconds;
  // The function reposts itself until it is due, so it needs a handle to itself. That handle is
  // weak, as a strong one inside the function would form a cycle and never be freed; the posted
  // task holds the strong one.
  auto pump = std::make_shared<std::function<void()>>();
  *pump = [engine, due, fn = std::move(fn), weak = std::weak_ptr<std::function<void()>>(pump)]() {
    // The small slack absorbs rounding in the sum. With a start at 10.0 and a delay of 5, due is
    // 15.0, and each earlier run only posts the next; a delay of 0 is due at the first run.
    if (engine->time().realtimeSinceStartup + 1e-9 >= due) {
      fn();
    } else if (auto self = weak.lock()) {
      engine->PostToMainThread([self] { (*self)(); });
    }
  };
  engine->PostToMainThread([pump] { (*pump)(); });
}

// Kept in one struct so that Reset can replace everything with a single assignment.
struct State {
  SdkStandInSettings settings;
  ConversionListener* listener = nullptr;
  // Raised by each SetConversionListener, so a delayed delivery can tell that the listener was set
  // again in the meantime.
  uint64_t listenerGeneration = 0;
  bool facebookInitialized = false;
  std::function<void(bool)> facebookOnHide;
  std::function<void()> aihelpOnInit;
};

State& S() {
  static State s;
  return s;
}

// Sign-in threads: joined by the next JoinAll, the test reset and at exit.
struct SignInThreads {
  std::mutex mutex;
  std::vector<std::thread> threads;
  // The list is taken out under the lock but joined outside it. A continuation may start another
  // sign-in, which needs this mutex; joining while holding it would leave both sides waiting. Such
  // a new thread lands in the emptied list and waits for the next JoinAll.
  void JoinAll() {
    std::vector<std::thread> mine;
    {
      std::lock_guard<std::mutex> lock(mutex);
      mine.swap(threads);
    }
    for (std::thread& t : mine)
      if (t.joinable()) t.join();
  }
  // Destroying a std::thread that is still joinable ends the program, so the list has to be joined
  // first.
  ~SignInThreads() { JoinAll(); }
};

SignInThreads& Threads() {
  static SignInThreads t;
  return t;
}

[[maybe_unused]] const bool kReset = TestReset::Register([] { SdkStandIns::Reset(); });

}  // namespace

// ---------------------------------------------------------------- settings

SdkStandInSettings& SdkStandIns::Settings() {
  return S().settings;
}

// Changes go to a copy that replaces the settings only after every key has passed, so an error
// leaves them as they were. Keys not given keep their current values. Returns "" on success, else
// a text naming the setting that failed.
std::string SdkStandIns::Configure(const Json& json) {
  if (!json.is_object()) return "the SDK stand-in settings are no JSON object";
  SdkStandInSettings s = Settings();
  // For optional settings: null clears the value, a text sets it, and anything else is refused.
  auto text = [](const Json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  };
  for (auto& [key, v] : json.items()) {
    bool ok = true;
    if (key == "androidApiLevel") {
      // The range is checked in 64 bits before the value is narrowed to int; 1 to 999 pass.
      ok = v.is_number_integer() && v.get<int64_t>() > 0 && v.get<int64_t>() < 1000;
      if (ok) s.androidApiLevel = v.get<int>();
    } else if (key == "advertisingId") {
      ok = text(v, s.advertisingId);
    } else if (key == "androidId") {
      ok = text(v, s.androidId);
    } else if (key == "appsFlyerId") {
      // Not optional, so null is refused here, unlike the two ids above.
      ok = v.is_string();
      if (ok) s.appsFlyerId = v.get<std::string>();
    } else if (key == "conversionData") {
      // An object is taken as its JSON text; a text as it is (the SDK hands over text).
      if (v.is_object())
        s.conversionData = v.dump();
      else
        ok = text(v, s.conversionData);
    } else if (key == "conversionDelaySeconds" || key == "signInSeconds") {
      // Both delays are in seconds, from 0 to 3600 inclusive.
      ok = v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 3600;
      if (ok) (key == "signInSeconds" ? s.signInSeconds : s.conversionDelaySeconds) = v.get<double>();
    } else if (key == "facebookInitSucceeds" || key == "customerServiceInitSucceeds") {
      ok = v.is_boolean();
      if (ok)
        (key == "facebookInitSucceeds" ? s.facebookInitSucceeds : s.customerServiceInitSucceeds) =
            v.get<bool>();
    } else if (key == "signIn") {
      ok = v.is_object();
      // Fields are laid over the current outcome one by one, so giving only "kind" keeps the
      // earlier names and message. Every field must be a text, and an unknown one fails the whole
      // setting.
      for (auto it = v.begin(); ok && it != v.end(); ++it) {
        const std::string& k = it.key();
        if (!it->is_string()) {
          ok = false;
          break;
        }
        const std::string f = it->get<std::string>();
        if (k == "kind") {
          using Kind = SignInOutcome::Kind;
          if (f == "success")
            s.signIn.kind = Kind::Success;
          else if (f == "canceled")
            s.signIn.kind = Kind::Canceled;
          else if (f == "error")
            s.signIn.kind = Kind::SignInError;
          else if (f == "other")
            s.signIn.kind = Kind::OtherError;
          else if (f == "nocause")
            s.signIn.kind = Kind::NoCause;
          else
            ok = false;
        } else if (k == "displayName") {
          s.signIn.displayName = f;
        } else if (k == "userId") {
          s.signIn.userId = f;
        } else if (k == "status") {
          s.signIn.status = f;
        } else if (k == "message") {
          s.signIn.message = f;
        } else {
          ok = false;
        }
        if (!ok) break;
      }
    } else {
      return "unknown SDK stand-in setting \"" + key + "\"";
    }
    if (!ok) return "the SDK stand-in setting \"" + key + "\" has a value of the wrong kind";
  }
  Settings() = std::move(s);
  // Done after each successful call, even if the level was not among the keys, so the bridge's
  // SDK_INT agrees with the settings.
  JavaBridge::Get().SetStaticInt(JavaBridge::kBuildVersionClass, "SDK_INT", Settings().androidApiLevel);
  return "";
}

void SdkStandIns::Reset() {
  // Joined first, so continuations still running finish before the state and the bridge are reset;
  // this can take as long as the configured sign-in time.
  GoogleSignIn::JoinAll();
  S() = State();
  JavaBridge::Get().Reset();
}

// ---------------------------------------------------------------- AppsFlyer

std::string AppsFlyer::getAppsFlyerId() {
  Record("AppsFlyer", "getAppsFlyerId");
  return S().settings.appsFlyerId;
}

void AppsFlyer::sendEvent(const std::string& eventName,
                          const std::vector<std::pair<std::string, std::string>>& values) {
  // The event name comes first, then each pair as one text in the given order: "login" with day
  // and 2 is recorded as "login", "day=2".
  std::vector<std::string> args{eventName};
  for (auto& [k, v] : values)
    args.push_back(k + "=" + v);
  Record("AppsFlyer", "sendEvent", std::move(args));
}

void AppsFlyer::AFLog(const std::string& label, const std::string& text) {
  Record("AppsFlyer", "AFLog", {label, text});
  Log::Info("AppsFlyer " + label + ": " + text);
}

std::optional<Json> AppsFlyer::CallbackStringToDictionary(const std::string& text) {
  std::optional<Json> json = ParseJson(text);
  // Valid JSON that is no object, such as [1], is refused just like broken text.
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

// The listener is not owned: its owner must set another one or null before destroying it, since
// the pointer is used later.
void AppsFlyer::SetConversionListener(ConversionListener* listener) {
  State& s = S();
  s.listener = listener;
  // Raised for null as well, which cancels a pending delivery. If A is set as generation 1 and B
  // as 2, A's delivery finds 2 and stops, and only B is called.
  const uint64_t generation = ++s.listenerGeneration;
  if (!listener || !s.settings.conversionData) return;
  // The data is copied now, so a later Configure does not alter a delivery already under way.
  AfterRealSeconds(s.settings.conversionDelaySeconds, [generation, data = *s.settings.conversionData] {
    State& now = S();
    // Only to the listener that was set, and only while it still is.
    if (now.listenerGeneration != generation || !now.listener) return;
    Record("AppsFlyer", "onConversionDataSuccess", {data});
    now.listener->onConversionDataSuccess(data);
  });
}

ConversionListener* AppsFlyer::conversionListener() {
  return S().listener;
}

// ---------------------------------------------------------------- Facebook

bool Facebook::IsInitialized() {
  return S().facebookInitialized;
}

void Facebook::Init(std::function<void()> onInit, std::function<void(bool)> onHideUnity) {
  Record("Facebook", "Init");
  S().facebookOnHide = std::move(onHideUnity);
  // Even with no delay this runs from a posted task, so on a first Init IsInitialized is still
  // false when Init returns.
  AfterRealSeconds(0, [onInit = std::move(onInit)] {
    // The setting is read when the task runs. onInit is called after a failure too, so it has to
    // ask IsInitialized for the result.
    S().facebookInitialized = S().settings.facebookInitSucceeds;
    if (onInit) onInit();
  });
}

void Facebook::ActivateApp() {
  Record("Facebook", "ActivateApp");
}

void Facebook::SetAutoLogAppEventsEnabled(bool on) {
  Record("Facebook", "SetAutoLogAppEventsEnabled", {Bool(on)});
}

void Facebook::ShowGame(bool shown) {
  // Passes `shown` to the callback given to Init; without one nothing happens.
  if (S().facebookOnHide) S().facebookOnHide(shown);
}

// ---------------------------------------------------------------- CrashSight

void CrashSight::ConfigDefault(const std::string& channel, const std::string& version,
                               const std::string& user, long delay) {
  Record("CrashSight", "ConfigDefault", {channel, version, user, std::to_string(delay)});
}

void CrashSight::InitWithAppId(const std::string& appId) {
  // Must come before Record, so that the id is already redacted in this very call.
  SdkRecorder::Get().AddSecret(appId);
  Record("CrashSight", "InitWithAppId", {appId});
}

void CrashSight::EnableExceptionHandler() {
  Record("CrashSight", "EnableExceptionHandler");
}

void CrashSight::SetUserId(const std::string& userId) {
  Record("CrashSight", "SetUserId", {userId});
}

void CrashSight::AddSceneData(const std::string& key, const std::string& value) {
  Record("CrashSight", "AddSceneData", {key, value});
}

void CrashSight::ReportException(const std::string& name, const std::string& message,
                                 const std::string& stackTrace) {
  Record("CrashSight", "ReportException", {name, message, stackTrace});
}

// ---------------------------------------------------------------- Google sign-in

void GoogleSignIn::SetConfiguration(const Configuration& c) {
  // Registered first for the same reason: the client id is one of the arguments recorded next.
  SdkRecorder::Get().AddSecret(c.WebClientId);
  Record("GoogleSignIn", "SetConfiguration", {Bool(c.RequestIdToken), c.WebClientId, Bool(c.UseGameSignIn)});
}

// Returns at once; the continuation runs on the worker thread, so whatever it touches must allow
// that or be posted to the main thread.
void GoogleSignIn::SignInAsync(Continuation continuation) {
  Record("GoogleSignIn", "SignIn");
  // Outcome and delay are copied on the calling thread, so the worker never reads State and a
  // later Configure affects only later sign-ins.
  const SignInOutcome outcome = S().settings.signIn;
  const auto delay = std::chrono::duration<double>(S().settings.signInSeconds);
  std::thread worker([outcome, delay, continuation = std::move(continuation)] {
    std::this_thread::sleep_for(delay);
    using Kind = SignInOutcome::Kind;
    Task task;
    switch (outcome.kind) {
      case Kind::Success:
        task.displayName = outcome.displayName;
        task.userId = outcome.userId;
        break;
      case Kind::Canceled:
        task.IsCanceled = true;
        break;
      case Kind::SignInError:
        task.IsFaulted = true;
        // The flag at the front of Cause separates the two faults: true with a status for a
        // sign-in error, false with an empty status for any other error.
        task.firstCause = Task::Cause{true, outcome.status, outcome.message};
        task.exceptionText = "One or more errors occurred. (" + outcome.message + ")";
        break;
      case Kind::OtherError:
        task.IsFaulted = true;
        task.firstCause = Task::Cause{false, "", outcome.message};
        task.exceptionText = "One or more errors occurred. (" + outcome.message + ")";
        break;
      // A fault with firstCause left unset, so that continuations meet this case as well.
      case Kind::NoCause:
        task.IsFaulted = true;
        task.exceptionText = "One or more errors occurred.";
        break;
    }
    // Recorded before the continuation runs, so the completion precedes any call the continuation
    // records. It carries the worker's thread name, not "main".
    Record("GoogleSignIn", "Completed",
           {task.IsFaulted    ? "faulted"
            : task.IsCanceled ? "canceled"
                              : "succeeded"});
    if (continuation) continuation(task);
  });
  // Finished threads stay in the list too, until JoinAll collects them.
  std::lock_guard<std::mutex> lock(Threads().mutex);
  Threads().threads.push_back(std::move(worker));
}

void GoogleSignIn::SignOut() {
  Record("GoogleSignIn", "SignOut");
}

void GoogleSignIn::Disconnect() {
  Record("GoogleSignIn", "Disconnect");
}

// Returns once the collected sign-ins have ended, continuations included. It must not be called
// from a continuation, whose own thread may be among those joined.
void GoogleSignIn::JoinAll() {
  Threads().JoinAll();
}

// ---------------------------------------------------------------- AIHelp

void AIHelp::Init(const std::string& appKey, const std::string& domain, const std::string& appId,
                  const std::string& language) {
  // Key and app id are both registered before Record sees them; domain and language are recorded
  // as given.
  SdkRecorder::Get().AddSecret(appKey);
  SdkRecorder::Get().AddSecret(appId);
  Record("AIHelp", "Init", {appKey, domain, appId, language});
  // Setting and callback are looked up when the task runs, so a callback set right after Init is
  // still called. A failed start is silent: unlike Facebook's onInit, this callback is not called
  // then.
  AfterRealSeconds(0, [] {
    if (!S().settings.customerServiceInitSucceeds) return;
    if (S().aihelpOnInit) S().aihelpOnInit();
  });
}

void AIHelp::SetOnInitializedCallback(std::function<void()> callback) {
  Record("AIHelp", "SetOnInitializedCallback");
  // Only one callback is kept, and setting it does not call it: if the start has already
  // completed, it waits for another Init.
  S().aihelpOnInit = std::move(callback);
}

void AIHelp::UpdateUserInfo(const std::string& userId, const std::string& userName, const std::string& tags) {
  Record("AIHelp", "UpdateUserInfo", {userId, userName, tags});
}

void AIHelp::Show(const std::string& entranceId) {
  Record("AIHelp", "Show", {entranceId});
}

}  // namespace platform
