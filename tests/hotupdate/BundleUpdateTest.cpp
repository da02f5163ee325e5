// The bundle download transport against a loopback server: addresses, resume and retry, the one
// callback per download, the files it leaves, progress getters and byte-count texts.
#include "hotupdate/BundleUpdate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hotupdate/BundleDownloader.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Component.h"
#include "platform/Files.h"
#include "platform/GameObject.h"
#include "platform/SdkRecorder.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"

namespace DezezOvuridIrived {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Fault = testsupport::TestServer::Fault;

// Declares nothing beyond its component name. The tests need it because StartTask, which runs the
// download coroutines, is called on a component.
class Host : public platform::Component {
  ENGINE_COMPONENT("test.DownloadHost")
};

// A name in the form the transport accepts: 32 lowercase hex digits. It is not derived from the
// bodies served under it. Downloads of several different bodies succeed under this one name, so a
// download does not compare content with name.
constexpr const char* kMd5 = "0123456789abcdef0123456789abcdef";

std::string Body(size_t n) {
  std::string s(n, '\0');
  // The step of 7 walks through all 26 letters before repeating: a, h, o, v, c and so on. A
  // resumed part written at the wrong offset therefore breaks the comparison unless the shift is a
  // multiple of 26. The 70,000-byte cut used below leaves a remainder of 8.
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// The arguments of one finished callback. An empty error means success. The tests count these
// entries to tell one callback from none or several.
struct Finished {
  std::string fileName;
  int64_t size = 0;
  std::optional<std::string> error;
};

class BundleUpdateTest : public testsupport::EngineTest {
 protected:
  // The version is set before Init because Init builds the base address from it. The fourth part,
  // 4, does not reach the address, which uses 1.2.3.
  void SetUp() override {
    EngineTest::SetUp();
    BundleUpdate::localAppVer("1.2.3.4");
    BundleUpdate::Init(server_.Url("/patch/demo/"));
    host_ = engine().CreateGameObject("Host")->AddComponent<Host>();
  }
  // Must match the address the transport builds: the base given to Init, the three-part version,
  // the platform folder, then the "Resources/" folder that Download passes. If one of these
  // changes alone, routes and request lookups no longer meet the real requests.
  std::string ServerPath(const std::string& name = kMd5) const {
    return "/patch/demo/1.2.3/Android/Resources/" + name;
  }
  // The stored file takes the MD5 name, not the bundle name "ui/main" that Download also passes.
  std::string Target(const std::string& name = kMd5) const {
    return BundleUtility::LocalAssetBundlePath() + "/" + name;
  }
  // Starts a download and runs frames until its callback came (or a cap passed).
  void Download(platform::FileMode mode, int64_t size, const std::string& name = kMd5) {
    OnDownloadFileFinished done = [this](const std::string& fileName, int64_t got,
                                         const std::optional<std::string>& error) {
      finished_.push_back({fileName, got, error});
    };
    host_->StartTask(BundleUpdate::DownloadFile("ui/main", name, done, "Resources/", mode, size, {}, 0));
    // The wait ends as soon as finished_ holds an entry, so a test that downloads more than once
    // must clear the list first, or this returns before the new download is done. The result of
    // the wait is not checked here. A callback that never came shows up in the caller's size
    // check.
    testsupport::RunFramesUntil(engine(), [this] { return !finished_.empty(); });
    Frames(2);  // nothing more may come
  }
  std::string FileText(const std::string& path) const {
    return platform::Files::ReadAll(path).value_or("<none>");
  }

  testsupport::TestServer server_;
  Host* host_ = nullptr;
  std::vector<Finished> finished_;
};

TEST_F(BundleUpdateTest, AddressesFollowTheAppVersionAndPlatform) {
  EXPECT_EQ(BundleUpdate::BaseDownloadingURL, server_.Url("/patch/demo/") + "1.2.3/Android/");
  EXPECT_TRUE(log_->Contains("[Native]SourceAssetBundleURL:" + BundleUpdate::BaseDownloadingURL));
  EXPECT_TRUE(platform::Files::IsDirectory(BundleUtility::LocalAssetBundlePath()));
  EXPECT_EQ(BundleUpdate::BuildAssetBundleReqUrl("https://h/p/", "9.9.9"), "https://h/p/9.9.9/Android/");
  // Fewer than three parts cannot give a compatible version, so the getter throws instead of
  // building an address from a short one. Exactly three parts pass through unchanged, as checked
  // after the loop.
  for (const char* version : {"1.2", "7", ""}) {
    BundleUpdate::localAppVer(version);
    EXPECT_THROW(BundleUpdate::GetAppCompatibleVersion(), std::invalid_argument) << version;
  }
  BundleUpdate::localAppVer("1.2.3");
  EXPECT_EQ(BundleUpdate::GetAppCompatibleVersion(), "1.2.3");
}

TEST_F(BundleUpdateTest, FreshDownloadWritesTheFileAndCallsBackOnce) {
  const std::string body = Body(300'000);
  server_.Route(ServerPath(), body);
  Download(platform::FileMode::Create, static_cast<int64_t>(body.size()));
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].fileName, kMd5);
  EXPECT_EQ(finished_[0].size, static_cast<int64_t>(body.size()));
  EXPECT_EQ(finished_[0].error, std::nullopt);
  EXPECT_EQ(FileText(Target()), body);
  auto requests = server_.RequestsTo(ServerPath());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].query, StartsWith("t="));
  EXPECT_EQ(requests[0].range, "");
  // A finished request must leave this list, because the progress getters work over its entries
  // and would go on counting it.
  EXPECT_TRUE(BundleUpdate::m_currentRequests.empty());
}

