// The test server's folders on disk: files streamed with Range, HEAD and Last-Modified over HTTP
// and HTTPS, paths kept inside the folder, every scripted fault on a file, and large bodies (a
// file, a shared in-memory route) served without a copy in memory.
//
// The client is libcurl itself, so that the request goes out exactly as written here (dot segments
// and escapes included) and large bodies can be counted instead of kept.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/EngineFixture.h"
#include "support/TestServer.h"

namespace {

using testsupport::TempDir;
using testsupport::TestServer;

// Bytes whose value changes with the position, so that a piece from a wrong offset shows.
std::string Noise(size_t n) {
  // A 32-bit xorshift generator with a fixed start value. Two calls with the same n give the same
  // bytes, and a shorter result is a prefix of a longer one, so a test can cut the expected piece
  // out with substr.
  std::string s(n, '\0');
  // The start value must not be zero: the three shift-and-xor steps turn zero into zero, and the
  // whole string would be NUL bytes.
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Keeps the low 8 bits of the state, so NUL bytes and bytes above 127 occur and the data is
    // binary, not text.
    c = static_cast<char>(x);
  }
  return s;
}

// What a body looks like under the wrongBytes fault. The mask is not zero, so each byte differs
// from the original (0x61 becomes 0x3B) while the length stays the same. Flipping a slice gives
// the same bytes as slicing the flipped whole.
std::string Flipped(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(c ^ 0x5A);
  return s;
}

// Resident memory of this process in KiB, or -1 where /proc has no such line. The client and the
// server run in the same process, so the figure covers both.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The label "VmRSS:" is six characters long. After it come blanks, the number and "kB"; stol
  // skips the blanks and stops at the unit.
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// One transfer and what came back.
struct Answer {
  CURLcode code = CURLE_OK;
  // Stays 0 when the transfer ended before a status line arrived, as in the stall before the
  // headers.
  long status = 0;
  std::string body;  // empty when a sink took it
  // Counted with and without a sink, so the size of a body that was not kept can still be checked.
  uint64_t bytes = 0;
  // -1 when the answer carried no usable date.
  curl_off_t fileTime = -1;  // Last-Modified as libcurl reads it
  // In order of arrival and with repeats kept. Fetch clears them at each status line, so they
  // belong to the last response.
  std::vector<std::pair<std::string, std::string>> headers;

  // Finds the first header of that name, whatever its case. The sizes are compared first because
  // strncasecmp looks at n.size() characters at most and would otherwise accept a longer name that
  // merely starts the same way. An absent header gives nullopt, which is distinct from an empty
  // value.
  std::optional<std::string> Header(std::string_view name) const {
    for (auto& [n, v] : headers)
      if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
    return std::nullopt;
  }
};

struct Ask {
  // The whole header value, unit included, such as "bytes=0-9". When empty, no Range header is
  // sent.
  std::string range = {};
  bool head = false;
  // Limits the whole transfer, not just the silence between two pieces.
  long timeoutMs = 20000;
  // Takes each piece received instead of the answer's body.
  std::function<void(std::string_view)> sink = {};
};

