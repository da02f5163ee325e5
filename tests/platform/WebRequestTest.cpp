// The engine's web request against real servers on 127.0.0.1: methods, headers, handlers,
// resume, the inactivity time-out, certificate validation, redirects, abort and teardown.
#include "platform/WebRequest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Files.h"
#include "support/EngineFixture.h"
#include "support/OutOfMemory.h"
#include "support/TestServer.h"

namespace {

using platform::DownloadHandlerBuffer;
using platform::DownloadHandlerFile;
using platform::FileMode;
using platform::WebRequest;
using testsupport::TestCertificates;
using testsupport::TestServer;
using Result = WebRequest::Result;
using Clock = std::chrono::steady_clock;

// Test body of n bytes that shows lost, repeated or shifted pieces. i * 131 alone would repeat
// every 256 bytes; adding i / 251 moves each later block, so equal-looking blocks do not line up.
// The bytes start 0, 131, 6 (262 & 0xFF), and byte 251 is 114 where the product alone gives 113.
// The first byte is NUL, so a body treated as a C string would come out empty.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Threads of this process with the given name.
int ThreadsNamed(const std::string& name) {
  // Linux lists one folder per thread here, and its comm file holds the thread's name. The kernel
  // keeps at most 15 characters of a name, so a longer `name` would not match. A thread that ends
  // during the walk fails the read and is not counted.
  int n = 0;
  for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

// Descriptors of this process open on `path`.
int OpenDescriptorsOn(const std::string& path) {
  int n = 0;
  std::error_code ec;
  for (auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    // Entries are links to what the descriptor has open. One may close during the walk, so a
    // failed read is skipped. The comparison is on the link's text, so `path` has to be absolute
    // and free of symbolic links.
    auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec && target == path) ++n;
  }
  return n;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied, since setenv may invalidate the pointer getenv returned. `name_`
    // stays a bare pointer, so the name has to outlive the object, as a string literal does.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // An unset variable and one set to an empty value are different states; the optional keeps
    // them apart, so each is put back as it was.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class WebRequestTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The CA file is a static setting that some tests change, so it is set anew before each test
    // and no test depends on what the one before it left.
    WebRequest::SetExtraCaFile(TestCertificates::Get().caFile);
  }

  // Sends the request and runs frames until it completes (bounded in real time).
  bool Run(WebRequest& req, double capSeconds = 10) {
    // Completion is delivered by engine frames, so waiting without running them would not end.
    // False means the cap passed first; callers assert on it because the result means nothing
    // until then.
    auto op = req.SendWebRequest();
    return testsupport::RunFramesUntil(
        engine(), [&] { return op->isDone(); }, capSeconds);
  }

  std::string ReadFile(const std::string& path) {
    // A missing file gives a visible marker, so a failed check tells it apart from an empty one.
    return platform::Files::ReadAll(path).value_or("<missing>");
  }
};

TEST_F(WebRequestTest, GetDeliversBodyStatusAndResponseHeadersInArrivalOrder) {
  // The raw server writes headers in the given order (httplib sorts them by name).
  TestServer server({.rawSocket = true});
  // X-Zeta comes on both sides of X-Alpha, so sorting the headers, grouping them or keeping one
  // value per name would change the list compared below.
  server.Route("/hello", "hello world", 200, {{"X-Zeta", "1"}, {"X-Alpha", "2"}, {"X-Zeta", "3"}});
  auto req = WebRequest::Get(server.Url("/hello?t=42"));
  req->SetRequestHeader("X-Token", "abc");
  ASSERT_TRUE(Run(*req));

  EXPECT_EQ(req->result(), Result::Success);
  EXPECT_EQ(req->error(), "");
  EXPECT_EQ(req->responseCode(), 200);
  EXPECT_EQ(req->downloadHandler()->text(), "hello world");
  EXPECT_EQ(req->downloadedBytes(), 11u);
  EXPECT_FLOAT_EQ(req->downloadProgress(), 1.0f);
  platform::HttpHeaders custom;
  // The server adds headers of its own, such as Content-Length, so the order is checked on the X-
  // ones alone.
  for (auto& h : req->responseHeaders())
    if (h.first.rfind("X-", 0) == 0) custom.push_back(h);
  EXPECT_EQ(custom, (platform::HttpHeaders{{"X-Zeta", "1"}, {"X-Alpha", "2"}, {"X-Zeta", "3"}}));
  // The lookup ignores case and, with 1 and 3 both sent for this name, returns the first.
  EXPECT_EQ(req->GetResponseHeader("x-zeta"), "1");
  EXPECT_EQ(req->GetResponseHeader("CONTENT-LENGTH"), "11");
  EXPECT_EQ(req->GetResponseHeader("X-Missing"), std::nullopt);

  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/hello");
  EXPECT_EQ(seen[0].query, "t=42");
  EXPECT_EQ(seen[0].Header("X-Token"), "abc");
}

