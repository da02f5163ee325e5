#pragma once
// The engine's system information: device, operating system, processor, memory, sensors and the
// graphics device's capabilities, one function per value. On Linux the values come from uname,
// sysconf, /proc (cpuinfo), /etc/os-release, /sys (battery, processor frequency, the machine's
// model) and /etc/machine-id (the device id, below). A desktop without a phone's sensors answers
// false for them; there is no graphics device here, so the graphics values are the fixed answers
// of a headless null device. Values are read anew at every call (callers cache them); each call
// is counted by name, so tests can tell how often a value was asked.
//
//   float charge = platform::SystemInfo::batteryLevel();   // 0..1, -1 without a battery
//
// The device id: the machine id is confidential (machine-id(5)), so it is never handed out as it
// is; the id is an HMAC-SHA256 keyed with it over the application identifier (32 hex digits),
// stable per machine and app. Without a machine id, a random id made once and stored atomically
// in the data folder. Application::deviceUniqueIdentifier() derives it (DeriveDeviceId) and
// SystemInfo::deviceUniqueIdentifier() asks the application.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class BatteryStatus { Unknown, Charging, Discharging, NotCharging, Full };
enum class OperatingSystemFamily { Other, MacOSX, Windows, Linux };
enum class DeviceType { Unknown, Handheld, Console, Desktop };
enum class GraphicsDeviceType {
  Null,
  OpenGLES2,
  OpenGLES3,
  OpenGLCore,
  Vulkan,
  Metal,
  Direct3D11,
  Direct3D12
};
enum class RenderingThreadingMode {
  Direct,
  SingleThreaded,
  MultiThreaded,
  LegacyJobified,
  NativeGraphicsJobs
};
// A set of flags.
enum class CopyTextureSupport : int {
  None = 0,
  Basic = 1,
  Copy3D = 2,
  DifferentTypes = 4,
  TextureToRT = 8,
  RTToTexture = 16
};
enum class NPOTSupport { None, Restricted, Full };
enum class RenderTextureFormat {
  ARGB32,
  Depth,
  ARGBHalf,
  Shadowmap,
  RGB565,
  ARGB4444,
  ARGB1555,
  Default,
  ARGB2101010,
  DefaultHDR,
  ARGB64,
  ARGBFloat,
  RGFloat,
  RGHalf,
  RFloat,
  RHalf,
  R8,
  ARGBInt,
  RGInt,
  RInt,
  BGRA32,
  RGB111110Float,
  RG32,
  RGBAUShort,
  RG16,
  R16
};

