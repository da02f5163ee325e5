// The stand-ins of the outside SDKs: the call recorder (secrets, threads, the JSON-lines file),
// the Java bridge's failures, and the settings the program reads.
#include "platform/SdkStandIns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/Files.h"
#include "platform/JavaBridge.h"
#include "platform/SdkRecorder.h"
#include "support/EngineFixture.h"

namespace platform {
namespace {

using ::testing::ElementsAre;

class SdkStandInsTest : public testsupport::EngineTest {};

TEST_F(SdkStandInsTest, TheRecorderRedactsSecretsAndNamesTheThread) {
  SdkRecorder& r = SdkRecorder::Get();
  // Secrets are added before the calls are recorded. One is replaced wherever it occurs, also in
  // the middle of a longer argument, and the text around it stays.
  r.AddSecret("s3cr3t-key");
  r.AddSecret("abc");  // too short to be taken
  r.Record("X", "call", {"s3cr3t-key", "pre-s3cr3t-key-post", "abc"});
  // Joined at once, so the second call is recorded before the list is read and the order of the
  // two is fixed.
  std::thread([&] { r.Record("X", "fromThread"); }).join();
  auto calls = r.Calls("X");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls[0].args, ElementsAre("<redacted>", "pre-<redacted>-post", "abc"));
  EXPECT_EQ(calls[0].thread, "main");
  // Only the prefix is compared; what follows it is not fixed by the test.
  EXPECT_EQ(calls[1].thread.rfind("thread ", 0), 0u);
  EXPECT_THAT(r.CallTexts("X"), ElementsAre("call(<redacted>, pre-<redacted>-post, abc)", "fromThread()"));
}

TEST_F(SdkStandInsTest, TheRecorderWritesOneJsonLinePerCall) {
  const std::string file = data_->path() + "/calls.jsonl";
  // An empty result means success, any other text is the error.
  ASSERT_EQ(SdkRecorder::Get().SetOutputFile(file), "");
  SdkRecorder::Get().AddSecret("app-key-1");
  // The test adds only the first argument as a secret, yet the expected line has the app id
  // redacted too.
  AIHelp::Init("app-key-1", "host", "app-id-2", "English");
  // The byte 0xFF is not valid UTF-8, so it comes out as U+FFFD, the bytes EF BF BD, and the line
  // stays valid JSON. The map entry is written as k=v.
  AppsFlyer::sendEvent("bad\xff", {{"k", "v"}});
  // The empty path ends the output before the file is read back.
  ASSERT_EQ(SdkRecorder::Get().SetOutputFile(""), "");
  std::string text = Files::ReadAll(file).value();
  EXPECT_EQ(
      text,
      R"({"sdk":"AIHelp","call":"Init","args":["<redacted>","host","<redacted>","English"],"thread":"main"})"
      "\n"
      R"({"sdk":"AppsFlyer","call":"sendEvent","args":["bad)"
      "\xEF\xBF\xBD"
      R"(","k=v"],"thread":"main"})"
      "\n");
  // A missing parent folder is not created; the call returns an error text.
  EXPECT_NE(SdkRecorder::Get().SetOutputFile(data_->path() + "/no/such/folder/x"), "");
}

TEST_F(SdkStandInsTest, BridgeFailuresAreErrorTexts) {
  JavaBridge& bridge = JavaBridge::Get();
  EXPECT_EQ(bridge.NewObject("com.example.Missing"), "java.lang.ClassNotFoundException: com.example.Missing");
  // Here too the empty text means success, so the line above gets its error as the return value.
  EXPECT_EQ(bridge.NewObject(JavaBridge::kUACommunicationClass), "");
  // A failed call leaves the value empty and puts the Java-style exception text in the error, so a
  // caller can tell it from a call that returned an empty text.
  auto r = bridge.CallStatic(JavaBridge::kUACommunicationClass, "NoSuch");
  EXPECT_EQ(r.value, std::nullopt);
  EXPECT_EQ(
      r.error,
      "java.lang.NoSuchMethodError: no static method \"NoSuch\" in class com.morvelan.vlx.UACommunication");
  std::string error;
  EXPECT_EQ(bridge.GetStaticInt(JavaBridge::kBuildVersionClass, "SDK_INT"), 34);
  // The error pointer is optional: the line before leaves it out.
  EXPECT_EQ(bridge.GetStaticInt(JavaBridge::kBuildVersionClass, "RELEASE", &error), std::nullopt);
  EXPECT_EQ(error,
            "java.lang.NoSuchFieldError: no static field \"RELEASE\" in class android.os.Build$VERSION");
  // From here on the class and method exist for the bridge, and the function receives the call's
  // arguments: "hi" comes back as "hi!".
  bridge.DefineStaticMethod("com.example.Echo", "Echo",
                            [](const std::vector<std::string>& args) { return args.at(0) + "!"; });
  EXPECT_EQ(bridge.CallStatic("com.example.Echo", "Echo", {"hi"}).value, "hi!");
  EXPECT_EQ(SdkRecorder::Get().CallTexts("AndroidBridge").back(), "CallStatic(com.example.Echo, Echo, hi)");
}

TEST_F(SdkStandInsTest, SettingsFromJson) {
  // A null androidId means no id at all, and conversionData is given as an object but kept as its
  // compact JSON text.
  EXPECT_EQ(SdkStandIns::Configure(Json::parse(R"({"androidApiLevel":35,"androidId":null,
    "conversionData":{"af_status":"Organic"},"signIn":{"kind":"canceled"},"signInSeconds":0.5})")),
            "");
  EXPECT_EQ(SdkStandIns::Settings().androidApiLevel, 35);
  // The bridge answers from the settings: 35 here, against 34 in the test that configures nothing.
  EXPECT_EQ(JavaBridge::Get().GetStaticInt(JavaBridge::kBuildVersionClass, "SDK_INT"), 35);
  EXPECT_EQ(SdkStandIns::Settings().androidId, std::nullopt);
  EXPECT_EQ(SdkStandIns::Settings().conversionData, R"({"af_status":"Organic"})");
  EXPECT_EQ(SdkStandIns::Settings().signIn.kind, SignInOutcome::Kind::Canceled);
  // In turn: a number given as text, an unknown key, an unknown kind, a negative duration, and a
  // document that is not an object.
  for (const char* bad : {R"({"androidApiLevel":"35"})", R"({"nope":1})", R"({"signIn":{"kind":"maybe"}})",
                          R"({"signInSeconds":-1})", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(SdkStandIns::Configure(Json::parse(bad)), "");
    EXPECT_EQ(SdkStandIns::Settings().androidApiLevel, 35);  // unchanged
  }
}

}  // namespace
}  // namespace platform
