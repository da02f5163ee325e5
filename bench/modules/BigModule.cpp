// A game module of about 20 MiB for the module-load benchmark: the hook table of a real module
// and a read-only block of random bytes (LAUNCHER_BENCH_PADDING, made at build time) that stands
// for the code and data of a large game.
#include "core/GameCSCallerHooks.h"
#include "platform/ModuleAbi.h"

namespace {

struct GameCSCaller {
  static void PlaySound(int) {}
  static bool IsSimulator() { return false; }
};

namespace H = AppEntry::HookNames;
namespace S = AppEntry::HookSignatures;
namespace T = AppEntry::HookTypes;

const LauncherModuleFunction kFunctions[] = {
    {H::PlaySound, S::PlaySound,
     reinterpret_cast<void*>(static_cast<T::PlaySound>(&GameCSCaller::PlaySound))},
    {H::IsSimulator, S::IsSimulator,
     reinterpret_cast<void*>(static_cast<T::IsSimulator>(&GameCSCaller::IsSimulator))},
};
const LauncherModuleType kTypes[] = {{AppEntry::kGameCSCallerTypeName, kFunctions, 2}};

}  // namespace

asm(".section .rodata.bench_padding,\"a\"\n"
    ".incbin \"" LAUNCHER_BENCH_PADDING
    "\"\n"
    ".previous\n");

extern "C" __attribute__((visibility("default"))) const LauncherModuleTable* LauncherModuleTypes() {
  static const LauncherModuleTable table{LAUNCHER_MODULE_ABI_VERSION, kTypes, 1};
  return &table;
}