TEST_F(BundleUpdateTest, ACutDownloadResumesFromTheBytesOnDisk) {
  const std::string body = Body(200'000);
  server_.Route(ServerPath(), body);
  // A queued fault is used up by one request, so the retry gets a normal answer. SetFault, used in
  // other tests, stays in force for each later request to the path.
  server_.QueueFault(ServerPath(), {.cutAfter = 70'000});
  Download(platform::FileMode::Create, static_cast<int64_t>(body.size()));
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].error, std::nullopt);
  EXPECT_EQ(FileText(Target()), body);
  auto requests = server_.RequestsTo(ServerPath());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  // The retry asks for exactly what is missing.
  EXPECT_EQ(requests[1].range, "bytes=70000-");
  EXPECT_EQ(log_->Count(std::string("[Native]") + kMd5 + " start 1 times retry download..."), 1);
}

TEST_F(BundleUpdateTest, FourFailuresGiveOneCallbackAfterThreeRetries) {
  const std::string body = Body(1000);
  server_.Route(ServerPath(), body);
  server_.SetFault(ServerPath(), {.status = 500});
  Download(platform::FileMode::Create, 1000);
  ASSERT_EQ(finished_.size(), 1u);
  ASSERT_TRUE(finished_[0].error.has_value());
  EXPECT_FALSE(finished_[0].error->empty());
  // On failure the callback still reports the listed size, although none of the 1000 bytes
  // arrived. Callers have to look at the error, not the size, to know the outcome.
  EXPECT_EQ(finished_[0].size, 1000);
  EXPECT_EQ(server_.RequestsTo(ServerPath()).size(), 4u);
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(log_->Count(std::string(kMd5) + " start " + std::to_string(n) + " times retry download..."), 1);
  EXPECT_EQ(log_->Count(" start 4 times"), 0);
  EXPECT_EQ(log_->Count("[Native]DownloadFile error:" + *finished_[0].error + " url:"), 1);
  // One report for the whole download: the three retried failures are not reported separately.
  auto reports = platform::SdkRecorder::Get().Calls("CrashSight");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].call, "ReportException");
  EXPECT_EQ(reports[0].args[0], "热更资源出现失败");
  // An error page never lands in the bundle file.
  EXPECT_EQ(FileText(Target()), "");
}

