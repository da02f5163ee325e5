// The game init's module load, one step after the other, on a module file: the hash that
// verifies the file, the read of its bytes, the load through the sealed in-memory file (which
// checks the shared object and its type table) and the hook binding. One load per process, as
// in the launcher; bench/module_load_vs_md5sum.sh runs it beside md5sum:
//   module_load_bench --module=PATH    prints "<md5> hash read load bind total" in seconds
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "core/DllFuncCaller.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "platform/ModuleRuntime.h"

namespace {

double Since(std::chrono::steady_clock::time_point& t) {
  auto now = std::chrono::steady_clock::now();
  double s = std::chrono::duration<double>(now - t).count();
  t = now;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kFlag = "--module=";
  if (argc != 2 || std::strncmp(argv[1], kFlag, std::strlen(kFlag)) != 0) {
    std::fprintf(stderr, "usage: %s --module=PATH\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1] + std::strlen(kFlag);
  auto start = std::chrono::steady_clock::now();
  auto t = start;
  const std::string md5 = DezezOvuridIrived::BundleUtility::GetMD5HashFromFile(path);
  const double hash = Since(t);
  auto bytes = platform::Files::ReadAll(path);
  const double read = Since(t);
  if (md5.empty() || !bytes) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::string error;
  auto module = platform::LoadedModule::Load(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), &error);
  const double load = Since(t);
  if (!module) {
    std::fprintf(stderr, "the module did not load: %s\n", error.c_str());
    return 1;
  }
  AppEntry::DllFuncCaller::Init(module.get());
  const double bind = Since(t);
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %.6f %.6f %.6f %.6f %.6f\n", md5.c_str(), hash, read, load, bind, total);
  return 0;
}