TEST_F(WebRequestTest, HeadGetsTheHeadersAndNoBody) {
  TestServer server;
  server.Route("/f", Pattern(1000));
  auto req = WebRequest::Head(server.Url("/f"));
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::Success);
  EXPECT_EQ(req->responseCode(), 200);
  // The length describes the body a GET would bring. Waiting for those 1000 bytes would hang the
  // request, as a HEAD answer carries none.
  EXPECT_EQ(req->GetResponseHeader("Content-Length"), "1000");
  EXPECT_EQ(req->downloadedBytes(), 0u);
  EXPECT_EQ(server.Requests().at(0).method, "HEAD");
}

TEST_F(WebRequestTest, PostSendsItsBodyAndContentType) {
  TestServer server;
  server.Handle("/log", [](const TestServer::Request& r) {
    return TestServer::Reply{200, "got " + std::to_string(r.body.size())};
  });
  std::string body = Pattern(3000);  // binary, with NUL bytes
  auto req = WebRequest::Post(server.Url("/log"), body, "application/json;charset=utf-8");
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::Success);
  EXPECT_EQ(req->downloadHandler()->text(), "got 3000");
  EXPECT_EQ(req->uploadedBytes(), 3000u);
  auto seen = server.Requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(seen.Header("Content-Type"), "application/json;charset=utf-8");
  // libcurl can add "Expect: 100-continue" to a POST and hold the body back until the server
  // agrees, which costs a wait with servers that do not answer it.
  EXPECT_EQ(seen.Header("Expect"), "");

  // Without an upload handler: an empty body that claims no type (libcurl would claim a form).
  auto empty = std::make_unique<WebRequest>(server.Url("/log"), WebRequest::Method::Post);
  ASSERT_TRUE(Run(*empty));
  auto second = server.Requests().at(1);
  EXPECT_EQ(second.body, "");
  EXPECT_EQ(second.Header("Content-Length"), "0");
  EXPECT_EQ(second.Header("Content-Type"), "");
}

TEST_F(WebRequestTest, Http10OptionReachesTheServer) {
  TestServer server;
  server.Route("/v", "v");
  auto req = WebRequest::Get(server.Url("/v"));
  req->useHttp10 = true;
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::Success);
  EXPECT_EQ(server.Requests().at(0).version, "HTTP/1.0");
}

TEST_F(WebRequestTest, HttpErrorStatusIsAProtocolErrorWithItsCodeAndBody) {
  TestServer server;
  // /missing has no route, so its 404 is the server's own answer, while /busy gets its 500 from
  // the queued fault.
  server.QueueFault("/busy", {.status = 500});
  struct Case {
    const char* path;
    long code;
    const char* body;
  } cases[] = {{"/missing", 404, "not found"}, {"/busy", 500, "fault 500"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto req = WebRequest::Get(server.Url(c.path));
    ASSERT_TRUE(Run(*req));
    // The exchange itself worked, so status and body stay readable next to the error. A request
    // that got no answer is a ConnectionError with code 0 instead.
    EXPECT_EQ(req->result(), Result::ProtocolError);
    EXPECT_EQ(req->responseCode(), c.code);
    EXPECT_NE(req->error().find(std::to_string(c.code)), std::string::npos) << req->error();
    EXPECT_EQ(req->downloadHandler()->text(), c.body);
  }
}

TEST_F(WebRequestTest, AnErrorAnswerIsNotAppendedToAFileBeingResumed) {
  TestServer server;
  std::string path = data_->Write("dl/part.bin", "partial");
  auto req = std::make_unique<WebRequest>(server.Url("/missing"), WebRequest::Method::Get);
  req->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(path, FileMode::Append));
  // "partial" is 7 bytes long, so a resume asks for offset 7 onward. The answer is a 404 whose
  // body, if appended, would leave "partialnot found" in the file.
  req->SetRequestHeader("Range", "bytes=7-");
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::ProtocolError);
  EXPECT_EQ(ReadFile(path), "partial");
}

TEST_F(WebRequestTest, ARequestThatCannotStartStillCompletesWithAnError) {
  TestServer server;
  server.Route("/f", "data");
  auto unwritable = std::make_unique<WebRequest>(server.Url("/f"), WebRequest::Method::Get);
  unwritable->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(data_->path() + "/no/such/dir/f"));
  ASSERT_TRUE(Run(*unwritable));
  // The folder does not exist, so the file cannot be opened. That is reported as a processing
  // error and not a connection one, since the network had no part in it.
  EXPECT_EQ(unwritable->result(), Result::DataProcessingError);
  EXPECT_NE(unwritable->error().find("no/such/dir"), std::string::npos) << unwritable->error();

  // With no engine there are no frames to complete an operation later, so the one below must
  // already be done when SendWebRequest returns; code waiting on it would otherwise hang.
  engine_.reset();
  auto orphan = WebRequest::Get(server.Url("/f"));
  EXPECT_TRUE(orphan->SendWebRequest()->isDone());
  EXPECT_EQ(orphan->result(), Result::ConnectionError);
  // Covers both requests: the one with the unwritable file was stopped before it was sent, too.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WebRequestTest, ConnectionRefusedIsAConnectionError) {
  std::string url;
  {
    // A server that lived for this block leaves an address whose port was real but has no listener
    // any more, so the connection is refused at once and not left to time out.
    TestServer gone;
    url = gone.Url("/x");
  }
  auto req = WebRequest::Get(url);
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::ConnectionError);
  EXPECT_EQ(req->responseCode(), 0);
  EXPECT_FALSE(req->error().empty());
}

