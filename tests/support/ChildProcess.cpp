/*
 * Starts programs with posix_spawn, without a shell, and collects how they ended. One function
 * runs a program to its end while draining its two output pipes together; two classes start one in
 * the constructor and keep its process id for later signals and waits. Each child has to be reaped
 * once with waitpid, and the classes record that this happened so that a later call or the
 * destructor does not signal or wait for an id that is no longer theirs.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

// The pointers borrow from path and args, so both must outlive the spawn call. posix_spawn wants
// char* without const but does not write to the strings; the closing null marks the end of the
// list.
std::vector<char*> Argv(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

std::string BuiltProgram(const std::string& folder, const std::string& name) {
  std::error_code ec;
  // Takes the test program to lie one folder below the build folder: /build/tests/unit with
  // "tools" and "x" gives /build/tools/x. If the link cannot be read, the result is the relative
  // path tools/x.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / folder / name).string();
}

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args) {
  ProgramRun run;
  int outPipe[2], errPipe[2];
  // The close-on-exec flag keeps the pipe's own descriptors out of the child. The copies that dup2
  // makes as 1 and 2 do not carry the flag and stay open there.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return run;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]), ::close(outPipe[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<char*> argv = Argv(path, args);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  // Next the parent closes its write ends. While it held them, the reads below would never see the
  // end of the streams and the loop would hang.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  pollfd fds[] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* into[] = {&run.out, &run.err};
  // After a failed spawn there is nothing to read or reap, so the loop is skipped and code stays
  // -1.
  int open = spawned == 0 ? 2 : 0;
  while (open > 0) {
    // Both streams are watched at once: reading one to its end first could block for good while
    // the child waits on the other, full pipe.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed stream may report POLLHUP alone, and the read
      // then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors. The real one is still in the pipe array and is closed
        // after the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  return run;
}

BackgroundProgram::BackgroundProgram(const std::string& path, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = Argv(path, args);
  // A failed spawn may leave the id undefined, so it is set back to -1, which started() and Stop
  // rely on.
  if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

void BackgroundProgram::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The system may give a reaped id to another process; clearing it makes a second Stop, such as
  // the destructor's, do nothing.
  pid_ = -1;
}

SpawnedProgram::SpawnedProgram(const std::string& path, const std::vector<std::string>& args,
                               const std::string& outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Sharing one open file means sharing its write position, so the two streams follow each other
  // instead of overwriting.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = Argv(path, args);
  if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

SpawnedProgram::~SpawnedProgram() {
  Kill();
}

// Leaves pid_ in place, so started() stays true after the end; ended_ is what bars further signals
// and waits.
void SpawnedProgram::Reap(int status) {
  ended_ = true;
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
  }
}

bool SpawnedProgram::Wait(double seconds) {
  // False for a program that never started, true at once for one already reaped.
  if (pid_ <= 0 || ended_) return ended_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    // Asked before the deadline is checked, so even Wait(0) notices a program that has already
    // ended.
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      Reap(status);
      return true;
    }
    if (got < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void SpawnedProgram::Kill() {
  if (pid_ <= 0 || ended_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // A signal to the test process can interrupt the wait, hence the retry. If the program exited by
  // itself just before SIGKILL, the status is still its own exit code.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  Reap(status);
}

}  // namespace testsupport