// A GET (or HEAD) with libcurl, the path sent as written, the run's CA trusted, no proxy and no
// redirect followed.
Answer Fetch(const std::string& url, const Ask& ask = {}) {
  Answer a;
  // The callbacks are plain C function pointers and cannot capture, so what they need travels
  // through the user pointer. The references stay good because the transfer runs entirely inside
  // this function.
  struct Context {
    Answer& answer;
    const Ask& ask;
  } context{a, ask};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Without this libcurl resolves dot segments itself: "/cdn/../secret.txt" would go out as
  // "/secret.txt" and the server's own check would not be tested.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // An empty proxy string also switches off the proxies named in environment variables.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_CAINFO, testsupport::TestCertificates::Get().caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ask.timeoutMs);
  // Has to be on for CURLINFO_FILETIME_T to be filled in after the transfer.
  curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, ask.head ? 1L : 0L);
  std::string range = "Range: " + ask.range;
  // Sent as a plain header so that the value reaches the server unchanged. The append copies the
  // string, but the handle merely points at the list, which therefore has to live until the handle
  // is cleaned up.
  curl_slist* headers = ask.range.empty() ? nullptr : curl_slist_append(nullptr, range.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // The declared type turns the lambda into a function pointer. curl_easy_setopt is variadic and
  // would not convert a lambda object by itself.
  curl_write_callback onBody = [](char* data, size_t, size_t n, void* user) -> size_t {
    auto& c = *static_cast<Context*>(user);
    c.answer.bytes += n;
    // The piece points into libcurl's buffer and is valid during this call only, so a sink has to
    // copy what it wants to keep.
    if (c.ask.sink)
      c.ask.sink({data, n});
    else
      c.answer.body.append(data, n);
    // Returning anything other than n would make libcurl end the transfer with a write error.
    return n;
  };
  // Called with one full line at a time: the status line, each header, and the blank line that
  // ends them. "Content-Length: 9" with its line end is stored as the pair Content-Length and 9;
  // the blank line has no colon and is skipped.
  curl_write_callback onHeader = [](char* data, size_t, size_t n, void* user) -> size_t {
    auto& headers = static_cast<Context*>(user)->answer.headers;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    auto colon = line.find(':');
    // A status line starts a new response, so headers of an earlier one, such as an interim 100
    // answer, are dropped.
    if (line.rfind("HTTP/", 0) == 0)
      headers.clear();
    else if (colon != std::string::npos)
      headers.emplace_back(line.substr(0, colon), line.substr(line.find_first_not_of(' ', colon + 1)));
    return n;
  };
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &context);
  a.code = curl_easy_perform(curl);
  // Must be read before the cleanup, which frees the handle. This also runs after a failed
  // transfer, so a cut or timed-out answer still reports the status it had received.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &a.fileTime);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return a;
}

// The first test compares Last-Modified with this moment written out as text; change the two
// together.
constexpr time_t kMtime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

// The first entry is the access time, the second the modification time. The nanoseconds are zero
// because an HTTP date holds whole seconds. A failed assertion returns from this helper only, so
// the calling test goes on with the failure recorded.
void SetMtime(const std::string& path, time_t t) {
  timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

const TestServer::Options kHttpAndHttps[] = {{}, {.scheme = TestServer::Scheme::Https}};
// The raw-socket option is looked at first, because those servers leave the scheme at its default
// and would otherwise be labelled "http".
const char* SchemeName(const TestServer::Options& o) {
  return o.rawSocket ? "raw socket" : o.scheme == TestServer::Scheme::Https ? "https" : "http";
}

TEST(TestServerFolderTest, FilesAreServedWithRangesHeadAndLastModified) {
  TempDir dir;
  const std::string data = Noise(300000);  // more than two of the server's chunks
  for (auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"a.bin", data}, {"sub/dir/b.txt", "nested"}, {"with space.bin", "spaced"}, {"empty.bin", ""}})
    SetMtime(dir.Write(name, bytes), kMtime);
  // Range ends are inclusive, so 131070-131080 is 11 bytes, and it lies across offset 131072 (128
  // KiB). A suffix of 10 starts at 299990. An end beyond the file is cut back to 299999, but a
  // start of 300000, one past the last byte, gives 416. A folder is not a file and gives 404, and
  // "/cdnx" must not match the prefix "/cdn/".
  struct Case {
    const char* path;
    std::string range;
    bool head;
    long status;
    std::string body;
    const char* contentRange;  // nullptr: none
  } cases[] = {
      {"/cdn/a.bin", "", false, 200, data, nullptr},
      {"/cdn/a.bin", "bytes=131000-", false, 206, data.substr(131000), "bytes 131000-299999/300000"},
      {"/cdn/a.bin", "bytes=0-9", false, 206, data.substr(0, 10), "bytes 0-9/300000"},
      {"/cdn/a.bin", "bytes=131070-131080", false, 206, data.substr(131070, 11),
       "bytes 131070-131080/300000"},
      {"/cdn/a.bin", "bytes=-10", false, 206, data.substr(299990), "bytes 299990-299999/300000"},
      {"/cdn/a.bin", "bytes=299990-400000", false, 206, data.substr(299990), "bytes 299990-299999/300000"},
      {"/cdn/a.bin", "bytes=300000-", false, 416, "", "bytes */300000"},
      {"/cdn/a.bin", "", true, 200, "", nullptr},
      {"/cdn/a.bin?v=3", "", false, 200, data, nullptr},
      {"/cdn/sub/dir/b.txt", "", false, 200, "nested", nullptr},
      {"/cdn/with%20space.bin", "", false, 200, "spaced", nullptr},
      {"/cdn/empty.bin", "", false, 200, "", nullptr},
      {"/cdn/missing.bin", "", false, 404, "not found", nullptr},
      {"/cdn/sub", "", false, 404, "not found", nullptr},
      {"/cdn/sub/", "", false, 404, "not found", nullptr},
      {"/cdnx/a.bin", "", false, 404, "not found", nullptr},
  };
  for (auto& options : kHttpAndHttps) {
    // A new server for each scheme also means an empty log, which the fixed indices after the loop
    // rely on.
    TestServer server(options);
    server.ServeFolder("/cdn/", dir.path());
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(SchemeName(options)) + " " + c.path + " " + c.range + (c.head ? " HEAD" : ""));
      Answer a = Fetch(server.Url(c.path), {.range = c.range, .head = c.head});
      EXPECT_EQ(a.code, CURLE_OK) << curl_easy_strerror(a.code);
      EXPECT_EQ(a.status, c.status);
      // Compared inside EXPECT_TRUE so that a failure prints the size received instead of 300000
      // binary bytes.
      EXPECT_TRUE(a.body == c.body) << a.body.size();
      // A HEAD answer has no body but declares the length a GET would have. The one HEAD row asks
      // for a.bin, hence data.size().
      uint64_t declared = c.head ? data.size() : c.body.size();
      EXPECT_EQ(a.Header("Content-Length"), std::to_string(declared));
      // Where the row has nullptr the header must be absent, not just empty.
      EXPECT_EQ(a.Header("Content-Range"),
                c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt);
      // The 404 and 416 rows are left out, since the date is checked on answers that carry the
      // file.
      if (c.status == 200 || c.status == 206) {
        EXPECT_EQ(a.Header("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
        EXPECT_EQ(a.fileTime, kMtime);
      }
    }
    // Nine rows ask for this path. The log keeps the query apart from the path, so
    // "/cdn/a.bin?v=3" counts as one of them. The indices below are row numbers, so a row added
    // before the last of the nine shifts them.
    auto logged = server.RequestsTo("/cdn/a.bin");
    ASSERT_EQ(logged.size(), 9u);
    EXPECT_EQ(logged[1].range, "bytes=131000-");
    EXPECT_EQ(logged[7].method, "HEAD");
    EXPECT_EQ(logged[8].query, "v=3");
  }
}