TEST_F(WebRequestTest, CreateReplacesTheFileAndAnAppendWithRangeResumesACutDownload) {
  TestServer server;
  std::string body = Pattern(200000);
  server.Route("/b.bin", body);
  // A queued fault is used up by one request, so the first download is cut after 50000 bytes and
  // the second gets a normal answer.
  server.QueueFault("/b.bin", {.cutAfter = 50000});
  // The old file is longer than the new body. Opening it without truncating would leave x's after
  // the 50000 received bytes.
  std::string path = data_->Write("dl/b.bin", std::string(300000, 'x'));

  auto first = std::make_unique<WebRequest>(server.Url("/b.bin"), WebRequest::Method::Get);
  first->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(path, FileMode::Create));
  ASSERT_TRUE(Run(*first));
  EXPECT_EQ(first->result(), Result::ConnectionError);
  EXPECT_EQ(first->downloadedBytes(), 50000u);
  EXPECT_EQ(ReadFile(path), body.substr(0, 50000));  // the old bytes are gone, the received ones kept

  auto rest = std::make_unique<WebRequest>(server.Url("/b.bin"), WebRequest::Method::Get);
  rest->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(path, FileMode::Append));
  rest->SetRequestHeader("Range", "bytes=50000-");
  ASSERT_TRUE(Run(*rest));
  EXPECT_EQ(rest->result(), Result::Success);
  EXPECT_EQ(rest->responseCode(), 206);
  // The count is for this request alone: 200000 - 50000 = 150000, not the size of the finished
  // file.
  EXPECT_EQ(rest->downloadedBytes(), 150000u);
  // Compared inside EXPECT_TRUE so that a failure does not print 200000 bytes of binary data.
  EXPECT_TRUE(ReadFile(path) == body);
  auto seen = server.RequestsTo("/b.bin");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].range, "");
  EXPECT_EQ(seen[1].range, "bytes=50000-");
}

TEST_F(WebRequestTest, AStallLongerThanTheTimeoutFailsWithinAboutTheTimeout) {
  // The time-out has to cover both waits: for the first header, and for a body that was promised
  // and does not come.
  struct Case {
    const char* name;
    TestServer::Fault fault;
  } cases[] = {
      {"headers, then nothing", {.stallAfterHeaders = TestServer::kForever}},
      {"no answer at all", {.stallBeforeHeaders = TestServer::kForever}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.Route("/slow", Pattern(100));
    server.SetFault("/slow", c.fault);
    auto req = WebRequest::Get(server.Url("/slow"));
    req->timeout = 1;
    auto start = Clock::now();
    ASSERT_TRUE(Run(*req));
    double took = SecondsSince(start);
    EXPECT_EQ(req->result(), Result::ConnectionError);
    EXPECT_EQ(req->error(), WebRequest::kTimeoutError);
    // The lower bound is slightly under the 1 s time-out to allow for clock and timer rounding.
    // The upper one leaves room for a loaded machine and stays below Run's cap of 10 s.
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 4.0);
  }
}

TEST_F(WebRequestTest, ASlowTransferThatKeepsMovingOutlastsTheTimeout) {
  TestServer server;
  std::string body = Pattern(1200);
  server.Route("/trickle", body);
  // 1200 bytes in pieces of 100 make 12 pieces, and 12 x 150 ms is 1.8 s. The whole transfer
  // outlasts the 1 s time-out, but no planned gap comes near it.
  server.SetFault("/trickle", {.trickleBytes = 100, .trickleMs = 150});  // about 1.8 s in all
  auto req = WebRequest::Get(server.Url("/trickle"));
  req->timeout = 1;
  auto op = req->SendWebRequest();
  auto start = Clock::now();
  std::vector<float> progress;
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] {
    // The condition runs again and again while waiting, so it doubles as a sampler of the progress
    // a caller would see. The checks below want it never to go back and to pass through the
    // middle, not to jump from 0 to 1.
    progress.push_back(op->progress());
    return op->isDone();
  }));
  EXPECT_GT(SecondsSince(start), 1.2);
  EXPECT_EQ(req->result(), Result::Success) << req->error();
  EXPECT_TRUE(req->downloadHandler()->text() == body);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](float p) { return p > 0.2f && p < 0.8f; }));
}

