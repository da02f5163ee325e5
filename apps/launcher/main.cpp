// The launcher program: boots the app from its built-in boot scene on the package and data
// folders given (by default the demo package of the repository and a data folder under the
// user's XDG data folder), runs the frame loop and stops on quit or after a frame limit.
// When standard output is a terminal it draws the start-up screens as text each time they
// change and clicks a button when the user presses its number or the first letter of its title.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "TerminalScreen.h"
#include "core/AppMain.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Toolkit.h"

namespace {

struct Options {
  std::string package = LAUNCHER_DEMO_PACKAGE_DIR;
  std::string data;
  bool fast = false;
  long frames = -1;
  double fps = 30;
  std::string language;
  int screenWidth = 1080;
  int screenHeight = 1920;
  bool dumpUi = false;
};

std::string DefaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/strategy-launcher";
}

void Usage() {
  std::cout << "usage: launcher [options]\n"
               "  --package DIR     package folder (resources/ and assets/); default: the demo package\n"
               "  --data DIR        writable data folder; default: $XDG_DATA_HOME/strategy-launcher\n"
               "  --fast            run on the virtual clock as fast as possible\n"
               "  --frames N        stop after N frames (default: run until the app quits)\n"
               "  --fps N           frame rate on the wall clock (default 30)\n"
               "  --language NAME   system language to report, e.g. French (default English)\n"
               "  --screen WxH      screen size in pixels (default 1080x1920)\n"
               "  --dump-ui         print the UI tree as text at exit\n";
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::cerr << "launcher: " << a << " needs a value\n";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--package") {
      if (!next(o.package)) return false;
    } else if (a == "--data") {
      if (!next(o.data)) return false;
    } else if (a == "--fast") {
      o.fast = true;
    } else if (a == "--frames" || a == "--fps") {
      if (!next(v)) return false;
      char* end = nullptr;
      double n = std::strtod(v.c_str(), &end);
      if (!end || *end || n <= 0 || n > 1e9) {
        std::cerr << "launcher: " << a << " takes a positive number\n";
        return false;
      }
      if (a == "--frames")
        o.frames = static_cast<long>(n);
      else
        o.fps = n;
    } else if (a == "--language") {
      if (!next(o.language)) return false;
    } else if (a == "--screen") {
      if (!next(v)) return false;
      int w = 0, h = 0;
      char x = 0, extra = 0;
      if (std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x' || w < 1 || h < 1 ||
          w > 100000 || h > 100000) {
        std::cerr << "launcher: --screen takes WIDTHxHEIGHT, e.g. 1080x1920\n";
        return false;
      }
      o.screenWidth = w;
      o.screenHeight = h;
    } else if (a == "--dump-ui") {
      o.dumpUi = true;
    } else if (a == "--help" || a == "-h") {
      Usage();
      std::exit(0);
    } else {
      std::cerr << "launcher: unknown option " << a << "\n";
      Usage();
      return false;
    }
  }
  if (o.data.empty()) o.data = DefaultDataDir();
  if (!platform::Files::IsDirectory(o.package + "/resources")) {
    std::cerr << "launcher: " << o.package << " is no package folder (it has no resources/ folder)\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!Parse(argc, argv, opt)) return 2;

  platform::EngineConfig config;
  config.app.packagePath = opt.package;
  config.app.dataPath = opt.data;
  config.virtualClock = opt.fast;
  if (!opt.language.empty()) {
    config.app.systemLanguage = platform::SystemLanguageFromName(opt.language);
    if (config.app.systemLanguage == platform::SystemLanguage::Unknown && opt.language != "Unknown")
      std::cerr << "launcher: unknown language " << opt.language << ", reporting Unknown\n";
  }

  platform::Engine engine(config);
  platform::ui::Toolkit::Get().screen().SetSize(opt.screenWidth, opt.screenHeight);
  AppEntry::RegisterBootScene();
  engine.LoadScene(AppEntry::kBootSceneName);

  launcher::TerminalScreen terminal;
  const double dt = 1.0 / opt.fps;
  auto next = std::chrono::steady_clock::now();
  long frame = 0;
  while (!engine.app().quitRequested() && (opt.frames < 0 || frame < opt.frames)) {
    engine.RunFrame(dt);
    ++frame;
    terminal.Frame();
    if (!opt.fast) {
      next +=
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(dt));
      std::this_thread::sleep_until(next);
    }
  }
  platform::Log::Info(engine.app().quitRequested() ? "launcher: the app quit"
                                                   : "launcher: frame limit reached");
  terminal.Close();
  if (opt.dumpUi) std::cout << platform::ui::TestDriver::Dump() << std::flush;
  return 0;
}