// What the transport does with a file already in the store, by mode and length.
TEST_F(BundleUpdateTest, PresentFilesAreReusedResumedOrStartedOver) {
  const std::string body = Body(50'000);
  server_.Route(ServerPath(), body);
  struct Case {
    const char* name;
    platform::FileMode mode;
    std::string onDisk;
    int requests;
    std::string range;  // of the request sent, when one is
  };
  const Case cases[] = {
      {"complete file in Append: no request", platform::FileMode::Append, body, 0, ""},
      {"Create truncates a complete file", platform::FileMode::Create, body, 1, ""},
      {"a longer file starts over", platform::FileMode::Append, body + "junk", 1, ""},
      {"a shorter file resumes", platform::FileMode::Append, body.substr(0, 20'000), 1, "bytes=20000-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(platform::Files::WriteAtomic(Target(), c.onDisk), "");
    // The server keeps its request log across the cases, so each case compares against the count
    // from before its own download.
    const size_t before = server_.RequestsTo(ServerPath()).size();
    finished_.clear();
    Download(c.mode, static_cast<int64_t>(body.size()));
    ASSERT_EQ(finished_.size(), 1u);
    EXPECT_EQ(finished_[0].error, std::nullopt);
    // The listed size is reported even in the case where nothing was requested.
    EXPECT_EQ(finished_[0].size, static_cast<int64_t>(body.size()));
    EXPECT_EQ(FileText(Target()), body);
    auto requests = server_.RequestsTo(ServerPath());
    ASSERT_EQ(requests.size() - before, static_cast<size_t>(c.requests));
    // The first case sends nothing and runs before any other request, so the list is empty there
    // and back() must not be called on it.
    if (c.requests) {
      EXPECT_EQ(requests.back().range, c.range);
    }
  }
}

TEST_F(BundleUpdateTest, AServerThatIgnoresTheRangeRestartsTheFile) {
  const std::string body = Body(40'000);
  server_.Route(ServerPath(), body);
  server_.SetFault(ServerPath(), {.ignoreRange = true});
  // With 10,000 bytes on disk the transport asks for the rest, but the server sends all 40,000.
  // Appending that answer would leave 50,000 bytes, so the file has to be started over.
  ASSERT_EQ(platform::Files::WriteAtomic(Target(), body.substr(0, 10'000)), "");
  Download(platform::FileMode::Append, static_cast<int64_t>(body.size()));
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].error, std::nullopt);
  EXPECT_EQ(server_.RequestsTo(ServerPath()).back().range, "bytes=10000-");
  EXPECT_EQ(FileText(Target()), body);  // not the partial file with the whole body behind it
}

TEST_F(BundleUpdateTest, AnErrorAnswerLeavesThePartialFileAsItWas) {
  // The route itself answers 404 with a body, so the text "never" would show up in the file if an
  // error body were written. Append mode matters here as well: Create would have emptied the file
  // before the answer came.
  server_.Route(ServerPath(), "never", 404);
  ASSERT_EQ(platform::Files::WriteAtomic(Target(), "partial"), "");
  Download(platform::FileMode::Append, 1000);
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_TRUE(finished_[0].error.has_value());
  EXPECT_EQ(FileText(Target()), "partial");
}

TEST_F(BundleUpdateTest, NamesThatAreNoMd5AndUnwritableTargetsFailAtOnce) {
  // The route exists so that a request for the escaping name would be answered and recorded. The
  // uppercase name shows that only lowercase hex digits count as an MD5.
  server_.Route(ServerPath("../../../../escape"), "x");
  for (const std::string& name :
       {std::string("../../../../escape"), std::string("0123456789ABCDEF0123456789ABCDEF"), std::string()}) {
    SCOPED_TRACE(name);
    finished_.clear();
    Download(platform::FileMode::Create, 1, name);
    ASSERT_EQ(finished_.size(), 1u);
    ASSERT_TRUE(finished_[0].error.has_value());
    EXPECT_THAT(*finished_[0].error, HasSubstr("is not an MD5"));
  }
  // The target is a folder: the file cannot be opened, and nothing is asked of the server.
  std::filesystem::create_directories(Target());
  finished_.clear();
  Download(platform::FileMode::Create, 1);
  ASSERT_EQ(finished_.size(), 1u);
  ASSERT_TRUE(finished_[0].error.has_value());
  EXPECT_THAT(*finished_[0].error, HasSubstr("Could not open file"));
  // The log was not cleared since the start of the test, so this covers the refused names as well
  // as the folder target.
  EXPECT_TRUE(server_.Requests().empty());
}

// A server's text never makes the transport read a local file or ask another host: a base that
// is no absolute http(s) address is not taken, and an address built from one is not asked.
TEST_F(BundleUpdateTest, BasesAndAddressesThatAreNoHttpAreRefusedAndNothingIsRead) {
  for (const char* base : {"file:///tmp/cdn/", "", "Resources/", "ftp://h/", "http:///folder/"}) {
    SCOPED_TRACE(base);
    // A valid base is set first in each round, so the empty address expected below shows that a
    // refused Init drops the earlier base and does not keep it.
    BundleUpdate::Init(server_.Url("/patch/demo/"));
    // Removes the lines of the valid Init and of earlier rounds, which would otherwise be counted
    // in the checks below.
    log_->Clear();
    BundleUpdate::Init(base);
    EXPECT_EQ(BundleUpdate::BaseDownloadingURL, "");
    EXPECT_EQ(log_->Count("is not an absolute http or https address"), 1);
    EXPECT_FALSE(log_->Contains("SourceAssetBundleURL:" + std::string(base)));
  }

  // A local folder that holds the file: set as the base directly, it is still not read.
  testsupport::TempDir local;
  local.Write("Resources/" + std::string(kMd5), "local bytes");
  for (const std::string& base : {"file://" + local.path() + "/", std::string()}) {
    SCOPED_TRACE(base);
    // Assigning the address directly goes around the check in Init, so the download and the file
    // info request each have to refuse it themselves.
    BundleUpdate::BaseDownloadingURL = base;
    finished_.clear();
    // The length of "local bytes" is 11, so reading the local file would have given a download of
    // the right size and no error.
    Download(platform::FileMode::Create, 11);
    ASSERT_EQ(finished_.size(), 1u);
    ASSERT_TRUE(finished_[0].error.has_value());
    EXPECT_THAT(*finished_[0].error, HasSubstr("is not an absolute http or https address"));
    // The refusal comes before the target is opened; even Create mode leaves no empty file.
    EXPECT_FALSE(platform::Files::Exists(Target()));

    // Stays unset until the callback comes. A callback without an error stores "none", so the wait
    // still ends and the text check then fails.
    std::optional<std::string> infoError;
    host_->StartTask(BundleUpdate::GetRemoteFileInfo(
        "Resources/" + std::string(kMd5),
        [&](const std::string&, const std::optional<std::string>& error, int64_t,
            std::chrono::system_clock::time_point) { infoError = error.value_or("none"); }));
    ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return infoError.has_value(); }));
    EXPECT_THAT(*infoError, HasSubstr("is not an absolute http or https address"));
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// The listed size bounds what a download may write: the attempt fails before a byte past it
// reaches the disk. A declared length past it fails before anything is written (here each answer
// is cut short, so every attempt would otherwise add to the file); a body that keeps coming fails
// at the chunk that would pass it.
TEST_F(BundleUpdateTest, ABodyPastTheListedSizeFailsAndIsNeverWritten) {
  const std::string body = Body(300'000);
  server_.Route(ServerPath(), body);
  struct Case {
    const char* name;
    Fault fault;
    uintmax_t largestFile;
  };
  const Case cases[] = {
      {"declared length", {.cutAfter = 30'000, .trickleBytes = 10'000, .trickleMs = 5}, 0},
      {"no declared length", {.noContentLength = true, .trickleBytes = 20'000, .trickleMs = 5}, 100'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetFault(ServerPath(), c.fault);
    const size_t before = server_.RequestsTo(ServerPath()).size();
    finished_.clear();
    // The body is 300,000 bytes and the listed size 100,000. In the first case the declared length
    // alone is too large, so the file stays at 0 bytes.
    Download(platform::FileMode::Create, 100'000);
    ASSERT_EQ(finished_.size(), 1u);
    ASSERT_TRUE(finished_[0].error.has_value());
    EXPECT_THAT(*finished_[0].error, HasSubstr("larger than its listed size of 100000 bytes"));
    EXPECT_EQ(server_.RequestsTo(ServerPath()).size() - before, 4u);  // every attempt, as for any failure
    ASSERT_TRUE(platform::Files::Exists(Target()));
    const uintmax_t length = std::filesystem::file_size(Target());
    // Where the chunks end is not fixed, so only an upper limit is checked. The comparison after
    // it proves that whatever was written is an exact beginning of the body.
    EXPECT_LE(length, c.largestFile);
    EXPECT_EQ(FileText(Target()), body.substr(0, length));
  }
}

// Bundle transfers fail when they stay below the speed floor; the next attempt resumes.
TEST_F(BundleUpdateTest, ATransferBelowTheSpeedFloorFailsAndTheNextAttemptResumes) {
  const std::string body = Body(200'000);
  server_.Route(ServerPath(), body);
  server_.QueueFault(ServerPath(), {.trickleBytes = 10, .trickleMs = 100});  // about 100 bytes a second
  // At about 100 bytes a second the 200,000 bytes would take some 2,000 seconds, so the slow
  // attempt has to be given up for the test to finish.
  BundleUpdate::DownloadLowSpeedTime = 1;
  Download(platform::FileMode::Create, static_cast<int64_t>(body.size()));
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].error, std::nullopt);
  EXPECT_EQ(FileText(Target()), body);
  auto requests = server_.RequestsTo(ServerPath());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].range, StartsWith("bytes="));
  // How much arrived before the cutoff varies, so the exact offset is not checked, only that the
  // retry continued from a non-zero one.
  EXPECT_NE(requests[1].range, "bytes=0-");
  EXPECT_EQ(log_->Count(std::string("[Native]") + kMd5 + " start 1 times retry download..."), 1);
}

// Each server sends one piece and holds the next back for a long while, so the counts stand
// still between two pieces: a resume of 400 bytes on disk that received 200 of its 600, and a
// fresh download that received 100 of 1000.
TEST_F(BundleUpdateTest, ProgressGettersSumAndAverageTheRunningRequests) {
  // With no request running, the average has nothing to divide by and must come out as 0.
  EXPECT_EQ(BundleUpdate::GetDownloadFileSize(), 0);
  EXPECT_EQ(BundleUpdate::GetDownloadPorgress(), 0.0f);
  const std::string second = "fedcba9876543210fedcba9876543210";
  const std::string body = Body(1000);
  server_.Route(ServerPath(), body);
  server_.Route(ServerPath(second), Body(1000));
  ASSERT_EQ(platform::Files::WriteAtomic(Target(), body.substr(0, 400)), "");
  server_.SetFault(ServerPath(), {.trickleBytes = 200, .trickleMs = 1500});
  server_.SetFault(ServerPath(second), {.trickleBytes = 100, .trickleMs = 1500});
  OnDownloadFileFinished ignore = [](const std::string&, int64_t, const std::optional<std::string>&) {};
  host_->StartTask(
      BundleUpdate::DownloadFile("a", kMd5, ignore, "Resources/", platform::FileMode::Append, 1000, {}, 0));
  host_->StartTask(
      BundleUpdate::DownloadFile("b", second, ignore, "Resources/", platform::FileMode::Create, 1000, {}, 0));
  // No frame has run yet: starting the task already carries each download as far as adding its
  // request. Entries stand in starting order, so index 0 is the resume and index 1 the fresh
  // download.
  ASSERT_EQ(BundleUpdate::m_currentRequests.size(), 2u);
  auto handler = [](size_t i) {
    return dynamic_cast<const BundleDownloader*>(BundleUpdate::m_currentRequests[i]->downloadHandler());
  };
  ASSERT_TRUE(handler(0) && handler(1));
  ASSERT_TRUE(testsupport::RunFramesUntil(
      engine(), [&] { return handler(0)->currentSize() == 200 && handler(1)->currentSize() == 100; }));
  EXPECT_EQ(handler(0)->localFileSize(), 400);
  EXPECT_FLOAT_EQ(BundleUpdate::m_currentRequests[0]->downloadProgress(), 0.6f);  // 600 of 1000
  EXPECT_FLOAT_EQ(BundleUpdate::m_currentRequests[1]->downloadProgress(), 0.1f);
  // Counts what the running requests received, 200 + 100.
  EXPECT_EQ(BundleUpdate::GetDownloadFileSize(), 300);  // without the 400 bytes of the earlier attempt
  // The mean of the two fractions: (0.6 + 0.1) / 2. Unlike the byte count, it includes the 400
  // bytes already on disk.
  EXPECT_FLOAT_EQ(BundleUpdate::GetDownloadPorgress(), 0.35f);
  // Both transfers are still unfinished here, so Clear has to drop running requests and not just
  // completed ones.
  BundleUpdate::Clear();
  EXPECT_TRUE(BundleUpdate::m_currentRequests.empty());
  EXPECT_EQ(BundleUpdate::GetDownloadFileSize(), 0);
}

TEST(BundleUpdateTextTest, SizeStrings) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  // The unit is chosen from the byte count before rounding: 1048575 is still below 1 MB, so it
  // prints as 1024.00KB. MB is the largest unit, so 3 * 2^40 bytes become 3145728.00MB.
  const Case cases[] = {{0, "0.00B"},
                        {512, "512.00B"},
                        {1023, "1023.00B"},
                        {1024, "1.00KB"},
                        {1536, "1.50KB"},
                        {1048575, "1024.00KB"},
                        {1048576, "1.00MB"},
                        {5 * 1048576 + 524288, "5.50MB"},
                        {int64_t{3} << 40, "3145728.00MB"}};
  for (const Case& c : cases)
    EXPECT_EQ(BundleUpdate::GetSizeString(c.bytes), c.text) << c.bytes;
}

TEST(BundleUpdateTextTest, PatchesAndVersionListsOfTheGameCode) {
  std::vector<PatchesInfo> patches;
  std::optional<std::string> error;
  // Lines are split at newlines and fields at tabs. The two-field line is skipped without an
  // error, the closing carriage return does not disturb the number, and a negative number is
  // accepted.
  ASSERT_TRUE(
      BundleUpdate::ResolvePatchesList("1.0\t1.1\tm\t12\nskip\tme\n1.1\t1.2\tn\t-3\r", patches, error));
  EXPECT_EQ(patches, (std::vector<PatchesInfo>{{"1.0", "1.1", "m", 12}, {"1.1", "1.2", "n", -3}}));
  // Four fields with a last one that is no number fail the call, unlike a line with too few
  // fields.
  EXPECT_FALSE(BundleUpdate::ResolvePatchesList("a\tb\tc\tx", patches, error));
  EXPECT_THAT(error.value_or(""), StartsWith("Failed resolving patchesList: "));

  std::vector<std::string> versions;
  // Spaces and carriage returns around an entry are trimmed and blank lines dropped, while order
  // and duplicates are kept: 1.0 appears twice in the result.
  ASSERT_TRUE(BundleUpdate::ResolveVersionList(" 1.0 \n\n1.1\r\n1.0", versions, error));
  EXPECT_EQ(versions, (std::vector<std::string>{"1.0", "1.1", "1.0"}));
}

}  // namespace
}  // namespace DezezOvuridIrived