// The total time-out bounds the whole transfer: a server that keeps sending a little never
// resets it, unlike the inactivity time-out.
TEST_F(WebRequestTest, ATotalTimeOutEndsATransferThatKeepsMoving) {
  TestServer server;
  server.Route("/trickle", Pattern(100'000));
  server.SetFault("/trickle", {.trickleBytes = 10, .trickleMs = 100});  // far longer than the test
  auto req = WebRequest::Get(server.Url("/trickle"));
  // The inactivity limit cannot be what ends this: a piece arrives every 100 ms and restarts it.
  // Both limits report the same error text, so the pace of the server is what tells them apart.
  req->timeout = 1;
  req->totalTimeout = 1;
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::ConnectionError);
  EXPECT_EQ(req->error(), WebRequest::kTimeoutError);
  // Some bytes did arrive, so the request failed while moving and not because it was stuck from
  // the start.
  EXPECT_GT(req->downloadedBytes(), 0u);
  EXPECT_LT(req->downloadedBytes(), 100'000u);
}

// The minimum speed: a transfer that moves, but slower than the floor for the set time, fails;
// one above it is untouched. Script handlers (bundle downloads) and buffers alike.
TEST_F(WebRequestTest, AMinimumSpeedFailsATransferThatStaysBelowIt) {
  // 10 bytes every 100 ms is about 100 bytes a second, a tenth of the floor of 1000 set below.
  // Both handler kinds are tried because a script handler's data waits for the main thread, while
  // a buffer has no such callback.
  struct Case {
    const char* name;
    TestServer::Fault fault;
    size_t size;
    bool script;
    Result expected;
  } cases[] = {
      {"a trickle below the floor",
       {.trickleBytes = 10, .trickleMs = 100},
       100'000,
       false,
       Result::ConnectionError},
      {"a trickle below the floor, script handler",
       {.trickleBytes = 10, .trickleMs = 100},
       100'000,
       true,
       Result::ConnectionError},
      {"a fast transfer", {}, 4 << 20, true, Result::Success},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.Route("/s", Pattern(c.size));
    server.SetFault("/s", c.fault);
    auto req = std::make_unique<WebRequest>(server.Url("/s"), WebRequest::Method::Get);
    if (c.script)
      req->SetDownloadHandler(std::make_shared<platform::DownloadHandlerScript>());
    else
      req->SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
    // Well above the 100 ms between pieces, so the inactivity limit stays out of it and the
    // failure comes from the speed floor, which has to be missed for 1 s.
    req->timeout = 5;
    req->lowSpeedLimit = 1000;
    req->lowSpeedTime = 1;
    ASSERT_TRUE(Run(*req));
    EXPECT_EQ(req->result(), c.expected) << req->error();
    if (c.expected == Result::Success) {
      EXPECT_EQ(req->downloadedBytes(), c.size);
    } else {
      EXPECT_FALSE(req->error().empty());
      EXPECT_LT(req->downloadedBytes(), c.size);
    }
  }
}

TEST(WebAddressTest, OnlyAbsoluteHttpAndHttpsAddressesWithAHostPass) {
  // The scheme is matched without regard to case, and a port, an IPv6 address in brackets or a
  // user name before the host is allowed.
  for (const char* url :
       {"http://a/b", "HTTPS://127.0.0.1:8080/x?y=1", "http://[::1]:80/", "https://h", "http://user@h/p"})
    EXPECT_TRUE(platform::IsAbsoluteHttpUrl(url)) << url;
  // Refused for lacking a scheme or a host, for another scheme, for a port outside 1 to 65535 (0
  // and 99999), or for spaces and control characters anywhere, including the very start and end.
  for (const char* url :
       {"", "Resources/version_1.0.0.2", "file:///etc/passwd", "ftp://h/", "jar:file:///p!/assets/a",
        "http:///folder/x", "http:/h/x", "//h/x", "http://", "https://:80/", "http://h:99999/", "http://h:0/",
        "http://h /x", " http://h/", "http://h/\n", "http://h/\x01", "javascript:alert(1)"})
    EXPECT_FALSE(platform::IsAbsoluteHttpUrl(url)) << url;
}

TEST_F(WebRequestTest, TlsTrustsTheSystemStorePlusTheCaFileAndChecksTheHostName) {
  // The trusted certificate has to match both as an address and as a name. The last three cases
  // break one condition each: the issuer is not configured, the certificate is self-signed, or it
  // names another host.
  struct Case {
    const char* name;
    TestServer::Cert cert;
    const char* host;
    bool trustCa;
    Result expected;
  } cases[] = {
      {"the run's CA, by address", TestServer::Cert::Trusted, "127.0.0.1", true, Result::Success},
      {"the run's CA, by name", TestServer::Cert::Trusted, "localhost", true, Result::Success},
      {"the run's CA not configured", TestServer::Cert::Trusted, "127.0.0.1", false, Result::ConnectionError},
      {"self-signed", TestServer::Cert::Untrusted, "127.0.0.1", true, Result::ConnectionError},
      {"issued for another host", TestServer::Cert::WrongHost, "127.0.0.1", true, Result::ConnectionError},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the request is made, and in every case, because the setting is static and would
    // carry over from the case before.
    WebRequest::SetExtraCaFile(c.trustCa ? TestCertificates::Get().caFile : "");
    TestServer server({.scheme = TestServer::Scheme::Https, .cert = c.cert});
    server.Route("/s", "secret");
    auto req = WebRequest::Get(server.Url("/s", c.host));
    // A handler that overrides nothing must leave the verdict to normal validation: it neither
    // blocks the good cases nor rescues the bad ones.
    req->SetCertificateHandler(std::make_shared<platform::CertificateHandler>());
    ASSERT_TRUE(Run(*req));
    EXPECT_EQ(req->result(), c.expected) << req->error();
    if (c.expected == Result::Success) {
      EXPECT_EQ(req->downloadHandler()->text(), "secret");
    } else {
      EXPECT_TRUE(server.Requests().empty());  // refused in the handshake
    }
  }
}

TEST_F(WebRequestTest, ACertificateHandlerCanRejectButNeverAcceptWhatValidationRefused) {
  struct Recording : platform::CertificateHandler {
    explicit Recording(bool a) : accept(a) {}
    bool ValidateCertificate(std::span<const uint8_t> der) override {
      calls++;
      derSize = der.size();
      return accept;
    }
    bool accept;
    // Atomic because the callback may run on another thread than the test that reads the counts.
    std::atomic<int> calls{0};
    std::atomic<size_t> derSize{0};
  };
  // The handler comes after normal validation and can only narrow it. In the last case it would
  // accept, but the chain has already failed, so it is not asked and the request still fails.
  struct Case {
    TestServer::Cert cert;
    bool accept;
    Result expected;
    bool asked;
  } cases[] = {
      {TestServer::Cert::Trusted, true, Result::Success, true},
      {TestServer::Cert::Trusted, false, Result::ConnectionError, true},
      {TestServer::Cert::Untrusted, true, Result::ConnectionError, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "untrusted=" << (c.cert == TestServer::Cert::Untrusted)
                                    << " accept=" << c.accept);
    TestServer server({.scheme = TestServer::Scheme::Https, .cert = c.cert});
    server.Route("/s", "secret");
    auto handler = std::make_shared<Recording>(c.accept);
    auto req = WebRequest::Get(server.Url("/s"));
    req->SetCertificateHandler(handler);
    ASSERT_TRUE(Run(*req));
    EXPECT_EQ(req->result(), c.expected) << req->error();
    EXPECT_EQ(handler->calls > 0, c.asked);
    if (c.asked) {
      // Any real certificate is larger than this in DER form, so the check shows that the handler
      // got the certificate and not an empty span.
      EXPECT_GT(handler->derSize.load(), 100u);
    }
  }
}

TEST_F(WebRequestTest, RedirectsAreFollowedAndOnlyTheLastResponseIsKept) {
  TestServer server;
  server.Route("/new", "moved here", 200, {{"X-Final", "yes"}});
  server.SetFault("/old", {.redirectTo = server.Url("/new")});
  auto req = WebRequest::Get(server.Url("/old"));
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::Success);
  EXPECT_EQ(req->downloadHandler()->text(), "moved here");
  EXPECT_EQ(req->GetResponseHeader("X-Final"), "yes");
  // Location belongs to the first response. Finding it here would mean that headers of the
  // redirect were mixed into those of the final answer.
  EXPECT_EQ(req->GetResponseHeader("Location"), std::nullopt);
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].path, "/new");
}

