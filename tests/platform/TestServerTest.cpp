// The test server's own behaviour, which download tests build on: Range answers and each scripted
// fault, the same on the httplib HTTP, httplib HTTPS and raw-socket backends.
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include "platform/WebRequest.h"
#include "support/EngineFixture.h"

namespace {

using platform::WebRequest;
using testsupport::TestServer;
using Result = WebRequest::Result;

// Plain letters that repeat every 26 bytes, so the byte at offset 100 is 'w' (100 % 26 = 22). A
// piece that starts at a wrong offset shows unless it is off by a multiple of 26.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Sends its requests through the engine's WebRequest, so the tests also pin how each fault looks
// to code that downloads through it.
class TestServerTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Needed by the HTTPS backend, whose certificate would otherwise be refused.
    WebRequest::SetExtraCaFile(testsupport::TestCertificates::Get().caFile);
  }

  // Returns the request once it has completed, well or badly; the caller checks the result. An
  // empty range sends no Range header. Completion depends on frames being run, so this runs them
  // while it waits. It uses EXPECT because ASSERT needs a void function; after a failed wait the
  // request comes back unfinished.
  std::unique_ptr<WebRequest> Fetch(const std::string& url, const std::string& range = "") {
    auto req = WebRequest::Get(url);
    if (!range.empty()) req->SetRequestHeader("Range", range);
    auto op = req->SendWebRequest();
    EXPECT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return op->isDone(); }));
    return req;
  }
};

TEST_F(TestServerTest, RangesAndFaultsBehaveAlikeOnEveryBackend) {
  const std::string body = Pattern(1000);
  std::string flipped = body;
  for (auto& c : flipped)
    c = static_cast<char>(c ^ 0x5A);
  // An error status with a full answer is a ProtocolError, while a body shorter than declared is a
  // ConnectionError that keeps the status 200 and the 300 bytes received. The suffix range of 10
  // starts at 990. The trickle sends 400, 400 and 200 bytes and must end like the whole body.
  struct Case {
    const char* name;
    TestServer::Fault fault;
    std::string range;
    Result result;
    long status;
    std::string body;
    // False in the "no length" row alone; the 416 answers declare a length although they have no
    // body.
    bool declaresLength;
    const char* contentRange;  // nullptr: none
  } cases[] = {
      {"whole", {}, "", Result::Success, 200, body, true, nullptr},
      {"open range", {}, "bytes=100-", Result::Success, 206, body.substr(100), true, "bytes 100-999/1000"},
      {"closed range", {}, "bytes=0-9", Result::Success, 206, body.substr(0, 10), true, "bytes 0-9/1000"},
      {"suffix range", {}, "bytes=-10", Result::Success, 206, body.substr(990), true, "bytes 990-999/1000"},
      {"range past the end", {}, "bytes=1000-", Result::ProtocolError, 416, "", true, "bytes */1000"},
      {"range ignored", {.ignoreRange = true}, "bytes=100-", Result::Success, 200, body, true, nullptr},
      {"416 fault",
       {.rangeNotSatisfiable = true},
       "bytes=100-",
       Result::ProtocolError,
       416,
       "",
       true,
       "bytes */1000"},
      {"status fault", {.status = 503}, "", Result::ProtocolError, 503, "fault 503", true, nullptr},
      {"wrong bytes", {.wrongBytes = true}, "", Result::Success, 200, flipped, true, nullptr},
      {"no length", {.noContentLength = true}, "", Result::Success, 200, body, false, nullptr},
      {"cut", {.cutAfter = 300}, "", Result::ConnectionError, 200, body.substr(0, 300), true, nullptr},
      {"trickle", {.trickleBytes = 400, .trickleMs = 5}, "", Result::Success, 200, body, true, nullptr},
  };
  struct Backend {
    const char* name;
    TestServer::Options options;
  } backends[] = {
      {"httplib http", {}},
      {"httplib https", {.scheme = TestServer::Scheme::Https}},
      {"raw socket", {.rawSocket = true}},
  };
  for (auto& b : backends) {
    TestServer server(b.options);
    server.Route("/r", body);
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(b.name) + ": " + c.name);
      // One fault for the one request that follows. The rows without a fault queue a default one,
      // which must change nothing.
      server.QueueFault("/r", c.fault);
      auto req = Fetch(server.Url("/r"), c.range);
      EXPECT_EQ(req->result(), c.result) << req->error();
      EXPECT_EQ(req->responseCode(), c.status);
      EXPECT_TRUE(req->downloadHandler()->text() == c.body) << req->downloadHandler()->text().size();
      EXPECT_EQ(req->GetResponseHeader("Content-Length").has_value(), c.declaresLength);
      auto contentRange = req->GetResponseHeader("Content-Range");
      EXPECT_EQ(contentRange, c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt);
    }
    // One request for each case: the client did not repeat any, not even after the cut.
    EXPECT_EQ(server.RequestsTo("/r").size(), std::size(cases));
  }
}

TEST_F(TestServerTest, QueuedFaultsComeFirstThenTheSteadyOne) {
  TestServer server;
  server.Route("/r", "ok");
  // Used up by the first two requests; the third finds the queue empty and gets the route's
  // answer.
  server.QueueFault("/r", {.status = 503}, 2);
  std::vector<long> codes;
  for (int i = 0; i < 3; ++i)
    codes.push_back(Fetch(server.Url("/r"))->responseCode());
  // Stays in force for any number of requests until it is cleared, which is why 500 comes twice
  // and then 200.
  server.SetFault("/r", {.status = 500});
  codes.push_back(Fetch(server.Url("/r"))->responseCode());
  codes.push_back(Fetch(server.Url("/r"))->responseCode());
  server.ClearFaults("/r");
  codes.push_back(Fetch(server.Url("/r"))->responseCode());
  EXPECT_EQ(codes, (std::vector<long>{503, 503, 200, 500, 500, 200}));
}

TEST_F(TestServerTest, RequestsInFlightCountUntilTheirBodyIsSent) {
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw socket" : "httplib");
    TestServer server({.rawSocket = raw});
    server.Route("/slow", Pattern(100));
    // The headers go out and the body waits, which leaves time to see both requests in flight at
    // once.
    server.SetFault("/slow", {.stallAfterHeaders = 0.5});
    auto a = WebRequest::Get(server.Url("/slow"));
    auto b = WebRequest::Get(server.Url("/slow"));
    auto opA = a->SendWebRequest();
    auto opB = b->SendWebRequest();
    ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return server.InFlight() == 2; }));
    ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return opA->isDone() && opB->isDone(); }));
    EXPECT_EQ(a->result(), Result::Success);
    // Polled again, because the client can have its full body shortly before the server has taken
    // the request off its count.
    ASSERT_TRUE(testsupport::RunFramesUntil(
        engine(), [&] { return server.InFlight() == 0; }, 2));
    // The highest value reached, kept after InFlight has gone back to 0.
    EXPECT_EQ(server.MaxInFlight(), 2);
  }
}

}  // namespace
