#pragma once
// The launcher's command line: what each option takes, the checks on its value and the usage text
// that --help prints (it lists the system-language names, taken from the engine's enumeration).
//
//   launcher::Options options;
//   launcher::ParseResult r = launcher::ParseOptions({argv + 1, argv + argc}, options);
//   if (r.outcome == launcher::ParseOutcome::Error) { std::cerr << r.error << launcher::UsageText(); }
//
// Pure functions apart from reading $XDG_DATA_HOME/$HOME for the default data folder and the
// working folder for relative folder names.
#include <optional>
#include <string>
#include <vector>

#include "platform/Application.h"

namespace launcher {

struct Options {
  std::string package = LAUNCHER_DEMO_PACKAGE_DIR;
  std::string data;  // filled with DefaultDataDir() when not given
  bool fast = false;
  long frames = -1;  // -1: run until the app quits
  int fps = 30;
  std::optional<platform::SystemLanguage> language;  // none: the engine's default
  int screenWidth = 1080;
  int screenHeight = 1920;
  bool dumpUi = false;
};

enum class ParseOutcome { Run, Help, Error };
struct ParseResult {
  ParseOutcome outcome = ParseOutcome::Run;
  std::string error;  // for Error: one line saying which option and what it takes
};

// `args` without the program name. The package and data folders come out absolute (a relative
// name from the working folder). On Error, `options` may be partly filled.
ParseResult ParseOptions(const std::vector<std::string>& args, Options& options);

std::string UsageText();
std::string DefaultDataDir();

// A system-language name in any letter case ("french", "FRENCH"); none for other texts.
std::optional<platform::SystemLanguage> LanguageFromName(const std::string& name);

}  // namespace launcher
