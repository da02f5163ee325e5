#pragma once
// An in-process HTTP or HTTPS server on 127.0.0.1 (a free port chosen by the system) for tests of
// web requests and downloads: static routes and folders on disk with Range support, a handler hook,
// a request log and scripted faults (error statuses, cuts, stalls, trickles, wrong bytes, ignored
// or misplaced ranges, false lengths, endless bodies, redirects). HTTPS uses certificates made for
// the run by a CA of the run (TestCertificates). Bodies are streamed a bounded chunk at a time,
// from a shared in-memory text or from the file, so a 1 GiB file costs no more memory than a
// small one.
//
//   testsupport::TestServer server;                                  // plain HTTP
//   server.Route("/file.bin", body);                                 // GET/HEAD, 206 for a Range
//   server.ServeFolder("/cdn", store.path());                        // /cdn/a/b.bin: store/a/b.bin
//   server.QueueFault("/file.bin", {.cutAfter = 100});               // the next request is cut
//   auto req = platform::WebRequest::Get(server.Url("/file.bin"));
//   ... server.Requests()[0].range == "bytes=100-" ...
//
//   testsupport::TestServer tls({.scheme = testsupport::TestServer::Scheme::Https});
//   platform::WebRequest::SetExtraCaFile(testsupport::TestCertificates::Get().caFile);
//
// Requests are served by httplib's threads (or, with `rawSocket`, by one thread per connection);
// every method is safe from any thread. The destructor ends stalls, trickles and bodies being sent,
// then joins.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class Engine;
}

namespace testsupport {

// Runs frames of `engine` (1/30 s of game time each, a short real sleep between them: the
// transfers are real) until `done` holds or `capSeconds` of real time have passed; returns done().
bool RunFramesUntil(platform::Engine& engine, const std::function<bool()>& done, double capSeconds = 10);

// PEM files made once per process in a temporary folder: a CA, and three server certificates
// with their keys (EC P-256).
struct TestCertificates {
  std::string caFile;                       // the run's CA, to trust with WebRequest::SetExtraCaFile
  std::string serverCert, serverKey;        // by the CA, for IP 127.0.0.1 and DNS localhost
  std::string untrustedCert, untrustedKey;  // self-signed, same names
  std::string wrongHostCert, wrongHostKey;  // by the CA, for DNS wrong.invalid only
  static const TestCertificates& Get();
};

class TestServer {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  using Clock = std::chrono::steady_clock;

  enum class Scheme { Http, Https };
  enum class Cert { Trusted, Untrusted, WrongHost };
  struct Options {
    Scheme scheme = Scheme::Http;
    Cert cert = Cert::Trusted;
    // Plain HTTP written on the socket by this server instead of httplib: one request per
    // connection ("Connection: close"); the only way to a body without length or chunking.
    bool rawSocket = false;
  };

  // One request as it arrived, logged before any fault applies.
  struct Request {
    std::string method;
    std::string path;     // without the query
    std::string query;    // after "?", as sent
    std::string version;  // "HTTP/1.1"
    std::string range;    // the Range header, "" when absent
    Headers headers;
    std::string body;
    Clock::time_point time;
    // First header of that name (any case), "" when absent.
    std::string Header(std::string_view name) const;
  };

  // What a handler answers; faults then apply to it as to a static route (but no Range).
  struct Reply {
    int status = 200;
    std::string body = {};
    Headers headers = {};  // "Content-Type" defaults to application/octet-stream
  };
  using Handler = std::function<Reply(const Request&)>;

  static constexpr double kForever = -1;  // a stall that lasts until the server stops

  // A misbehaviour for one request. Fields combine; those left at their defaults do nothing.
  struct Fault {
    int status = 0;               // answer this status with a short text body instead of the route
    std::string redirectTo = {};  // answer `redirectStatus` with this Location
    int redirectStatus = 302;
    bool ignoreRange = false;          // 200 with the whole body even for a Range request
    bool rangeNotSatisfiable = false;  // 416 for any Range request
    bool wrongBytes = false;           // every body byte changed, length kept
    double stallBeforeHeaders = 0;     // seconds before anything is sent (kForever: never answer)
    double stallAfterHeaders = 0;      // seconds between the headers and the body (kForever: no body)
    int64_t cutAfter = -1;             // close after this many body bytes, the full Content-Length declared
    bool noContentLength = false;      // no Content-Length: chunked (httplib) or ended by closing (raw)
    size_t trickleBytes = 0;           // send the body in pieces of this size ...
    int trickleMs = 0;                 // ... with this pause before each piece
    bool rangeFromStart = false;       // 206 for a Range request, but with the whole body from byte 0
    int64_t declaredLength = -1;       // announce this Content-Length, whatever the body's length
    bool endless = false;              // the body repeats until the client goes (with noContentLength)
    std::string reason = {};           // raw socket only: this reason phrase in the status line
  };

  explicit TestServer(Options options);
  TestServer() : TestServer(Options{}) {}
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "http(s)://host:port" + pathAndQuery; the certificates name 127.0.0.1 and localhost.
  std::string Url(std::string_view pathAndQuery, std::string_view host = "127.0.0.1") const;

  // A static body for every method at `path` (exact, no query). A GET with one "bytes=" range
  // gets 206 with Content-Range (416 when it starts past the end); HEAD gets the headers only.
  void Route(const std::string& path, std::string body, int status = 200, Headers headers = {});
  // Answers `path` with `handler` (a handler wins over a static route).
  void Handle(const std::string& path, Handler handler);
  // Serves the files below `folder` at the paths below `urlPrefix` ("/cdn" or "/cdn/": "/cdn/a%20b"
  // is folder/"a b"), read from disk at each request: Range as for a static route, HEAD, and
  // Last-Modified from the file's time. 404 for a missing file or a folder; 403 for a path that
  // would leave `folder` ("..", also encoded; a symbolic link to outside). Exact routes and
  // handlers win over a folder, the longest prefix over a shorter one. Faults go by the request's
  // path as for any route.
  void ServeFolder(const std::string& urlPrefix, std::string folder);
  // Faults for the next `count` requests to `path`, after those already queued.
  void QueueFault(const std::string& path, Fault fault, int count = 1);
  // The fault for every request to `path` once its queue is empty; ClearFaults drops both.
  void SetFault(const std::string& path, Fault fault);
  void ClearFaults(const std::string& path);

  std::vector<Request> Requests() const;
  std::vector<Request> RequestsTo(std::string_view path) const;
  // Requests being answered now (a stalled or trickling one counts until its end), and the most
  // there ever were at once.
  int InFlight() const;
  int MaxInFlight() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  Options options_;
  int port_ = 0;
};

}  // namespace testsupport
