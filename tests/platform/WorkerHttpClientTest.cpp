// The worker-thread HTTP client against the loopback test server: body and range, holds through
// the allowance (no byte lost, no hold counted as silence), the inactivity time-out, stop from
// another thread, error statuses and TLS validation.
#include "platform/WorkerHttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/CurlSetup.h"
#include "support/TestServer.h"

namespace {

using platform::WorkerHttpClient;
using testsupport::TestCertificates;
using testsupport::TestServer;
using Outcome = WorkerHttpClient::Outcome;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Makes a body whose bytes depend on their position, so a lost, doubled or swapped piece shows in
// a comparison. The i / 251 term breaks the 256-byte cycle of i * 131: bytes 0, 1 and 2 are 0, 131
// and 6, while byte 251 is 114 instead of 113. A gap of exactly 256 bytes would therefore still be
// seen.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// Keeps what arrives; with `budget` set it takes that many bytes, then holds the body back for
// `hold`, and so on.
struct Collector : WorkerHttpClient::Receiver {
  WorkerHttpClient::Response response;
  std::string body;
  int responses = 0;
  // Zero means no limit: Allowance then grants everything and no hold begins.
  size_t budget = 0;
  std::chrono::milliseconds hold{0};
  int holds = 0;
  // Bytes received since the last hold began, not the total; the total is body.size().
  size_t taken = 0;
  Clock::time_point holdUntil;

  bool OnResponse(const WorkerHttpClient::Response& r) override {
    response = r;
    ++responses;
    return true;
  }
  // Grants what is left of the budget. Once that is used up, it starts a hold by returning 0 and
  // saying in askAgainIn when to ask again. With a budget of 3000 and 1200 taken it grants 1800;
  // at 3000 taken it holds, and the first call after the hold grants 3000 again.
  size_t Allowance(std::chrono::milliseconds& askAgainIn) override {
    if (budget == 0) return SIZE_MAX;
    auto now = Clock::now();
    if (now < holdUntil) {
      // Rounded up, because a remainder of 0.4 ms cut to 0 ms would invite the client to ask again
      // before the hold is over.
      askAgainIn = std::chrono::ceil<std::chrono::milliseconds>(holdUntil - now);
      return 0;
    }
    if (taken < budget) return budget - taken;
    // Reset as the hold begins; otherwise the call after it would find the budget still spent and
    // hold forever.
    taken = 0;
    ++holds;
    holdUntil = now + hold;
    askAgainIn = hold;
    return 0;
  }
  bool OnBody(const char* data, size_t size) override {
    if (budget) {
      // The client may deliver less than the allowance but not more, however large the piece
      // libcurl handed it.
      EXPECT_LE(taken + size, budget);
    }
    taken += size;
    body.append(data, size);
    return true;
  }
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class WorkerHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExtraCaFile(TestCertificates::Get().caFile); }
  void TearDown() override { platform::SetExtraCaFile(""); }
};

