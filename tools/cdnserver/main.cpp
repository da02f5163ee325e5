// cdnserver: a small static file server for the demo CDN. It serves one folder over HTTP or HTTPS
// on 127.0.0.1 only, with single byte ranges (206, 416), HEAD, Content-Length and Last-Modified,
// as any static CDN does for the launcher's requests (cluster list, version rules, version lists
// and bundle files). POST requests (the analytics posts of the demo) are answered 200 and dropped.
//
//   cdnserver --root demo/cdn --port 18650 [--cert server.pem --key key.pem] [--ready-file F]
//
// --ready-file is written (with the port) once the server listens; it ends on SIGINT or SIGTERM.
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "staticfiles/StaticFiles.h"

namespace {

constexpr size_t kChunk = 256 * 1024;

struct Options {
  std::string root;
  int port = 0;
  std::string cert, key;
  std::string readyFile;
};

const char* kUsage =
    "usage: cdnserver --root DIR [--port N] [--cert PEM --key PEM] [--ready-file FILE]\n"
    "  serves DIR on 127.0.0.1 (HTTPS with --cert and --key); port 0 picks a free one\n";

bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
  port = std::stoi(text);
  return port <= 65535;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--root") {
      if (!value(o.root)) return false;
    } else if (a == "--port") {
      if (!value(v) || !ParsePort(v, o.port)) return false;
    } else if (a == "--cert") {
      if (!value(o.cert)) return false;
    } else if (a == "--key") {
      if (!value(o.key)) return false;
    } else if (a == "--ready-file") {
      if (!value(o.readyFile)) return false;
    } else {
      return false;
    }
  }
  return !o.root.empty() && o.cert.empty() == o.key.empty();
}

std::string ContentType(const std::string& path) {
  auto ends = [&](const char* e) { return path.size() >= std::strlen(e) && path.ends_with(e); };
  if (ends(".json")) return "application/json";
  if (ends(".txt") || ends(".html")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

void Serve(const std::string& root, const httplib::Request& req, httplib::Response& res) {
  // The range is answered here, from the file; httplib must not apply it a second time.
  const_cast<httplib::Request&>(req).ranges.clear();
  std::shared_ptr<const staticfiles::OpenFile> file;
  struct stat st;
  std::string rest = req.path;
  while (!rest.empty() && rest.front() == '/')
    rest.erase(0, 1);
  if (int status = staticfiles::OpenUnder(root, rest, file, st)) {
    res.status = status;
    res.set_content(std::string(staticfiles::Reason(status)) + "\n", "text/plain");
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  res.set_header("Last-Modified", staticfiles::HttpDate(st.st_mtime));
  res.set_header("Accept-Ranges", "bytes");
  uint64_t first = 0, length = size;
  const staticfiles::ByteRange range = staticfiles::ParseRange(req.get_header_value("Range"), size);
  if (range.kind == staticfiles::RangeKind::Unsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    res.set_content("", "text/plain");
    return;
  }
  if (range.kind == staticfiles::RangeKind::Ok) {
    res.status = 206;
    first = range.first;
    length = range.last - range.first + 1;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                        std::to_string(range.last) + "/" + std::to_string(size));
  } else {
    res.status = 200;
  }
  // Streamed from the file a chunk at a time: a bundle of any size takes constant memory.
  res.set_content_provider(static_cast<size_t>(length), ContentType(rest),
                           [file, first](size_t offset, size_t want, httplib::DataSink& sink) {
                             std::vector<char> buffer(std::min(want, kChunk));
                             ssize_t n = ::pread(file->fd, buffer.data(), buffer.size(),
                                                 static_cast<off_t>(first + offset));
                             if (n <= 0) return false;
                             return sink.write(buffer.data(), static_cast<size_t>(n));
                           });
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (!Parse(argc, argv, o)) {
    std::cerr << kUsage;
    return 2;
  }
  struct stat st;
  if (::stat(o.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << "cdnserver: " << o.root << " is not a folder\n";
    return 2;
  }
  std::unique_ptr<httplib::Server> server;
  if (!o.cert.empty())
    server = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
  else
    server = std::make_unique<httplib::Server>();
  if (!server->is_valid()) {
    std::cerr << "cdnserver: cannot set up the server (certificate or key unreadable?)\n";
    return 1;
  }
  const std::string root = o.root;
  server->Get(".*", [root](const httplib::Request& q, httplib::Response& r) { Serve(root, q, r); });
  server->Post(
      ".*", [](const httplib::Request&, httplib::Response& r) { r.set_content("{}", "application/json"); });

  int port = o.port;
  if (port == 0) {
    port = server->bind_to_any_port("127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "cdnserver: cannot listen on 127.0.0.1:" << o.port << " (" << std::strerror(errno) << ")\n";
    return 1;
  }
  // The signals that end the server are taken by this thread alone (sigwait), so stopping the
  // server happens outside a signal handler.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  std::thread listener([&server] { server->listen_after_bind(); });
  std::cout << "cdnserver: serving " << o.root << " on " << (o.cert.empty() ? "http" : "https")
            << "://127.0.0.1:" << port << std::endl;
  if (!o.readyFile.empty()) {
    std::ofstream ready(o.readyFile);
    ready << port << "\n";
  }
  int signal = 0;
  sigwait(&ending, &signal);
  server->stop();
  listener.join();
  return 0;
}
