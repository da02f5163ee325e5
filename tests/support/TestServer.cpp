/*
 * Runs a loopback HTTP or HTTPS server that answers tests from registered handlers, routes and
 * folders and spoils chosen answers with faults. The setters edit the maps in Impl under one
 * mutex, and the server's threads read them under the same one. Both backends follow one path:
 * fill a Request, let Begin log it and take its fault, let MakePlan choose status, headers and
 * body, send the pieces that NextPiece allows, then call End. Stop raises one flag that ends
 * stalls and transfers, and joins the threads before Impl goes away.
 */
#include "support/TestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Engine.h"
#include "staticfiles/StaticFiles.h"
#include "support/EngineFixture.h"

#if defined(__SANITIZE_THREAD__)
// Debian's libcpp-httplib is not instrumented: ThreadSanitizer misses the guard of its static
// regexes when two connections are first served at once and reports a race inside the library.
// Only interceptors called from that library are ignored; this server's own code stays checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace testsupport {
namespace {

// Header names compare without regard to case. The sizes are compared first because this form of
// std::equal reads as many characters from b as a has. The casts are needed since std::tolower is
// undefined for a negative char.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Ends the whole test program, so callers need no error path: code after a check may rely on what
// was checked.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "TestServer: %s\n", what.c_str());
  std::abort();
}

// ---------------------------------------------------------------- certificates

struct KeyAndCert {
  // Both are owned here and freed by the destructor, which accepts null. A copy would free them
  // twice, so MakeCert fills the caller's object by reference.
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~KeyAndCert() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// Position -1 appends. X509_add_ext stores its own copy, which is why the extension is freed here
// after a success.
void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (!ext || X509_add_ext(cert, ext, -1) != 1) Fail(std::string("cannot add extension ") + value);
  X509_EXTENSION_free(ext);
}

