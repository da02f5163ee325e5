#pragma once
// The engine's Java bridge, standing in for the Android runtime: Java classes by full name with a
// constructor, static methods that take and answer texts, and static int fields. It starts with
// what the app reads of the device: "android.os.Build$VERSION" (static int "SDK_INT", the API
// level of the stand-in settings) and the app's own bridge class "com.morvelan.vlx.UACommunication"
// (GetGoogleAdId, GetAndroidId, SendFireBaseEvent, SendFirePurchaseEvent). Tests define, change
// and remove classes to drive the bridge's failures. Every call is recorded (SdkRecorder, SDK
// "AndroidBridge"); a missing class, method or field is an error text like the runtime's
// exception, never a crash and never an exception in C++.
//
//   auto r = platform::JavaBridge::Get().CallStatic(kClass, "GetAndroidId");
//   if (!r.error.empty()) ... else if (r.value) Use(*r.value);
//
// Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class JavaBridge {
 public:
  static constexpr const char* kBuildVersionClass = "android.os.Build$VERSION";
  static constexpr const char* kUACommunicationClass = "com.morvelan.vlx.UACommunication";

  // A static method: texts in, a text or null (nullopt) out.
  using StaticMethod = std::function<std::optional<std::string>(const std::vector<std::string>& args)>;
  struct CallResult {
    std::optional<std::string> value;
    std::string error;  // "" on success
  };

  static JavaBridge& Get();

  // --- the app's side ---
  // Runs the class's constructor (no arguments); "" or the error text.
  std::string NewObject(const std::string& className);
  CallResult CallStatic(const std::string& className, const std::string& method,
                        const std::vector<std::string>& args = {});
  // nullopt with `error` set when the class or field is missing.
  std::optional<int> GetStaticInt(const std::string& className, const std::string& field,
                                  std::string* error = nullptr);

  // --- the device's side (stand-in set-up, tests) ---
  void DefineClass(const std::string& className);
  void DefineStaticMethod(const std::string& className, const std::string& method, StaticMethod fn);
  void SetStaticInt(const std::string& className, const std::string& field, int value);
  void RemoveClass(const std::string& className);
  void RemoveStaticMethod(const std::string& className, const std::string& method);
  // Back to the classes of a fresh start (the API level and ids from the stand-in settings).
  void Reset();

 private:
  JavaBridge();
  struct JavaClass {
    std::map<std::string, StaticMethod> methods;
    std::map<std::string, int> ints;
  };
  std::map<std::string, JavaClass> classes_;
};

}  // namespace platform
