/*
 * Answers questions about the machine from Linux system files, uname and sysconf, and gives
 * constants for the graphics and sensor values. The property methods first count their own name in
 * the shared state, where Reads looks it up. System file paths go through PathOf, which places
 * them under a root that a test can change; uname and sysconf answers do not follow that root. A
 * file that is missing or cannot be parsed leads to a fallback value, not to an error for the
 * caller. DeriveDeviceId stands apart: it is not counted, and it may write a file.
 */
#include "platform/SystemInfo.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "platform/Ascii.h"
#include "platform/Crypto.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace platform {
namespace {

// `root` is the folder taken as the top of the file system. `reads` has an entry only for names
// counted at least once.
struct State {
  std::string root = "/";
  std::map<std::string, int, std::less<>> reads;
};
State& S() {
  static State s;
  return s;
}
// Assigning a fresh State brings back the real root and drops all counts together.
[[maybe_unused]] const bool kReset = TestReset::Register([] { S() = State(); });

void Count(std::string_view name) {
  // Looked up by string_view first, so a std::string is built only the first time a name is
  // counted.
  auto it = S().reads.find(name);
  if (it == S().reads.end())
    S().reads.emplace(std::string(name), 1);
  else
    ++it->second;
}

std::string PathOf(std::string_view absolute) {
  // relative_path drops the leading slash; joining an absolute path would discard the root. With
  // the root "/tmp/t", "/etc/os-release" becomes "/tmp/t/etc/os-release".
  return (std::filesystem::path(S().root) / std::filesystem::path(absolute).relative_path()).string();
}

// The file's first line, trimmed; nullopt when it cannot be read.
std::optional<std::string> FirstLineOf(const std::string& path) {
  auto text = Files::ReadAll(path);
  if (!text) return std::nullopt;
  // Without a newline, find gives npos and substr takes the whole text. Only the end of the line
  // is trimmed, and an empty file gives an empty string, not nullopt.
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && IsAsciiSpace(line.back()))
    line.pop_back();
  return line;
}
std::optional<std::string> FirstLine(std::string_view absolute) {
  return FirstLineOf(PathOf(absolute));
}

// The value of "key : value" in /proc/cpuinfo (first processor), "" when absent.
std::string CpuInfo(std::string_view key) {
  auto text = Files::ReadAll(PathOf("/proc/cpuinfo"));
  if (!text) return "";
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The key is padded before the colon, as in "model name\t: X", so its end is trimmed before
    // the comparison. Only the first colon splits the line; later ones stay in the value.
    std::string k = line.substr(0, colon);
    while (!k.empty() && IsAsciiSpace(k.back()))
      k.pop_back();
    if (k != key) continue;
    std::string v = line.substr(colon + 1);
    // For a value of blanks alone find_first_not_of gives npos, and erase then clears the whole
    // string.
    v.erase(0, v.find_first_not_of(" \t"));
    return v;
  }
  return "";
}

utsname Uname() {
  // Zeroed first, so every field reads as an empty string if the call fails.
  utsname u{};
  ::uname(&u);
  return u;
}

// The first power supply of type "Battery", e.g. /sys/class/power_supply/BAT0.
std::optional<std::string> BatteryFolder() {
  std::error_code ec;
  std::vector<std::string> found;
  // With the error_code, a folder that cannot be opened gives an empty loop instead of an
  // exception, and so no battery.
  for (auto& entry : std::filesystem::directory_iterator(PathOf("/sys/class/power_supply"), ec)) {
    auto type = Files::ReadAll((entry.path() / "type").string());
    // Only the start of the text is compared, so the newline that ends the file does not matter.
    if (type && type->rfind("Battery", 0) == 0) found.push_back(entry.path().string());
  }
  if (found.empty()) return std::nullopt;
  // Directory order is unspecified. Sorting makes the choice the same on every call: BAT0 is taken
  // before BAT1.
  std::sort(found.begin(), found.end());
  return found.front();
}

}  // namespace

// ---------------------------------------------------------------- device and system

