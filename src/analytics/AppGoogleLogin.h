#pragma once
// Google sign-in for the game code (through AotFunForCall): configured once, started, its outcome
// logged; a successful sign-in reaches the game-logic module's hook DoLoginSdkRt (sdkType 4)
// 3 seconds of game time later, from a routine on the bundle manager. The web client id is the
// build setting "GoogleWebClientId" (the part before the fixed domain suffix), never logged.
//
// The sign-in ends on a thread of the SDK; its continuation only logs and hands the name and id
// over; the main thread takes them at a frame start and does the rest.
//
//   AppGoogleLogin::Instance().InitLogin();
//   AppGoogleLogin::Instance().OnSignIn();
//
// Main thread only (the continuation runs off it, as said).
#include <memory>
#include <optional>
#include <string>

#include "core/Singleton.h"
#include "platform/SdkStandIns.h"
#include "platform/Task.h"

namespace AppEntry {

class AppGoogleLogin : public Singleton<AppGoogleLogin> {
 public:
  static constexpr const char* kClientIdSuffix = ".apps.googleusercontent.com";
  static constexpr int kSdkTypeGoogle = 4;
  static constexpr double kConfirmSeconds = 3;

  AppGoogleLogin();
  // Logs on every call; the first builds the configuration (id token, web client id).
  void InitLogin();
  // Starts a sign-in (InitLogin first when it has not run). Ignored while one is under way.
  void OnSignIn();
  void OnSignOut();
  void OnDisconnect();
  void OnDisPose() {}

  std::string webClientId;
  std::optional<platform::GoogleSignIn::Configuration> configuration;
  bool isInit = false;

 private:
  // What the continuation hands to the main thread.
  struct HandOver;
  static void OnAuthenticationFinished(const platform::GoogleSignIn::Task& task, HandOver& handOver);
  static platform::Task WaitForServerconfirm(std::string displayName, std::string userId);

  bool signInPending_ = false;
};

}  // namespace AppEntry
