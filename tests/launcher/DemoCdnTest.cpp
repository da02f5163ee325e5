// The launcher program against the demo CDN, as the run command uses them: the real cdnserver
// serving a copy of the built demo CDN folder on a free loopback port, and the launcher on a copy
// of the built demo package configured for that port, each from a fresh data folder: the whole
// path from the version check to the demo game in the scene "start".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DemoCopy.h"
#include "core/AppDefine.h"
#include "core/AppMain.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "platform/PlayerPrefs.h"
#include "platform/ui/TestDriver.h"
#include "support/ChildProcess.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"
#include "ui/AppUIMgr.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The built demo CDN served on a free loopback port, and a copy of the built demo package
// configured for that port.
class DemoCdn {
 public:
  void Start() {
    fs::copy(LAUNCHER_DEMO_CDN_DIR, cdn_.path(), fs::copy_options::recursive);
    fs::copy(testsupport::DemoPackage(), package_.path(), fs::copy_options::recursive);
    const std::string ready = cdn_.path() + "/.ready";
    server_ = std::make_unique<testsupport::BackgroundProgram>(
        CDN_SERVER_PROGRAM,
        std::vector<std::string>{"--root", cdn_.path(), "--port", "0", "--ready-file", ready});
    for (int i = 0; i < 200 && platform::Files::ReadAll(ready).value_or("").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    port_ = std::atoi(platform::Files::ReadAll(ready).value_or("0").c_str());
    ASSERT_GT(port_, 0) << "the demo CDN did not start";
    launchertest::UsePort(cdn_.path() + "/cluster/list", port_);
    launchertest::UsePortInPackage(package_.path(), port_);
  }
  void Stop() { server_->Stop(); }
  const std::string& package() const { return package_.path(); }
  const std::string& folder() const { return cdn_.path(); }

  // The launcher on the wall clock over `data`, until the demo game quits (a few seconds after it
  // took over) or at most 20 seconds.
  testsupport::ProgramRun Launch(const std::string& data, int frames = 1200) const {
    return testsupport::RunProgram(LAUNCHER_PROGRAM, {"--package", package_.path(), "--data", data, "--fps",
                                                      "60", "--frames", std::to_string(frames), "--dump-ui"});
  }

 private:
  testsupport::TempDir cdn_, package_;
  std::unique_ptr<testsupport::BackgroundProgram> server_;
  int port_ = 0;
};

class DemoCdnTest : public ::testing::Test {
 protected:
  void SetUp() override { cdn_.Start(); }
  // From a fresh data folder unless one is given.
  testsupport::ProgramRun Launch(const std::string& dataFolder = "", int frames = 1200) {
    testsupport::TempDir fresh;
    return cdn_.Launch(dataFolder.empty() ? fresh.path() : dataFolder, frames);
  }

