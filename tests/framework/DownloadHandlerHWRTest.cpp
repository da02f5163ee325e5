// The threaded HTTP transfer through the downloader against the loopback file server: plain,
// resume and its range, answers that ignore or refuse the range, cuts, bodies without a length,
// error statuses, digests, stalls, trickles, TLS, the speed cap, pause and resume, waiting off
// frames and the joining of its threads.
#include "framework/DownloadHandlerHWR.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "DownloadFixture.h"
#include "framework/DownloadErrors.h"
#include "hotupdate/BundleUtility.h"
#include "platform/CurlSetup.h"
#include "support/TestServer.h"

namespace {

using namespace downloadtest;
using namespace std::chrono_literals;
using REVudid::DownloadContent;
using REVudid::DownloadRequest;
using REVudid::DownloadRequestPtr;
using REVudid::DownloadSpeedWindow;
using testsupport::TestCertificates;
using testsupport::TestServer;
using Status = DownloadRequest::Status;
using Result = DownloadRequest::Result;
using Clock = std::chrono::steady_clock;

// Gives the digest text that a content carries as its expected hash. The letter case of this text
// matters, as the test with an upper-case hash shows.
std::string Md5(const std::string& bytes) {
  return DezezOvuridIrived::BundleUtility::GetMD5HashFromBuffer(std::string_view(bytes));
}

// Threads of this process with the given name.
int ThreadsNamed(const std::string& name) {
  int n = 0;
  // Linux lists each thread of the process as a directory here, with the thread's name in its comm
  // file.
  for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    // A thread may end while the list is walked. Its file then gives no line, and it is not
    // counted.
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

class HwrTest : public DownloadTest {
 protected:
  void SetUp() override {
    // Goes first, because Path needs the temporary folder that the base class makes.
    DownloadTest::SetUp();
    // Makes the transfers accept certificates from the test authority, which the good HTTPS case
    // depends on.
    platform::SetExtraCaFile(TestCertificates::Get().caFile);
    www_ = Path("www");
    std::filesystem::create_directories(www_);
  }

  // Puts `bytes` on the server as /cdn/<name> and returns a content for it.
  REVudid::DownloadContentPtr Serve(TestServer& server, const std::string& name, const std::string& bytes,
                                    uint64_t size = 0, const std::string& hash = "") {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a request can ask for it.
    std::ofstream(www_ + "/" + name, std::ios::binary) << bytes;
    server.ServeFolder("/cdn", www_);
    return DownloadContent::Get(server.Url("/cdn/" + name), Path("save/" + name), hash, size,
                                Path("tmp/" + name + ".part"));
  }
  // Waits until the request is done and the downloader has nothing in progress. With several
  // transfers running it therefore waits for all of them, not just for this one.
  bool RunUntilDone(const DownloadRequestPtr& request, double capSeconds = 10) {
    return testsupport::RunFramesUntil(
        engine(), [&] { return request->isDone() && downloader_->Progressing().empty(); }, capSeconds);
  }
  void WriteTmp(const REVudid::DownloadContentPtr& c, const std::string& bytes) {
    // The folder for temporary files may not exist yet, and opening a file does not create it.
    std::filesystem::create_directories(std::filesystem::path(c->tmpPath).parent_path());
    std::ofstream(c->tmpPath, std::ios::binary) << bytes;
  }

  std::string www_;
};

// The simplest path: no size, no hash and no earlier file, so a single request without a range
// must do all the work.
TEST_F(HwrTest, FetchesAFileOfUnknownSizeOverHttp10) {
  TestServer server;
  std::string body = Pattern(300'000);
  auto content = Serve(server, "plain.bin", body);
  auto request = downloader_->DownloadAsync(content);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_EQ(request->error, "");
  EXPECT_EQ(ReadFile(content->savePath), body);
  // After a success only the saved file may be left.
  EXPECT_FALSE(FileExists(content->tmpPath));
  EXPECT_EQ(content->size, 300'000u);  // the announced length replaces the unknown one
  EXPECT_EQ(request->downloadSize, 300'000u);
  EXPECT_FLOAT_EQ(request->progress, 1.0f);
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].version, "HTTP/1.0");
  EXPECT_EQ(seen[0].range, "");
}

struct ResumeCase {
  const char* name;
  size_t present;           // bytes of the right file already in the temporary file
  TestServer::Fault fault;  // on the first request
  std::string firstRange;   // the range the first request asks for
  int requests;             // requests until done
  // Checked against the file's MD5; a row about where a body goes runs without one, since a
  // digest would catch a misplaced body and hide the fault behind a retry.
  bool hashed = true;
};
// GoogleTest finds this by argument-dependent lookup and prints the name. Without it a failure
// would show the raw bytes of the struct.
void PrintTo(const ResumeCase& c, std::ostream* os) {
  *os << c.name;
}

class HwrResume : public HwrTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(HwrResume, EndsWithTheRightFile) {
  const ResumeCase& c = GetParam();
  TestServer server;
  std::string body = Pattern(100'000);
  auto content = Serve(server, std::string(c.name) + ".bin", body, 0, c.hashed ? Md5(body) : "");
  WriteTmp(content, c.present == SIZE_MAX ? Pattern(150'000, 3) : body.substr(0, c.present));
  server.QueueFault("/cdn/" + std::string(c.name) + ".bin", c.fault);
  auto request = downloader_->DownloadAsync(content);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_TRUE(ReadFile(content->savePath) == body) << "the saved file differs from the served one";
  auto seen = server.Requests();
  ASSERT_EQ(static_cast<int>(seen.size()), c.requests);
  EXPECT_EQ(seen[0].range, c.firstRange);
}

INSTANTIATE_TEST_SUITE_P(Table, HwrResume,
                         ::testing::Values(
                             // The last byte present is fetched again.
                             ResumeCase{"resume", 40'000, {}, "bytes=39999-", 1},
                             // A file of one byte is fetched from its start, without a range.
                             ResumeCase{"onebyte", 1, {}, "", 1},
                             // A whole body for a ranged request starts the file again.
                             ResumeCase{"ignored", 40'000, {.ignoreRange = true}, "bytes=39999-", 1},
                             // A 206 from another byte fails and deletes the file: the retry starts fresh.
                             ResumeCase{
                                 "fromstart", 40'000, {.rangeFromStart = true}, "bytes=39999-", 2, false},
                             // A temporary file longer than the file: 416, deleted, the retry starts fresh.
                             ResumeCase{"longer", SIZE_MAX, {}, "bytes=149999-", 2},
                             // A cut keeps what arrived; the retry resumes it.
                             ResumeCase{"cut", 0, {.cutAfter = 30'000}, "", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HwrTest, ACutIsResumedFromWhatArrived) {
  TestServer server;
  std::string body = Pattern(100'000);
  auto content = Serve(server, "cut2.bin", body);
  server.QueueFault("/cdn/cut2.bin", {.cutAfter = 30'000});
  auto request = downloader_->DownloadAsync(content);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  // The cut left 30,000 bytes, at positions 0 to 29,999, and the last of them is fetched again.
  // at(1) throws if no second request was made.
  EXPECT_EQ(server.Requests().at(1).range, "bytes=29999-");
  EXPECT_EQ(log_->Count("download retry, retry times:2"), 1);
}

// Without an announced length only the close of the connection marks the end, so the size of the
// content must come from the bytes counted.
TEST_F(HwrTest, ABodyWithoutLengthIsReadToItsEnd) {
  TestServer server({.rawSocket = true});
  std::string body = Pattern(70'000);
  auto unknown = Serve(server, "nolen.bin", body);
  server.SetFault("/cdn/nolen.bin", {.noContentLength = true});
  auto request = downloader_->DownloadAsync(unknown);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_EQ(ReadFile(unknown->savePath), body);
  EXPECT_EQ(unknown->size, 70'000u);
}

TEST_F(HwrTest, ABodyLongerOrShorterThanTheExpectedSizeFailsWithTheLengthText) {
  TestServer server({.rawSocket = true});
  std::string body = Pattern(70'000);
  // No retries, so the first failure is final and its error text and leftover files can be
  // examined.
  downloader_->MaxRetryTimes = 0;
  auto small = Serve(server, "long.bin", body, 50'000);
  // With no length announced, the mismatch with 50,000 cannot be seen in the headers and must be
  // noticed from the body.
  server.SetFault("/cdn/long.bin", {.noContentLength = true});
  auto tooLong = downloader_->DownloadAsync(small);
  ASSERT_TRUE(RunUntilDone(tooLong));
  EXPECT_EQ(tooLong->result, Result::Failed);
  // A result of 0 means that the error starts with this text. The count after it is left open, as
  // the transfer may stop anywhere past 50,000.
  EXPECT_EQ(tooLong->error.rfind("Download lenght ", 0), 0u) << tooLong->error;
  EXPECT_NE(tooLong->error.find(" mismatch to 50000"), std::string::npos);
  // A file that is already too long cannot be completed by a resume, so it is deleted.
  EXPECT_FALSE(FileExists(small->tmpPath));

  auto big = Serve(server, "short.bin", body, 90'000);
  server.SetFault("/cdn/short.bin", {.noContentLength = true});
  auto tooShort = downloader_->DownloadAsync(big);
  ASSERT_TRUE(RunUntilDone(tooShort));
  // Here the body is read to its end, so the count is exact.
  EXPECT_EQ(tooShort->error, "Download lenght 70000 mismatch to 90000");
  EXPECT_TRUE(FileExists(big->tmpPath));  // kept for a resume
}

// A server cannot make the transfer write past the size its caller gave (announced or just
// sent), nor, with no size given, past the downloader's bound. An announcement past it fails
// before a byte is written; a body that goes past it fails at that byte and deletes the file.
TEST_F(HwrTest, NoBodyIsWrittenPastTheGivenSizeOrTheUnknownSizeBound) {
  struct Case {
    const char* name;
    uint64_t size;
    TestServer::Fault fault;
    std::string error;  // "*" stands for any number
    bool fileKept;      // empty
  } cases[] = {
      {"announced",
       5'000,
       {.declaredLength = 1'000'000'000'000},
       "Download lenght 1000000000000 mismatch to 5000",
       true},
      {"endless, size given",
       5'000,
       {.noContentLength = true, .endless = true},
       "Download lenght * mismatch to 5000",
       false},
      {"endless, no size",
       0,
       {.noContentLength = true, .endless = true},
       "Download of unknown size passed the bound of 50000 bytes",
       false},
      {"announced past the bound",
       0,
       {.declaredLength = 1'000'000'000'000},
       "Download of unknown size passed the bound of 50000 bytes",
       true},
  };
  TestServer server({.rawSocket = true});  // bodies without a length end when the server closes
  downloader_->MaxRetryTimes = 0;
  downloader_->MaxUnknownSize = 50'000;
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = "bound" + std::to_string(i++) + ".bin";
    auto content = Serve(server, name, Pattern(20'000), c.size, c.size ? Md5(Pattern(5'000)) : "");
    server.SetFault("/cdn/" + name, c.fault);
    auto request = downloader_->DownloadAsync(content);
    ASSERT_TRUE(RunUntilDone(request));
    EXPECT_EQ(request->result, Result::Failed);
    ExpectErrorLike(request->error, c.error);
    EXPECT_EQ(FileExists(content->tmpPath), c.fileKept);
    if (c.fileKept) {
      EXPECT_EQ(std::filesystem::file_size(content->tmpPath), 0u);
    }
  }
}

// A write the file system refuses fails the attempt with the system's text, whether the body
// was written in pieces while the transfer waited (a trickle) or at its end (all at once).
TEST_F(HwrTest, AFailedWriteFailsTheAttempt) {
  TestServer server;
  downloader_->MaxRetryTimes = 0;
  auto trickled = Serve(server, "full-trickle.bin", Pattern(60'000));
  server.SetFault("/cdn/full-trickle.bin", {.trickleBytes = 5'000, .trickleMs = 5});
  auto atOnce = Serve(server, "full-once.bin", Pattern(60'000));
  // From here files past 30,000 bytes cannot be written (EFBIG); the signal that would come with
  // it is off.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 30'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  for (auto& content : {trickled, atOnce}) {
    SCOPED_TRACE(content->url);
    auto request = downloader_->DownloadAsync(content);
    EXPECT_TRUE(RunUntilDone(request));
    EXPECT_EQ(request->result, Result::Failed);
    EXPECT_EQ(request->error.rfind("Cannot write " + content->tmpPath, 0), 0u) << request->error;
    EXPECT_FALSE(FileExists(content->savePath));
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
}

TEST_F(HwrTest, ErrorStatusesAndOtherSchemesFailEveryAttempt) {
  TestServer server;
  auto missing =
      DownloadContent::Get(server.Url("/cdn/none.bin"), Path("save/none"), "", 0, Path("tmp/none"));
  // libcurl can read file URLs itself, so this case holds the transfer to web schemes.
  auto fileUrl = DownloadContent::Get("file:///etc/hostname", Path("save/host"), "", 0, Path("tmp/host"));
  server.ServeFolder("/cdn", www_);
  for (auto& content : {missing, fileUrl}) {
    SCOPED_TRACE(content->url);
    // The log is cleared for each content, so the count below belongs to this request alone.
    log_->Clear();
    auto request = downloader_->DownloadAsync(content);
    ASSERT_TRUE(RunUntilDone(request));
    EXPECT_EQ(request->result, Result::Failed);
    EXPECT_FALSE(request->error.empty());
    // Two retries follow the first attempt, which makes the three requests the server counts at
    // the end.
    EXPECT_EQ(log_->Count("download retry"), 2);
  }
  EXPECT_EQ(server.RequestsTo("/cdn/none.bin").size(), 3u);
}

TEST_F(HwrTest, AWrongDigestDeletesTheFileAndAnUpperCaseOneNeverMatches) {
  TestServer server;
  std::string body = Pattern(20'000);
  downloader_->MaxRetryTimes = 0;
  auto wrong = Serve(server, "wrong.bin", body, 0, Md5(body));
  server.SetFault("/cdn/wrong.bin", {.wrongBytes = true});
  std::string upperHash = Md5(body);
  for (auto& ch : upperHash)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto upper = Serve(server, "upper.bin", body, 0, upperHash);
  for (auto& content : {wrong, upper}) {
    SCOPED_TRACE(content->url);
    auto request = downloader_->DownloadAsync(content);
    ASSERT_TRUE(RunUntilDone(request));
    ExpectHashFailure(request, content);
  }
}

TEST_F(HwrTest, AStallPastTheTimeoutFailsAndATrickleDoesNot) {
  TestServer server;
  // The timeout is a limit on silence, not on the whole transfer. The trickle takes 10 pieces of
  // 100 ms, about 1 s in all, but no gap comes near 0.3 s.
  downloader_->Timeout = 0.3f;
  downloader_->MaxRetryTimes = 0;
  auto stalled = Serve(server, "stall.bin", Pattern(10'000));
  server.SetFault("/cdn/stall.bin", {.stallAfterHeaders = TestServer::kForever});
  auto trickled = Serve(server, "trickle.bin", Pattern(10'000));
  server.SetFault("/cdn/trickle.bin", {.trickleBytes = 1000, .trickleMs = 100});  // 1 s in all
  // Both run at the same time, so the failure of one must also leave the other undisturbed.
  auto a = downloader_->DownloadAsync(stalled);
  auto b = downloader_->DownloadAsync(trickled);
  auto start = Clock::now();
  // This wait also covers the trickle, because the helper wants nothing left in progress.
  ASSERT_TRUE(RunUntilDone(a));
  ASSERT_TRUE(RunUntilDone(b));
  EXPECT_EQ(a->result, Result::Failed);
  EXPECT_EQ(a->error, "Request timeout");
  EXPECT_EQ(b->result, Result::Success) << b->error;
  // Shows that the trickle really outlasted the timeout. The limit sits a little under 1 s to
  // leave room for timer slack.
  EXPECT_GT(std::chrono::duration<double>(Clock::now() - start).count(), 0.9);
}

TEST_F(HwrTest, HttpsIsValidated) {
  // Only the first row may succeed: the certificate must come from a trusted issuer and also match
  // the host in the URL.
  struct Case {
    TestServer::Cert cert;
    const char* host;
    bool ok;
  } cases[] = {{TestServer::Cert::Trusted, "127.0.0.1", true},
               {TestServer::Cert::Untrusted, "127.0.0.1", false},
               {TestServer::Cert::WrongHost, "localhost", false}};
  // A refused certificate would be refused again on each retry, so one attempt is enough.
  downloader_->MaxRetryTimes = 0;
  int i = 0;
  for (auto& c : cases) {
    TestServer server({.scheme = TestServer::Scheme::Https, .cert = c.cert});
    // Each case gets its own file name, since contents are registered by URL for the whole
    // process.
    std::string name = "tls" + std::to_string(i++) + ".bin";
    std::ofstream(www_ + "/" + name) << "secret";
    server.ServeFolder("/cdn", www_);
    // The scheme in capitals is HTTPS too.
    std::string url = server.Url("/cdn/" + name, c.host);
    url.replace(0, 5, "HTTPS");
    auto content = DownloadContent::Get(url, Path("save/" + name), "", 0, Path("tmp/" + name));
    auto request = downloader_->DownloadAsync(content);
    ASSERT_TRUE(RunUntilDone(request));
    // Checks both directions: a refused transfer that should work fails the test just like an
    // accepted one that should not.
    EXPECT_EQ(request->result == Result::Success, c.ok) << request->error;
  }
}

TEST_F(HwrTest, PauseKeepsTheFileAndResumeGoesOnFromIt) {
  TestServer server;
  std::string body = Pattern(60'000);
  auto content = Serve(server, "paused.bin", body, 0, Md5(body));
  // 30 pieces of 20 ms make about 0.6 s, long enough to pause in the middle. The requests after a
  // resume are not slowed.
  server.QueueFault("/cdn/paused.bin", {.trickleBytes = 2000, .trickleMs = 20});
  auto request = downloader_->DownloadAsync(content);
  // Pausing only after 10,000 bytes makes sure there is something on disk to go on from.
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return request->downloadedBytes > 10'000; }));
  request->Pause();
  // Quick pause and resume: the new worker waits for the old one to let go of the file.
  request->UnPause();
  // Leaves the request paused, so that the size of the file can be read while nothing should be
  // adding to it.
  request->Pause();
  Frame(3);
  uint64_t kept = std::filesystem::file_size(content->tmpPath);
  // The pause must not delete or shorten the file below what had been counted before it.
  EXPECT_GT(kept, 10'000u);
  request->UnPause();
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_EQ(ReadFile(content->savePath), body);
  auto seen = server.Requests();
  // A range on the last request shows that the transfer went on from the file and did not start
  // again.
  EXPECT_NE(seen.back().range, "");
}

TEST_F(HwrTest, WaitForCompletionDrivesTheTransferWithoutFrames) {
  TestServer server;
  std::string body = Pattern(50'000);
  auto content = Serve(server, "wait.bin", body);
  server.QueueFault("/cdn/wait.bin", {.cutAfter = 10'000});  // a retry inside the wait
  auto request = downloader_->DownloadAsync(content);
  // No frame is run between the start and the checks, so this call has to drive the transfer, the
  // retry and the final move of the file by itself.
  request->WaitForCompletion();
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_EQ(ReadFile(content->savePath), body);
}

TEST_F(HwrTest, WorkersAreJoinedWhenTheDownloaderGoes) {
  TestServer server;
  // The count is compared with this starting value, so threads left over from elsewhere do not
  // matter.
  int before = ThreadsNamed("download-hwr");
  std::vector<DownloadRequestPtr> requests;
  for (int i = 0; i < 4; ++i) {
    auto content = Serve(server, "join" + std::to_string(i), Pattern(10'000));
    // The server never sends the body, so all four workers are still waiting when the downloader
    // is destroyed.
    server.SetFault("/cdn/join" + std::to_string(i), {.stallAfterHeaders = TestServer::kForever});
    requests.push_back(downloader_->DownloadAsync(content));
  }
  Frame();
  EXPECT_EQ(ThreadsNamed("download-hwr"), before + 4);
  engine().Destroy(&downloader_->gameObject());
  // The frame lets the engine carry out the destruction asked for above.
  Frame();
  // The engine object owned the component, so the bare pointer must not be used after this.
  downloader_ = nullptr;
  // The requests are still held here, so their results can be read after the downloader is gone.
  for (auto& r : requests)
    EXPECT_EQ(r->result, Result::Cancelled);
  requests.clear();  // the last owners: the handlers go and join
  // The kernel may list a thread for a moment after its join returned.
  for (int i = 0; i < 100 && ThreadsNamed("download-hwr") != before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ThreadsNamed("download-hwr"), before);
}

// ---------------------------------------------------------------- speed cap

TEST(DownloadSpeedWindowTest, BudgetPerWindow) {
  using ms = std::chrono::milliseconds;
  // Any base time would do, since only differences count. Times are passed in, so the test never
  // sleeps.
  const Clock::time_point t0{std::chrono::seconds(1000)};
  // The steps of one case run on the same window, so bytes read in earlier steps still count until
  // the window ends.
  struct Step {
    int atMs;     // reading time after t0
    int running;  // transfers sharing the cap
    size_t read;  // bytes read before asking
    size_t allowance;
    int waitMs;  // when the allowance is 0
  };
  // In "one transfer", 600 bytes of the cap of 1000 leave 400 at 100 ms, and 400 more leave 0. The
  // wait is then 33 ms, but at 980 ms only the 20 ms to the end of the window.
  struct Case {
    const char* name;
    int32_t cap;
    std::vector<Step> steps;
  } cases[] = {
      {"no cap", 0, {{0, 3, 0, SIZE_MAX, 0}, {10, 3, 1 << 30, SIZE_MAX, 0}}},
      {"one transfer",
       1000,
       {{0, 1, 0, 1000, 0}, {100, 1, 600, 400, 0}, {200, 1, 400, 0, 33}, {980, 1, 0, 0, 20}}},
      {"window ends", 1000, {{0, 1, 1000, 0, 33}, {1000, 1, 0, 1000, 0}}},
      // The default cap among three: a third each, the remainder dropped.
      {"three share", 4194304, {{0, 3, 0, 1398101, 0}, {5, 3, 1398101, 0, 33}}},
      {"share follows n", 900, {{0, 3, 300, 0, 33}, {10, 1, 0, 600, 0}}},
      {"none running counts as one", 900, {{0, 0, 0, 900, 0}}},
      {"tiny cap still moves", 2, {{0, 5, 0, 1, 0}}},
      // A clock reading that goes back counts as no time passed.
      {"clock back", 1000, {{500, 1, 1000, 0, 33}, {100, 1, 0, 0, 33}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The allowance is the cap divided by the running transfers, less what this window has read.
    // In "share follows n", 900 / 3 - 300 is 0, and 900 / 1 - 300 is 600. A share that rounds down
    // to 0 is raised to 1 byte, so a transfer cannot stand still for good.
    DownloadSpeedWindow window(c.cap, t0);
    for (auto& s : c.steps) {
      window.Add(s.read);
      // No real wait is negative, so a wait that was never set shows up in the check below.
      ms wait{-1};
      EXPECT_EQ(window.Allowance(t0 + ms(s.atMs), s.running, wait), s.allowance) << "at " << s.atMs;
      if (s.allowance == 0) {
        EXPECT_EQ(wait, ms(s.waitMs)) << "at " << s.atMs;
      }
    }
  }
}

TEST_F(HwrTest, TheSpeedCapHoldsTheTransferBack) {
  TestServer server;
  downloader_->MaxDownloadSpeed = 100'000;
  auto content = Serve(server, "capped.bin", Pattern(250'000));
  // Taken before the request starts, so start-up time can only lengthen the result. There is no
  // upper limit, since that would depend on the machine's load.
  auto start = Clock::now();
  auto request = downloader_->DownloadAsync(content);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  // 100,000 bytes in each of the windows starting at 0 s, 1 s and 2 s.
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 1.95);
}

}  // namespace