TEST(TestServerFolderTest, PathsThatLeaveTheFolderAreRefused) {
  TempDir dir;
  dir.Write("secret.txt", "secret");
  dir.Write("served/inside.bin", "inside");
  // Gives "sub" a real existence, so "sub/../../secret.txt" would truly lead to the secret if the
  // dots were followed.
  dir.Write("served/sub/x", "x");
  std::string served = dir.path() + "/served";
  // A relative link target is resolved from the folder that holds the link, so "out" leads to the
  // secret beside the served folder and "outdir" to the parent folder itself. "in" stays inside
  // and must still be served.
  ASSERT_EQ(::symlink("../secret.txt", (served + "/out").c_str()), 0);
  ASSERT_EQ(::symlink("..", (served + "/outdir").c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() + "/secret.txt").c_str(), (served + "/absolute").c_str()), 0);
  ASSERT_EQ(::symlink("inside.bin", (served + "/in").c_str()), 0);
  // The escapes have to be decoded before the check: "%2E%2E%2Fsecret.txt" becomes
  // "../secret.txt". A second slash after the prefix leaves a rest that begins with "/", which
  // would be an absolute path if used as it stands. A broken escape and an escaped NUL give 404
  // instead of 403.
  struct Case {
    const char* path;
    long status;
  } cases[] = {
      {"/cdn/../secret.txt", 403},
      {"/cdn/sub/../../secret.txt", 403},
      {"/cdn/%2e%2e/secret.txt", 403},
      {"/cdn/%2E%2E%2Fsecret.txt", 403},
      {"/cdn/sub/..%2f..%2fsecret.txt", 403},
      {"/cdn/..", 403},
      {"/cdn//etc/passwd", 403},
      {"/cdn/%2fetc%2fpasswd", 403},
      {"/cdn/out", 403},
      {"/cdn/outdir/secret.txt", 403},
      {"/cdn/absolute", 403},
      {"/cdn/%zz", 404},
      {"/cdn/inside.bin%00.txt", 404},
      {"/cdn/in", 200},
      {"/cdn/sub/../inside.bin", 403},  // ".." is refused even where it would stay inside
  };
  TestServer server;
  // Here the prefix has no trailing slash, while the first test passes "/cdn/"; both forms have to
  // work.
  server.ServeFolder("/cdn", served);
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    Answer a = Fetch(server.Url(c.path));
    EXPECT_EQ(a.status, c.status);
    // Holds for the refusals too: an error text that repeated the requested name "secret.txt"
    // would fail here.
    EXPECT_EQ(a.body.find("secret"), std::string::npos);
    if (c.status == 200) {
      EXPECT_EQ(a.body, "inside");
    }
  }
  // The path arrived as sent: the refusals above were the server's, not the client's.
  EXPECT_EQ(server.Requests().at(0).path, "/cdn/../secret.txt");
}

