#include "platform/NetworkThread.h"

#include <pthread.h>

#include <algorithm>

#include "platform/CurlSetup.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace platform::detail {

// Owns the thread for the process: stops and joins it when statics are destroyed. Requests keep
// the object itself alive (for Wake) as long as they live.
struct NetworkThreadOwner {
  std::mutex mu;
  std::shared_ptr<NetworkThread> thread;
  ~NetworkThreadOwner() {
    std::lock_guard<std::mutex> lock(mu);
    if (thread) thread->Stop();
  }
  static NetworkThreadOwner& Get() {
    static NetworkThreadOwner owner;
    return owner;
  }
};

namespace {
[[maybe_unused]] const bool kReset = TestReset::Register([] { NetworkThread::DropIdleConnections(); });
}  // namespace

std::shared_ptr<NetworkThread> NetworkThread::Get() {
  auto& owner = NetworkThreadOwner::Get();
  std::lock_guard<std::mutex> lock(owner.mu);
  if (!owner.thread) owner.thread.reset(new NetworkThread());
  return owner.thread;
}

void NetworkThread::DropIdleConnections() {
  auto& owner = NetworkThreadOwner::Get();
  std::lock_guard<std::mutex> lock(owner.mu);
  if (!owner.thread) return;
  {
    std::lock_guard<std::mutex> l(owner.thread->mu_);
    owner.thread->dropIdle_ = true;
  }
  owner.thread->Wake();
}

NetworkThread::NetworkThread() {
  CurlGlobalInit();
  // The handle must exist before the thread starts, as Run uses it at once.
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { Run(); });
  pthread_setname_np(thread_.native_handle(), "web-network");
}

NetworkThread::~NetworkThread() {
  Stop();
  curl_multi_cleanup(multi_);
}

// Needs running_ to be empty, since the multi handle is replaced whole; cleaning up the old one is
// what closes its cached connections.
void NetworkThread::CloseConnections() {
  std::lock_guard<std::mutex> lock(multiMu_);
  curl_multi_cleanup(multi_);
  multi_ = curl_multi_init();
  connectionsOpen_ = false;
  // A wake-up may have gone to the old handle: look at the queue again before waiting.
  rescan_ = true;
}

void NetworkThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
}

void NetworkThread::Add(std::unique_ptr<NetworkJob> job) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!quit_) {
      incoming_.push_back(std::move(job));
      queued_.store(true, std::memory_order_release);
    }
  }
  if (job) {
    job->Finish(std::nullopt);  // the process is ending
    job->HandOver();
    return;
  }
  Wake();
}

namespace {
void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
}  // namespace

void NetworkThread::Wake() {
  std::lock_guard<std::mutex> lock(multiMu_);
  curl_multi_wakeup(multi_);
}

void NetworkThread::Run() {
  for (;;) {
    std::vector<std::unique_ptr<NetworkJob>> added;
    bool quit, dropIdle;
    {
      std::lock_guard<std::mutex> lock(mu_);
      added.swap(incoming_);
      queued_.store(false, std::memory_order_relaxed);
      quit = quit_;
      dropIdle = dropIdle_;
      dropIdle_ = false;
    }
    if (dropIdle) {
      if (running_.empty()) CloseConnections();
      RetireIdlePools();
    }
    for (auto& job : added)
      if (quit)
        Conclude(std::move(job), nullptr, nullptr, std::nullopt);
      else
        Start(std::move(job));
    if (quit) break;

    int stillRunning = 0;
    if (CURLMcode mc = curl_multi_perform(multi_, &stillRunning); mc != CURLM_OK)
      Log::Error(std::string("WebRequest: the network loop failed: ") + curl_multi_strerror(mc));
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
      if (msg->msg == CURLMSG_DONE) End(msg->easy_handle, msg->data.result);

    auto now = Clock::now();
    auto askAgain = now + std::chrono::seconds(1);
    std::vector<CURL*> stopped;
    for (auto& [easy, running] : running_)
      if (!running.job->Poll(now, askAgain)) stopped.push_back(easy);
    for (CURL* easy : stopped)
      End(easy, std::nullopt);
    if (!stopped.empty()) continue;  // what a stop changed (the idle clock, the queue) first
    if (running_.empty() && connectionsOpen_) {
      if (now - idleSince_ >= kIdleConnectionLife)
        CloseConnections();
      else
        askAgain = std::min(askAgain, idleSince_ + kIdleConnectionLife);
    }
    if (rescan_) {
      rescan_ = false;
      continue;
    }
    if (running_.empty() && now - idleSince_ < kWatchAfterLast) {
      auto until = idleSince_ + kWatchAfterLast;
      while (!queued_.load(std::memory_order_acquire) && Clock::now() < until)
        CpuRelax();
      if (queued_.load(std::memory_order_acquire)) continue;
    }

    ended_.clear();
    auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(askAgain - now).count() + 1;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::clamp<int64_t>(waitMs, 0, 1000)), nullptr);
  }

  std::vector<CURL*> left;
  for (auto& [easy, running] : running_)
    left.push_back(easy);
  for (CURL* easy : left)
    End(easy, std::nullopt);
  ended_.clear();
  RetireIdlePools();
}