float SystemInfo::batteryLevel() {
  Count("batteryLevel");
  auto folder = BatteryFolder();
  auto capacity = folder ? Files::ReadAll(*folder + "/capacity") : std::nullopt;
  if (!capacity) return -1.0f;
  try {
    // stoi stops at the newline behind the digits, so "87\n" gives 87 and the result 0.87. Text
    // that does not start with a number throws and ends as -1, the same answer as for no battery.
    int percent = std::stoi(*capacity);
    return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
  } catch (...) {
    return -1.0f;
  }
}

BatteryStatus SystemInfo::batteryStatus() {
  Count("batteryStatus");
  auto folder = BatteryFolder();
  // The folder already includes the root, so FirstLineOf is used here; FirstLine would add the
  // root a second time. The trimming matters too, because the words below are compared whole.
  auto status = folder ? FirstLineOf(*folder + "/status") : std::nullopt;
  if (!status) return BatteryStatus::Unknown;
  if (*status == "Charging") return BatteryStatus::Charging;
  if (*status == "Discharging") return BatteryStatus::Discharging;
  if (*status == "Not charging") return BatteryStatus::NotCharging;
  if (*status == "Full") return BatteryStatus::Full;
  return BatteryStatus::Unknown;
}

std::string SystemInfo::operatingSystem() {
  Count("operatingSystem");
  std::string pretty = "Linux";
  if (auto text = Files::ReadAll(PathOf("/etc/os-release"))) {
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("PRETTY_NAME=", 0) == 0) {
        // 12 is the length of "PRETTY_NAME=". The loop goes on after a match, so the last such
        // line counts.
        pretty = line.substr(12);
        // A quoted value loses its first and last character: "Some OS 1" in quotes becomes plain
        // Some OS 1. The size check keeps size() - 2 from wrapping around for a single quote
        // character.
        if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\''))
          pretty = pretty.substr(1, pretty.size() - 2);
      }
  }
  utsname u = Uname();
  return pretty + " (Linux " + u.release + ", " + u.machine + ")";
}

OperatingSystemFamily SystemInfo::operatingSystemFamily() {
  Count("operatingSystemFamily");
  return OperatingSystemFamily::Linux;
}

std::string SystemInfo::processorType() {
  Count("processorType");
  std::string model = CpuInfo("model name");
  // Some architectures list no "model name" in cpuinfo; the machine type, such as "aarch64", is
  // the answer there.
  return model.empty() ? std::string(Uname().machine) : model;
}

int32_t SystemInfo::processorFrequency() {
  Count("processorFrequency");
  if (auto khz = FirstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")) {
    try {
      // The kernel gives this file in kHz and the method answers in MHz: "3600000" becomes 3600. A
      // text that is no number falls through to cpuinfo.
      return static_cast<int32_t>(std::stoll(*khz) / 1000);
    } catch (...) {
    }
  }
  try {
    // cpuinfo already counts in MHz, with decimals: "2399.998" rounds to 2400. When the key is
    // absent CpuInfo returns "", stod throws and the answer is 0.
    return static_cast<int32_t>(std::lround(std::stod(CpuInfo("cpu MHz"))));
  } catch (...) {
    return 0;
  }
}