// Every value, as (type, name): the list the system-information cache is made from.
#define PLATFORM_SYSTEM_INFO_VALUES(X)                          \
  X(float, batteryLevel)                                        \
  X(::platform::BatteryStatus, batteryStatus)                   \
  X(std::string, operatingSystem)                               \
  X(::platform::OperatingSystemFamily, operatingSystemFamily)   \
  X(std::string, processorType)                                 \
  X(int32_t, processorFrequency)                                \
  X(int32_t, processorCount)                                    \
  X(int32_t, systemMemorySize)                                  \
  X(std::string, deviceUniqueIdentifier)                        \
  X(std::string, deviceName)                                    \
  X(std::string, deviceModel)                                   \
  X(bool, supportsAccelerometer)                                \
  X(bool, supportsGyroscope)                                    \
  X(bool, supportsLocationService)                              \
  X(bool, supportsVibration)                                    \
  X(bool, supportsAudio)                                        \
  X(::platform::DeviceType, deviceType)                         \
  X(int32_t, graphicsMemorySize)                                \
  X(std::string, graphicsDeviceName)                            \
  X(std::string, graphicsDeviceVendor)                          \
  X(int32_t, graphicsDeviceID)                                  \
  X(int32_t, graphicsDeviceVendorID)                            \
  X(::platform::GraphicsDeviceType, graphicsDeviceType)         \
  X(bool, graphicsUVStartsAtTop)                                \
  X(std::string, graphicsDeviceVersion)                         \
  X(int32_t, graphicsShaderLevel)                               \
  X(bool, graphicsMultiThreaded)                                \
  X(::platform::RenderingThreadingMode, renderingThreadingMode) \
  X(bool, hasHiddenSurfaceRemovalOnGPU)                         \
  X(bool, hasDynamicUniformArrayIndexingInFragmentShaders)      \
  X(bool, supportsShadows)                                      \
  X(bool, supportsRawShadowDepthSampling)                       \
  X(bool, supportsMotionVectors)                                \
  X(bool, supports3DTextures)                                   \
  X(bool, supports2DArrayTextures)                              \
  X(bool, supports3DRenderTextures)                             \
  X(bool, supportsCubemapArrayTextures)                         \
  X(::platform::CopyTextureSupport, copyTextureSupport)         \
  X(bool, supportsComputeShaders)                               \
  X(bool, supportsGeometryShaders)                              \
  X(bool, supportsTessellationShaders)                          \
  X(bool, supportsInstancing)                                   \
  X(bool, supportsHardwareQuadTopology)                         \
  X(bool, supports32bitsIndexBuffer)                            \
  X(bool, supportsSparseTextures)                               \
  X(int32_t, supportedRenderTargetCount)                        \
  X(bool, supportsSeparatedRenderTargetsBlend)                  \
  X(int32_t, supportedRandomWriteTargetCount)                   \
  X(int32_t, supportsMultisampledTextures)                      \
  X(bool, supportsMultisampleAutoResolve)                       \
  X(int32_t, supportsTextureWrapMirrorOnce)                     \
  X(bool, usesReversedZBuffer)                                  \
  X(::platform::NPOTSupport, npotSupport)                       \
  X(int32_t, maxTextureSize)                                    \
  X(int32_t, maxCubemapSize)                                    \
  X(int32_t, maxComputeBufferInputsVertex)                      \
  X(int32_t, maxComputeBufferInputsFragment)                    \
  X(int32_t, maxComputeBufferInputsGeometry)                    \
  X(int32_t, maxComputeBufferInputsDomain)                      \
  X(int32_t, maxComputeBufferInputsHull)                        \
  X(int32_t, maxComputeBufferInputsCompute)                     \
  X(int32_t, maxComputeWorkGroupSize)                           \
  X(int32_t, maxComputeWorkGroupSizeX)                          \
  X(int32_t, maxComputeWorkGroupSizeY)                          \
  X(int32_t, maxComputeWorkGroupSizeZ)                          \
  X(bool, supportsAsyncCompute)                                 \
  X(bool, supportsGraphicsFence)                                \
  X(bool, supportsAsyncGPUReadback)                             \
  X(bool, supportsRayTracing)                                   \
  X(bool, supportsSetConstantBuffer)                            \
  X(bool, minConstantBufferOffsetAlignment)                     \
  X(bool, hasMipMaxLevel)                                       \
  X(bool, supportsMipStreaming)                                 \
  X(bool, usesLoadStoreActions)                                 \
  X(bool, supportsStoreAndResolveAction)                        \
  X(int32_t, supportsStencil)                                   \
  X(bool, supportsRenderTextures)                               \
  X(bool, supportsRenderToCubemap)                              \
  X(bool, supportsImageEffects)                                 \
  X(bool, supportsVertexPrograms)                               \
  X(int32_t, graphicsPixelFillrate)

class SystemInfo {
 public:
#define PLATFORM_SYSTEM_INFO_DECLARE(type, name) static type name();
  PLATFORM_SYSTEM_INFO_VALUES(PLATFORM_SYSTEM_INFO_DECLARE)
#undef PLATFORM_SYSTEM_INFO_DECLARE

  static bool SupportsRenderTextureFormat(RenderTextureFormat format);

  // How often the value of that name was asked ("SupportsRenderTextureFormat" too).
  static int Reads(std::string_view name);

  // The device id for `appIdentifier` (see above); `dataPath` keeps the random fallback.
  static std::string DeriveDeviceId(const std::string& appIdentifier, const std::string& dataPath);

  // Tests only: read the files below `root` instead of "/" (a fake /sys battery, a machine id).
  static void SetRootForTest(std::string root);
};

}  // namespace platform
