// libFuzzer target for the version-list readers: any bytes, plain or through the DES layer,
// must give an answer and never a crash, and encrypting a list must not change how it reads.
// Built with -DLAUNCHER_FUZZ=ON; run with scripts/fuzz.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hotupdate/BundleUtility.h"
#include "hotupdate/VersionUtils.h"
#include "platform/Engine.h"
#include "platform/Log.h"

using DezezOvuridIrived::AssetInfoMap;
using DezezOvuridIrived::BundleUtility;
using DezezOvuridIrived::VersionUtils;

namespace {

// The DES key comes from the build settings of the demo package. Lives for the whole process
// and is never destroyed: the engine registry's own statics may be gone by then at exit.
platform::Engine* g_engine = nullptr;
std::string g_dataFolder;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::Log::SetConsole(false);
  std::string data = (std::filesystem::temp_directory_path() / "version-data-fuzz-XXXXXX").string();
  if (!::mkdtemp(data.data())) std::abort();
  g_dataFolder = data;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dataFolder, ec);
  });
  platform::EngineConfig config;
  config.app.packagePath = LAUNCHER_DEMO_PACKAGE_DIR;
  config.app.dataPath = data;
  config.prefsFile = "-";
  g_engine = new platform::Engine(config);
  if (!BundleUtility::SecretKey()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<AssetInfoMap> plainMap;
  std::string plainID;
  std::optional<std::string> plainError;
  const bool plainOk = BundleUtility::ResolveDecryptedVersionData(bytes, plainMap, plainID, plainError);
  Check(plainMap != nullptr);
  Check(plainOk != plainError.has_value());
  Check(plainOk || plainID == "0.0.0.0");
  for (const auto& info : *plainMap)
    Check(plainMap->find(info.AssetBundleName) == &info);
  BundleUtility::IsAcceptableVersionList(plainMap, plainID);
  try {
    VersionUtils::IsNewVersion(plainID, "1.0");
  } catch (const std::invalid_argument&) {
  }

  std::string firstID;
  std::optional<std::string> firstError;
  Check(BundleUtility::ResolveDecryptedVersionData(bytes, firstID, firstError));
  Check(!plainOk || firstID == plainID);

  // The input as ciphertext: almost always a padding failure, never a crash.
  std::shared_ptr<AssetInfoMap> map;
  std::string id;
  std::optional<std::string> error;
  BundleUtility::ResolveVersionData(true, bytes, map, id, error);
  BundleUtility::ResolveEncryptedVersionData(bytes, id, error);

  // The input as plain text behind the DES layer reads exactly as it does in the clear
  // (empty input becomes one padding block, which decrypts to empty again).
  const std::string encrypted = BundleUtility::Encrypt(bytes, *BundleUtility::SecretKey());
  const bool encOk = BundleUtility::ResolveVersionData(true, encrypted, map, id, error);
  Check(encOk == plainOk && id == plainID && error == plainError && *map == *plainMap);
  return 0;
}
