// The system-information cache: every one of its values asked of the engine once, of the type
// the game code expects; values that change keep their first reading; the device id is cached
// twice, each asking once; the render-texture question is asked every time.
#include "analytics/SystemUtil/CacheSystemInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "analytics/AppleKeyChainMgr.h"
#include "analytics/KeyChain.h"
#include "platform/Engine.h"
#include "support/EngineFixture.h"

namespace SystemUtil {
namespace {

using platform::SystemInfo;

// The type families a cached value can have. KindOf picks one by overload from the getter's
// declared return type, so a value whose type changed shows up as another kind.
enum class Kind { Float, Text, Int, Bool, Enum };
Kind KindOf(float) {
  return Kind::Float;
}
Kind KindOf(const std::string&) {
  return Kind::Text;
}
// An int32_t matches this overload exactly, so it does not drift to float or bool. A 64-bit or
// unsigned result would convert equally well to all three and fail to compile as ambiguous.
Kind KindOf(int32_t) {
  return Kind::Int;
}
// A getter returning const char* would land here, because the built-in pointer-to-bool conversion
// beats building a std::string; the Text entries would then fail.
Kind KindOf(bool) {
  return Kind::Bool;
}
// Enabled for enums alone. An exact template match beats promotion to int, so an unscoped enum
// also reads as Enum rather than Int.
template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
Kind KindOf(E) {
  return Kind::Enum;
}

// One row of the table: the value's name, its expected kind, and a call that reads it through the
// cache.
struct Property {
  const char* name;
  Kind kind;
  // Each call goes through the cached getter again and returns only the kind, so values of
  // different types fit in one table.
  std::function<Kind()> read;
};
// The one name serves as both the getter to call and the text key for SystemInfo::Reads, so a
// getter must be spelled like the engine property it caches. Kind::kind takes its second half from
// the macro's argument.
#define P(name, kind)                                                 \
  Property {                                                          \
#name, Kind::kind, [] { return KindOf(CacheSystemInfo::name()); } \
  }

// The game code's list of values and their types.
const Property kProperties[] = {
    P(batteryLevel, Float),
    P(operatingSystem, Text),
    P(processorType, Text),
    P(deviceUniqueIdentifier, Text),
    P(deviceName, Text),
    P(deviceModel, Text),
    P(graphicsDeviceName, Text),
    P(graphicsDeviceVendor, Text),
    P(graphicsDeviceVersion, Text),
    P(processorFrequency, Int),
    P(processorCount, Int),
    P(systemMemorySize, Int),
    P(graphicsMemorySize, Int),
    P(graphicsDeviceID, Int),
    P(graphicsDeviceVendorID, Int),
    P(graphicsShaderLevel, Int),
    P(supportedRenderTargetCount, Int),
    P(supportedRandomWriteTargetCount, Int),
    P(supportsMultisampledTextures, Int),
    P(supportsTextureWrapMirrorOnce, Int),
    P(maxTextureSize, Int),
    P(maxCubemapSize, Int),
    P(maxComputeBufferInputsVertex, Int),
    P(maxComputeBufferInputsFragment, Int),
    P(maxComputeBufferInputsGeometry, Int),
    P(maxComputeBufferInputsDomain, Int),
    P(maxComputeBufferInputsHull, Int),
    P(maxComputeBufferInputsCompute, Int),
    P(maxComputeWorkGroupSize, Int),
    P(maxComputeWorkGroupSizeX, Int),
    P(maxComputeWorkGroupSizeY, Int),
    P(maxComputeWorkGroupSizeZ, Int),
    P(supportsStencil, Int),
    P(graphicsPixelFillrate, Int),
    P(supportsAccelerometer, Bool),
    P(supportsGyroscope, Bool),
    P(supportsLocationService, Bool),
    P(supportsVibration, Bool),
    P(supportsAudio, Bool),
    P(graphicsUVStartsAtTop, Bool),
    P(graphicsMultiThreaded, Bool),
    P(hasHiddenSurfaceRemovalOnGPU, Bool),
    P(hasDynamicUniformArrayIndexingInFragmentShaders, Bool),
    P(supportsShadows, Bool),
    P(supportsRawShadowDepthSampling, Bool),
    P(supportsMotionVectors, Bool),
    P(supports3DTextures, Bool),
    P(supports2DArrayTextures, Bool),
    P(supports3DRenderTextures, Bool),
    P(supportsCubemapArrayTextures, Bool),
    P(supportsComputeShaders, Bool),
    P(supportsGeometryShaders, Bool),
    P(supportsTessellationShaders, Bool),
    P(supportsInstancing, Bool),
    P(supportsHardwareQuadTopology, Bool),
    P(supports32bitsIndexBuffer, Bool),
    P(supportsSparseTextures, Bool),
    P(supportsSeparatedRenderTargetsBlend, Bool),
    P(supportsMultisampleAutoResolve, Bool),
    P(usesReversedZBuffer, Bool),
    P(supportsAsyncCompute, Bool),
    P(supportsGraphicsFence, Bool),
    P(supportsAsyncGPUReadback, Bool),
    P(supportsRayTracing, Bool),
    P(supportsSetConstantBuffer, Bool),
    P(minConstantBufferOffsetAlignment, Bool),
    P(hasMipMaxLevel, Bool),
    P(supportsMipStreaming, Bool),
    P(usesLoadStoreActions, Bool),
    P(supportsStoreAndResolveAction, Bool),
    P(supportsRenderTextures, Bool),
    P(supportsRenderToCubemap, Bool),
    P(supportsImageEffects, Bool),
    P(supportsVertexPrograms, Bool),
    P(batteryStatus, Enum),
    P(operatingSystemFamily, Enum),
    P(deviceType, Enum),
    P(graphicsDeviceType, Enum),
    P(renderingThreadingMode, Enum),
    P(copyTextureSupport, Enum),
    P(npotSupport, Enum),
};
#undef P

// Adds nothing to the engine fixture; it gives these tests a suite name of their own.
class CacheSystemInfoTest : public testsupport::EngineTest {};

// Walks the table and compares the engine's read counter before and after: it must be 0 at the
// start and 1 after three reads through the cache.
TEST_F(CacheSystemInfoTest, EveryValueIsAskedOnceAndHasItsType) {
  // Guards the table itself, since a dropped row would otherwise go unnoticed by the loop. Adding
  // a value means raising this number.
  ASSERT_EQ(std::size(kProperties), 81u);
  for (const Property& p : kProperties) {
    SCOPED_TRACE(p.name);
    // Shows that nothing asked for the value earlier in this test, so the 1 below comes from these
    // reads alone.
    EXPECT_EQ(SystemInfo::Reads(p.name), 0);
    EXPECT_EQ(p.read(), p.kind);
    // Two further reads; a getter that did not cache would bring the count to 3.
    p.read();
    p.read();
    EXPECT_EQ(SystemInfo::Reads(p.name), 1);
  }
}

// Feeds the engine battery files from a temporary root, reads them through the cache, then changes
// the files and reads both ways.
TEST_F(CacheSystemInfoTest, ValuesKeepTheirFirstReading) {
  testsupport::TempDir root;
  root.Write("sys/class/power_supply/AC/type", "Mains\n");
  root.Write("sys/class/power_supply/BAT0/type", "Battery\n");
  root.Write("sys/class/power_supply/BAT0/capacity", "50\n");
  root.Write("sys/class/power_supply/BAT0/status", "Discharging\n");
  // The files are in place before the root is switched, so the first reading already finds the
  // battery at 50, which reads as 0.5.
  SystemInfo::SetRootForTest(root.path());
  // These first calls fix the cached values, so they have to come before the files are rewritten.
  EXPECT_FLOAT_EQ(CacheSystemInfo::batteryLevel(), 0.5f);
  EXPECT_EQ(CacheSystemInfo::batteryStatus(), platform::BatteryStatus::Discharging);
  // An hour later, charging.
  root.Write("sys/class/power_supply/BAT0/capacity", "90\n");
  root.Write("sys/class/power_supply/BAT0/status", "Charging\n");
  // Asking the engine directly proves that it sees the new files. The old values below are
  // therefore the cache's doing and not a stale engine reading.
  EXPECT_FLOAT_EQ(SystemInfo::batteryLevel(), 0.9f);
  EXPECT_EQ(SystemInfo::batteryStatus(), platform::BatteryStatus::Charging);
  EXPECT_FLOAT_EQ(CacheSystemInfo::batteryLevel(), 0.5f);
  EXPECT_EQ(CacheSystemInfo::batteryStatus(), platform::BatteryStatus::Discharging);
}

// The key-chain manager and the system-information cache each keep their own copy, so the engine's
// counter goes to 1, then to 2, and stays there.
TEST_F(CacheSystemInfoTest, TheDeviceIdIsCachedTwiceEachAskingOnce) {
  const std::string id = AppEntry::AppleKeyChainMgr::GetDeviceUniqueIdentifier();
  EXPECT_EQ(platform::App().deviceIdReads(), 1);
  EXPECT_EQ(CacheSystemInfo::deviceUniqueIdentifier(), id);
  EXPECT_EQ(platform::App().deviceIdReads(), 2);
  // Three more rounds through both paths; if either one asked again, the count would pass 2.
  for (int i = 0; i < 3; ++i) {
    AppEntry::AppleKeyChainMgr::GetDeviceUniqueIdentifier();
    CacheSystemInfo::deviceUniqueIdentifier();
  }
  EXPECT_EQ(platform::App().deviceIdReads(), 2);
  // Only has to be constructible; nothing is read from it.
  [[maybe_unused]] AppEntry::KeyChain keyChain;
}

// The answer depends on the format passed in, and the call goes to the engine each time instead of
// being kept.
TEST_F(CacheSystemInfoTest, RenderTextureSupportIsAskedEveryTime) {
  EXPECT_TRUE(CacheSystemInfo::SupportsRenderTextureFormat(platform::RenderTextureFormat::ARGB32));
  EXPECT_FALSE(CacheSystemInfo::SupportsRenderTextureFormat(platform::RenderTextureFormat::ARGBFloat));
  // Repeats the first format on purpose: a cache with one entry per format would stop at 2 reads,
  // while asking every time gives 3.
  CacheSystemInfo::SupportsRenderTextureFormat(platform::RenderTextureFormat::ARGB32);
  EXPECT_EQ(SystemInfo::Reads("SupportsRenderTextureFormat"), 3);
}

}  // namespace
}  // namespace SystemUtil