TEST_F(WebRequestTest, RedirectsStopAfterFive) {
  TestServer server;
  server.SetFault("/loop", {.redirectTo = server.Url("/loop")});
  auto req = WebRequest::Get(server.Url("/loop"));
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::ConnectionError);
  EXPECT_EQ(server.Requests().size(), 6u);  // the request and five redirects
}

TEST_F(WebRequestTest, ARedirectFromHttpsToHttpIsRefused) {
  TestServer plain;
  plain.Route("/new", "in the clear");
  TestServer tls({.scheme = TestServer::Scheme::Https});
  // Following this would move a request that began encrypted onto a plain connection. The TLS
  // server sees its one request, and the plain server must see none.
  tls.SetFault("/old", {.redirectTo = plain.Url("/new")});
  auto req = WebRequest::Get(tls.Url("/old"));
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::ConnectionError);
  EXPECT_EQ(tls.Requests().size(), 1u);
  EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(WebRequestTest, AbortEndsARunningTransferWithAnError) {
  TestServer server;
  server.Route("/stall", Pattern(10));
  server.SetFault("/stall", {.stallAfterHeaders = TestServer::kForever});
  auto req = WebRequest::Get(server.Url("/stall"));
  auto op = req->SendWebRequest();
  // Waits until the server holds the request, so that the abort hits a running transfer and not
  // one still being set up.
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return server.Requests().size() == 1; }));
  Frames(3);
  EXPECT_FALSE(req->isDone());
  auto start = Clock::now();
  req->Abort();
  ASSERT_TRUE(testsupport::RunFramesUntil(
      engine(), [&] { return op->isDone(); }, 2));
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(req->result(), Result::ConnectionError);
  // An abort has a text of its own, so callers can tell it from a time-out although the result is
  // the same.
  EXPECT_EQ(req->error(), WebRequest::kAbortedError);
}

TEST_F(WebRequestTest, DestroyingARunningRequestStopsItAndLaterFramesAreQuiet) {
  TestServer server;
  server.Route("/stall", Pattern(10));
  server.SetFault("/stall", {.stallAfterHeaders = TestServer::kForever});
  auto req = WebRequest::Get(server.Url("/stall"));
  bool completed = false;
  auto op = req->SendWebRequest();
  // `op` is kept by the test and outlives the request, so a late completion would still find this
  // callback and set the flag.
  op->completed = [&](platform::AsyncOperation&) { completed = true; };
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return server.Requests().size() == 1; }));
  auto start = Clock::now();
  req.reset();
  // The destructor must not wait for the server, which would stall for good.
  EXPECT_LT(SecondsSince(start), 1.0);
  Frames(5);
  EXPECT_FALSE(completed);
}

