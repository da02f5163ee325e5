#pragma once
// The one thread that runs the engine's web transfers: a libcurl multi handle that drives every
// running transfer, reuses connections and TLS sessions, and is woken at once (curl_multi_wakeup)
// for a new transfer, an abort or a drained script buffer. The web request hands it one job per
// transfer; no thread is made per request.
// Connections stay open while transfers follow each other and are closed once none has run for
// kIdleConnectionLife; TLS sessions are kept longer, so a later connection resumes its session.
// Connections and sessions serve only transfers set up with the same extra CA file.
//
//   auto net = detail::NetworkThread::Get();   // started on first use
//   net->Add(std::make_unique<MyJob>(...));    // Open, then Poll on every turn, then Finish
//   net->Wake();                               // from any thread: Poll the jobs again now
//
// Add and Wake are safe from any thread; every NetworkJob method runs on the network thread.
// The thread stops when the process ends; jobs still running then are finished as stopped.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::detail {

// One transfer as the network thread sees it.
class NetworkJob {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~NetworkJob() = default;
  // Makes and sets up the easy handle (the thread owns it from then on), or nullptr when the job
  // cannot start; Finish follows either way.
  virtual CURL* Open() = 0;
  // The extra CA file the handle was set up with: only connections and TLS sessions made with the
  // same file serve it.
  virtual const std::string& caFile() const = 0;
  // On every turn of the thread's loop while running; false ends the transfer now. Lower `askAgain`
  // to the time it must be asked next at the latest (its time-out).
  virtual bool Poll(Clock::time_point now, Clock::time_point& askAgain) = 0;
  // The transfer ended: libcurl's result, or none when Open failed or Poll ended it. The handle is
  // out of the multi handle and still valid: read from it what the outcome needs. The thread
  // cleans it up right after.
  virtual void Finish(std::optional<CURLcode> result) = 0;
  // Last: the handle is gone; give the outcome to whoever waits for it. The job is destroyed
  // later on this thread, once the caller has had time to go on: what the caller does next with
  // the memory of this transfer then does not wait for this thread's frees (or the reverse).
  virtual void HandOver() = 0;
};

class NetworkThread {
 public:
  using Clock = NetworkJob::Clock;

  // The running thread, started on first use. Shared by every request that uses it, so that a
  // request outliving the thread's owner can still wake it.
  static std::shared_ptr<NetworkThread> Get();
  static constexpr std::chrono::milliseconds kIdleConnectionLife{100};
  // After the last running transfer ends, the thread watches for a next one this long before it
  // sleeps: a caller that chains requests sends the next within microseconds, and waking a
  // sleeping thread costs more than the whole of a small transfer's own work.
  static constexpr std::chrono::microseconds kWatchAfterLast{200};

  // Closes the idle connections and forgets the TLS sessions (tests start as a fresh process).
  // Nothing happens when the thread never started.
  static void DropIdleConnections();

  ~NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  void Add(std::unique_ptr<NetworkJob> job);
  void Wake();

 private:
  struct Pool {
    CURLSH* share = nullptr;  // the TLS sessions of one CA file
    int users = 0;
  };
  struct Running {
    std::unique_ptr<NetworkJob> job;
    Pool* pool = nullptr;
  };
  friend struct NetworkThreadOwner;

  NetworkThread();
  void Stop();
  void Run();
  void Start(std::unique_ptr<NetworkJob> job);
  void End(CURL* easy, std::optional<CURLcode> result);
  // Finish, clean up the handle and release its pool (if any), HandOver; the job waits in
  // `ended_`.
  void Conclude(std::unique_ptr<NetworkJob> job, CURL* easy, Pool* pool, std::optional<CURLcode> result);
  Pool* PoolFor(const std::string& caFile);
  void Release(Pool* pool);
  void RetireIdlePools();
  void CloseConnections();

  // Made again by the network thread (under `multiMu_`, which Wake takes) to close every idle
  // connection; it holds no transfer then.
  std::mutex multiMu_;
  CURLM* multi_ = nullptr;

  std::mutex mu_;
  std::vector<std::unique_ptr<NetworkJob>> incoming_;
  std::atomic<bool> queued_{false};  // incoming_ is not empty
  bool quit_ = false;
  bool dropIdle_ = false;

  // Network thread only.
  std::unordered_map<CURL*, Running> running_;
  // Handed over; destroyed when the thread next goes to sleep (after it sent what came next).
  std::vector<std::unique_ptr<NetworkJob>> ended_;
  std::map<std::string, Pool> pools_;  // the pool in use for each CA file
  std::list<Pool> retired_;            // dropped pools whose last transfers still run
  // The CA file the multi handle's connections were made with; a transfer with another file gets
  // a connection of its own that is closed after it.
  std::string connectionsCaFile_;
  bool connectionsOpen_ = false;
  bool rescan_ = false;
  Clock::time_point idleSince_;

  std::thread thread_;
};

}  // namespace platform::detail
