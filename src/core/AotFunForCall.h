#pragma once
// The launcher's functions that the game-logic module calls: the module links the framework
// library and calls these directly. Each is a thin forward to the launcher piece that does the
// work (the bundle manager, the UI toolkit, the crash reports, the sign-in, the engine's ping).
//
//   AotFunForCall::SetClickTestThreshold(80);   // a drag of up to 80 px still clicks
//   AotFunForCall::RecoverClickTestThreshold();
//
// Main thread only; no state of its own.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Math.h"
#include "platform/ui/Markup.h"
#include "platform/ui/Widget.h"

namespace platform {
class Ping;
namespace ui {
class ColorTweener;
class EngineObjectHost;
class TextField;
class TextInput;
}  // namespace ui
}  // namespace platform

namespace AppEntry {

class AotFunForCall {
 public:
  static void PrintTest();
  static std::shared_ptr<platform::ui::ColorTweener> TweenColor(platform::ui::Widget* target,
                                                                const platform::Color& startValue,
                                                                const platform::Color& endValue,
                                                                float duration);
  static void DebugUIResMissing(const std::string& bundleName);
  static std::string AssetBundleName2FileName(const std::string& resName);
  static bool IsFogBlurUseShader();
  // False, with a logged error, when gt is no text input.
  static bool SetInputCharLimit(platform::ui::Widget* gt, int charLimit);
  static bool OnKeyboardDone(platform::ui::Widget* gt, platform::ui::EventCallback cb);
  static void SetCrashSightUserId(const std::string& userId);
  static void AddCrashSightData(const std::string& key, const std::string& value);
  static void ReportException(const std::string& name, const std::string& message,
                              const std::string& stackTrace);
  static std::string GetDeviceUniqueIdentifier();
  static void SetChangeRenderQueueType(platform::ui::EngineObjectHost* goWrapper, int changeType);
  // Whether the game's own loader should load the bundle: true for a name the bundle table
  // lacks or an item not loaded; false for a destroyed item, and for a loaded one, whose
  // waiting listeners then run.
  static bool LoadAssetBundleCheck(const std::string& assetBundleName);
  static void SetClickTestThreshold(int value);
  static void RecoverClickTestThreshold();
  static bool IsSupportLanguage(int langIndex);
  // The round trip in milliseconds as the ping reports it (-1 while none came).
  static int GetPingTime(const platform::Ping* ping);
  static void SetTextFieldIgnoreUBBTags(platform::ui::TextField* field,
                                        const platform::ui::IgnoredTags& ignoreUBBTags);
  static void SetInputFieldIgnoreUBBTags(platform::ui::TextInput* field,
                                         const platform::ui::IgnoredTags& ignoreUBBTags);
  static void SetUIConfigButtonClickInterval(int buttonClickInterval);
  static void SetUIClickInterval(platform::ui::Widget* uiObject, int clickInterval);
  static void OpenURL(const std::string& url);
  static void InitGoogleLogin();
  static void OnGoogleSignIn();
  static void OnGoogleSignOut();
};

}  // namespace AppEntry
