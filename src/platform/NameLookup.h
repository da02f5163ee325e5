#pragma once
// Name lookups with the system resolver on a worker thread, polled from the main thread with a
// deadline: the main thread never waits for the resolver. A lookup that passes its deadline
// reads as failed ("timed out"); the worker may still finish later and changes nothing then.
//
//   auto lookup = platform::NameLookup::Start("localhost", 5.0);
//   co_await platform::WaitUntil([&] { return lookup->Poll(); });
//   for (const auto& a : lookup->result().addresses) ...
//
// Start and Poll on one thread (the main thread); the worker only touches the shared state
// under its lock.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class AddressFamily { InterNetwork, InterNetworkV6 };

struct ResolvedAddress {
  AddressFamily family = AddressFamily::InterNetwork;
  std::string text;  // dotted IPv4 or the usual IPv6 colon form
};

struct NameLookupResult {
  bool success = false;
  std::vector<ResolvedAddress> addresses;  // in the resolver's order, duplicates dropped
  std::string error;                       // the failure's message when !success
};

class NameLookup {
 public:
  // Starts the lookup of all addresses of `host` (a name or a literal address). An empty host
  // fails at once.
  static std::shared_ptr<NameLookup> Start(std::string host, double timeoutSeconds);
  // Blocking form for callers off the main thread.
  static NameLookupResult Resolve(const std::string& host);

  // True once the lookup ended or its deadline passed; the result is then fixed.
  bool Poll();
  const NameLookupResult& result() const { return result_; }
  const std::string& host() const { return host_; }

 private:
  struct Shared {
    std::mutex mutex;
    bool done = false;
    NameLookupResult result;
  };
  std::string host_;
  std::chrono::steady_clock::time_point deadline_;
  std::shared_ptr<Shared> shared_;  // with the worker, which may outlive this object
  bool finished_ = false;
  NameLookupResult result_;
};

}  // namespace platform