// A certificate for `cn`, signed by `issuer` (self-signed when null). `san` empty: a CA.
void MakeCert(KeyAndCert& out, const std::string& cn, const KeyAndCert* issuer, const std::string& san,
              long serial) {
  out.key = EVP_EC_gen("P-256");
  if (!out.key) Fail("cannot make a key");
  X509* x = out.cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, the version that allows the extensions
  // added below.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Validity starts an hour in the past, so a small clock difference does not make a new
  // certificate "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
  X509_set_pubkey(x, out.key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                             -1, 0);
  // A verifier finds the issuer by name, so this must equal the subject of the signing
  // certificate. With no issuer it is the certificate's own subject.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Tells the extension code which certificates "hash" and "keyid" refer to. The public key must
  // already be set on x, because the subject key identifier is computed from it.
  X509V3_set_ctx(&ctx, issuer ? issuer->cert : x, x, nullptr, nullptr, 0);
  bool ca = san.empty();
  AddExtension(x, &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExtension(x, &ctx, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  // Has to come before the authority key identifier: a self-signed certificate is its own issuer,
  // and "keyid:always" reads the identifier that this line adds.
  AddExtension(x, &ctx, NID_subject_key_identifier, "hash");
  AddExtension(x, &ctx, NID_authority_key_identifier, "keyid:always");
  if (!ca) {
    AddExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
    // Clients match the host they asked for against this list. An address needs an "IP:" entry, as
    // a DNS name does not stand for it.
    AddExtension(x, &ctx, NID_subject_alt_name, san.c_str());
  }
  // Comes last because the signature covers all the fields and extensions set above. X509_sign
  // returns the signature's size, so zero or less is a failure.
  if (X509_sign(x, issuer ? issuer->key : out.key, EVP_sha256()) <= 0) Fail("cannot sign " + cn);
}

void WritePem(const std::string& path, const KeyAndCert& kc, bool key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) Fail("cannot write " + path);
  // The key is written without encryption (no cipher and no passphrase), so a server can load it
  // unattended. The result is checked only after the file is closed.
  int ok = key ? PEM_write_PrivateKey(f, kc.key, nullptr, nullptr, 0, nullptr, nullptr)
               : PEM_write_X509(f, kc.cert);
  std::fclose(f);
  if (ok != 1) Fail("cannot write " + path);
}

// ---------------------------------------------------------------- requests and answers

using staticfiles::ByteRange;
using staticfiles::HttpDate;
using staticfiles::OpenFile;
using staticfiles::OpenUnder;
using staticfiles::ParseRange;
using staticfiles::RangeKind;
using staticfiles::Reason;

// The bytes of one answer: a slice of a text shared with its route (never copied per request) or
// of an open file.
struct Body {
  // The pointer that is set keeps its text or open file alive while an answer is being sent, even
  // when the route is replaced meanwhile. offset and size mark the window within it.
  std::shared_ptr<const std::string> text;  // one of the two
  std::shared_ptr<const OpenFile> file;
  uint64_t offset = 0;
  uint64_t size = 0;

  static Body Text(std::shared_ptr<const std::string> t) {
    // Taken before the return statement moves t away, since the size could not be read from it
    // afterwards.
    uint64_t n = t->size();
    return {std::move(t), nullptr, 0, n};
  }
  static Body Text(std::string t) { return Text(std::make_shared<const std::string>(std::move(t))); }
  // first counts from the start of this body, not of the underlying data: a body at offset 100
  // sliced from 5 starts at 105. The caller keeps first + n within size.
  Body Slice(uint64_t first, uint64_t n) const { return {text, file, offset + first, n}; }
};

// Bodies go out at most this much at a time: the memory one answer holds.
constexpr size_t kChunk = 128 * 1024;

// What goes on the wire for one request, whichever backend writes it.
struct Plan {
  int status = 200;
  TestServer::Headers headers;  // Content-Type included
  // The empty text is what goes out when no branch sets a body, as for a 416 in AnswerRanged.
  Body body = Body::Text(std::string());
  bool head = false;
  TestServer::Fault delivery;  // stalls, cut, trickle, length, wrong bytes
  // A view returned by Chunk may point here, so it holds only until the next Chunk call.
  std::string scratch;         // the chunk read from the file or changed; one writer at a time

  // Up to kChunk bytes of the body from `at`, changed for a wrong-bytes fault; empty when the
  // file cannot be read (it shrank, or an I/O error).
  std::string_view Chunk(uint64_t at, size_t n) {
    // The smallest of the request, kChunk and what is left. The inner min keeps the subtraction
    // from wrapping when at lies past the end, and the result is then 0. An endless body has no
    // remainder to limit it.
    n = static_cast<size_t>(std::min<uint64_t>(
        {n, kChunk, delivery.endless ? uint64_t{kChunk} : body.size - std::min(at, body.size)}));
    if (delivery.endless && body.size > 0) {
      // An endless body repeats: with 10 bytes, position 23 becomes 3, and at most 7 bytes are
      // taken so that the piece stops at the end of the text. The next call starts again from 0.
      at %= body.size;
      n = static_cast<size_t>(std::min<uint64_t>(n, body.size - at));
    }
    if (n == 0) return {};
    // Unchanged text goes out straight from the shared string. Only file bytes and bytes to be
    // altered need the scratch buffer.
    if (body.text && !delivery.wrongBytes) return {body.text->data() + body.offset + at, n};
    scratch.resize(n);
    if (body.text) {
      std::memcpy(scratch.data(), body.text->data() + body.offset + at, n);
    } else {
      // pread may return fewer bytes than asked, so it repeats until n are there. It takes an
      // explicit position and leaves the descriptor's own offset alone.
      for (size_t got = 0; got < n;) {
        ssize_t r =
            ::pread(body.file->fd, scratch.data() + got, n - got, static_cast<off_t>(body.offset + at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return {};
        got += static_cast<size_t>(r);
      }
    }
    // The XOR changes each byte but not the count, so the length still fits the headers and only a
    // check of the content notices.
    if (delivery.wrongBytes)
      for (auto& c : scratch)
        c = static_cast<char>(c ^ 0x5A);
    return scratch;
  }

  // Hands `n` body bytes from `at` to `write` (a bool(std::string_view)) chunk by chunk; false
  // when a read or a write fails.
  template <typename Write>
  bool Send(uint64_t at, uint64_t n, Write&& write) {
    // Moves on by what Chunk returned, not by what was asked: 300 KiB go out as 128, 128 and 44.
    // Inside the loop at least one byte is still due, so an empty chunk can only mean that reading
    // failed.
    for (uint64_t done = 0; done < n;) {
      std::string_view c = Chunk(at + done, static_cast<size_t>(std::min<uint64_t>(n - done, kChunk)));
      if (c.empty() || !write(c)) return false;
      done += c.size();
    }
    return true;
  }
};

}  // namespace

// The cap is real time, while each frame advances the engine by 1/30 s of its own time. done() is
// asked before the deadline, so a condition that already holds returns true without running a
// frame, even with a cap of 0.
bool RunFramesUntil(platform::Engine& engine, const std::function<bool()>& done, double capSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    engine.RunFrame(1.0 / 30);
    // Gives the server's and the network's threads real time to work between frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The first header of that name wins. A missing header and an empty one both give an empty string.
std::string TestServer::Request::Header(std::string_view name) const {
  for (auto& [n, v] : headers)
    if (EqualsIgnoreCase(n, name)) return v;
  return "";
}

// Made once per process, on first use, and shared by the servers after that. The language makes
// the initialisation of the static safe when several threads arrive at once.
const TestCertificates& TestCertificates::Get() {
  static const TestCertificates certs = [] {
    static TempDir dir;  // lives until the process ends
    KeyAndCert ca, server, untrusted, wrongHost;
    MakeCert(ca, "launcher test CA", nullptr, "", 1);
    MakeCert(server, "127.0.0.1", &ca, "IP:127.0.0.1,DNS:localhost", 2);
    // Carries the same names as the good certificate but signs itself, so a client that trusts
    // only the CA has just the chain to object to. The next one is the reverse: signed by the CA,
    // but for another host.
    MakeCert(untrusted, "127.0.0.1", nullptr, "IP:127.0.0.1,DNS:localhost", 3);
    MakeCert(wrongHost, "wrong.invalid", &ca, "DNS:wrong.invalid", 4);
    TestCertificates c;
    auto file = [&](const char* name) { return dir.path() + "/" + name; };
    c.caFile = file("ca.pem");
    c.serverCert = file("server.pem");
    c.serverKey = file("server.key");
    c.untrustedCert = file("untrusted.pem");
    c.untrustedKey = file("untrusted.key");
    c.wrongHostCert = file("wronghost.pem");
    c.wrongHostKey = file("wronghost.key");
    WritePem(c.caFile, ca, false);
    WritePem(c.serverCert, server, false);
    WritePem(c.serverKey, server, true);
    WritePem(c.untrustedCert, untrusted, false);
    WritePem(c.untrustedKey, untrusted, true);
    WritePem(c.wrongHostCert, wrongHost, false);
    WritePem(c.wrongHostKey, wrongHost, true);
    return c;
  }();
  return certs;
}

// ---------------------------------------------------------------- the shared part

struct TestServer::Impl {
  struct RouteData {
    std::shared_ptr<const std::string> body;  // shared with the answers being sent
    int status = 200;
    Headers headers;
  };

  // Guards the members from stopping to maxInFlight, and connections while the accept loop runs.
  // Handlers, sleeps and socket writes run without it, except that Sleep waits on it through cv,
  // which releases it.
  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::map<std::string, RouteData, std::less<>> routes;
  std::map<std::string, Handler, std::less<>> handlers;
  std::map<std::string, std::string, std::less<>> folders;  // by prefix without the trailing "/"
  // Queued faults are used once each, in order, and go before the steady one for the same path.
  // With two queued and one steady, the third request is the first to get the steady fault.
  std::map<std::string, std::deque<Fault>, std::less<>> queued;
  std::map<std::string, Fault, std::less<>> steady;
  std::vector<Request> log;
  int inFlight = 0;
  int maxInFlight = 0;

  // httplib backend
  std::unique_ptr<httplib::Server> http;
  std::thread listenThread;
  // raw backend
  int listenFd = -1;
  // Stop writes one byte that nobody reads, so the read end stays readable and wakes each thread
  // that polls it, not just one.
  int stopPipe[2] = {-1, -1};
  std::thread acceptThread;
  // Finished threads stay in this list until Stop joins them, one per accepted connection.
  std::vector<std::thread> connections;

  // Waits, unless the server stops first (then false).
  bool Sleep(double seconds) {
    std::unique_lock<std::mutex> lock(mu);
    // A negative time means "until the server stops", so this wait can only end with false.
    if (seconds < 0) {
      cv.wait(lock, [&] { return stopping; });
      return false;
    }
    // wait_for returns the value of the predicate, true when stopping, hence the negation. A
    // wake-up with the flag still down goes on waiting.
    return !cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping; });
  }

  // Checked between chunks, so that a long body ends with the server too.
  bool Stopping() {
    std::lock_guard<std::mutex> lock(mu);
    return stopping;
  }

  // Logs the request, counts it in flight and takes its fault.
  Fault Begin(const Request& req) {
    // Logging, counting and taking the fault happen under one lock, so two requests at once cannot
    // take the same queued fault. Each Begin needs exactly one End, or InFlight stays too high.
    std::lock_guard<std::mutex> lock(mu);
    log.push_back(req);
    maxInFlight = std::max(maxInFlight, ++inFlight);
    if (auto q = queued.find(req.path); q != queued.end() && !q->second.empty()) {
      Fault f = q->second.front();
      q->second.pop_front();
      return f;
    }
    if (auto s = steady.find(req.path); s != steady.end()) return s->second;
    return {};
  }
  void End() {
    std::lock_guard<std::mutex> lock(mu);
    --inFlight;
  }

  // 200 with `whole`, or the part that the request's Range asks for (206), or 416.
  static void AnswerRanged(Plan& p, const Request& req, const Fault& f, int status, Headers headers,
                           const Body& whole) {
    p.status = status;
    p.headers = std::move(headers);
    p.headers.emplace_back("Accept-Ranges", "bytes");
    uint64_t size = whole.size;
    // Ranges are parsed only for a resource that answers 200. A route with another status, or the
    // ignoreRange fault, skips the parsing.
    ByteRange r = p.status == 200 && !f.ignoreRange ? ParseRange(req.range, size) : ByteRange{};
    // This fault sends the whole resource from byte 0 as a 206, whatever start was asked for, and
    // its Content-Range says so. It tests clients that append without looking at the header.
    if (r.kind == RangeKind::Ok && f.rangeFromStart) {
      p.status = 206;
      p.headers.emplace_back("Content-Range",
                             "bytes 0-" + std::to_string(size - 1) + "/" + std::to_string(size));
      p.body = whole;
    } else if (r.kind == RangeKind::Ok) {
      p.status = 206;
      p.headers.emplace_back("Content-Range", "bytes " + std::to_string(r.first) + "-" +
                                                  std::to_string(r.last) + "/" + std::to_string(size));
      // Both ends of a range are included, hence the + 1: bytes 2-5 of 10 are 4 bytes, announced
      // as "bytes 2-5/10".
      p.body = whole.Slice(r.first, r.last - r.first + 1);
    } else if (r.kind == RangeKind::Unsatisfiable) {
      p.status = 416;
      p.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    } else {
      p.body = whole;
    }
  }

  // The order of the branches is the precedence: redirect fault, status fault, handler, route,
  // folder, then 404. The delivery faults do not matter here; they are kept in the plan for the
  // sending code.
  Plan MakePlan(const Request& req, const Fault& f) {
    Plan p;
    p.head = req.method == "HEAD";
    p.delivery = f;
    Handler handler;
    std::optional<RouteData> route;
    std::string folder, rest;  // the longest prefix that holds the path, and the path below it
    {
      // Handler, route and folder are copied out under the lock and used after it is released. A
      // handler can therefore take its time or call the server's own methods, which lock the same
      // mutex.
      std::lock_guard<std::mutex> lock(mu);
      if (auto h = handlers.find(req.path); h != handlers.end()) handler = h->second;
      if (auto r = routes.find(req.path); r != routes.end()) route = r->second;
      std::optional<size_t> longest;
      // A prefix counts only when a "/" follows it: "/a" holds "/a/x" but not "/ab/x". The longest
      // one wins, so "/a/b" beats "/a" for "/a/b/c", leaving "c" as the rest.
      for (auto& [prefix, dir] : folders)
        if (req.path.size() > prefix.size() && req.path.compare(0, prefix.size(), prefix) == 0 &&
            req.path[prefix.size()] == '/' && (!longest || prefix.size() > *longest)) {
          longest = prefix.size();
          folder = dir;
          rest = req.path.substr(prefix.size() + 1);
        }
    }
    std::optional<uint64_t> size;  // of the whole resource, for a 416 fault
    if (!f.redirectTo.empty()) {
      p.status = f.redirectStatus;
      p.headers = {{"Location", f.redirectTo}};
      p.body = Body::Text("redirect");
    } else if (f.status) {
      p.status = f.status;
      p.body = Body::Text("fault " + std::to_string(f.status));
    } else if (handler) {
      Reply reply = handler(req);
      p.status = reply.status;
      p.headers = std::move(reply.headers);
      p.body = Body::Text(std::move(reply.body));
    } else if (route) {
      size = route->body->size();
      AnswerRanged(p, req, f, route->status, route->headers, Body::Text(route->body));
    } else if (!folder.empty()) {
      std::shared_ptr<const OpenFile> file;
      struct stat st {};
      // OpenUnder returns 0 when the file is open and otherwise the HTTP status to answer with.
      if (int refused = OpenUnder(folder, rest, file, st)) {
        p.status = refused;
        p.body = Body::Text(refused == 403 ? "forbidden" : "not found");
      } else {
        size = static_cast<uint64_t>(st.st_size);
        AnswerRanged(p, req, f, 200, {{"Last-Modified", HttpDate(st.st_mtime)}},
                     Body{nullptr, std::move(file), 0, *size});
      }
    } else {
      p.status = 404;
      p.body = Body::Text("not found");
    }
    // Runs after the branches so that it can replace the answer they chose, headers included, but
    // only when the request asked for a range. Without a route or file the size is unknown and
    // given as 0.
    if (f.rangeNotSatisfiable && !req.range.empty()) {
      p.status = 416;
      p.body = Body::Text(std::string());
      p.headers = {{"Content-Range", "bytes */" + std::to_string(size.value_or(0))}};
    }
    bool typed = std::any_of(p.headers.begin(), p.headers.end(),
                             [](auto& h) { return EqualsIgnoreCase(h.first, "Content-Type"); });
    if (!typed) p.headers.emplace_back("Content-Type", "application/octet-stream");
    return p;
  }

  // The next piece of the body from `offset` (how much has gone out), after the stall and the
  // trickle's pause; 0 when the body (or the cut) is complete, -1 when the server stops.
  int64_t NextPiece(const Plan& p, uint64_t offset, bool& started) {
    // started belongs to the caller and lives as long as one answer, so the stall comes once,
    // before the first piece. A negative stall lasts until the server stops.
    if (!started) {
      started = true;
      if (p.delivery.stallAfterHeaders != 0 && !Sleep(p.delivery.stallAfterHeaders)) return -1;
    }
    uint64_t end = p.delivery.endless && p.body.size > 0 ? UINT64_MAX : p.body.size;
    // With a body of 1000 bytes and a cut after 300, offset 300 gives 0. The caller tells the cut
    // from a complete body by comparing the offset with the body's size.
    if (p.delivery.cutAfter >= 0) end = std::min(end, static_cast<uint64_t>(p.delivery.cutAfter));
    if (offset >= end) return 0;
    // The rest of an endless body is close to UINT64_MAX and would not fit the signed return
    // value, so it is limited to one chunk. A normal rest is passed whole, and Send splits it.
    uint64_t n = std::min<uint64_t>(end - offset, p.delivery.endless ? kChunk : UINT64_MAX);
    // The pause comes before each piece, the first included: 100 bytes at 10 bytes and 50 ms take
    // at least half a second.
    if (p.delivery.trickleBytes > 0) {
      n = std::min<uint64_t>(n, p.delivery.trickleBytes);
      if (p.delivery.trickleMs > 0 && !Sleep(p.delivery.trickleMs / 1000.0)) return -1;
    }
    return static_cast<int64_t>(n);
  }

  // ---------------------------------------------------------------- httplib backend

  void ServeHttplib(const httplib::Request& hreq, httplib::Response& res) {
    // This server answers ranges itself (and ignores them on purpose for a fault).
    const_cast<httplib::Request&>(hreq).ranges.clear();
    Request req;
    req.method = hreq.method;
    // The target is the path as the client sent it, query included, while httplib's path is
    // already decoded. Using it keeps both backends logging and matching the same text.
    std::string target = hreq.target.empty() ? hreq.path : hreq.target;
    auto q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = target.substr(q + 1);
    req.version = hreq.version;
    req.range = hreq.get_header_value("Range");
    // httplib puts these four entries among the headers itself; the client did not send them, so
    // the log leaves them out.
    for (auto& [n, v] : hreq.headers)
      if (n != "REMOTE_ADDR" && n != "REMOTE_PORT" && n != "LOCAL_ADDR" && n != "LOCAL_PORT")
        req.headers.emplace_back(n, v);
    req.body = hreq.body;
    req.time = Clock::now();

    Fault fault = Begin(req);
    if (fault.stallBeforeHeaders != 0 && !Sleep(fault.stallBeforeHeaders)) {
      res.status = 503;
      End();
      return;
    }
    // Shared, as started is below, because httplib calls the providers after this function has
    // returned. The captured pointers keep the plan, its text or file and its scratch buffer alive
    // until then.
    auto plan = std::make_shared<Plan>(MakePlan(req, fault));
    res.status = plan->status;
    // httplib takes the content type as an argument of its own, so it is held apart from the
    // headers that are set directly.
    std::string type;
    for (auto& [n, v] : plan->headers) {
      if (EqualsIgnoreCase(n, "Content-Type"))
        type = v;
      else
        res.set_header(n, v);
    }
    // An empty body uses no provider, so no release callback would run, and End has to be called
    // here.
    if (plan->body.size == 0) {
      res.set_content(std::string(), type);
      End();
      return;
    }
    auto started = std::make_shared<bool>(false);
    // httplib calls this when it is done with the provider, after a success or a failure alike. It
    // is the counterpart of Begin for answers with a body.
    auto release = [this](bool) { End(); };
    if (plan->delivery.noContentLength) {
      res.set_chunked_content_provider(
          type,
          [this, plan, started](size_t offset, httplib::DataSink& sink) {
            int64_t n = NextPiece(*plan, offset, *started);
            if (n < 0 || (n == 0 && offset < plan->body.size)) return false;  // stopped, or cut
            if (n == 0) {
              // Writes the closing chunk that marks a complete body. A cut returns false above
              // instead, so the client sees the transfer break off.
              sink.done();
              return true;
            }
            return plan->Send(offset, static_cast<uint64_t>(n), [&](std::string_view c) {
              return !Stopping() && sink.is_writable() && sink.write(c.data(), c.size());
            });
          },
          release);
    } else {
      // A declared length may exceed the body: with 1000 declared over 600 bytes, NextPiece gives
      // 0 at offset 600, and the connection closes 400 bytes short.
      uint64_t declared = plan->delivery.declaredLength >= 0
                              ? static_cast<uint64_t>(plan->delivery.declaredLength)
                              : plan->body.size;
      res.set_content_provider(
          declared, type,
          [this, plan, started](size_t offset, size_t, httplib::DataSink& sink) {
            int64_t n = NextPiece(*plan, offset, *started);
            if (n <= 0) return false;  // stopped, or cut: httplib closes the connection
            return plan->Send(offset, static_cast<uint64_t>(n), [&](std::string_view c) {
              return !Stopping() && sink.is_writable() && sink.write(c.data(), c.size());
            });
          },
          release);
    }
  }

  void StartHttplib(const Options& options, int& port) {
    if (options.scheme == Scheme::Https) {
      const auto& certs = TestCertificates::Get();
      // The certificate and the key are chosen by the same two tests and must stay in step: a key
      // that does not belong to the certificate fails the is_valid check below.
      const std::string& cert = options.cert == Cert::Trusted     ? certs.serverCert
                                : options.cert == Cert::Untrusted ? certs.untrustedCert
                                                                  : certs.wrongHostCert;
      const std::string& key = options.cert == Cert::Trusted     ? certs.serverKey
                               : options.cert == Cert::Untrusted ? certs.untrustedKey
                                                                 : certs.wrongHostKey;
      http = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
      http = std::make_unique<httplib::Server>();
    }
    if (!http->is_valid()) Fail("cannot set up the server");
    // Stalls hold a thread each; idle keep-alive connections must not hold the shutdown long.
    http->new_task_queue = [] { return new httplib::ThreadPool(32); };
    http->set_keep_alive_timeout(1);
    // Headers and body go out in separate writes: without this, Nagle holds the second one for
    // the client's delayed ACK (40 ms a request on a kept connection).
    http->set_tcp_nodelay(true);
    // One function serves all paths and methods, since the routing is done in MakePlan. httplib
    // passes HEAD requests to the Get handlers, so they need no line of their own.
    auto serve = [this](const httplib::Request& q, httplib::Response& r) { ServeHttplib(q, r); };
    http->Get(".*", serve);
    http->Post(".*", serve);
    http->Put(".*", serve);
    http->Patch(".*", serve);
    http->Delete(".*", serve);
    http->Options(".*", serve);
    // The system picks a free port, so servers of tests that run side by side do not collide.
    // Binding comes before the thread starts, so the port is known when the constructor returns.
    port = http->bind_to_any_port("127.0.0.1");
    if (port <= 0) Fail("cannot bind 127.0.0.1");
    listenThread = std::thread([this] { http->listen_after_bind(); });
    // stop() before the accept loop runs would be lost.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!http->is_running() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // ---------------------------------------------------------------- raw backend

  // Waits until `fd` is ready (POLLIN or POLLOUT); false on stop, error or 5 s of nothing.
  bool WaitFd(int fd, short events) {
    // The stop pipe is watched together with the socket, so a thread blocked on a silent client
    // wakes at once when the server stops.
    pollfd fds[2] = {{fd, events, 0}, {stopPipe[0], POLLIN, 0}};
    for (;;) {
      int r = ::poll(fds, 2, 5000);
      if (r < 0 && errno == EINTR) continue;
      // Stopping takes precedence over a ready socket. A hang-up or error counts as ready, so that
      // the recv or send that follows reports it.
      return r > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (events | POLLHUP | POLLERR));
    }
  }

  bool SendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
      if (!WaitFd(fd, POLLOUT)) return false;
      // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
      // and end the test program. send may also take only part of the data, so the loop goes on
      // with the rest.
      ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  // Reads one request; false when the client sent nothing usable.
  bool ReadRequest(int fd, Request& req) {
    std::string in;
    size_t headEnd;
    char buf[8192];
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
      // The size is tested before each read, so a head may pass 65536 bytes by up to one buffer
      // before it is refused.
      if (in.size() > 65536 || !WaitFd(fd, POLLIN)) return false;
      ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r <= 0) return false;
      in.append(buf, static_cast<size_t>(r));
    }
    std::string head = in.substr(0, headEnd);
    // The read that found the blank line may already hold the start of the body, so these bytes
    // are kept.
    std::string rest = in.substr(headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    // The first and the last space split the line: "GET /a?b=1 HTTP/1.1" gives the method GET,
    // path "/a", query "b=1" and the version. With only one space both searches meet, and the
    // request is refused.
    auto sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return false;
    req.method = requestLine.substr(0, sp1);
    std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = requestLine.substr(sp2 + 1);
    auto q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = target.substr(q + 1);
    // A request line with no headers after it has no line end in head, and the loop below is then
    // skipped.
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      pos = e + 2;
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      // For a value of nothing but blanks the search gives npos, and erase then empties the value.
      value.erase(0, value.find_first_not_of(" \t"));
      req.headers.emplace_back(line.substr(0, colon), value);
    }
    req.range = req.Header("Range");
    std::string length = req.Header("Content-Length");
    size_t want = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
    // Bodies above 64 MiB are refused before any more of them is read into memory.
    if (want > (size_t{64} << 20)) return false;
    while (rest.size() < want) {
      if (!WaitFd(fd, POLLIN)) return false;
      ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r <= 0) return false;
      rest.append(buf, static_cast<size_t>(r));
    }
    // Bytes after the declared body are dropped, because this backend answers one request per
    // connection.
    req.body = rest.substr(0, want);
    req.time = Clock::now();
    return true;
  }

  // Runs on a thread of its own and owns fd, which it closes on each path. A request that cannot
  // be read is neither logged nor counted, so Begin and End both stay inside the if.
  void ServeRaw(int fd) {
    Request req;
    if (ReadRequest(fd, req)) {
      Fault fault = Begin(req);
      // When the stall ends because the server stops, the connection closes with no answer at all.
      if (fault.stallBeforeHeaders == 0 || Sleep(fault.stallBeforeHeaders)) {
        Plan p = MakePlan(req, fault);
        std::string head = "HTTP/1.1 " + std::to_string(p.status) + " " +
                           (fault.reason.empty() ? Reason(p.status) : fault.reason) + "\r\n";
        for (auto& [n, v] : p.headers)
          head += n + ": " + v + "\r\n";
        // A declared length wins over the real one, and noContentLength counts only without it.
        // With no length the client knows the end of the body by the closing of the connection.
        if (p.delivery.declaredLength >= 0)
          head += "Content-Length: " + std::to_string(p.delivery.declaredLength) + "\r\n";
        else if (!p.delivery.noContentLength)
          head += "Content-Length: " + std::to_string(p.body.size) + "\r\n";
        head += "Connection: close\r\n\r\n";
        // A HEAD answer has the same headers as GET, the length included, but no body.
        if (SendAll(fd, head.data(), head.size()) && !p.head) {
          bool started = false;
          uint64_t offset = 0;
          int64_t n;
          while ((n = NextPiece(p, offset, started)) > 0) {
            auto send = [&](std::string_view c) { return !Stopping() && SendAll(fd, c.data(), c.size()); };
            if (!p.Send(offset, static_cast<uint64_t>(n), send)) break;
            offset += static_cast<uint64_t>(n);
          }
        }
      }
      End();
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }

  void StartRaw(int& port) {
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so the system picks a free one, and getsockname then reads
    // which. An invalid socket is caught here too, as the first test.
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd, 64) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(stopPipe, O_CLOEXEC) != 0)
      Fail("cannot listen on 127.0.0.1");
    port = ntohs(addr.sin_port);
    acceptThread = std::thread([this] {
      for (;;) {
        // False means either a stop or 5 s without a client, and only the flag tells them apart.
        if (!WaitFd(listenFd, POLLIN)) {
          std::lock_guard<std::mutex> lock(mu);
          if (stopping) return;
          continue;  // 5 s of no client
        }
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mu);
        connections.emplace_back([this, fd] { ServeRaw(fd); });
      }
    });
  }

  // The flag is set under the mutex so that a thread in Sleep cannot check it, miss the change and
  // then wait without being woken. Only after that are the backends told to end.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
    }
    cv.notify_all();
    if (http) {
      // Ends the accept loop. The join then waits until listen_after_bind returns, so Impl is not
      // destroyed under it.
      http->stop();
      if (listenThread.joinable()) listenThread.join();
    }
    if (listenFd >= 0) {
      char c = 1;
      [[maybe_unused]] ssize_t w = ::write(stopPipe[1], &c, 1);
      // The accept loop is joined before the connections, since it is the one that adds to their
      // list. The descriptors are closed only after the last thread that may poll them has ended.
      acceptThread.join();
      // No thread is added once the accept loop has ended.
      for (auto& t : connections)
        t.join();
      ::close(listenFd);
      ::close(stopPipe[0]);
      ::close(stopPipe[1]);
    }
  }
};

