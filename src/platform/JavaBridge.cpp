#include "platform/JavaBridge.h"

#include "platform/SdkRecorder.h"
#include "platform/SdkStandIns.h"

namespace platform {
namespace {

constexpr const char* kSdk = "AndroidBridge";

std::string ClassNotFound(const std::string& name) {
  return "java.lang.ClassNotFoundException: " + name;
}

}  // namespace

JavaBridge& JavaBridge::Get() {
  static JavaBridge bridge;
  return bridge;
}

JavaBridge::JavaBridge() {
  Reset();
}

// Runs inside the constructor, so it must work on this object directly: calling Get() here would
// re-enter the initialisation of its static.
void JavaBridge::Reset() {
  classes_.clear();
  // The API level is copied now, so a later change in the settings shows only after another Reset.
  // The two id methods below ask for the settings on each call instead.
  SetStaticInt(kBuildVersionClass, "SDK_INT", SdkStandIns::Settings().androidApiLevel);
  // The app's own bridge class: the two ids come from the stand-in settings; the event calls
  // are only recorded (every bridge call is).
  DefineClass(kUACommunicationClass);
  DefineStaticMethod(kUACommunicationClass, "GetGoogleAdId",
                     [](const std::vector<std::string>&) { return SdkStandIns::Settings().advertisingId; });
  DefineStaticMethod(kUACommunicationClass, "GetAndroidId",
                     [](const std::vector<std::string>&) { return SdkStandIns::Settings().androidId; });
  auto nothing = [](const std::vector<std::string>&) -> std::optional<std::string> { return std::nullopt; };
  DefineStaticMethod(kUACommunicationClass, "SendFireBaseEvent", nothing);
  DefineStaticMethod(kUACommunicationClass, "SendFirePurchaseEvent", nothing);
}

std::string JavaBridge::NewObject(const std::string& className) {
  SdkRecorder::Get().Record(kSdk, "NewObject", {className});
  // No object is made: the constructor succeeds whenever the class is defined.
  return classes_.count(className) ? "" : ClassNotFound(className);
}

JavaBridge::CallResult JavaBridge::CallStatic(const std::string& className, const std::string& method,
                                              const std::vector<std::string>& args) {
  // Class and method lead the recorded arguments: CallStatic("A", "f", {"x"}) records "A", "f",
  // "x".
  std::vector<std::string> recorded{className, method};
  recorded.insert(recorded.end(), args.begin(), args.end());
  SdkRecorder::Get().Record(kSdk, "CallStatic", std::move(recorded));
  auto c = classes_.find(className);
  if (c == classes_.end()) return {std::nullopt, ClassNotFound(className)};
  auto m = c->second.methods.find(method);
  if (m == c->second.methods.end())
    return {std::nullopt,
            "java.lang.NoSuchMethodError: no static method \"" + method + "\" in class " + className};
  // An empty error with no value means the method ran and answered null, so callers must test
  // error before value.
  return {m->second(args), ""};
}

std::optional<int> JavaBridge::GetStaticInt(const std::string& className, const std::string& field,
                                            std::string* error) {
  SdkRecorder::Get().Record(kSdk, "GetStaticInt", {className, field});
  // `error` is written only on failure; on success the caller's string keeps its old content.
  auto fail = [&](std::string text) -> std::optional<int> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  auto c = classes_.find(className);
  if (c == classes_.end()) return fail(ClassNotFound(className));
  auto f = c->second.ints.find(field);
  if (f == c->second.ints.end())
    return fail("java.lang.NoSuchFieldError: no static field \"" + field + "\" in class " + className);
  return f->second;
}

void JavaBridge::DefineClass(const std::string& className) {
  // operator[] adds an empty class when the name is new and leaves the methods and fields of an
  // existing one alone.
  classes_[className];
}

void JavaBridge::DefineStaticMethod(const std::string& className, const std::string& method,
                                    StaticMethod fn) {
  classes_[className].methods[method] = std::move(fn);
}

void JavaBridge::SetStaticInt(const std::string& className, const std::string& field, int value) {
  classes_[className].ints[field] = value;
}

void JavaBridge::RemoveClass(const std::string& className) {
  classes_.erase(className);
}

// The class itself stays, so a later call reports NoSuchMethodError and not
// ClassNotFoundException.
void JavaBridge::RemoveStaticMethod(const std::string& className, const std::string& method) {
  auto c = classes_.find(className);
  if (c != classes_.end()) c->second.methods.erase(method);
}

}  // namespace platform
