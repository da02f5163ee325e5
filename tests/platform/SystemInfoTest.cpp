// The system facts from a machine's files (a fake root where a desktop has none: the battery,
// the machine id) and the device id derived from the machine id.
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Files.h"
#include "support/EngineFixture.h"

namespace platform {
namespace {

class SystemInfoTest : public testsupport::EngineTest {
 protected:
  // The fake root folder. As a member it lives as long as the test that points SystemInfo at it.
  testsupport::TempDir root_;
};

TEST_F(SystemInfoTest, TheDeviceIdIsAKeyedHashOfTheMachineId) {
  root_.Write("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  SystemInfo::SetRootForTest(root_.path());
  // HMAC-SHA256 with the machine id's 16 bytes as the key, over the application identifier.
  EXPECT_EQ(SystemInfo::DeriveDeviceId("com.demo.strategy", ""), "7c42015cf2d2d4aa7fa7ddbf8ce637b0");
  // The same machine id gives another application another id, so ids of two applications do not
  // match on one machine. The result has 32 hex digits, 16 bytes, half the length of a SHA-256
  // digest.
  EXPECT_EQ(SystemInfo::DeriveDeviceId("com.other.app", ""), "1d5d037d664638a10f19103b837d94e2");
  // The derivation reads the file again on each call, so the next one already uses the new machine
  // id.
  root_.Write("etc/machine-id", "fedcba9876543210fedcba9876543210\n");
  EXPECT_NE(SystemInfo::DeriveDeviceId("com.demo.strategy", ""), "7c42015cf2d2d4aa7fa7ddbf8ce637b0");
}

TEST_F(SystemInfoTest, WithoutAMachineIdARandomIdIsKeptPerInstall) {
  SystemInfo::SetRootForTest(root_.path());
  // Each of these contents counts as having no machine id. The last has the right length and would
  // be valid hex, but capital digits are not accepted.
  for (const char* machineId : {"", "not hex at all\n", "0123456789ABCDEF0123456789ABCDEF\n"}) {
    SCOPED_TRACE(machineId);
    root_.Write("etc/machine-id", machineId);
    // New folders for each round, so that an id kept in an earlier round cannot be found again.
    testsupport::TempDir a, b;
    const std::string first = SystemInfo::DeriveDeviceId("app", a.path());
    EXPECT_EQ(first.size(), 32u);
    // All zeros would be a well-formed id too, but the same one for everybody.
    EXPECT_NE(first, std::string(32, '0'));
    EXPECT_EQ(SystemInfo::DeriveDeviceId("app", a.path()), first);  // kept
    EXPECT_NE(SystemInfo::DeriveDeviceId("app", b.path()), first);  // another install, another id
    struct stat st;
    ASSERT_EQ(::stat((a.path() + "/device-id").c_str(), &st), 0);
    // Only the owner may read or write the kept id.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Nowhere to keep it: one for this run, with a warning.
  EXPECT_NE(SystemInfo::DeriveDeviceId("app", ""), SystemInfo::DeriveDeviceId("app", ""));
  EXPECT_TRUE(log_->Contains("the device id lasts for this run only"));
}

TEST_F(SystemInfoTest, TheApplicationAsksTheDerivationOnceAndCountsReads) {
  root_.Write("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  // The root is set before the engine is made and before the id is first read, so the derivation
  // finds the fake file.
  SystemInfo::SetRootForTest(root_.path());
  MakeEngine();
  EXPECT_EQ(App().deviceUniqueIdentifier(), "7c42015cf2d2d4aa7fa7ddbf8ce637b0");
  // The file changes, but the application keeps the id it already has: the next read still gives
  // the first one.
  root_.Write("etc/machine-id", "fedcba9876543210fedcba9876543210\n");
  EXPECT_EQ(SystemInfo::deviceUniqueIdentifier(), "7c42015cf2d2d4aa7fa7ddbf8ce637b0");
  // Both reads count, the one through App() and the one through SystemInfo, so the static call
  // goes through the application.
  EXPECT_EQ(App().deviceIdReads(), 2);
}

TEST_F(SystemInfoTest, FactsFromTheMachinesFiles) {
  root_.Write("etc/os-release", "NAME=\"Demo\"\nPRETTY_NAME=\"Demo Linux 1 (test)\"\n");
  // The frequency is rounded, not cut off: 1999.6 MHz is expected as 2000.
  root_.Write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 2.00GHz\ncpu MHz\t\t: 1999.6\n");
  // The vendor and the product name come from two files, each ending in a newline, and are joined
  // with one space: "Maker Box 1".
  root_.Write("sys/class/dmi/id/sys_vendor", "Maker\n");
  root_.Write("sys/class/dmi/id/product_name", "Box 1\n");
  SystemInfo::SetRootForTest(root_.path());
  // Compared as a prefix, since the text after "(Linux " is not fixed by the fake files.
  EXPECT_EQ(SystemInfo::operatingSystem().rfind("Demo Linux 1 (test) (Linux ", 0), 0u);
  EXPECT_EQ(SystemInfo::processorType(), "Test CPU @ 2.00GHz");
  EXPECT_EQ(SystemInfo::processorFrequency(), 2000);
  EXPECT_EQ(SystemInfo::deviceModel(), "Maker Box 1");
  EXPECT_FLOAT_EQ(SystemInfo::batteryLevel(), -1.0f);  // no battery
  EXPECT_EQ(SystemInfo::batteryStatus(), BatteryStatus::Unknown);
  EXPECT_FALSE(SystemInfo::supportsAudio());
  EXPECT_EQ(SystemInfo::operatingSystemFamily(), OperatingSystemFamily::Linux);
  EXPECT_EQ(SystemInfo::deviceType(), DeviceType::Desktop);
  // Only bounds are checked from here on, as no fake file above fixes these values.
  EXPECT_GE(SystemInfo::processorCount(), 1);
  EXPECT_GT(SystemInfo::systemMemorySize(), 0);
  EXPECT_FALSE(SystemInfo::deviceName().empty());
}

}  // namespace
}  // namespace platform