TEST(TestServerFolderTest, RoutesHandlersAndLongerPrefixesWinOverAFolder) {
  TempDir outer, inner;
  outer.Write("a", "outer a");
  outer.Write("deep/b", "outer b");
  outer.Write("r", "outer r");
  inner.Write("b", "inner b");
  TestServer server;
  // Registered before the longer prefix, so a server that took the first match would answer
  // "/deep/b" with "outer b". The outer folder also has files named "a" and "r", so each body
  // tells which source answered.
  server.ServeFolder("/", outer.path());
  server.ServeFolder("/deep", inner.path());
  server.Route("/r", "route");
  server.Handle("/a", [](const TestServer::Request&) { return TestServer::Reply{.body = "handler"}; });
  EXPECT_EQ(Fetch(server.Url("/a")).body, "handler");
  EXPECT_EQ(Fetch(server.Url("/r")).body, "route");
  EXPECT_EQ(Fetch(server.Url("/deep/b")).body, "inner b");
}

TEST(TestServerFolderTest, EveryFaultAppliesToAFileRoute) {
  TempDir dir;
  const std::string data = Noise(300000);
  dir.Write("f.bin", data);
  dir.Write("other.bin", "other");
  const std::string size = std::to_string(data.size());
  // cutAfter counts bytes of the answer's body, not of the file: 50 in a range from 1000 delivers
  // bytes 1000 to 1049, while the declared length stays 299000. libcurl reports such a short body
  // as CURLE_PARTIAL_FILE. The 300 ms time-outs belong to the rows that stall forever: status 0 if
  // the headers were held back, 200 with a length but no body if they had gone out.
  struct Case {
    const char* name;
    TestServer::Fault fault;
    int count;  // requests the fault is queued for, each checked alike
    std::string range;
    long timeoutMs;
    CURLcode code;
    long status;
    std::string body;
    // Nothing here means that the header must be absent. The short numbers in the table are the
    // lengths of the fixed texts: "fault 503" has 9 characters and "redirect" has 8.
    std::optional<std::string> contentLength;
    std::optional<std::string> contentRange;
  } cases[] = {
      {"status for the first two", {.status = 503}, 2, "", 20000, CURLE_OK, 503, "fault 503", "9", {}},
      {"cut with the full length declared",
       {.cutAfter = 140000},
       1,
       "",
       20000,
       CURLE_PARTIAL_FILE,
       200,
       data.substr(0, 140000),
       size,
       {}},
      {"cut in a range",
       {.cutAfter = 50},
       1,
       "bytes=1000-",
       20000,
       CURLE_PARTIAL_FILE,
       206,
       data.substr(1000, 50),
       std::to_string(data.size() - 1000),
       "bytes 1000-299999/" + size},
      {"range ignored", {.ignoreRange = true}, 1, "bytes=1000-", 20000, CURLE_OK, 200, data, size, {}},
      {"416",
       {.rangeNotSatisfiable = true},
       1,
       "bytes=1000-",
       20000,
       CURLE_OK,
       416,
       "",
       "0",
       "bytes */" + size},
      {"no length", {.noContentLength = true}, 1, "", 20000, CURLE_OK, 200, data, {}, {}},
      {"stall before headers",
       {.stallBeforeHeaders = TestServer::kForever},
       1,
       "",
       300,
       CURLE_OPERATION_TIMEDOUT,
       0,
       "",
       {},
       {}},
      {"stall after headers",
       {.stallAfterHeaders = TestServer::kForever},
       1,
       "",
       300,
       CURLE_OPERATION_TIMEDOUT,
       200,
       "",
       size,
       {}},
      {"stall that ends",
       {.stallBeforeHeaders = 0.05, .stallAfterHeaders = 0.05},
       1,
       "",
       20000,
       CURLE_OK,
       200,
       data,
       size,
       {}},
      {"trickle",
       {.trickleBytes = 40000, .trickleMs = 2},
       1,
       "bytes=100-",
       20000,
       CURLE_OK,
       206,
       data.substr(100),
       std::to_string(data.size() - 100),
       "bytes 100-299999/" + size},
      {"wrong bytes", {.wrongBytes = true}, 1, "", 20000, CURLE_OK, 200, Flipped(data), size, {}},
      {"wrong bytes in a range",
       {.wrongBytes = true},
       1,
       "bytes=131000-131099",
       20000,
       CURLE_OK,
       206,
       Flipped(data.substr(131000, 100)),
       "100",
       "bytes 131000-131099/" + size},
      {"redirect",
       {.redirectTo = "/cdn/other.bin", .redirectStatus = 301},
       1,
       "",
       20000,
       CURLE_OK,
       301,
       "redirect",
       "8",
       {}},
  };
  const TestServer::Options backends[] = {{}, {.scheme = TestServer::Scheme::Https}, {.rawSocket = true}};
  for (auto& options : backends) {
    TestServer server(options);
    server.ServeFolder("/cdn", dir.path());
    // Counts requests, not cases: the first case sends two.
    size_t sent = 0;
    for (auto& c : cases) {
      // Exactly as many requests follow as the fault is queued for. One left in the queue would
      // hit the next case.
      server.QueueFault("/cdn/f.bin", c.fault, c.count);
      for (int i = 0; i < c.count; ++i, ++sent) {
        SCOPED_TRACE(std::string(SchemeName(options)) + ": " + c.name);
        Answer a = Fetch(server.Url("/cdn/f.bin"), {.range = c.range, .timeoutMs = c.timeoutMs});
        EXPECT_EQ(a.code, c.code) << curl_easy_strerror(a.code);
        EXPECT_EQ(a.status, c.status);
        EXPECT_TRUE(a.body == c.body) << a.body.size();
        EXPECT_EQ(a.Header("Content-Length"), c.contentLength);
        EXPECT_EQ(a.Header("Content-Range"), c.contentRange);
        // Fetch does not follow redirects, so the 301 itself is the answer and the target arrives
        // as the server wrote it.
        if (c.status == 301) {
          EXPECT_EQ(a.Header("Location"), "/cdn/other.bin");
        }
      }
    }
    // The queue is spent: the file again, and every request was logged with its Range.
    EXPECT_TRUE(Fetch(server.Url("/cdn/f.bin")).body == data);
    auto logged = server.RequestsTo("/cdn/f.bin");
    // The extra one is the request just made without a fault. Requests that timed out are in the
    // log as well.
    ASSERT_EQ(logged.size(), sent + 1);
    // n is the log index of a case's first request. It moves on by that case's count before i
    // does, so case 0 is at index 0 and case 1 at index 2.
    for (size_t i = 0, n = 0; i < std::size(cases); n += cases[i].count, ++i)
      EXPECT_EQ(logged[n].range, cases[i].range) << cases[i].name;
  }
}

