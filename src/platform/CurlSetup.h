#pragma once
// The one libcurl set-up that every transfer of the app gets: the engine's web requests on the
// network thread and the framework downloader's worker transfers on their own threads. It keeps
// the rules in one place: certificate and host-name validation always on (an extra CA file adds
// to the system store, never replaces it), only HTTP and HTTPS (file for a file URL), a few
// redirects and never from https to http, a large receive buffer, no proxy from the environment.
// The system store is read from libcurl's hashed CA folder where it has one: the same
// certificates as its bundle, read one issuer at a time instead of parsed whole at each connection.
//
//   platform::CurlGlobalInit();
//   CURL* easy = curl_easy_init();
//   platform::SetUpCurlEasy(easy, url, {.redirectLimit = 5, .caFile = platform::ExtraCaFile()});
//   ... the caller's own options (method, headers, callbacks), then perform ...
//
// Safe from any thread; a handle is used by one thread at a time, as libcurl wants.
#include <curl/curl.h>

#include <string>

namespace platform {

// Redirects followed at most.
inline constexpr int kMaxRedirects = 5;
// libcurl's receive buffer: its 16 KiB default costs a tenth of the loopback throughput.
inline constexpr long kCurlReceiveBufferBytes = 512 * 1024;

struct CurlSetup {
  int redirectLimit = kMaxRedirects;  // clamped to 0..kMaxRedirects
  // A PEM file of CA certificates trusted in addition to the system store; "": none. Connections
  // and TLS sessions made with one value must not serve a transfer set up with another.
  std::string caFile;
};

// curl_global_init, once per process.
void CurlGlobalInit();

// The process-wide extra CA file ("": none), read when a transfer is set up.
void SetExtraCaFile(std::string path);
std::string ExtraCaFile();

// Applies the rules above to a fresh (or reset) easy handle for `url`. It claims libcurl's
// SSL_CTX callback; everything else (method, headers, data callbacks) is the caller's.
void SetUpCurlEasy(CURL* easy, const std::string& url, const CurlSetup& setup);

}  // namespace platform