TEST_F(WorkerHttpClientTest, GetsTheBodyAndARangeOverHttp10) {
  TestServer server;
  std::string body = Pattern(300'000);
  server.Route("/f", body);
  WorkerHttpClient client;
  Collector whole;
  auto r = client.Get({.url = server.Url("/f"), .http10 = true, .timeout = 5s}, whole);
  EXPECT_EQ(r.outcome, Outcome::Done) << r.error;
  EXPECT_EQ(whole.body, body);
  EXPECT_EQ(whole.response.status, 200);
  EXPECT_EQ(whole.response.contentLength, 300'000);
  EXPECT_EQ(server.Requests().at(0).version, "HTTP/1.0");

  Collector tail;
  // Starts at byte 1000, so 299,000 of the 300,000 bytes arrive and the last one has index 299999.
  r = client.Get({.url = server.Url("/f"), .rangeFrom = 1000, .timeout = 5s}, tail);
  EXPECT_EQ(r.outcome, Outcome::Done);
  EXPECT_EQ(tail.response.status, 206);
  EXPECT_EQ(tail.response.Header("content-range"), "bytes 1000-299999/300000");
  EXPECT_EQ(tail.body, body.substr(1000));
  EXPECT_EQ(server.Requests().at(1).range, "bytes=1000-");
}

TEST_F(WorkerHttpClientTest, HoldsLoseNoByteAndDoNotCountAsSilence) {
  TestServer server;
  std::string body = Pattern(200'000);
  server.Route("/f", body);
  WorkerHttpClient client;
  Collector slow;
  slow.budget = 3000;  // odd pieces of libcurl's deliveries
  slow.hold = 20ms;
  auto start = Clock::now();
  // About 66 holds of 20 ms: far longer than the time-out, yet the server never went quiet.
  auto r = client.Get({.url = server.Url("/f"), .timeout = 300ms}, slow);
  EXPECT_EQ(r.outcome, Outcome::Done) << r.error;
  EXPECT_EQ(slow.body, body);
  // 200,000 bytes at 3000 a turn make 66 full turns and a rest of 2000, so about 1.3 s of holding.
  // The limits of 60 holds and 1 s leave some slack.
  EXPECT_GT(slow.holds, 60);
  EXPECT_GT(SecondsSince(start), 1.0);
}

TEST_F(WorkerHttpClientTest, SilenceLongerThanTheTimeoutFails) {
  TestServer server;
  server.Route("/f", Pattern(1000));
  server.SetFault("/f", {.stallAfterHeaders = TestServer::kForever});
  WorkerHttpClient client;
  Collector c;
  auto start = Clock::now();
  auto r = client.Get({.url = server.Url("/f"), .timeout = 300ms}, c);
  EXPECT_EQ(r.outcome, Outcome::Failed);
  EXPECT_EQ(r.error, WorkerHttpClient::kTimeoutError);
  EXPECT_LT(SecondsSince(start), 2.0);
}

TEST_F(WorkerHttpClientTest, StopFromAnotherThreadEndsAStalledGetAndEveryLaterOne) {
  TestServer server;
  server.Route("/f", Pattern(1000));
  server.SetFault("/f", {.stallBeforeHeaders = TestServer::kForever});
  WorkerHttpClient client;
  Collector c;
  std::thread stopper([&] {
    // Gives Get time to reach the stalled server. Should Stop win the race, Get still ends as
    // Stopped, as the last check of this test shows.
    std::this_thread::sleep_for(100ms);
    client.Stop();
  });
  auto start = Clock::now();
  auto r = client.Get({.url = server.Url("/f")}, c);
  stopper.join();
  EXPECT_EQ(r.outcome, Outcome::Stopped);
  EXPECT_LT(SecondsSince(start), 2.0);
  // A stop is permanent for the client: the new request ends the same way without another call to
  // Stop.
  EXPECT_EQ(client.Get({.url = server.Url("/f")}, c).outcome, Outcome::Stopped);
}

TEST_F(WorkerHttpClientTest, ErrorStatusesFailWithTheStatusLineAndDeliverNoBody) {
  TestServer server;
  server.Route("/f", Pattern(100));
  WorkerHttpClient client;
  for (auto [path, range, code] :
       {std::tuple{"/missing", uint64_t{0}, 404L}, std::tuple{"/f", uint64_t{500}, 416L}}) {
    SCOPED_TRACE(path);
    Collector c;
    WorkerHttpClient::Request request{.url = server.Url(path)};
    // Zero stands for "no range" in the table, so the first case sends a plain request. The second
    // asks from byte 500 of a 100-byte body, which cannot be satisfied: 416.
    if (range) request.rangeFrom = range;
    auto r = client.Get(request, c);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.status, code);
    EXPECT_NE(r.error.find(std::to_string(code)), std::string::npos) << r.error;
    // The receiver hears nothing of an error response; its status reaches the caller through the
    // result alone.
    EXPECT_EQ(c.responses, 0);
    EXPECT_EQ(c.body, "");
  }
}

TEST_F(WorkerHttpClientTest, TlsIsValidatedWithTheExtraCa) {
  struct Case {
    TestServer::Cert cert;
    const char* host;
    bool ok;
  } cases[] = {{TestServer::Cert::Trusted, "127.0.0.1", true},
               {TestServer::Cert::Untrusted, "127.0.0.1", false},
               {TestServer::Cert::WrongHost, "localhost", false}};
  // Each case has its own server and client, so no connection accepted in one case can be reused
  // in the next.
  for (auto& c : cases) {
    TestServer server({.scheme = TestServer::Scheme::Https, .cert = c.cert});
    server.Route("/f", "secret");
    WorkerHttpClient client;
    Collector got;
    auto r = client.Get({.url = server.Url("/f", c.host), .timeout = 5s}, got);
    EXPECT_EQ(r.outcome == Outcome::Done, c.ok) << r.error;
    // A failed handshake must end the request before any of the body is handed over.
    EXPECT_EQ(got.body, c.ok ? "secret" : "");
  }
}

}  // namespace