// ---------------------------------------------------------------- the API

TestServer::TestServer(Options options) : impl_(std::make_unique<Impl>()), options_(options) {
  if (options.rawSocket) {
    // The raw backend has no TLS, so asking it for HTTPS is a mistake in the test and ends the
    // program.
    if (options.scheme != Scheme::Http) Fail("the raw-socket server speaks plain HTTP only");
    impl_->StartRaw(port_);
  } else {
    impl_->StartHttplib(options, port_);
  }
}

TestServer::~TestServer() {
  // Must run before impl_ is destroyed, as the threads use its members.
  impl_->Stop();
}

// The host is a parameter because the name in the URL is what a client checks against the
// certificate. pathAndQuery is appended as it is and brings its own "/".
std::string TestServer::Url(std::string_view pathAndQuery, std::string_view host) const {
  std::string url = options_.scheme == Scheme::Https ? "https://" : "http://";
  url += host;
  url += ":" + std::to_string(port_);
  url += pathAndQuery;
  return url;
}

void TestServer::Route(const std::string& path, std::string body, int status, Headers headers) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // A second call for the same path replaces the route. Answers already being sent hold the old
  // text and finish with it.
  impl_->routes[path] = {std::make_shared<const std::string>(std::move(body)), status, std::move(headers)};
}