TEST_F(WebRequestTest, TheEngineGoingFirstLeavesTheRequestSafeToDestroy) {
  TestServer server;
  server.Route("/f", Pattern(5000));
  auto req = WebRequest::Get(server.Url("/f"));
  auto op = req->SendWebRequest();
  Frames(1);
  engine_.reset();
  auto deadline = Clock::now() + std::chrono::seconds(5);
  // No frames can run without an engine, so this waits in real time for the request to reach the
  // server. The further 50 ms let the answer arrive while no engine exists, which is the moment
  // that must not touch freed state.
  while (server.Requests().empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(op->isDone());  // nothing left to complete it
  req.reset();
}

// Records every callback with the frame and thread it ran on.
class RecordingScript : public platform::DownloadHandlerScript {
 public:
  explicit RecordingScript(bool keepGoing = true) : keepGoing_(keepGoing) {}
  std::vector<std::string> calls;
  std::vector<uint64_t> dataFrames;
  std::vector<size_t> chunkSizes;
  std::string data;
  // -1 stands for "not told yet", which is why the field is signed although the callback passes an
  // unsigned length.
  int64_t length = -1;
  bool offMainThread = false;
  // Taken when the object is built, so the handler has to be created on the test's main thread for
  // the comparison in Note to mean anything.
  std::thread::id main = std::this_thread::get_id();

 protected:
  bool ReceiveData(const uint8_t* bytes, size_t n) override {
    Note("data");
    dataFrames.push_back(platform::Engine::Get().time().frameCount);
    chunkSizes.push_back(n);
    data.append(reinterpret_cast<const char*>(bytes), n);
    return keepGoing_;
  }
  void ReceiveContentLength(uint64_t n) override {
    Note("length");
    length = static_cast<int64_t>(n);
  }
  void CompleteContent() override { Note("complete"); }

 private:
  void Note(const char* what) {
    if (std::this_thread::get_id() != main) offMainThread = true;
    // Repeats in a row are folded: length, data, data, complete is kept as length, data, complete.
    // The list then shows the order of the phases, however many pieces the body came in.
    if (calls.empty() || calls.back() != what) calls.push_back(what);
  }
  bool keepGoing_;
};

TEST_F(WebRequestTest, AScriptHandlerGetsItsCallbacksOnTheMainThreadAtMostOncePerFrame) {
  TestServer server;
  std::string body = Pattern(1000);
  server.Route("/s", body);
  // Ten pieces 30 ms apart take about 300 ms, so the data is spread over several frames and the
  // once-per-frame rule has something to act on.
  server.SetFault("/s", {.trickleBytes = 100, .trickleMs = 30});
  auto handler = std::make_shared<RecordingScript>();
  auto req = std::make_unique<WebRequest>(server.Url("/s"), WebRequest::Method::Get);
  req->SetDownloadHandler(handler);
  ASSERT_TRUE(Run(*req));

  EXPECT_EQ(req->result(), Result::Success);
  EXPECT_FALSE(handler->offMainThread);
  EXPECT_EQ(handler->calls, (std::vector<std::string>{"length", "data", "complete"}));
  EXPECT_EQ(handler->length, 1000);
  EXPECT_TRUE(handler->data == body);
  EXPECT_GT(handler->dataFrames.size(), 2u);
  // Looks for neighbours where the first frame number is greater than or equal to the second.
  // Finding none means the numbers strictly rise, so no frame had two data callbacks.
  EXPECT_TRUE(std::adjacent_find(handler->dataFrames.begin(), handler->dataFrames.end(),
                                 std::greater_equal<uint64_t>()) == handler->dataFrames.end());
  EXPECT_FLOAT_EQ(req->downloadProgress(), 1.0f);
  EXPECT_EQ(req->downloadHandler()->text(), "");
}

TEST_F(WebRequestTest, AScriptHandlerThatSaysStopEndsTheTransfer) {
  TestServer server;
  server.Route("/s", Pattern(1000));
  server.SetFault("/s", {.trickleBytes = 100, .trickleMs = 30});
  auto handler = std::make_shared<RecordingScript>(false);
  auto req = std::make_unique<WebRequest>(server.Url("/s"), WebRequest::Method::Get);
  req->SetDownloadHandler(handler);
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::DataProcessingError);
  EXPECT_EQ(handler->dataFrames.size(), 1u);
  // After the refusal there is no further data, and no "complete" either, so a handler cannot take
  // a stopped transfer for a whole one.
  EXPECT_EQ(handler->calls, (std::vector<std::string>{"length", "data"}));
}

TEST_F(WebRequestTest, AScriptHandlerThatFallsBehindPausesTheTransferWithoutLosingBytes) {
  TestServer server;
  std::string body = Pattern(6 << 20);
  server.Route("/big", body);
  auto handler = std::make_shared<RecordingScript>();
  auto req = std::make_unique<WebRequest>(server.Url("/big"), WebRequest::Method::Get);
  req->SetDownloadHandler(handler);
  auto op = req->SendWebRequest();
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!op->isDone() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // a slow main thread
    Frames(1);
  }
  ASSERT_TRUE(op->isDone());
  EXPECT_EQ(req->result(), Result::Success) << req->error();
  EXPECT_TRUE(handler->data == body);
  // 3 << 19 is 1572864 bytes, or 1.5 MiB. With a body of 6 MiB and a reader this slow, larger
  // chunks would mean that received data piles up without the transfer being paused.
  EXPECT_LE(*std::max_element(handler->chunkSizes.begin(), handler->chunkSizes.end()), size_t{3} << 19);
}

