// The engine web-request transfer on the virtual clock against the loopback file server: HEAD
// and GET outcomes, resume from the temporary file, the stall time-out of both requests, pause,
// and simulation mode with its local file addresses.
#include "framework/DownloadHandlerUWR.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DownloadFixture.h"
#include "framework/DownloadErrors.h"
#include "hotupdate/BundleUtility.h"
#include "support/TestServer.h"

namespace {

using namespace downloadtest;
using REVudid::DownloadContent;
using REVudid::DownloadHandlerUWR;
using REVudid::DownloadRequest;
using REVudid::DownloadRequestPtr;
using testsupport::TestServer;
using Status = DownloadRequest::Status;
using Result = DownloadRequest::Result;

std::string Md5(const std::string& bytes) {
  return DezezOvuridIrived::BundleUtility::GetMD5HashFromBuffer(std::string_view(bytes));
}

// Each test puts a file in www_, serves it over loopback, starts a request through Download() and
// then turns frames until it ends. The helpers act on downloader_, so a test that changes its
// limits does so before it runs frames.
class UwrTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    www_ = Path("www");
    std::filesystem::create_directories(www_);
  }

  // `size` and `hash` are only what the content is told beforehand; the server answers from the
  // file itself. A size of 0 means unknown, and an empty hash means that no MD5 is checked.
  REVudid::DownloadContentPtr Serve(TestServer& server, const std::string& name, const std::string& bytes,
                                    uint64_t size = 0, const std::string& hash = "") {
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before a request can ask for it. It creates no folders, so `name` must lie directly in www_.
    std::ofstream(www_ + "/" + name, std::ios::binary) << bytes;
    server.ServeFolder("/cdn", www_);
    return DownloadContent::Get(server.Url("/cdn/" + name), Path("save/" + name), hash, size,
                                Path("tmp/" + name + ".part"));
  }
  DownloadRequestPtr Download(const REVudid::DownloadContentPtr& content) {
    // The request is given this handler before the next frame runs, so its first step already uses
    // the engine's web requests.
    auto request = downloader_->DownloadAsync(content);
    request->handler = std::make_unique<DownloadHandlerUWR>(*request);
    return request;
  }
  // Frames of `dt` seconds on the virtual clock, with a short real pause for the network thread.
  bool RunUntil(const std::function<bool()>& done, double dt = 1.0 / 30, int maxFrames = 3000) {
    // `done` is asked before every frame and once more at the end, so it must bear repeated calls.
    // If it already holds, no frame runs. The default limit is 3000 frames of 1/30 s, or 100
    // virtual seconds.
    for (int i = 0; i < maxFrames && !done(); ++i) {
      engine().RunFrame(dt);
      // The server answers in real time while the frames move a virtual clock. Without this wait,
      // the virtual time-out could pass before a healthy answer had crossed the loopback.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  bool RunUntilDone(const DownloadRequestPtr& r, double dt = 1.0 / 30) {
    // A request is done before the downloader has collected it, so the list of running requests
    // must be empty too. With several requests on one downloader, this waits for the others as
    // well.
    return RunUntil([&] { return r->isDone() && downloader_->Progressing().empty(); }, dt);
  }
  void WriteTmp(const REVudid::DownloadContentPtr& c, const std::string& bytes) {
    // An output stream does not create missing folders and would fail silently, leaving a resume
    // test without anything to resume from.
    std::filesystem::create_directories(std::filesystem::path(c->tmpPath).parent_path());
    std::ofstream(c->tmpPath, std::ios::binary) << bytes;
  }
  // Lists the requests for every path in order, with the range after the method, such as "GET
  // bytes=40000-". A server shared by several cases needs RequestsTo() instead.
  std::vector<std::string> Methods(TestServer& server) {
    std::vector<std::string> m;
    for (auto& r : server.Requests())
      m.push_back(r.method + (r.range.empty() ? "" : " " + r.range));
    return m;
  }

  std::string www_;
};