  DemoCdn cdn_;
};

// The store file of a bundle in the data folder, from the stored version list.
std::string StoreFile(const std::string& data, const std::string& bundle) {
  const std::string list = platform::Files::ReadAll(data + "/Patches/version").value_or("");
  const size_t at = list.find("\n" + bundle + "\t");
  if (at == std::string::npos) return "";
  const size_t md5 = at + bundle.size() + 2;
  return data + "/Patches/" + list.substr(md5, 32);
}

// Same length, other bytes: only the hash tells.
void Damage(const std::string& file) {
  std::string bytes = platform::Files::ReadAll(file).value_or("");
  ASSERT_GT(bytes.size(), 64u) << file;
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 32; ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  ASSERT_EQ(platform::Files::WriteAtomic(file, bytes), "");
}

std::string Md5Of(const std::string& file) {
  return DezezOvuridIrived::BundleUtility::GetMD5HashFromFile(file);
}

// The package carries version 1.0.0.1; the CDN offers 1.0.0.2 with a changed bundle, a new game
// module and a new bundle (and the platform bundle that lists them): those four are downloaded,
// checked, the update ends in success and the new module takes over in "start". The next start
// finds nothing to do and enters "start" at once.
TEST_F(DemoCdnTest, AFreshInstallDownloadsThePatchChecksItAndSucceeds) {
  testsupport::TempDir data;
  testsupport::ProgramRun run = Launch(data.path());
  const std::string all = run.out + run.err;
  EXPECT_EQ(run.code, 0) << all;
  EXPECT_THAT(all, HasSubstr("[Native]app version match:1.0.0-1.9.9"));
  EXPECT_THAT(all, HasSubstr("[Native]ServerResVer:1.0.0.2"));
  EXPECT_THAT(all, HasSubstr("[Native][CheckUpdate]localDeviceVersionID = streamingVersionID:1.0.0.1"));
  EXPECT_THAT(all, HasSubstr("to download files, patchesCount:4"));
  EXPECT_THAT(all, HasSubstr("[Native]start check md5"));
  EXPECT_THAT(all, HasSubstr("[Native]StartGameInit"));
  EXPECT_THAT(all, HasSubstr("[Native]end EnterGame"));
  EXPECT_THAT(all, HasSubstr("[Demo] the game took over in scene start"));
  EXPECT_THAT(all, HasSubstr("(module version 2)"));  // the patch's module, not the package's
  EXPECT_THAT(all, HasSubstr("New in version 2"));    // on the game's panel
  EXPECT_THAT(all, HasSubstr("launcher: the app quit"));
  EXPECT_THAT(all, Not(HasSubstr("MessageBoxPanel")));
  const std::string list =
      platform::Files::ReadAll(cdn_.folder() + "/patch/demo/1.0.0/Android/Resources/version_1.0.0.2")
          .value_or("?");
  EXPECT_EQ(platform::Files::ReadAll(data.path() + "/Patches/version"), list);
  // The analytics records went to the demo CDN, which took them: the cache ends empty.
  EXPECT_THAT(all, HasSubstr("report params==============="));
  EXPECT_THAT(all, HasSubstr("localcountryZZ"));
  EXPECT_FALSE(platform::Files::Exists(data.path() + "/dotReportNew.txt"));
  // The SDK stand-ins' calls, one JSON line each.
  std::string calls = platform::Files::ReadAll(data.path() + "/sdk-calls.jsonl").value_or("");
  EXPECT_THAT(
      calls,
      HasSubstr(R"({"sdk":"AppsFlyer","call":"sendEvent","args":["new_LAUNCH_GAME"],"thread":"main"})"));

  testsupport::ProgramRun again = Launch(data.path());
  const std::string second = again.out + again.err;
  EXPECT_THAT(second, HasSubstr("[Native]StartGameInit"));
  EXPECT_THAT(second, Not(HasSubstr("to download files")));
  EXPECT_THAT(second, Not(HasSubstr("start check md5")));
  EXPECT_THAT(second, HasSubstr("[Demo] the game took over in scene start"));
  EXPECT_THAT(second, HasSubstr("(module version 2)"));
}

// Folders named relative to the working folder: the built-in version list is still read, so only
// the patch is downloaded, and the launcher works with the folders made absolute.
TEST_F(DemoCdnTest, RelativeFoldersReadTheBuiltInVersionList) {
  testsupport::TempDir data;
  const std::string package = fs::relative(cdn_.package()).string();
  const std::string dataFolder = fs::relative(data.path()).string();
  ASSERT_FALSE(package.empty() || package.front() == '/') << package;
  testsupport::ProgramRun run = testsupport::RunProgram(
      LAUNCHER_PROGRAM, {"--package", package, "--data", dataFolder, "--fps", "60", "--frames", "1200"});
  const std::string all = run.out + run.err;
  EXPECT_EQ(run.code, 0) << all;
  EXPECT_THAT(all, HasSubstr("[Native][CheckUpdate]streamingVersionPath:" + fs::current_path().string() +
                             "/" + package + "/assets/"));
  EXPECT_THAT(all, HasSubstr("[Native][CheckUpdate]localDeviceVersionID = streamingVersionID:1.0.0.1"));
  EXPECT_THAT(all, HasSubstr("to download files, patchesCount:4"));
  EXPECT_THAT(all, HasSubstr("[Demo] the game took over in scene start"));
  EXPECT_TRUE(platform::Files::Exists(data.path() + "/Patches/version"));
}

TEST_F(DemoCdnTest, WithTheCdnStoppedTheFailureBoxOffersRetry) {
  cdn_.Stop();
  testsupport::ProgramRun run = Launch("", 300);
  const std::string all = run.out + run.err;
  EXPECT_EQ(run.code, 0) << all;
  EXPECT_THAT(all, Not(HasSubstr("[Native]StartGameInit")));
  EXPECT_THAT(all, HasSubstr("MessageBoxPanel"));
  EXPECT_THAT(all, HasSubstr("Retry"));
  EXPECT_THAT(all, HasSubstr("[1003]"));
}

// A module bundle damaged while a check is pending ("RecordCheckMD5Result" 1, as a start killed
// during the update leaves it): the check and repair fetches it again and the run reaches "start".
TEST_F(DemoCdnTest, AModuleBundleDamagedWhileACheckIsPendingIsRepaired) {
  testsupport::TempDir data;
  ASSERT_THAT(Launch(data.path()).err, HasSubstr("[Demo] the game took over"));
  const std::string module = StoreFile(data.path(), "hotupdatedll/maindll");
  ASSERT_FALSE(module.empty());
  const std::string good = Md5Of(module);
  Damage(module);
  platform::PlayerPrefs(data.path() + "/prefs.json").SetInt(AppEntry::AppDefine::RecordCheckMD5Result, 1);

  testsupport::ProgramRun run = Launch(data.path());
  const std::string all = run.out + run.err;
  EXPECT_THAT(all, HasSubstr("[Native]start check md5"));
  EXPECT_THAT(all, HasSubstr("[Demo] the game took over in scene start"));
  EXPECT_THAT(all, Not(HasSubstr("MessageBoxPanel")));
  EXPECT_EQ(Md5Of(module), good);
}

// A module bundle damaged after a passed check (record 0) is caught by the hash before its bytes
// load: the error box shows and no game code runs. Its Retry sets the record and runs the check
// and repair again, so the run then reaches "start". In one process, to press Retry.
class DemoGameEntryTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    cdn_.Start();
  }
  void Boot() {
    FreshProcess(cdn_.package());
    log_->Clear();
    AppEntry::RegisterBootScene();
    engine().LoadScene(AppEntry::kBootSceneName);
  }
  bool BoxOpen() const { return AppEntry::AppUIMgr::Instance().ExistUI(AppEntry::UIName::MessageBoxPanel); }
  bool TookOver() const { return log_->Contains("[Demo] the game took over in scene start"); }

  DemoCdn cdn_;
};

