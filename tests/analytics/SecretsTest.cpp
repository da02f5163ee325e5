// No secret of the build settings (SDK keys and ids, cipher keys) appears in a log line or among
// the recorded SDK calls, over a boot, the SDKs' start, a sign-in and the customer service.
#include <gtest/gtest.h>

#include "analytics/AppAIHelpMgr.h"
#include "analytics/AppGoogleLogin.h"
#include "core/AppMain.h"
#include "core/AppSettings.h"
#include "platform/Files.h"
#include "platform/SdkRecorder.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"

namespace AppEntry {
namespace {

// Runs a boot, a Google sign-in and a customer-service conversation against a local server, then
// searches for six build-setting secrets in the log, the recorded calls and the recorder's output
// file. The server addresses and the output file are set before the boot scene loads, so that
// early calls are covered too. A search proves something only if the values were in use, so the
// test first checks that they are set and that some calls taking them were recorded.
class SecretsTest : public testsupport::EngineTest {};

TEST_F(SecretsTest, NoSecretInTheLogOrTheRecorder) {
  testsupport::TestServer server;
  server.Route("/tallowR/log", "{}");
  server.Route("/json", "{}");
  AppSettings::SetForTest("AnalyticsUrl", server.Url("/tallowR/log"));
  AppSettings::SetForTest("GeoIpUrl", server.Url("/json"));
  const std::string recorded = data_->path() + "/sdk-calls.jsonl";
  ASSERT_EQ(platform::SdkRecorder::Get().SetOutputFile(recorded), "");

  RegisterBootScene();
  engine().LoadScene(kBootSceneName);
  Frames(10);
  AppGoogleLogin::Instance().InitLogin();
  AppGoogleLogin::Instance().OnSignIn();
  // Waits for the sign-in's background work, so that what it logs and records is there before the
  // search.
  platform::GoogleSignIn::JoinAll();
  Frames(2);
  AppAIHelpMgr::Instance().ShowConversation();
  testsupport::RunFramesUntil(engine(), [&] { return server.RequestsTo("/tallowR/log").size() >= 1; });
  // Ends the recording to the file before it is read back below.
  platform::SdkRecorder::Get().SetOutputFile("");

  std::vector<std::string> secrets;
  for (const char* name : {"CrashSightAppId", "GoogleWebClientId", "AIHelpAppKey", "AIHelpAppId", "SecretKey",
                           "AssetBundleSecret"}) {
    std::optional<std::string> value = AppSettings::Get(name);
    // A very short value could turn up in an unrelated line by chance.
    ASSERT_TRUE(value && value->size() >= 8) << name;
    secrets.push_back(*value);
  }
  // The calls that take them were made.
  EXPECT_EQ(platform::SdkRecorder::Get().CallTexts("CrashSight")[1], "InitWithAppId(<redacted>)");
  EXPECT_EQ(platform::SdkRecorder::Get().CallTexts("AIHelp")[0].rfind("Init(<redacted>, ", 0), 0u);
  EXPECT_GE(log_->Count("Welcome: "), 1);

  const std::string file = platform::Files::ReadAll(recorded).value_or("");
  EXPECT_FALSE(file.empty());
  for (const std::string& secret : secrets) {
    // Shows just the first three characters, enough to tell the secrets apart in a failure
    // message.
    SCOPED_TRACE(secret.substr(0, 3) + "...");
    for (const std::string& line : log_->Texts())
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    for (const platform::SdkCall& call : platform::SdkRecorder::Get().Calls())
      for (const std::string& arg : call.args)
        EXPECT_EQ(arg.find(secret), std::string::npos) << call.sdk << "." << call.call;
    EXPECT_EQ(file.find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace AppEntry