// Reads the answer in pieces and samples the process's resident memory every 16 MiB of it.
struct MemoryWatch {
  // Taken when the object is built, so build it after the server and its routes: their memory then
  // belongs to the baseline.
  long before = ResidentKiB();
  // Relies on the member order: before is initialised first.
  long most = before;
  uint64_t sinceSample = 0;
  bool allZero = true;
  void operator()(std::string_view piece) {
    // Once a byte other than zero has been seen, later pieces are no longer scanned.
    allZero = allZero && std::all_of(piece.begin(), piece.end(), [](char c) { return c == 0; });
    // Reading /proc for every piece would be slow. A 256 MiB body gives about 16 samples, a 128
    // MiB one about 8.
    if ((sinceSample += piece.size()) >= (16u << 20)) {
      sinceSample = 0;
      most = std::max(most, ResidentKiB());
    }
  }
};

// In KiB like ResidentKiB, so 64 MiB. A server that held the 128 MiB body once more would add
// about 131072 KiB and go well over it.
constexpr long kMemoryBoundKiB = 64 * 1024;  // generous, and still a half of the smallest body below

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks back (256 MiB by default) and TLS allocates per record, so
// resident memory says nothing about the server there; plain HTTP is still measured.
constexpr bool kTlsMemoryCounts = false;
#else
constexpr bool kTlsMemoryCounts = true;
#endif