void TestServer::ServeFolder(const std::string& urlPrefix, std::string folder) {
  if (urlPrefix.empty() || urlPrefix.front() != '/' || folder.empty())
    Fail("ServeFolder needs /prefix and a folder");
  std::string prefix = urlPrefix;
  // MakePlan expects prefixes without a trailing slash: "/files/" is stored as "/files". "/"
  // becomes the empty prefix, which holds every path with something after its first slash, unless
  // a longer one fits.
  while (!prefix.empty() && prefix.back() == '/')
    prefix.pop_back();
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->folders[prefix] = std::move(folder);
}

// The handler is called on a server thread, possibly for several requests at once, so what it
// shares with the test needs its own protection.
void TestServer::Handle(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->handlers[path] = std::move(handler);
}

void TestServer::QueueFault(const std::string& path, Fault fault, int count) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (int i = 0; i < count; ++i)
    impl_->queued[path].push_back(fault);
}

// Stays in force until it is replaced or ClearFaults removes it, unlike the queued ones.
void TestServer::SetFault(const std::string& path, Fault fault) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->steady[path] = std::move(fault);
}

// A request that has already passed Begin has its own copy of the fault and is not affected.
void TestServer::ClearFaults(const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->queued.erase(path);
  impl_->steady.erase(path);
}

// Returns a copy, so the test can go through it while further requests are logged.
std::vector<TestServer::Request> TestServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->log;
}

std::vector<TestServer::Request> TestServer::RequestsTo(std::string_view path) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<Request> out;
  for (auto& r : impl_->log)
    if (r.path == path) out.push_back(r);
  return out;
}

// Counts from Begin to End, so a request that stalls or is still sending its body is included.
int TestServer::InFlight() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->inFlight;
}

// The highest count since the server started. It does not fall when requests end, so it shows how
// many a client ever had open together.
int TestServer::MaxInFlight() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->maxInFlight;
}

}  // namespace testsupport
