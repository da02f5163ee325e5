#pragma once
// Facts about the running application and the few actions it may ask of the platform: where the
// package's read-only data and the writable data folder are, the system language, whether the
// internet is reachable, quitting and opening an address. One instance, owned by the Engine.
//
//   auto& app = platform::App();
//   std::string prefsFile = app.persistentDataPath() + "/prefs.json";
//
// Main thread only (the quit flag may be read from any thread).
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The engine's system-language values, numbered 0 to 42 in this order.
enum class SystemLanguage {
  Afrikaans,
  Arabic,
  Basque,
  Belarusian,
  Bulgarian,
  Catalan,
  Chinese,
  Czech,
  Danish,
  Dutch,
  English,
  Estonian,
  Faroese,
  Finnish,
  French,
  German,
  Greek,
  Hebrew,
  Hungarian,
  Icelandic,
  Indonesian,
  Italian,
  Japanese,
  Korean,
  Latvian,
  Lithuanian,
  Norwegian,
  Polish,
  Portuguese,
  Romanian,
  Russian,
  SerboCroatian,
  Slovak,
  Slovenian,
  Spanish,
  Swedish,
  Thai,
  Turkish,
  Ukrainian,
  Vietnamese,
  ChineseSimplified,
  ChineseTraditional,
  Unknown
};
const char* SystemLanguageName(SystemLanguage language);
// By name, as above; Unknown for any other text.
SystemLanguage SystemLanguageFromName(std::string_view name);

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

struct AppFacts {
  std::string identifier = "com.demo.strategy";
  std::string version = "1.0.0";
  std::string platform = "Android";
  std::string packagePath;  // folder with resources/ and assets/
  std::string dataPath;     // writable data folder, created private when missing
  SystemLanguage systemLanguage = SystemLanguage::English;
  NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  std::string deviceUniqueIdentifier;          // empty: derived (SystemInfo::DeriveDeviceId)
  std::vector<std::string> installedPackages;  // other apps of the device, by package name
};

class Application {
 public:
  explicit Application(AppFacts facts);

  const std::string& identifier() const { return facts_.identifier; }
  const std::string& version() const { return facts_.version; }
  const std::string& platform() const { return facts_.platform; }
  // The package (read-only). Bundles inside it are addressed as packagePath() + "!assets/...".
  const std::string& packagePath() const { return facts_.packagePath; }
  // Read-only data folder of the package: packagePath() + "/assets".
  std::string streamingAssetsPath() const;
  // Built-in resources: packagePath() + "/resources".
  std::string resourcesPath() const;
  const std::string& persistentDataPath() const { return facts_.dataPath; }
  SystemLanguage systemLanguage() const { return facts_.systemLanguage; }
  NetworkReachability internetReachability() const { return facts_.reachability; }
  // The device's unique identifier as the platform reports it; counts how often it was asked.
  std::string deviceUniqueIdentifier();
  int deviceIdReads() const { return deviceIdReads_; }

  // Asks the loop to stop after the current frame.
  void Quit();
  bool quitRequested() const { return quit_.load(); }

  // Whether the device has the app of that package name (its package manager's answer).
  bool IsPackageInstalled(std::string_view packageName) const;

  // Records and logs the address. Nothing is run through a shell.
  void OpenURL(std::string_view url);
  const std::vector<std::string>& openedUrls() const { return openedUrls_; }

  // Driver and test side.
  void SetSystemLanguage(SystemLanguage l) { facts_.systemLanguage = l; }
  void SetInternetReachability(NetworkReachability r) { facts_.reachability = r; }
  void SetInstalledPackages(std::vector<std::string> names) { facts_.installedPackages = std::move(names); }

 private:
  AppFacts facts_;
  std::atomic<bool> quit_{false};
  std::vector<std::string> openedUrls_;
  int deviceIdReads_ = 0;
};

// Sets the process's culture for number and date texts ("en-US": "." as decimal point).
void SetDefaultCulture(std::string_view name);
const std::string& DefaultCulture();

}  // namespace platform
