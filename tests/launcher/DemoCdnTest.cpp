// The launcher program against the demo CDN, as the run command uses them: the real cdnserver
// serving a copy of demo/cdn on a free loopback port, and the launcher on a copy of the demo
// package configured for that port, each from a fresh data folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/Files.h"
#include "support/ChildProcess.h"
#include "support/EngineFixture.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Replaces every "127.0.0.1:18650" of a text file by the port in use.
void UsePort(const std::string& file, int port) {
  std::string text = platform::Files::ReadAll(file).value_or("");
  const std::string fixed = "127.0.0.1:18650", actual = "127.0.0.1:" + std::to_string(port);
  for (size_t at = text.find(fixed); at != std::string::npos; at = text.find(fixed, at + actual.size()))
    text.replace(at, fixed.size(), actual);
  ASSERT_EQ(platform::Files::WriteAtomic(file, text), "");
}

class DemoCdnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(std::string(LAUNCHER_SOURCE_DIR) + "/demo/cdn", cdn_.path(), fs::copy_options::recursive);
    fs::copy(testsupport::DemoPackage(), package_.path(), fs::copy_options::recursive);
    const std::string ready = cdn_.path() + "/.ready";
    server_ = std::make_unique<testsupport::BackgroundProgram>(
        CDN_SERVER_PROGRAM,
        std::vector<std::string>{"--root", cdn_.path(), "--port", "0", "--ready-file", ready});
    for (int i = 0; i < 200 && platform::Files::ReadAll(ready).value_or("").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    port_ = std::atoi(platform::Files::ReadAll(ready).value_or("0").c_str());
    ASSERT_GT(port_, 0) << "the demo CDN did not start";
    UsePort(cdn_.path() + "/cluster/list", port_);
    UsePort(package_.path() + "/resources/appConfig.json", port_);
  }
  // The launcher on the wall clock for a few seconds, from a fresh data folder unless one is given.
  testsupport::ProgramRun Launch(const std::string& dataFolder = "") {
    testsupport::TempDir fresh;
    const std::string data = dataFolder.empty() ? fresh.path() : dataFolder;
    return testsupport::RunProgram(LAUNCHER_PROGRAM, {"--package", package_.path(), "--data", data, "--fps",
                                                      "60", "--frames", "150", "--dump-ui"});
  }

  testsupport::TempDir cdn_, package_;
  std::unique_ptr<testsupport::BackgroundProgram> server_;
  int port_ = 0;
};

// The package carries version 1.0.0.1; the CDN offers 1.0.0.2 with a changed and a new bundle (and
// the platform bundle that lists them): those three are downloaded, checked, and the update ends
// in success. The next start finds nothing to do.
TEST_F(DemoCdnTest, AFreshInstallDownloadsThePatchChecksItAndSucceeds) {
  testsupport::TempDir data;
  testsupport::ProgramRun run = Launch(data.path());
  const std::string all = run.out + run.err;
  EXPECT_EQ(run.code, 0) << all;
  EXPECT_THAT(all, HasSubstr("[Native]app version match:1.0.0-1.9.9"));
  EXPECT_THAT(all, HasSubstr("[Native]ServerResVer:1.0.0.2"));
  EXPECT_THAT(all, HasSubstr("[Native][CheckUpdate]localDeviceVersionID = streamingVersionID:1.0.0.1"));
  EXPECT_THAT(all, HasSubstr("to download files, patchesCount:3"));
  EXPECT_THAT(all, HasSubstr("[Native]start check md5"));
  EXPECT_THAT(all, HasSubstr("[Native]StartGameInit"));
  EXPECT_THAT(all, Not(HasSubstr("MessageBoxPanel")));
  const std::string list =
      platform::Files::ReadAll(cdn_.path() + "/patch/demo/1.0.0/Android/Resources/version_1.0.0.2")
          .value_or("?");
  EXPECT_EQ(platform::Files::ReadAll(data.path() + "/Patches/version"), list);

  testsupport::ProgramRun again = Launch(data.path());
  const std::string second = again.out + again.err;
  EXPECT_THAT(second, HasSubstr("[Native]StartGameInit"));
  EXPECT_THAT(second, Not(HasSubstr("to download files")));
  EXPECT_THAT(second, Not(HasSubstr("start check md5")));
}

// What the demo's stores hold is what their descriptions build.
TEST_F(DemoCdnTest, TheDemoStoresAreBuiltFromTheirDescriptions) {
  const std::string source = std::string(LAUNCHER_SOURCE_DIR) + "/demo";
  testsupport::TempDir built;
  for (const auto& [description, flag, folder] :
       {std::tuple{"store-v1.json", "--package", built.path() + "/package"},
        std::tuple{"store-v2.json", "--server", built.path() + "/server"}}) {
    testsupport::ProgramRun run =
        testsupport::RunProgram(testsupport::BuiltProgram("tools", "bundletool"),
                                {"store", source + "/content/" + description, flag, folder});
    ASSERT_EQ(run.code, 0) << run.err;
  }
  auto same = [](const std::string& a, const std::string& b) {
    std::vector<std::string> names = platform::Files::ListFiles(a).value_or(std::vector<std::string>{});
    EXPECT_EQ(names, platform::Files::ListFiles(b).value_or(std::vector<std::string>{})) << a;
    for (const std::string& name : names)
      EXPECT_EQ(platform::Files::ReadAll(a + "/" + name), platform::Files::ReadAll(b + "/" + name)) << name;
  };
  same(built.path() + "/package/assets/Patches", source + "/package/assets/Patches");
  same(built.path() + "/server/Resources", source + "/cdn/patch/demo/1.0.0/Android/Resources");
}

TEST_F(DemoCdnTest, WithTheCdnStoppedTheFailureBoxOffersRetry) {
  server_->Stop();
  testsupport::ProgramRun run = Launch();
  const std::string all = run.out + run.err;
  EXPECT_EQ(run.code, 0) << all;
  EXPECT_THAT(all, Not(HasSubstr("[Native]StartGameInit")));
  EXPECT_THAT(all, HasSubstr("MessageBoxPanel"));
  EXPECT_THAT(all, HasSubstr("Retry"));
  EXPECT_THAT(all, HasSubstr("[1003]"));
}

}  // namespace