void NetworkThread::Start(std::unique_ptr<NetworkJob> job) {
  CURL* easy = job->Open();
  if (!easy) {
    Conclude(std::move(job), nullptr, nullptr, std::nullopt);
    return;
  }
  if (running_.empty() && job->caFile() != connectionsCaFile_) {
    if (connectionsOpen_) CloseConnections();
    connectionsCaFile_ = job->caFile();
  }
  if (job->caFile() != connectionsCaFile_) {
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }
  connectionsOpen_ = true;
  Pool* pool = PoolFor(job->caFile());
  curl_easy_setopt(easy, CURLOPT_SHARE, pool->share);
  if (CURLMcode mc = curl_multi_add_handle(multi_, easy); mc != CURLM_OK) {
    Log::Error(std::string("WebRequest: cannot start a transfer: ") + curl_multi_strerror(mc));
    Conclude(std::move(job), easy, pool, std::nullopt);
    return;
  }
  running_[easy] = {std::move(job), pool};
}

void NetworkThread::End(CURL* easy, std::optional<CURLcode> result) {
  auto it = running_.find(easy);
  if (it == running_.end()) return;
  Running running = std::move(it->second);
  running_.erase(it);
  curl_multi_remove_handle(multi_, easy);
  if (running_.empty()) idleSince_ = Clock::now();
  Conclude(std::move(running.job), easy, running.pool, result);
}

void NetworkThread::Conclude(std::unique_ptr<NetworkJob> job, CURL* easy, Pool* pool,
                             std::optional<CURLcode> result) {
  job->Finish(result);
  if (easy) curl_easy_cleanup(easy);
  if (pool) Release(pool);  // after the handle that used its share
  job->HandOver();
  ended_.push_back(std::move(job));
}

NetworkThread::Pool* NetworkThread::PoolFor(const std::string& caFile) {
  // Map nodes keep their address while other files are added, so the pointer holds until
  // RetireIdlePools clears the map and redirects the running transfers.
  Pool& pool = pools_[caFile];
  if (!pool.share) {
    pool.share = curl_share_init();
    curl_share_setopt(pool.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ++pool.users;
  return &pool;
}

void NetworkThread::Release(Pool* pool) {
  --pool->users;
  // A pool still in pools_ may drop to zero users and keep its sessions for the next transfer; a
  // retired one is freed at zero.
  auto it = std::find_if(retired_.begin(), retired_.end(), [&](const Pool& p) { return &p == pool; });
  if (it != retired_.end() && it->users == 0) {
    curl_share_cleanup(it->share);
    retired_.erase(it);
  }
}

// Pools in use move to `retired_` until their last transfer ends; new transfers get new pools.
void NetworkThread::RetireIdlePools() {
  for (auto& [caFile, pool] : pools_) {
    if (pool.users == 0) {
      curl_share_cleanup(pool.share);
    } else {
      retired_.push_back(pool);
      // The running transfers point at the old node; move them to the retired copy.
      for (auto& [easy, running] : running_)
        if (running.pool == &pool) running.pool = &retired_.back();
    }
  }
  pools_.clear();
}

}  // namespace platform::detail
