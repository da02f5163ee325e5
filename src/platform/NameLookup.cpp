/*
 * Turns a host name into a list of address texts, either blocking in Resolve or through a detached
 * worker that runs the same Resolve. Start gives the worker and the lookup one shared block; the
 * worker fills it once under its mutex, and Poll copies it into the lookup's own result. Callers
 * read that copy, so they need no lock once Poll has returned true.
 */
#include "platform/NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

namespace platform {

NameLookupResult NameLookup::Resolve(const std::string& host) {
  NameLookupResult r;
  if (host.empty()) {
    r.error = "No such host is known";
    return r;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for one socket type keeps getaddrinfo from listing an address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    r.error = gai_strerror(rc);
    return r;
  }
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    ResolvedAddress a;
    if (ai->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, buf, sizeof buf);
    } else if (ai->ai_family == AF_INET6) {
      a.family = AddressFamily::InterNetworkV6;
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, buf, sizeof buf);
    } else {
      continue;
    }
    a.text = buf;
    bool seen = std::any_of(r.addresses.begin(), r.addresses.end(),
                            [&](const ResolvedAddress& o) { return o.text == a.text; });
    if (!seen) r.addresses.push_back(std::move(a));
  }
  freeaddrinfo(list);
  r.success = !r.addresses.empty();
  if (!r.success) r.error = "No address found";
  return r;
}

std::shared_ptr<NameLookup> NameLookup::Start(std::string host, double timeoutSeconds) {
  auto lookup = std::shared_ptr<NameLookup>(new NameLookup());
  lookup->host_ = host;
  // A zero or negative timeout puts the deadline at now, so the first Poll ends the lookup one way
  // or the other.
  lookup->deadline_ = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0));
  lookup->shared_ = std::make_shared<Shared>();
  // Detached: getaddrinfo cannot be cancelled. The worker holds only the shared state.
  std::thread([shared = lookup->shared_, host = std::move(host)] {
    NameLookupResult r = Resolve(host);
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->result = std::move(r);
    shared->done = true;
  }).detach();
  return lookup;
}

bool NameLookup::Poll() {
  if (finished_) return true;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // The worker's answer is checked before the deadline: with a 5 s timeout, an answer that came
    // at 5.2 s still counts if the first poll is at 5.3 s.
    if (shared_->done) {
      result_ = shared_->result;
      finished_ = true;
      return true;
    }
  }
  if (std::chrono::steady_clock::now() >= deadline_) {
    result_ = NameLookupResult{false, {}, "The name lookup timed out"};
    finished_ = true;
  }
  return finished_;
}

}  // namespace platform
