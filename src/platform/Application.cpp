/*
 * Holds the facts the program was started with, answers queries from them and records requests
 * such as quitting or opening an address. The constructor takes the facts over and prepares the
 * data folder; the device identifier is filled in later, on first request, if none was given.
 * Language names and the culture are handled by free functions, the culture being one process-wide
 * string.
 */
#include "platform/Application.h"

#include <clocale>
#include <locale>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/SystemInfo.h"

namespace platform {
namespace {
// Indexed by the numeric value of SystemLanguage, so the order must follow the enum exactly.
const char* const kLanguageNames[] = {"Afrikaans",
                                      "Arabic",
                                      "Basque",
                                      "Belarusian",
                                      "Bulgarian",
                                      "Catalan",
                                      "Chinese",
                                      "Czech",
                                      "Danish",
                                      "Dutch",
                                      "English",
                                      "Estonian",
                                      "Faroese",
                                      "Finnish",
                                      "French",
                                      "German",
                                      "Greek",
                                      "Hebrew",
                                      "Hungarian",
                                      "Icelandic",
                                      "Indonesian",
                                      "Italian",
                                      "Japanese",
                                      "Korean",
                                      "Latvian",
                                      "Lithuanian",
                                      "Norwegian",
                                      "Polish",
                                      "Portuguese",
                                      "Romanian",
                                      "Russian",
                                      "SerboCroatian",
                                      "Slovak",
                                      "Slovenian",
                                      "Spanish",
                                      "Swedish",
                                      "Thai",
                                      "Turkish",
                                      "Ukrainian",
                                      "Vietnamese",
                                      "ChineseSimplified",
                                      "ChineseTraditional",
                                      "Unknown"};
constexpr int kLanguageCount = sizeof(kLanguageNames) / sizeof(kLanguageNames[0]);
// Catches a name added or dropped here, but not two names swapped.
static_assert(kLanguageCount == 43);

// A function-local static is built on first use, so the culture can be read even while other
// globals are still being initialised.
std::string& CultureName() {
  static std::string name = "en-US";
  return name;
}
}  // namespace

const char* SystemLanguageName(SystemLanguage language) {
  int i = static_cast<int>(language);
  // Values outside 0 to 42 can come from a cast integer; they get the same text as Unknown.
  return i >= 0 && i < kLanguageCount ? kLanguageNames[i] : "Unknown";
}

SystemLanguage SystemLanguageFromName(std::string_view name) {
  // The match is exact and case-sensitive: "English" gives 10, "english" gives Unknown.
  for (int i = 0; i < kLanguageCount; ++i)
    if (name == kLanguageNames[i]) return static_cast<SystemLanguage>(i);
  return SystemLanguage::Unknown;
}

Application::Application(AppFacts facts) : facts_(std::move(facts)) {
  // Reads the member, since the parameter has been moved from. A folder that cannot be created is
  // logged and construction goes on.
  if (!facts_.dataPath.empty()) {
    std::string err = Files::CreatePrivateDirectory(facts_.dataPath);
    if (!err.empty()) Log::Error("cannot create the data folder " + facts_.dataPath + ": " + err);
  }
}

std::string Application::streamingAssetsPath() const {
  return facts_.packagePath + "/assets";
}
std::string Application::resourcesPath() const {
  return facts_.packagePath + "/resources";
}

std::string Application::deviceUniqueIdentifier() {
  // Counts every request, including those answered from the stored value.
  ++deviceIdReads_;
  // Never the raw machine id, never one fixed fallback for every machine (see SystemInfo).
  if (facts_.deviceUniqueIdentifier.empty())
    facts_.deviceUniqueIdentifier = SystemInfo::DeriveDeviceId(facts_.identifier, facts_.dataPath);
  return facts_.deviceUniqueIdentifier;
}

bool Application::IsPackageInstalled(std::string_view packageName) const {
  for (const std::string& name : facts_.installedPackages)
    if (name == packageName) return true;
  return false;
}

void Application::Quit() {
  // Only raises the flag; the caller carries on, and the loop has to read quitRequested.
  quit_.store(true);
}

void Application::OpenURL(std::string_view url) {
  openedUrls_.emplace_back(url);
  Log::Info("OpenURL: " + std::string(url));
}

void SetDefaultCulture(std::string_view name) {
  // Streams built after this call take the new global locale; existing ones keep the locale they
  // have.
  CultureName() = std::string(name);
  // The invariant C conventions are the en-US number forms the app parses and prints.
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
}

const std::string& DefaultCulture() {
  return CultureName();
}

}  // namespace platform
