// The launcher program: boots the app from its built-in boot scene on the package and data
// folders given (by default the demo package of the repository and a data folder under the
// user's XDG data folder), runs the frame loop and stops on quit or after a frame limit.
// When standard output is a terminal it draws the start-up screens as text each time they
// change and clicks a button when the user presses its number or the first letter of its title.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Options.h"
#include "TerminalScreen.h"
#include "core/AppMain.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/SdkRecorder.h"
#include "platform/SdkStandIns.h"
#include "platform/TextEscape.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Toolkit.h"

int main(int argc, char** argv) {
  launcher::Options opt;
  launcher::ParseResult parsed = launcher::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), opt);
  if (parsed.outcome == launcher::ParseOutcome::Help) {
    std::cout << launcher::UsageText();
    return 0;
  }
  if (parsed.outcome == launcher::ParseOutcome::Error) {
    std::cerr << "launcher: " << parsed.error << "\n" << launcher::UsageText();
    return 2;
  }
  if (!platform::Files::IsDirectory(opt.package + "/resources")) {
    std::cerr << "launcher: " << opt.package << " is no package folder (it has no resources/ folder)\n";
    return 2;
  }

  // Before any thread exists: every thread made later inherits the blocked terminal signals.
  launcher::TerminalScreen::Prepare();

  platform::EngineConfig config;
  config.app.packagePath = opt.package;
  config.app.dataPath = opt.data;
  config.virtualClock = opt.fast;
  if (opt.language) config.app.systemLanguage = *opt.language;

  platform::Engine engine(config);
  // The outside SDKs are stand-ins: what they would deliver (ids, conversion data, sign-in
  // outcomes) comes from the package's resource "sdkStandIns", and every call made to them is
  // written as a JSON line to sdk-calls.jsonl in the data folder.
  if (auto text = platform::Resources::LoadText("sdkStandIns")) {
    auto json = platform::ParseJson(*text);
    std::string error = json ? platform::SdkStandIns::Configure(*json) : "the resource is no JSON";
    if (!error.empty()) platform::Log::Error("sdkStandIns: " + error);
  }
  if (std::string error = platform::SdkRecorder::Get().SetOutputFile(opt.data + "/sdk-calls.jsonl");
      !error.empty())
    platform::Log::Error("cannot write the SDK calls to " + opt.data + "/sdk-calls.jsonl: " + error);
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
  terminal.Close();  // shows that last line too
  // The UI's texts may come from a server.
  if (opt.dumpUi)
    std::cout << platform::EscapeControls(platform::ui::TestDriver::Dump(), platform::LineBreaks::Keep)
              << std::flush;
  platform::GoogleSignIn::JoinAll();
  return 0;
}