TEST(TestServerFolderTest, LargeFileIsStreamedInSmallMemory) {
  TempDir dir;
  const std::string path = dir.path() + "/large.bin";
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Extends the empty file to 256 MiB without writing data. The hole reads as zeros, which is what
  // the watch checks.
  ASSERT_EQ(::ftruncate(fd, off_t{256} << 20), 0);
  ::close(fd);
  for (auto& options : kHttpAndHttps) {
    SCOPED_TRACE(SchemeName(options));
    TestServer server(options);
    server.ServeFolder("/cdn", dir.path());
    MemoryWatch watch;
    // std::function copies its target. Without std::ref the samples would go into a copy and the
    // watch read below would still hold its first values.
    Answer a = Fetch(server.Url("/cdn/large.bin"), {.timeoutMs = 120000, .sink = std::ref(watch)});
    EXPECT_EQ(a.code, CURLE_OK) << curl_easy_strerror(a.code);
    EXPECT_EQ(a.bytes, uint64_t{256} << 20);
    EXPECT_TRUE(watch.allZero);
    // Skips the memory checks only; the size and content were checked for HTTPS as well.
    if (options.scheme == TestServer::Scheme::Https && !kTlsMemoryCounts) continue;
    EXPECT_LT(watch.most - watch.before, kMemoryBoundKiB);
    // The peak is sampled during the transfer; this one also catches memory still held after it.
    EXPECT_LT(ResidentKiB() - watch.before, kMemoryBoundKiB);
  }
}

TEST(TestServerFolderTest, OffsetsPastFourGiBAreServed) {
  TempDir dir;
  const std::string path = dir.path() + "/huge.bin";
  // 5368709127 bytes, more than 32 bits can hold: a size cut to 32 bits would show up as
  // 1073741831.
  const off_t size = (off_t{5} << 30) + 7;
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  // Four real bytes at the very end; everything before them is a hole.
  ASSERT_EQ(::pwrite(fd, "tail", 4, size - 4), 4);
  ::close(fd);
  TestServer server;
  server.ServeFolder("/cdn", dir.path());
  // HEAD, so that the length is checked without moving 5 GiB.
  EXPECT_EQ(Fetch(server.Url("/cdn/huge.bin"), {.head = true}).Header("Content-Length"),
            std::to_string(size));
  Answer a = Fetch(server.Url("/cdn/huge.bin"), {.range = "bytes=-6"});
  EXPECT_EQ(a.status, 206);
  // The last six bytes are two zeros from the hole and the four written. The length is passed
  // because the text starts with NUL and would otherwise be taken as empty. The range is
  // 5368709121-5368709126.
  EXPECT_EQ(a.body, std::string("\0\0tail", 6));
  EXPECT_EQ(a.Header("Content-Range"), "bytes " + std::to_string(size - 6) + "-" + std::to_string(size - 1) +
                                           "/" + std::to_string(size));
}

TEST(TestServerFolderTest, InMemoryRouteIsSharedNotCopiedPerRequest) {
  TestServer server;
  server.Route("/big", std::string(size_t{128} << 20, '\0'));
  // Built after the route, whose 128 MiB are thus part of the baseline; a copy made for the
  // request would appear as growth.
  MemoryWatch watch;
  Answer a = Fetch(server.Url("/big"), {.timeoutMs = 120000, .sink = std::ref(watch)});
  EXPECT_EQ(a.code, CURLE_OK) << curl_easy_strerror(a.code);
  EXPECT_EQ(a.bytes, uint64_t{128} << 20);
  EXPECT_LT(watch.most - watch.before, kMemoryBoundKiB);
}

}  // namespace