TEST_F(WebRequestTest, ANulByteInTheUrlFailsAtOnceAndNothingIsSent) {
  TestServer server;
  // This is the address a C string would be cut to at the NUL. Giving it an answer makes such a
  // cut show up as a success.
  server.Route("/a", "the prefix's answer");
  std::string path = data_->Write("dl/kept.bin", "kept");
  // The NUL is added as a counted string, because a literal starting with it would append nothing.
  auto req =
      std::make_unique<WebRequest>(server.Url("/a") + std::string(1, '\0') + "/b", WebRequest::Method::Get);
  req->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(path, FileMode::Create));
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::ConnectionError);
  EXPECT_NE(req->error().find("NUL"), std::string::npos) << req->error();
  EXPECT_EQ(ReadFile(path), "kept");  // not even truncated

  // A header would be cut the same way: it is refused and the request goes without it.
  auto withHeader = WebRequest::Get(server.Url("/a"));
  // The length 7 covers "abc", the NUL and "def"; without it the string would stop at "abc" and
  // the test would check nothing.
  withHeader->SetRequestHeader("X-Token", std::string("abc\0def", 7));
  ASSERT_TRUE(Run(*withHeader));
  EXPECT_EQ(withHeader->result(), Result::Success);
  auto seen = server.Requests();
  // One request in all, the second one: the address with the NUL sent nothing.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("X-Token"), "");
}

TEST_F(WebRequestTest, ABufferHandlerFailsTheRequestPastItsLimit) {
  // A declared length can be refused from the headers alone, while a chunked body has to be
  // counted as it comes. A body of exactly 1000 bytes must pass both ways, so the limit is
  // inclusive.
  struct Case {
    const char* name;
    size_t bodySize;
    bool declared;
    Result expected;
  } cases[] = {
      {"declared length over the limit", 3000, true, Result::DataProcessingError},
      {"chunked body that keeps coming", 3000, false, Result::DataProcessingError},
      {"exactly the limit", 1000, true, Result::Success},
      {"exactly the limit, chunked", 1000, false, Result::Success},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.Route("/big", Pattern(c.bodySize));
    // In pieces of 100 bytes the limit is reached after ten, with twenty more to come in the
    // 3000-byte cases, so the request has to stop in mid-body.
    server.SetFault("/big", {.noContentLength = !c.declared, .trickleBytes = 100, .trickleMs = 1});
    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    buffer->maxBytes = 1000;
    auto req = std::make_unique<WebRequest>(server.Url("/big"), WebRequest::Method::Get);
    req->SetDownloadHandler(buffer);
    ASSERT_TRUE(Run(*req));
    EXPECT_EQ(req->result(), c.expected) << req->error();
    EXPECT_LE(req->downloadedBytes(), 1000u);
    if (c.expected == Result::Success) {
      EXPECT_EQ(buffer->text().size(), c.bodySize);
    } else {
      EXPECT_NE(req->error().find("limit of 1000 bytes"), std::string::npos) << req->error();
      EXPECT_LE(buffer->text().size(), 1000u);
    }
  }
}

// A declared length within the buffer's limit sets memory aside only for a small body: a server
// that announces 3 GiB and sends a few bytes costs no more than those bytes.
TEST_F(WebRequestTest, ADeclaredLengthAloneSetsLittleMemoryAside) {
  if (!testsupport::kMemoryLimitWorks) GTEST_SKIP() << testsupport::kNoMemoryLimit;
  TestServer server;
  server.Route("/huge", Pattern(1000));
  // 3 GiB is within the handler's own limit of 4 GiB but above the 1 GiB of memory allowed here,
  // so reserving the declared length up front would fail. The body really sent is 1000 bytes.
  server.SetFault("/huge", {.declaredLength = int64_t{3} << 30});
  testsupport::ExpectUnderMemoryLimit(uint64_t{1} << 30, [&]() -> std::string {
    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    buffer->maxBytes = uint64_t{4} << 30;
    auto req = std::make_unique<WebRequest>(server.Url("/huge"), WebRequest::Method::Get);
    req->SetDownloadHandler(buffer);
    // An empty text means the check passed; any other says what went wrong.
    if (!Run(*req)) return "the request did not end";
    if (req->result() == Result::Success) return "a cut body succeeded";
    return buffer->text().size() <= 1000 ? "" : "more body than was sent";
  });
}

TEST_F(WebRequestTest, ProxiesFromTheEnvironmentAreIgnored) {
  TestServer proxy;
  TestServer target;
  target.Route("/direct", "direct");
  // libcurl reads both variables by default, so either one would send the request to `proxy`
  // unless proxies are turned off.
  ScopedEnv http("http_proxy", proxy.Url(""));
  ScopedEnv all("ALL_PROXY", proxy.Url(""));
  auto req = WebRequest::Get(target.Url("/direct"));
  ASSERT_TRUE(Run(*req));
  EXPECT_EQ(req->result(), Result::Success);
  EXPECT_EQ(req->downloadHandler()->text(), "direct");
  EXPECT_TRUE(proxy.Requests().empty());
}