int32_t SystemInfo::processorCount() {
  Count("processorCount");
  // sysconf returns -1 on failure; max turns that into 1, so callers can divide by the count.
  return static_cast<int32_t>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

int32_t SystemInfo::systemMemorySize() {
  Count("systemMemorySize");
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  // The product is formed in 64 bits, and the shift by 20 turns bytes into MiB: 4194304 pages of
  // 4096 bytes are 17179869184 bytes, or 16384 MiB.
  const int64_t mib = (int64_t{pages} * size) >> 20;
  // Capped before the cast, so a size beyond the int32_t range stays at the maximum instead of
  // turning into another number.
  return static_cast<int32_t>(std::min<int64_t>(mib, INT32_MAX));
}

std::string SystemInfo::deviceUniqueIdentifier() {
  Count("deviceUniqueIdentifier");
  return Engine::Get().app().deviceUniqueIdentifier();
}

std::string SystemInfo::deviceName() {
  Count("deviceName");
  return Uname().nodename;
}

std::string SystemInfo::deviceModel() {
  Count("deviceModel");
  auto vendor = FirstLine("/sys/class/dmi/id/sys_vendor");
  auto product = FirstLine("/sys/class/dmi/id/product_name");
  // The vendor is put in front only when it is known and not empty: "Foo" and "Bar 5" give "Foo
  // Bar 5". Without a product name the vendor alone is not used, and the machine type is returned.
  if (product && !product->empty()) return vendor && !vendor->empty() ? *vendor + " " + *product : *product;
  return Uname().machine;
}

bool SystemInfo::supportsAudio() {
  Count("supportsAudio");
  auto cards = Files::ReadAll(PathOf("/proc/asound/cards"));
  // The file can exist on a machine without a card, where the kernel writes "--- no soundcards
  // ---" into it, so its text has to be checked as well.
  return cards && !cards->empty() && cards->find("no soundcards") == std::string::npos;
}

DeviceType SystemInfo::deviceType() {
  Count("deviceType");
  return DeviceType::Desktop;
}

// ---------------------------------------------------------------- fixed answers

// A desktop has none of a phone's sensors; the graphics values are a headless null device's.
#define PLATFORM_SYSTEM_INFO_FIXED(type, name, value) \
  type SystemInfo::name() {                           \
    Count(#name);                                     \
    return value;                                     \
  }
// Each line defines one method, which counts itself under its own name through #name and returns
// the constant. Name and type have to match the declaration in the class, or the definition does
// not compile.
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsAccelerometer, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsGyroscope, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsLocationService, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsVibration, false)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, graphicsMemorySize, 0)
PLATFORM_SYSTEM_INFO_FIXED(std::string, graphicsDeviceName, "Null Device")
PLATFORM_SYSTEM_INFO_FIXED(std::string, graphicsDeviceVendor, "None")
PLATFORM_SYSTEM_INFO_FIXED(int32_t, graphicsDeviceID, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, graphicsDeviceVendorID, 0)
PLATFORM_SYSTEM_INFO_FIXED(GraphicsDeviceType, graphicsDeviceType, GraphicsDeviceType::Null)
PLATFORM_SYSTEM_INFO_FIXED(bool, graphicsUVStartsAtTop, false)
PLATFORM_SYSTEM_INFO_FIXED(std::string, graphicsDeviceVersion, "NULL 1.0 [1.0]")
PLATFORM_SYSTEM_INFO_FIXED(int32_t, graphicsShaderLevel, 0)
PLATFORM_SYSTEM_INFO_FIXED(bool, graphicsMultiThreaded, false)
PLATFORM_SYSTEM_INFO_FIXED(RenderingThreadingMode, renderingThreadingMode, RenderingThreadingMode::Direct)
PLATFORM_SYSTEM_INFO_FIXED(bool, hasHiddenSurfaceRemovalOnGPU, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, hasDynamicUniformArrayIndexingInFragmentShaders, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsShadows, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsRawShadowDepthSampling, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsMotionVectors, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supports3DTextures, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supports2DArrayTextures, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supports3DRenderTextures, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsCubemapArrayTextures, false)
PLATFORM_SYSTEM_INFO_FIXED(CopyTextureSupport, copyTextureSupport, CopyTextureSupport::None)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsComputeShaders, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsGeometryShaders, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsTessellationShaders, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsInstancing, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsHardwareQuadTopology, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supports32bitsIndexBuffer, true)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsSparseTextures, false)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, supportedRenderTargetCount, 1)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsSeparatedRenderTargetsBlend, false)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, supportedRandomWriteTargetCount, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, supportsMultisampledTextures, 0)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsMultisampleAutoResolve, false)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, supportsTextureWrapMirrorOnce, 0)
PLATFORM_SYSTEM_INFO_FIXED(bool, usesReversedZBuffer, false)
PLATFORM_SYSTEM_INFO_FIXED(NPOTSupport, npotSupport, NPOTSupport::Full)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxTextureSize, 8192)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxCubemapSize, 8192)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxComputeBufferInputsVertex, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxComputeBufferInputsFragment, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxComputeBufferInputsGeometry, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxComputeBufferInputsDomain, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxComputeBufferInputsHull, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxComputeBufferInputsCompute, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxComputeWorkGroupSize, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxComputeWorkGroupSizeX, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxComputeWorkGroupSizeY, 0)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, maxComputeWorkGroupSizeZ, 0)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsAsyncCompute, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsGraphicsFence, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsAsyncGPUReadback, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsRayTracing, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsSetConstantBuffer, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, minConstantBufferOffsetAlignment, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, hasMipMaxLevel, true)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsMipStreaming, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, usesLoadStoreActions, false)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsStoreAndResolveAction, false)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, supportsStencil, 1)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsRenderTextures, true)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsRenderToCubemap, true)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsImageEffects, true)
PLATFORM_SYSTEM_INFO_FIXED(bool, supportsVertexPrograms, true)
PLATFORM_SYSTEM_INFO_FIXED(int32_t, graphicsPixelFillrate, -1)
#undef PLATFORM_SYSTEM_INFO_FIXED

