/*
 * Turns each reported SDK call into a record: registered secrets are cut out of the arguments, the
 * calling thread is named, and the record goes to the output file, if one is open, and to the list
 * in memory. One mutex guards the list, the secrets and the file descriptor. A secret has to be
 * added before the call that carries it, because stored records are not gone over again.
 */
#include "platform/SdkRecorder.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ErrnoText.h"
#include "platform/Json.h"
#include "platform/TestReset.h"

namespace platform {
namespace {

[[maybe_unused]] const bool kReset = TestReset::Register([] { SdkRecorder::Get().Reset(); });

std::string ThreadName() {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  // Linux gives the main thread the process's id.
  return tid == ::getpid() ? "main" : "thread " + std::to_string(tid);
}

void ReplaceAll(std::string& text, const std::string& what, std::string_view with) {
  // The search resumes behind the inserted text, so a replacement that contains `what` is not
  // replaced again.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

SdkRecorder& SdkRecorder::Get() {
  static SdkRecorder recorder;
  return recorder;
}

// Takes no lock itself: Record calls it with the mutex held, and a std::mutex must not be locked
// twice by one thread.
std::string SdkRecorder::Redact(std::string text) const {
  for (const std::string& secret : secrets_)
    ReplaceAll(text, secret, kRedacted);
  return text;
}

void SdkRecorder::Record(std::string sdk, std::string call, std::vector<std::string> args) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::string& a : args)
    a = Redact(std::move(a));
  SdkCall c{std::move(sdk), std::move(call), std::move(args), ThreadName()};
  if (outputFd_ >= 0) {
    Json line{{"sdk", c.sdk}, {"call", c.call}, {"args", c.args}, {"thread", c.thread}};
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    // One write per line with O_APPEND: a killed program leaves whole lines.
    [[maybe_unused]] ssize_t n = ::write(outputFd_, text.data(), text.size());
  }
  calls_.push_back(std::move(c));
}

void SdkRecorder::AddSecret(std::string_view secret) {
  if (secret.size() < 4) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& s : secrets_)
    if (s == secret) return;
  secrets_.emplace_back(secret);
}

std::vector<SdkCall> SdkRecorder::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<SdkCall> SdkRecorder::Calls(std::string_view sdk) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SdkCall> out;
  for (const SdkCall& c : calls_)
    if (c.sdk == sdk) out.push_back(c);
  return out;
}

std::vector<std::string> SdkRecorder::CallTexts(std::string_view sdk) const {
  std::vector<std::string> out;
  // Calls returns a copy made under the lock, so the texts are built without holding it.
  for (const SdkCall& c : Calls(sdk)) {
    std::string text = c.call + "(";
    for (size_t i = 0; i < c.args.size(); ++i)
      text += (i ? ", " : "") + c.args[i];
    out.push_back(text + ")");
  }
  return out;
}

void SdkRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

std::string SdkRecorder::SetOutputFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (outputFd_ >= 0) ::close(outputFd_);
  outputFd_ = -1;
  if (path.empty()) return "";
  outputFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  return outputFd_ < 0 ? ErrnoText() : "";
}

void SdkRecorder::Reset() {
  // SetOutputFile locks the mutex itself, so it has to finish before the lock below is taken; the
  // other order would deadlock.
  SetOutputFile("");
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  secrets_.clear();
}

}  // namespace platform
