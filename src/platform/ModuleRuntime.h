#pragma once
// The module runtime: game-logic modules delivered as bytes (native shared objects built against
// the framework library) and the metadata images of the ahead-of-time build. A module is written
// to a sealed in-memory file and opened with the dynamic loader; the file stays open for the
// process's life and the same bytes load once (the second load answers the first module). Its
// one exported table (ModuleAbi.h) is checked when it loads and then read by name.
//
//   std::string error;
//   auto module = platform::LoadedModule::Load(bytes, &error);      // null on failure
//   if (const platform::ModuleType* t = module->FindType("GameCSCaller"))
//     if (const platform::ModuleFunction* f = t->FindFunction("PlaySound")) ...
//
//   auto code = platform::AotMetadata::LoadMetadataForAOTAssembly(image, HomologousImageMode::SuperSet);
//
// Loading runs the module's code (its static initialisers): load only bytes that were verified.
// Main thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ModuleFunction {
  std::string name;
  std::string signature;
  void* address = nullptr;
};

struct ModuleType {
  std::string name;
  std::vector<ModuleFunction> functions;
  // The first function of that name, or null.
  const ModuleFunction* FindFunction(std::string_view functionName) const;
};

class LoadedModule {
 public:
  // Loads the module in `bytes`, or answers the module those bytes loaded before. Null with
  // `error` set when the bytes are no shared object of this platform, the loader refuses them,
  // or the module's table is missing or malformed.
  static std::shared_ptr<const LoadedModule> Load(std::span<const uint8_t> bytes,
                                                  std::string* error = nullptr);

  // The type of that exact name, or null.
  const ModuleType* FindType(std::string_view typeName) const;
  const std::vector<ModuleType>& types() const { return types_; }

  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

 private:
  LoadedModule() = default;
  void* handle_ = nullptr;  // never closed: the game's code may run until the process ends
  int fd_ = -1;             // the sealed in-memory file, kept open as long as the handle
  std::vector<ModuleType> types_;
};

// How a metadata image is registered, and its outcome; their names are what the boot logs.
enum class HomologousImageMode { Consistent, SuperSet };
enum class LoadImageErrorCode {
  OK = 0,
  BAD_IMAGE_FORMAT,
  NOT_IMPLEMENT,
  AOT_ASSEMBLY_NOT_FIND,
  HOMOLOGOUS_ONLY_SUPPORT_AOT_ASSEMBLY,
  HOMOLOGOUS_ASSEMBLY_HAS_LOADED,
  INVALID_HOMOLOGOUS_MODE,
};
const char* HomologousImageModeName(HomologousImageMode mode);
const char* LoadImageErrorCodeName(LoadImageErrorCode code);

// The registry of metadata images. An image is the text "LAUNCHER-AOT-METADATA 1\n", the
// assembly's name and a line feed, then any bytes; each name registers once.
class AotMetadata {
 public:
  static constexpr std::string_view kMagic = "LAUNCHER-AOT-METADATA 1\n";
  static LoadImageErrorCode LoadMetadataForAOTAssembly(std::span<const uint8_t> image,
                                                       HomologousImageMode mode);
  static bool IsRegistered(std::string_view assemblyName);
  static size_t RegisteredCount();
};

}  // namespace platform
