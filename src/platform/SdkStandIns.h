#pragma once
// In-process stand-ins for the outside SDKs the app talks to: attribution (AppsFlyer), social
// (Facebook), crash reporting (CrashSight), Google Sign-In and customer service (AIHelp). Each
// call is recorded with its arguments and thread (SdkRecorder); secrets passed in (application
// keys and ids) are registered as such, so they are recorded as "<redacted>". What the real SDKs
// answer or deliver later (ids, conversion data, initialisation results, sign-in outcomes) comes
// from the stand-in settings: tests set them in code, the program reads them from the package
// resource "sdkStandIns" (SdkStandIns::Configure).
//
//   platform::SdkStandIns::Settings().conversionData = R"({"af_status":"Organic"})";
//   platform::AppsFlyer::sendEvent("new_LAUNCH_GAME", {});
//
// Main thread only, except that a sign-in completes on a thread of its own (GoogleSignIn).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Json.h"

namespace platform {

// How the next Google sign-in ends.
struct SignInOutcome {
  enum class Kind { Success, Canceled, SignInError, OtherError, NoCause };
  Kind kind = Kind::Success;
  std::string displayName = "Demo Player";
  std::string userId = "100000000000000000001";
  std::string status = "DEVELOPER_ERROR";  // SignInError: the error's status name ...
  std::string message = "sign-in failed";  // ... and its message; OtherError: the error text
};

struct SdkStandInSettings {
  int androidApiLevel = 34;  // android.os.Build$VERSION.SDK_INT
  // The bridge class's answers; nullopt stands for a Java null.
  std::optional<std::string> advertisingId = "00000000-0000-0000-0000-000000000000";
  std::optional<std::string> androidId = "0000000000000000";
  std::string appsFlyerId = "0000000000000-0000000000000000000";
  // Delivered to the conversion listener this long (real seconds) after it was set; none: never.
  std::optional<std::string> conversionData;
  double conversionDelaySeconds = 1;
  bool facebookInitSucceeds = true;
  bool customerServiceInitSucceeds = true;
  SignInOutcome signIn;
  double signInSeconds = 0.05;  // how long a sign-in takes on its thread
};

class SdkStandIns {
 public:
  static SdkStandInSettings& Settings();
  // Reads settings from a JSON object (keys as the fields above, "signIn" an object with "kind"
  // "success", "canceled", "error", "other" or "nocause"); unknown keys are refused. Returns ""
  // or what was wrong; on an error nothing is changed.
  static std::string Configure(const Json& settings);
  // Test reset: default settings, every SDK back to its fresh state, sign-in threads joined.
  static void Reset();
};

// --- attribution ---

// The attribution SDK's two listener interfaces (conversion data and receipt validation).
class ConversionListener {
 public:
  virtual ~ConversionListener() = default;
  virtual void onConversionDataSuccess(const std::string& conversionData) = 0;
  virtual void onConversionDataFail(const std::string& error) = 0;
  virtual void onAppOpenAttribution(const std::string& attributionData) = 0;
  virtual void onAppOpenAttributionFailure(const std::string& error) = 0;
  virtual void didFinishValidateReceipt(const std::string& result) = 0;
  virtual void didFinishValidateReceiptWithError(const std::string& error) = 0;
};

class AppsFlyer {
 public:
  static std::string getAppsFlyerId();
  static void sendEvent(const std::string& eventName,
                        const std::vector<std::pair<std::string, std::string>>& values);
  // The SDK's logging call: one info line "AppsFlyer <label>: <text>".
  static void AFLog(const std::string& label, const std::string& text);
  // The SDK's parser of its callback texts: a JSON object, else nullopt.
  static std::optional<Json> CallbackStringToDictionary(const std::string& text);
  // The SDK's set-up registers the listener (nullptr: none). With conversion data in the settings
  // it is delivered on the main thread after the settings' delay, if the listener is still set.
  static void SetConversionListener(ConversionListener* listener);
  static ConversionListener* conversionListener();
};

// --- social ---

class Facebook {
 public:
  static bool IsInitialized();
  // Completes on the main thread at the next frame: initialised as the settings say, then
  // onInit. onHideUnity(false) when the SDK covers the game, (true) when it shows it again.
  static void Init(std::function<void()> onInit, std::function<void(bool isGameShown)> onHideUnity);
  static void ActivateApp();
  static void SetAutoLogAppEventsEnabled(bool on);
  // Test side: the SDK covers (false) or uncovers (true) the game.
  static void ShowGame(bool shown);
};

// --- crash reporting ---

class CrashSight {
 public:
  static void ConfigDefault(const std::string& channel, const std::string& version, const std::string& user,
                            long delay);
  static void InitWithAppId(const std::string& appId);  // the id is a secret
  static void EnableExceptionHandler();
  static void SetUserId(const std::string& userId);
  static void AddSceneData(const std::string& key, const std::string& value);
  static void ReportException(const std::string& name, const std::string& message,
                              const std::string& stackTrace);
};

// --- Google sign-in ---

class GoogleSignIn {
 public:
  struct Configuration {
    bool RequestIdToken = false;
    std::string WebClientId;  // a secret
    bool UseGameSignIn = true;
  };
  // The finished sign-in task as its continuation sees it.
  struct Task {
    bool IsFaulted = false;
    bool IsCanceled = false;
    // The first inner exception: a sign-in error (status name and message) or another kind.
    struct Cause {
      bool isSignInError = false;
      std::string status;
      std::string message;
    };
    std::optional<Cause> firstCause;
    std::string exceptionText;  // the task's error text
    std::string displayName;
    std::string userId;
  };
  using Continuation = std::function<void(const Task&)>;

  static void SetConfiguration(const Configuration& configuration);
  // Starts a sign-in that ends, as the settings say, on a thread of its own after
  // signInSeconds; `continuation` runs on that thread.
  static void SignInAsync(Continuation continuation);
  static void SignOut();
  static void Disconnect();
  // Waits for every sign-in thread (tests, shutdown).
  static void JoinAll();
};

// --- customer service ---

class AIHelp {
 public:
  // appKey and appId are secrets.
  static void Init(const std::string& appKey, const std::string& domain, const std::string& appId,
                   const std::string& language);
  // Called at the next frame after Init when the settings let the initialisation succeed.
  static void SetOnInitializedCallback(std::function<void()> callback);
  static void UpdateUserInfo(const std::string& userId, const std::string& userName, const std::string& tags);
  static void Show(const std::string& entranceId);
};

}  // namespace platform