bool SystemInfo::SupportsRenderTextureFormat(RenderTextureFormat format) {
  // One count covers all formats; the argument is not part of the name.
  Count("SupportsRenderTextureFormat");
  switch (format) {
    case RenderTextureFormat::ARGB32:
    case RenderTextureFormat::Default:
    case RenderTextureFormat::Depth:
    case RenderTextureFormat::RGB565:
    case RenderTextureFormat::R8:
      return true;
    // A format not listed above, including one added to the enum later, is reported as
    // unsupported.
    default:
      return false;
  }
}

int SystemInfo::Reads(std::string_view name) {
  // The name is the method's exact name, such as "batteryLevel". A name never counted gives 0, and
  // asking does not add an entry for it.
  auto it = S().reads.find(name);
  return it == S().reads.end() ? 0 : it->second;
}

void SystemInfo::SetRootForTest(std::string root) {
  // An empty root selects the real file system. The counts gathered so far are kept.
  S().root = root.empty() ? "/" : std::move(root);
}

// ---------------------------------------------------------------- device id

std::string SystemInfo::DeriveDeviceId(const std::string& appIdentifier, const std::string& dataPath) {
  // machine-id(5): an app-specific id is a keyed hash with the machine id as the key.
  if (auto machineId = FirstLine("/etc/machine-id"); machineId && IsLowerHex(*machineId, 32)) {
    // Two hex digits make one byte, so the 32 digits fill the 16 bytes of the key: "0f" at the
    // start gives key[0] = 15.
    uint8_t key[16];
    for (size_t i = 0; i < 16; ++i)
      key[i] = static_cast<uint8_t>(std::stoi(machineId->substr(2 * i, 2), nullptr, 16));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    // HMAC-SHA256 yields 32 bytes, of which the first 16 are kept as 32 hex digits, the same form
    // as the random id below. The same machine id and app identifier give the same result on every
    // run, and nothing is stored. Should HMAC fail, control falls through to the random id.
    if (HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char*>(appIdentifier.data()),
             appIdentifier.size(), mac, &macLength) &&
        macLength >= 16)
      return ToHexLower(std::span<const uint8_t>(mac, 16));
  }
  // No machine id: a random id, made once per install and kept in the data folder.
  const std::string file = dataPath.empty() ? "" : dataPath + "/device-id";
  if (!file.empty()) {
    // The data folder's path is used as given, not placed under the root of PathOf.
    if (auto stored = Files::ReadAll(file)) {
      std::string id = stored->substr(0, stored->find('\n'));
      // A stored text of another form is not used; a new id is made below and written over it.
      if (IsLowerHex(id, 32)) return id;
    }
  }
  uint8_t random[16];
  RandomBytes(random);
  std::string id = ToHexLower(random);
  if (file.empty()) {
    Log::Warning("no machine id and no data folder: the device id lasts for this run only");
  } else if (std::string err = Files::WriteAtomic(file, id + "\n", Files::Access::Private); !err.empty()) {
    Log::Warning("cannot keep the device id in " + file + ": " + err);
  }
  // The id is returned even when it could not be written. A later call then finds no usable file
  // and makes a different one.
  return id;
}

}  // namespace platform
