#include "platform/CurlSetup.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/Ascii.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace platform {
namespace {

std::mutex& CaMutex() {
  static std::mutex m;
  return m;
}
std::string& CaFile() {
  static std::string path;
  return path;
}
[[maybe_unused]] const bool kReset = TestReset::Register([] { SetExtraCaFile(""); });

// The SSL_CTX callback gets a pointer that must outlive every handle set up with it; the few CA
// paths a process ever uses are kept for its whole life.
const std::string* InternCaFile(const std::string& path) {
  static std::mutex m;
  static std::set<std::string> paths;
  std::lock_guard<std::mutex> lock(m);
  return &*paths.insert(path).first;
}

std::string SchemeOf(const std::string& url) {
  auto pos = url.find("://");
  if (pos == std::string::npos) return "http";  // libcurl's guess for a bare host
  return AsciiLower(std::string_view(url).substr(0, pos));
}

// libcurl has loaded the system store into the context by now; the extra CA file adds to it.
CURLcode AddExtraCa(CURL*, void* sslContext, void* caFile) {
  const auto& path = *static_cast<const std::string*>(caFile);
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  if (!path.empty() && X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), path.c_str()) != 1)
    Log::Error("WebRequest: cannot read the CA file " + path);
  return CURLE_OK;
}

}  // namespace

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetExtraCaFile(std::string path) {
  std::lock_guard<std::mutex> lock(CaMutex());
  CaFile() = std::move(path);
}

std::string ExtraCaFile() {
  std::lock_guard<std::mutex> lock(CaMutex());
  return CaFile();
}

void SetUpCurlEasy(CURL* easy, const std::string& url, const CurlSetup& setup) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The platform's network settings are the app's own; a proxy from the environment never applies.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kCurlReceiveBufferBytes);

  std::string scheme = SchemeOf(url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme == "file" ? "file" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS,
                   static_cast<long>(std::clamp(setup.redirectLimit, 0, kMaxRedirects)));
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https");

  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // The callback below changes the context's store, so no store may be cached across handles.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCa);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, InternCaFile(setup.caFile));
}

}  // namespace platform