TEST_F(UwrTest, AsksTheLengthThenFetchesTheFile) {
  TestServer server;
  std::string body = Pattern(200'000);
  auto content = Serve(server, "plain.bin", body, 300'000);  // a shorter announced length wins
  auto request = Download(content);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_EQ(ReadFile(content->savePath), body);
  // The content was created with 300,000; the length the server reported has replaced it.
  EXPECT_EQ(content->size, 200'000u);
  EXPECT_EQ(Methods(server), (std::vector<std::string>{"HEAD", "GET"}));
}

TEST_F(UwrTest, AFailedHeadEndsTheRequestWithoutRetries) {
  TestServer server;
  // The folder is served but holds no such file, so the 404 is the server's answer for a missing
  // file.
  server.ServeFolder("/cdn", www_);
  auto content =
      DownloadContent::Get(server.Url("/cdn/none.bin"), Path("save/none"), "", 0, Path("tmp/none"));
  auto request = Download(content);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Failed);
  EXPECT_NE(request->error.find("404"), std::string::npos) << request->error;
  EXPECT_EQ(server.Requests().size(), 1u);
  // The retry limit keeps its default here, which allows two retries elsewhere in these tests, so
  // the zero comes from the failed HEAD and not from the limit.
  EXPECT_EQ(log_->Count("download retry"), 0);
}

TEST_F(UwrTest, ResumesFromTheTemporaryFilesLength) {
  TestServer server;
  std::string body = Pattern(100'000);
  auto content = Serve(server, "resume.bin", body);
  // The first 40,000 of 100,000 bytes are in place, so the GET asks for the remaining 60,000.
  // Comparing the whole saved file then shows that the two parts meet at the right byte.
  WriteTmp(content, body.substr(0, 40'000));
  auto request = Download(content);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_EQ(ReadFile(content->savePath), body);
  EXPECT_EQ(Methods(server), (std::vector<std::string>{"HEAD", "GET bytes=40000-"}));
}

// The answer to a ranged GET goes on the temporary file only as a 206 from the byte asked for; a
// whole body (200) starts the file again; a 206 from another byte, or a 416 for a temporary file
// longer than the file, fails the attempt and deletes the file, so that the retry fetches it
// whole. The HEAD gives no length here, so no size check after the transfer could catch a
// misplaced body.
TEST_F(UwrTest, AnAnswerToARangedGetGoesOnTheFileOnlyWhereItFits) {
  struct Case {
    const char* name;
    TestServer::Fault fault;  // on the GET with the range
    std::vector<std::string> methods;
    int retries;
    size_t present = 40'000;  // bytes in the temporary file (past 100,000: not the served file's)
  } cases[] = {
      {"ignored", {.ignoreRange = true}, {"HEAD", "GET bytes=40000-"}, 0},
      {"fromStart", {.rangeFromStart = true}, {"HEAD", "GET bytes=40000-", "HEAD", "GET"}, 1},
      {"longer", {}, {"HEAD", "GET bytes=150000-", "HEAD", "GET"}, 1, 150'000},
  };
  TestServer server({.rawSocket = true});
  std::string body = Pattern(100'000);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    std::string name = std::string("range-") + c.name + ".bin";
    auto content = Serve(server, name, body);
    // At 150,000 bytes substr() could give only the 100,000 of the body, so a pattern from another
    // seed fills the file. Any of it left after the retry would show in the comparison.
    WriteTmp(content, c.present <= body.size() ? body.substr(0, c.present) : Pattern(c.present, 3));
    // Queued faults are used up first, one per request, and this one answers whatever comes after
    // them. The first HEAD and GET take the two queued below; the HEAD and GET of a retry get this
    // one, so they have no length either.
    server.SetFault("/cdn/" + name, {.noContentLength = true});
    server.QueueFault("/cdn/" + name, {.noContentLength = true});  // the HEAD
    TestServer::Fault get = c.fault;
    get.noContentLength = true;
    server.QueueFault("/cdn/" + name, get);
    auto request = Download(content);
    ASSERT_TRUE(RunUntilDone(request));
    EXPECT_EQ(request->result, Result::Success) << request->error;
    // A plain comparison keeps a failure from printing two strings of 100,000 bytes.
    EXPECT_TRUE(ReadFile(content->savePath) == body) << "the saved file differs from the served one";
    std::vector<std::string> methods;
    for (auto& r : server.RequestsTo("/cdn/" + name))
      methods.push_back(r.method + (r.range.empty() ? "" : " " + r.range));
    EXPECT_EQ(methods, c.methods);
    EXPECT_EQ(log_->Count("download retry"), c.retries);
  }
}

// A given MD5 is checked before Success, for a file that arrived and for one that the HEAD finds
// complete in the temporary file; a mismatch deletes the file.
TEST_F(UwrTest, AGivenHashIsCheckedBeforeSuccess) {
  TestServer server;
  // With no retries, the first mismatch is the final result, and no second attempt can replace the
  // file before it is checked.
  downloader_->MaxRetryTimes = 0;
  std::string body = Pattern(20'000);
  auto arrived = Serve(server, "hash-wrong.bin", body, 0, Md5(body));
  server.SetFault("/cdn/hash-wrong.bin", {.wrongBytes = true});
  auto present = Serve(server, "hash-present.bin", body, 0, Md5(body));
  // The length equals that of the served file, so the HEAD takes the temporary file for complete.
  // Only the MD5 can tell that its bytes are different.
  WriteTmp(present, Pattern(20'000, 99));
  for (auto& content : {arrived, present}) {
    SCOPED_TRACE(content->url);
    auto request = Download(content);
    ASSERT_TRUE(RunUntilDone(request));
    ExpectHashFailure(request, content);
  }
}

// A server cannot make the transfer write past the size its caller gave (announced by the HEAD,
// by the GET, or just sent), nor, with no size given, past the downloader's bound.
TEST_F(UwrTest, NoBodyIsWrittenPastTheGivenSizeOrTheUnknownSizeBound) {
  struct Case {
    const char* name;
    uint64_t size;
    std::vector<TestServer::Fault> faults;  // HEAD, GET
    std::string error;                      // a prefix when it ends with "*"
    std::vector<std::string> methods;
  } cases[] = {
      {"head announces",
       5'000,
       {{.declaredLength = 1'000'000'000'000}},
       "Download size 1000000000000 mismatch to 5000",
       {"HEAD"}},
      {"get announces",
       5'000,
       {{.noContentLength = true}, {.declaredLength = 1'000'000'000'000}},
       "Download size 1000000000000 mismatch to 5000",
       {"HEAD", "GET"}},
      {"endless, size given",
       5'000,
       {{.noContentLength = true}, {.noContentLength = true, .endless = true}},
       "Download size * mismatch to 5000",
       {"HEAD", "GET"}},
      {"endless, no size",
       0,
       {{.noContentLength = true}, {.noContentLength = true, .endless = true}},
       "Download of unknown size passed the bound of 50000 bytes",
       {"HEAD", "GET"}},
      {"announced past the bound",
       0,
       {{.noContentLength = true}, {.declaredLength = 1'000'000'000'000}},
       "Download of unknown size passed the bound of 50000 bytes",
       {"HEAD", "GET"}},
  };
  TestServer server;  // bodies without a length are chunked
  downloader_->MaxRetryTimes = 0;
  downloader_->MaxUnknownSize = 50'000;
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = "bound" + std::to_string(i++) + ".bin";
    // The MD5 belongs to 5,000 bytes of the pattern, not to the 20,000 served, and is given only
    // along with a size. The expected error is still the one about the size.
    auto content = Serve(server, name, Pattern(20'000), c.size, c.size ? Md5(Pattern(5'000)) : "");
    for (auto& f : c.faults)
      server.QueueFault("/cdn/" + name, f);
    auto request = Download(content);
    ASSERT_TRUE(RunUntilDone(request));
    EXPECT_EQ(request->result, Result::Failed);
    // For an endless body the count in the message depends on how much had arrived when the limit
    // was noticed, hence the "*" in that case.
    ExpectErrorLike(request->error, c.error);
    // A missing file and an empty one both pass. The existence test must come first, because
    // file_size() throws for a missing file; the message below is evaluated only on failure, when
    // the file exists.
    EXPECT_FALSE(FileExists(content->tmpPath) && std::filesystem::file_size(content->tmpPath) > 0)
        << std::filesystem::file_size(content->tmpPath);
    std::vector<std::string> methods;
    for (auto& r : server.RequestsTo("/cdn/" + name))
      methods.push_back(r.method);
    EXPECT_EQ(methods, c.methods);
  }
}

TEST_F(UwrTest, ATemporaryFileThatCannotBeOpenedFailsEachAttempt) {
  TestServer server;
  auto content = Serve(server, "folder.bin", Pattern(1'000));
  std::filesystem::create_directories(content->tmpPath);  // a folder where the file should be
  auto request = Download(content);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Failed);
  // rfind() from position 0 tests only how the text begins, so whatever follows the path in the
  // message is left open.
  EXPECT_EQ(request->error.rfind("Cannot open " + content->tmpPath, 0), 0u) << request->error;
  // Two retries after the first try make three attempts, and each begins with its own HEAD.
  EXPECT_EQ(log_->Count("download retry"), 2);
  EXPECT_EQ(server.RequestsTo("/cdn/folder.bin").size(), 3u);  // three HEADs, no GET
}

TEST_F(UwrTest, AWholeFileAlreadyPresentOrNoLengthStillEndsInPlace) {
  TestServer server({.rawSocket = true});
  std::string body = Pattern(30'000);
  auto whole = Serve(server, "whole.bin", body);  // size unknown: the start cannot tell it is complete
  WriteTmp(whole, body);
  auto a = Download(whole);
  ASSERT_TRUE(RunUntilDone(a));
  EXPECT_EQ(a->result, Result::Success) << a->error;
  // A successful request may carry a text in `error`, so success has to be read from `result` and
  // never from an empty error.
  EXPECT_EQ(a->error, REVudid::DownloadErrors::NothingToDownload);
  EXPECT_EQ(ReadFile(whole->savePath), body);
  EXPECT_EQ(Methods(server), (std::vector<std::string>{"HEAD"}));

  auto unknown = Serve(server, "nolength.bin", body);
  // A set fault, unlike a queued one, meets the HEAD and the GET alike, so neither gives a length.
  // The size checked below can then come only from the 30,000 bytes that arrived.
  server.SetFault("/cdn/nolength.bin", {.noContentLength = true});
  auto b = Download(unknown);
  ASSERT_TRUE(RunUntilDone(b));
  EXPECT_EQ(b->result, Result::Success) << b->error;
  EXPECT_EQ(ReadFile(unknown->savePath), body);
  EXPECT_EQ(unknown->size, 30'000u);
}

TEST_F(UwrTest, AStalledGetTimesOutOnTheEnginesClockAndIsRetried) {
  TestServer server;
  std::string body = Pattern(10'000);
  auto content = Serve(server, "stall.bin", body);
  // This empty fault uses up the HEAD's place in the queue. Without it the stall would hit the
  // HEAD, whose failure ends the request with no retry.
  server.QueueFault("/cdn/stall.bin", {});  // the HEAD
  server.QueueFault("/cdn/stall.bin", {.stallAfterHeaders = TestServer::kForever});
  auto request = Download(content);
  // Half-second frames: 30 seconds of the engine's real time pass in 60 frames.
  ASSERT_TRUE(RunUntil([&] { return log_->Contains("download retry"); }, 0.5, 200));
  EXPECT_EQ(log_->Count("error:Request timeout"), 1);
  // The queue is empty now, so the retry is answered normally. The frames are back to 1/30 s,
  // which gives it 900 frames before 30 virtual seconds have passed.
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_EQ(ReadFile(content->savePath), body);
}

TEST_F(UwrTest, AStalledHeadTimesOutToo) {
  TestServer server;
  auto content = Serve(server, "headstall.bin", Pattern(100));
  server.SetFault("/cdn/headstall.bin", {.stallBeforeHeaders = TestServer::kForever});
  auto request = Download(content);
  // Frames of one second reach the 30 seconds after about 30 frames, well within the limit of 100.
  ASSERT_TRUE(RunUntil([&] { return request->isDone(); }, 1.0, 100));
  EXPECT_EQ(request->result, Result::Failed);
  EXPECT_EQ(request->error, DownloadHandlerUWR::WebRequestTimeoutError);
}

TEST_F(UwrTest, PauseAsksTheLengthAgainAndTheGetGoesOn) {
  TestServer server;
  std::string body = Pattern(60'000);
  auto content = Serve(server, "pause.bin", body);
  server.QueueFault("/cdn/pause.bin", {});
  // At 2,000 bytes every 20 ms, 60,000 bytes take 30 pieces or about 600 ms, so a pause just after
  // 10,000 bytes falls in the middle of the transfer.
  server.QueueFault("/cdn/pause.bin", {.trickleBytes = 2000, .trickleMs = 20});
  auto request = Download(content);
  ASSERT_TRUE(RunUntil([&] { return request->downloadedBytes > 10'000; }));
  request->Pause();
  // The frames let the pause take effect before the file is measured. Bytes written after that
  // would make `kept` differ from the start of the range expected at the end.
  Frame(3);
  uint64_t kept = std::filesystem::file_size(content->tmpPath);
  request->UnPause();
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_EQ(ReadFile(content->savePath), body);
  auto methods = Methods(server);
  // An assertion that stops the test, since the next lines index the list.
  ASSERT_EQ(methods.size(), 4u);
  EXPECT_EQ(methods[2], "HEAD");
  EXPECT_EQ(methods[3], "GET bytes=" + std::to_string(kept) + "-");
}

TEST_F(UwrTest, CancelReleasesBothRequests) {
  TestServer server;
  auto content = Serve(server, "cancel.bin", Pattern(100));
  server.SetFault("/cdn/cancel.bin", {.stallBeforeHeaders = TestServer::kForever});
  auto request = Download(content);
  // Waits until the HEAD has reached the server, so that the cancel meets a request really under
  // way and not one still to be sent.
  ASSERT_TRUE(RunUntil([&] { return server.InFlight() == 1; }));
  auto* handler = static_cast<DownloadHandlerUWR*>(request->handler.get());
  EXPECT_TRUE(handler->holdsRequests());
  request->Cancel();
  // Checked before another frame runs: the web requests are let go within Cancel() itself, not at
  // the downloader's next step.
  EXPECT_FALSE(handler->holdsRequests());
  Frame();
  EXPECT_EQ(request->result, Result::Cancelled);
}

TEST(UwrSimulatedPath, TakesOutThePlatformsPrefixWhereverItOccurs) {
  struct Case {
    const char* platform;
    const char* url;
    const char* path;
  } cases[] = {
      {"OSX", "file:///data/a.bin", "/data/a.bin"},
      {"iOS", "file:///x/file://y", "/x/y"},
      {"Windows", "file:///C:/data/a.bin", "C:/data/a.bin"},
      {"Windows", "file:///C:/file:///b", "C:/b"},
      {"Android", "file:///data/a.bin", "file:///data/a.bin"},
      {"Android", "/data/a.bin", "/data/a.bin"},
  };
  for (auto& c : cases)
    EXPECT_EQ(DownloadHandlerUWR::SimulatedPath(c.url, c.platform), c.path) << c.platform << " " << c.url;
}

class UwrSimulationTest : public UwrTest {
 protected:
  void SetUp() override {
    UwrTest::SetUp();
    platform::AppFacts facts;
    facts.platform = "OSX";
    MakeEngine(testsupport::DemoPackage(), facts);
    // downloader_ is set again so that the inherited helpers drive the component of the engine
    // made just above, with its platform.
    downloader_ = engine().CreateGameObject("downloader")->AddComponent<REVudid::Downloader>();
    downloader_->SimulationMode = true;
  }
};

TEST_F(UwrSimulationTest, CopiesTheLocalFileWithoutAskingItsLength) {
  std::string body = Pattern(50'000);
  std::string local = files_->Write("local/sim.bin", body);
  // The size given is 7 although the file has 50,000 bytes. In simulation the file's own length
  // replaces it, where a served body longer than the given size would fail.
  auto content = DownloadContent::Get("file://" + local, Path("save/sim.bin"), "", 7, Path("tmp/sim.part"));
  auto request = Download(content);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_EQ(content->size, 50'000u);
  EXPECT_EQ(ReadFile(content->savePath), body);
}

TEST_F(UwrSimulationTest, AMissingLocalFileKeepsTheSizeAndFailsAfterRetries) {
  auto content = DownloadContent::Get("file://" + Path("local/missing.bin"), Path("save/missing.bin"), "", 7,
                                      Path("tmp/missing.part"));
  auto request = Download(content);
  ASSERT_TRUE(RunUntilDone(request));
  EXPECT_EQ(request->result, Result::Failed);
  // With no file to measure, the size given at the start stays.
  EXPECT_EQ(content->size, 7u);
  // Unlike a failed HEAD, a missing local file counts as a failed attempt, so both default retries
  // are used before the request fails for good.
  EXPECT_EQ(log_->Count("download retry"), 2);
}

}  // namespace