TEST_F(DemoGameEntryTest, AModuleBundleDamagedAfterAPassedCheckIsCaughtBeforeItLoads) {
  const std::string data = data_->path() + "/data";  // the engine's data folder
  ASSERT_THAT(cdn_.Launch(data).err, HasSubstr("[Demo] the game took over"));
  const std::string module = StoreFile(data, "hotupdatedll/maindll");
  ASSERT_FALSE(module.empty());
  const std::string good = Md5Of(module);
  Damage(module);

  Boot();
  ASSERT_TRUE(testsupport::RunFramesUntil(
      engine(), [&] { return BoxOpen() || TookOver(); }, 20));
  EXPECT_TRUE(BoxOpen());
  EXPECT_FALSE(TookOver());
  EXPECT_FALSE(log_->Contains("[Native]start Assembly.Load"));  // no code from the damaged file
  EXPECT_TRUE(log_->Contains("is not the version list's"));
  EXPECT_EQ(platform::Prefs().GetInt(AppEntry::AppDefine::RecordCheckMD5Result), 1);

  std::string why;
  ASSERT_TRUE(platform::ui::TestDriver::Click("InitLayerNormal/MessageBoxPanel/BtnOK", &why)) << why;
  ASSERT_TRUE(testsupport::RunFramesUntil(
      engine(), [&] { return TookOver() || BoxOpen(); }, 20));
  EXPECT_TRUE(TookOver());
  EXPECT_TRUE(log_->Contains("[Native]start check md5"));
  EXPECT_EQ(Md5Of(module), good);
}

}  // namespace
