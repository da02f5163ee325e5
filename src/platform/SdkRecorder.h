#pragma once
// The record of every call the app makes to an outside SDK or to the Android bridge, which this
// platform stands in for: the SDK, the call, its arguments and the calling thread. Tests read it;
// the program also writes each record as one JSON line into its data folder. Secrets (SDK keys,
// application ids) never reach it: a stand-in registers them with AddSecret, and every argument
// that contains one is recorded with "<redacted>" in its place.
//
//   platform::SdkRecorder::Get().Record("AppsFlyer", "sendEvent", {"new_LAUNCH_GAME"});
//   for (const platform::SdkCall& c : platform::SdkRecorder::Get().Calls("AppsFlyer")) ...
//
// Safe from any thread (one lock); a record names the thread it was made on.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SdkCall {
  std::string sdk;
  std::string call;
  std::vector<std::string> args;
  // "main" for the process's main thread (the frame loop's), else "thread <id>".
  std::string thread;
  bool operator==(const SdkCall&) const = default;
};

class SdkRecorder {
 public:
  static constexpr std::string_view kRedacted = "<redacted>";

  static SdkRecorder& Get();

  void Record(std::string sdk, std::string call, std::vector<std::string> args = {});
  // A text that must never be recorded (texts shorter than 4 characters are not taken: they
  // would redact ordinary words).
  void AddSecret(std::string_view secret);

  std::vector<SdkCall> Calls() const;
  std::vector<SdkCall> Calls(std::string_view sdk) const;
  // "call(arg, arg)" for each call of one SDK, in order: the form tests compare.
  std::vector<std::string> CallTexts(std::string_view sdk) const;
  void Clear();

  // From now on every record is also appended to `path` as one JSON line
  // ({"sdk":...,"call":...,"args":[...],"thread":...}); the file is emptied first and made
  // private (0600). "" stops writing. Returns the system's error text, "" on success.
  std::string SetOutputFile(const std::string& path);

  // Test reset: no calls, no secrets, no output file.
  void Reset();

 private:
  SdkRecorder() = default;
  std::string Redact(std::string text) const;

  mutable std::mutex mutex_;
  std::vector<SdkCall> calls_;
  std::vector<std::string> secrets_;
  int outputFd_ = -1;
};

}  // namespace platform
