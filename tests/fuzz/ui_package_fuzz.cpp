// libFuzzer target for the UI package loader: any text is a package or a logged error, never a
// crash; every component of a package (in each of its branches) is made within the widget
// bound, shows on the stage for a frame, draws as text and dumps.
// The input is the package's JSON description. Built with -DLAUNCHER_FUZZ=ON; run with
// scripts/fuzz.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Engine.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/ui/Container.h"
#include "platform/ui/Package.h"
#include "platform/ui/Root.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextRenderer.h"
#include "platform/ui/Toolkit.h"

namespace {

namespace ui = platform::ui;

// Lives for the whole process and is never destroyed: the engine registry's own statics may be
// gone by then at exit.
platform::Engine* g_engine = nullptr;

constexpr size_t kMaxWidgets = 100000;
// Components and branches tried per input, so that one input stays well inside the time-out.
constexpr size_t kComponentsTried = 6;
constexpr size_t kBranchesTried = 2;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

size_t CountWidgets(const ui::Widget& w) {
  size_t n = 1;
  if (auto* c = dynamic_cast<const ui::Container*>(&w))
    for (auto& child : c->children())
      n += CountWidgets(*child);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::Log::SetConsole(false);
  platform::EngineConfig config;
  config.app.packagePath = LAUNCHER_DEMO_PACKAGE_DIR;
  config.prefsFile = "-";
  g_engine = new platform::Engine(config);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ui::Toolkit& tk = ui::Toolkit::Get();
  ui::Packages& packages = tk.packages();
  const std::string path = "fuzz/Package";
  ui::Package* pkg =
      packages.AddPackage(path, [&](const std::string&, const std::string&) { return std::optional(text); });
  std::optional<platform::Json> json = platform::ParseJson(text);
  Check((pkg != nullptr) == (json && ui::Package::Valid(*json, nullptr)));
  if (!pkg) return 0;

  std::vector<std::string> branches = {""};
  if (const auto b = json->find("branches"); b != json->end() && b->is_object())
    for (auto& [name, value] : b->items())
      if (branches.size() <= kBranchesTried) branches.push_back(name);
  std::vector<std::string> names = pkg->componentNames();
  if (names.size() > kComponentsTried) names.resize(kComponentsTried);
  for (const std::string& branch : branches) {
    for (const std::string& name : names) {
      std::shared_ptr<ui::Widget> w = pkg->CreateObject(name, branch);
      if (!w) continue;
      Check(CountWidgets(*w) <= kMaxWidgets);
      ui::TestDriver::Dump(w.get());
      tk.root().AddChild(w);
      g_engine->RunFrame(1.0 / 30);
      ui::TextRenderer::Render();
      w->RemoveFromParent();
    }
  }
  Check(packages.RemovePackage(path));
  return 0;
}
