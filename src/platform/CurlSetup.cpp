#include "platform/CurlSetup.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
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

// libcurl's default folder of the system store when it holds OpenSSL's hashed names ("5ad8a5d6.0"),
// else "". The folder and the bundle are the same certificates; the bundle is parsed whole at
// every new connection (three quarters of a small HTTPS download's work), the folder is read one
// file at a time, only for the issuers a chain names.
const std::string& SystemCaFolder() {
  static const std::string folder = [] {
    std::string found;
#if LIBCURL_VERSION_NUM >= 0x075400  // CURLINFO_CAPATH
    CurlGlobalInit();
    CURL* easy = curl_easy_init();
    char* path = nullptr;
    if (easy && curl_easy_getinfo(easy, CURLINFO_CAPATH, &path) == CURLE_OK && path && *path) {
      auto isHashName = [](const std::string& name) {
        auto dot = name.find('.');
        return dot == 8 && dot + 1 < name.size() &&
               std::all_of(name.begin(), name.begin() + 8, [](char c) { return HexDigitValue(c) >= 0; }) &&
               std::all_of(name.begin() + 9, name.end(), [](char c) { return c >= '0' && c <= '9'; });
      };
      std::error_code ec;
      for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (isHashName(it->path().filename().string())) {
          found = path;
          break;
        }
    }
    if (easy) curl_easy_cleanup(easy);
#endif
    return found;
  }();
  return folder;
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
  if (const std::string& folder = SystemCaFolder(); !folder.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, folder.c_str());
  }
  // The callback below changes the context's store, so no store may be cached across handles.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCa);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, InternCaFile(setup.caFile));
}

}  // namespace platform