TEST_F(WebRequestTest, ManyRequestsAtOnceRunOnOneNetworkThread) {
  TestServer server;
  server.Route("/t", Pattern(600));
  server.SetFault("/t", {.trickleBytes = 100, .trickleMs = 20});
  std::vector<std::unique_ptr<WebRequest>> requests;
  std::vector<platform::AsyncOperationPtr> ops;
  for (int i = 0; i < 8; ++i) {
    requests.push_back(WebRequest::Get(server.Url("/t")));
    ops.push_back(requests.back()->SendWebRequest());
  }
  // The count of threads tells something only while several transfers overlap, so this waits until
  // at least four are open at the same time.
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return server.InFlight() >= 4; }));
  EXPECT_EQ(ThreadsNamed("web-network"), 1);
  ASSERT_TRUE(testsupport::RunFramesUntil(
      engine(), [&] { return std::all_of(ops.begin(), ops.end(), [](auto& op) { return op->isDone(); }); }));
  for (auto& req : requests)
    EXPECT_EQ(req->result(), Result::Success) << req->error();
  EXPECT_EQ(ThreadsNamed("web-network"), 1);
}

TEST_F(WebRequestTest, AKeptConnectionServesOnlyRequestsWithTheSameTrust) {
  TestServer server({.scheme = TestServer::Scheme::Https});
  server.Route("/s", "secret");
  server.Route("/stall", Pattern(10));
  server.SetFault("/stall", {.stallAfterHeaders = TestServer::kForever});
  // The second round changes the trust while a stalled transfer is still open, so connections
  // cannot be sorted out merely by waiting until nothing runs.
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "another transfer running" : "nothing else running");
    WebRequest::SetExtraCaFile(TestCertificates::Get().caFile);
    std::unique_ptr<WebRequest> held;
    if (busy) {
      held = WebRequest::Get(server.Url("/stall"));
      held->SendWebRequest();
      ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return server.InFlight() == 1; }));
    }
    auto first = WebRequest::Get(server.Url("/s"));
    ASSERT_TRUE(Run(*first));
    ASSERT_EQ(first->result(), Result::Success) << first->error();

    // Right after, while the first connection is kept open: the run's CA is no longer trusted.
    WebRequest::SetExtraCaFile("");
    // A reused connection would skip the handshake and with it the check of the issuer, so the
    // request would succeed under trust that no longer holds.
    auto second = WebRequest::Get(server.Url("/s"));
    ASSERT_TRUE(Run(*second));
    EXPECT_EQ(second->result(), Result::ConnectionError);
    // The server is shared by both rounds, so the count grows by one successful request per round:
    // 1, then 2. The refused requests add nothing.
    EXPECT_EQ(server.RequestsTo("/s").size(), busy ? 2u : 1u);
  }
}

TEST_F(WebRequestTest, ACertificateHandlerIsAskedAlsoOnAKeptConnection) {
  struct Answer : platform::CertificateHandler {
    explicit Answer(bool a) : accept(a) {}
    bool ValidateCertificate(std::span<const uint8_t>) override { return accept; }
    bool accept;
  };
  TestServer server({.scheme = TestServer::Scheme::Https});
  server.Route("/s", "secret");
  auto first = WebRequest::Get(server.Url("/s"));
  first->SetCertificateHandler(std::make_shared<Answer>(true));
  ASSERT_TRUE(Run(*first));
  ASSERT_EQ(first->result(), Result::Success) << first->error();

  // Address and CA are the same as before and only the handler's answer differs, so a connection
  // kept from the first request must not be used without asking again.
  auto second = WebRequest::Get(server.Url("/s"));
  second->SetCertificateHandler(std::make_shared<Answer>(false));
  ASSERT_TRUE(Run(*second));
  EXPECT_EQ(second->result(), Result::ConnectionError);
  EXPECT_EQ(server.Requests().size(), 1u);  // refused before the request went out
}

TEST_F(WebRequestTest, DestroyingARequestMidTransferClosesItsFileBeforeReturning) {
  TestServer server;
  server.Route("/t", Pattern(4000));
  // 40 pieces at 20 ms take about 800 ms, long enough to destroy the request while data is still
  // arriving.
  server.SetFault("/t", {.trickleBytes = 100, .trickleMs = 20});
  std::string path = data_->Write("dl/t.bin", "");
  auto req = std::make_unique<WebRequest>(server.Url("/t"), WebRequest::Method::Get);
  req->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(path, FileMode::Create));
  req->SendWebRequest();
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return req->downloadedBytes() > 0; }));
  // Also proves that the count can see this file, without which the 0 below would mean little.
  EXPECT_EQ(OpenDescriptorsOn(path), 1);
  req.reset();
  EXPECT_EQ(OpenDescriptorsOn(path), 0);
  auto size = std::filesystem::file_size(path);
  // At the server's pace about five more pieces would have come in this time, so a writer still at
  // work would change the size.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(std::filesystem::file_size(path), size);  // nothing written after
}

}  // namespace
