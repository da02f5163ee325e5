#pragma once
// A web request as the app sees it once it has run: its response headers, in the order the
// server sent them. The transfer itself (GET/HEAD/POST over the network) is added by the HTTP
// layer; this header holds what the app-core utilities read of a finished request.
//
// Main thread only.
#include <string>
#include <utility>
#include <vector>

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class WebRequest {
 public:
  virtual ~WebRequest() = default;
  // Response headers in arrival order; empty before a response arrived.
  const HttpHeaders& responseHeaders() const { return responseHeaders_; }

 protected:
  HttpHeaders responseHeaders_;
};

}  // namespace platform
