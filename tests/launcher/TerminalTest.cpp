// The launcher program run on a pseudo-terminal as an interactive shell runs a foreground job:
// what the user sees, what the keys do, and the terminal's modes after signals, stops and ends;
// and what a server's text with escape sequences turns into on the screen and in the log.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DemoCopy.h"
#include "platform/Files.h"
#include "support/ChildProcess.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool KeyMode(const termios& mode) {
  return !(mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO);
}
bool LineMode(const termios& mode) {
  return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

// The launcher on a terminal of its own. A small session leader stands in for the shell: it
// holds the terminal, runs the launcher in a process group of its own in the foreground (so that
// Ctrl-Z really stops it: an orphaned group would not stop) and passes on every status change
// that waitpid reports. The test types on the terminal's master side, reads the screen from it,
// and reads and sets the terminal's modes through a descriptor of the terminal itself.
struct StartAs {
  bool inputTerminal = true;  // false: standard input is /dev/null (output still the terminal)
  int ignored = 0;            // a signal the launcher starts with ignored, as under nohup
};
class LauncherOnTerminal {
 public:
  explicit LauncherOnTerminal(std::vector<std::string> args, StartAs as = {}) : as_(as) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    struct winsize size {};
    size.ws_row = 40;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    tty_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    int statusPipe[2];
    if (tty_ < 0 || pipe(statusPipe) != 0) return;
    input_ = as.inputTerminal ? tty_ : open("/dev/null", O_RDONLY);
    if (input_ < 0) return;

    // Everything the children need is made before fork: after it, only async-signal-safe calls.
    args.insert(args.begin(), LAUNCHER_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);

    leader_ = fork();
    if (leader_ == 0) RunLeader(statusPipe[1], argv.data());
    close(statusPipe[1]);
    status_ = statusPipe[0];
    pid_t job = 0;
    if (leader_ > 0 && ReadAll(&job, sizeof job)) launcher_ = job;
  }

  ~LauncherOnTerminal() {
    if (launcher_ > 0 && !ended_) kill(launcher_, SIGKILL);
    if (leader_ > 0) waitpid(leader_, nullptr, 0);
    if (input_ != tty_ && input_ >= 0) close(input_);
    for (int fd : {master_, tty_, status_})
      if (fd >= 0) close(fd);
  }

  bool started() const { return launcher_ > 0; }
  pid_t pid() const { return launcher_; }
  const std::string& screen() const { return output_; }

  // Reads the screen until `text` is on it (in what was written from offset `from` on), or
  // until the launcher has ended and nothing more is left to read.
  bool WaitForText(const std::string& text, double seconds = 20, size_t from = 0) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (output_.find(text, from) == std::string::npos) {
      if (Clock::now() > until) return false;
      if (!Pump(50) && ended_) return false;
    }
    return true;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
  }

  // The launcher's next status change as waitpid reports it (stopped, continued, ended).
  std::optional<int> NextStatus(double seconds = 20) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (statuses_.empty()) {
      if (status_ < 0 || Clock::now() > until) return std::nullopt;
      Pump(seconds > 0 ? 50 : 0);
    }
    int status = statuses_.front();
    statuses_.pop_front();
    return status;
  }

  termios Mode() const {
    termios mode{};
    tcgetattr(tty_, &mode);
    return mode;
  }
  void SetMode(const termios& mode) { tcsetattr(tty_, TCSANOW, &mode); }

  // Waits until the terminal's mode passes `test`.
  template <typename Test>
  bool WaitForMode(Test test, double seconds = 20) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!test(Mode())) {
      if (Clock::now() > until) return false;
      Pump(20);
    }
    return true;
  }

 private:
  [[noreturn]] void RunLeader(int statusOut, char** argv) {
    close(master_);
    setsid();
    ioctl(tty_, TIOCSCTTY, 0);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      struct sigaction action {};
      action.sa_handler = SIG_IGN;
      sigaction(SIGTTOU, &action, nullptr);  // may take the foreground from a background group
      tcsetpgrp(tty_, getpid());
      action.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &action, nullptr);
      action.sa_handler = SIG_IGN;
      if (as_.ignored) sigaction(as_.ignored, &action, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      struct rlimit noCore {};
      setrlimit(RLIMIT_CORE, &noCore);  // Ctrl-\ would dump one
      dup2(input_, 0);
      dup2(tty_, 1);
      dup2(tty_, 2);
      if (tty_ > 2) close(tty_);
      if (input_ > 2 && input_ != tty_) close(input_);
      close(statusOut);
      execve(argv[0], argv, environ);
      _exit(127);
    }
    setpgid(job, job);
    if (job < 0 || write(statusOut, &job, sizeof job) != sizeof job) _exit(1);
    for (;;) {
      int status = 0;
      if (waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) {
        if (errno == EINTR) continue;
        _exit(1);
      }
      if (write(statusOut, &status, sizeof status) != sizeof status) _exit(1);
      if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
    }
  }

  bool ReadAll(void* to, size_t size) {
    char* p = static_cast<char*>(to);
    while (size > 0) {
      ssize_t n = read(status_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Takes in what the launcher wrote (so that it never waits on a full terminal) and its
  // status changes; true when there was any.
  bool Pump(int timeoutMs) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {status_, POLLIN, 0}};
    if (poll(fds, status_ >= 0 ? 2 : 1, timeoutMs) <= 0) return false;
    if (fds[0].revents & POLLIN) {
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) output_.append(buf, static_cast<size_t>(n));
    }
    if (status_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      int status = 0;
      if (!ReadAll(&status, sizeof status)) {
        close(status_);
        status_ = -1;
        return true;
      }
      statuses_.push_back(status);
      if (WIFEXITED(status) || WIFSIGNALED(status)) ended_ = true;
    }
    return true;
  }

  StartAs as_;
  int master_ = -1;
  int tty_ = -1;
  int input_ = -1;
  int status_ = -1;
  pid_t leader_ = -1;
  pid_t launcher_ = -1;
  bool ended_ = false;
  std::string output_;
  std::deque<int> statuses_;
};

class LauncherTerminalTest : public ::testing::Test {
 protected:
  std::vector<std::string> Args(std::vector<std::string> more) {
    more.insert(more.begin(), {"--data", data_.path()});
    return more;
  }
  testsupport::TempDir data_;
};

constexpr const char* kKeysHint = "Keys: a button's number";

TEST_F(LauncherTerminalTest, EndingSignalsGiveTheTerminalBackAndEndByThatSignal) {
  struct Case {
    const char* name;
    int signal;
    const char* key;  // typed on the terminal; empty: sent with kill
  } cases[] = {
      {"Ctrl-C", SIGINT, "\x03"}, {"Ctrl-\\", SIGQUIT, "\x1c"}, {"SIGTERM", SIGTERM, ""},
      {"SIGHUP", SIGHUP, ""},     {"SIGABRT", SIGABRT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherOnTerminal launcher(Args({}));
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(launcher.WaitForText(kKeysHint)) << launcher.screen();
    EXPECT_TRUE(KeyMode(launcher.Mode()));
    if (*c.key)
      launcher.Type(c.key);
    else
      kill(launcher.pid(), c.signal);
    std::optional<int> status = launcher.NextStatus();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), c.signal);
    EXPECT_TRUE(LineMode(launcher.Mode()));
  }
}

TEST_F(LauncherTerminalTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  LauncherOnTerminal launcher(Args({}));
  ASSERT_TRUE(launcher.started());
  ASSERT_TRUE(launcher.WaitForText(kKeysHint)) << launcher.screen();
  for (int round = 1; round <= 2; ++round) {  // the second Ctrl-Z shows the handler came back
    SCOPED_TRACE(round);
    launcher.Type("\x1a");
    std::optional<int> status = launcher.NextStatus();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSTOPPED(*status)) << *status;
    EXPECT_EQ(WSTOPSIG(*status), SIGTSTP);
    EXPECT_TRUE(LineMode(launcher.Mode()));

    kill(launcher.pid(), SIGCONT);  // fg
    status = launcher.NextStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFCONTINUED(*status)) << *status;
    EXPECT_TRUE(launcher.WaitForMode(KeyMode));
    std::string key = round == 1 ? "z" : "q";
    launcher.Type(key);
    EXPECT_TRUE(launcher.WaitForText("key " + key + ": no button")) << launcher.screen();
  }
  launcher.Type("\x03");
  std::optional<int> status = launcher.NextStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
  EXPECT_TRUE(LineMode(launcher.Mode()));
}

// Which of the terminal's signals each thread of a process leaves unblocked ("INT TSTP"), by
// thread ("1234 web-network"); threads that end while being read are left out.
std::vector<std::pair<std::string, std::string>> UnblockedByThread(pid_t pid) {
  const int kTerminalSignals[] = {SIGINT,  SIGTERM, SIGQUIT, SIGHUP, SIGABRT,
                                  SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
  std::vector<std::pair<std::string, std::string>> threads;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::string status = platform::Files::ReadAll(task.path().string() + "/status").value_or("");
    size_t at = status.find("\nSigBlk:");
    if (at == std::string::npos || status.rfind("Name:\t", 0) != 0) continue;
    unsigned long long blocked = std::strtoull(status.c_str() + at + 9, nullptr, 16);
    std::string unblocked;
    for (int sig : kTerminalSignals)
      if (!(blocked & (1ull << (sig - 1))))
        unblocked += std::string(unblocked.empty() ? "" : " ") + sigabbrev_np(sig);
    threads.emplace_back(task.path().filename().string() + " " + status.substr(6, status.find('\n') - 6),
                         unblocked);
  }
  return threads;
}

// With key mode on, the terminal's signals reach no thread that happens to run: every thread
// blocks them, whenever it was made, but the one that waits for them (sigwait unblocks them
// while it waits). Without a terminal on standard input they act as by default: the main thread,
// whose mask every other thread inherits, blocks none of them.
TEST_F(LauncherTerminalTest, TerminalSignalsReachOneThreadOnlyWithKeyMode) {
  for (bool inputTerminal : {true, false}) {
    SCOPED_TRACE(inputTerminal ? "standard input a terminal" : "standard input /dev/null");
    LauncherOnTerminal launcher(Args({}), {.inputTerminal = inputTerminal});
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(launcher.WaitForText(inputTerminal ? kKeysHint : "standard input is not a terminal"))
        << launcher.screen();
    // By then the network thread runs too, made well after the start.
    auto threads = UnblockedByThread(launcher.pid());
    EXPECT_GE(threads.size(), 3u);
    std::string reached;  // the threads that some of the signals reach
    int reachedCount = 0;
    for (const auto& [thread, unblocked] : threads) {
      if (thread.rfind(std::to_string(launcher.pid()) + " ", 0) == 0 && !inputTerminal) {
        EXPECT_EQ(unblocked, "INT TERM QUIT HUP ABRT TSTP TTIN TTOU CONT") << thread;
      }
      if (!unblocked.empty()) {
        reached += thread + ": " + unblocked + "\n";
        ++reachedCount;
      }
    }
    if (inputTerminal) {
      EXPECT_LE(reachedCount, 1) << reached;
    }
    launcher.Type("\x03");
    std::optional<int> status = launcher.NextStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
  }
}

// A hangup that the launcher was started to ignore (nohup) goes away, even with its terminal
// signals blocked: the Ctrl-C right after it is what ends it.
TEST_F(LauncherTerminalTest, SignalIgnoredAtTheStartStaysIgnored) {
  LauncherOnTerminal launcher(Args({}), {.ignored = SIGHUP});
  ASSERT_TRUE(launcher.started());
  ASSERT_TRUE(launcher.WaitForText(kKeysHint)) << launcher.screen();
  kill(launcher.pid(), SIGHUP);
  launcher.Type("\x03");
  std::optional<int> status = launcher.NextStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
  EXPECT_TRUE(LineMode(launcher.Mode()));
}

TEST_F(LauncherTerminalTest, LineModeFromOutsideNeitherStopsTheFramesNorStays) {
  LauncherOnTerminal launcher(Args({"--fps", "50", "--frames", "150"}));  // three seconds
  ASSERT_TRUE(launcher.started());
  ASSERT_TRUE(launcher.WaitForText(kKeysHint)) << launcher.screen();
  termios line = launcher.Mode();
  line.c_lflag |= ICANON | ECHO;  // as a shell leaves it; a read there waits for a whole line
  launcher.SetMode(line);
  if (launcher.NextStatus(0)) GTEST_SKIP() << "the launcher ended before the terminal changed";
  EXPECT_TRUE(launcher.WaitForMode(KeyMode));  // as after fg without a SIGCONT
  std::optional<int> status = launcher.NextStatus();
  ASSERT_TRUE(status.has_value()) << "the frame loop waits for input";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST_F(LauncherTerminalTest, EveryKeyPressShowsItsResult) {
  LauncherOnTerminal launcher(Args({}));
  ASSERT_TRUE(launcher.started());
  ASSERT_TRUE(launcher.WaitForText(kKeysHint)) << launcher.screen();
  launcher.Type("z");
  EXPECT_TRUE(launcher.WaitForText("key z: no button")) << launcher.screen();
  size_t drawn = launcher.screen().size();
  launcher.Type("z");  // the same result again is drawn again
  EXPECT_TRUE(launcher.WaitForText("key z: no button", 20, drawn)) << launcher.screen().substr(drawn);
  launcher.Type("xx");  // one right after the other: counted in place
  EXPECT_TRUE(launcher.WaitForText("key x: no button (2 times)")) << launcher.screen();
  launcher.Type("1");  // the start panel's first button
  EXPECT_TRUE(launcher.WaitForText("key 1: clicked ")) << launcher.screen();
  launcher.Type("\x03");
  EXPECT_TRUE(launcher.NextStatus().has_value());
}

TEST_F(LauncherTerminalTest, EndOfRunLineShowsAndTheTerminalComesBack) {
  LauncherOnTerminal launcher(Args({"--fast", "--frames", "30"}));
  ASSERT_TRUE(launcher.started());
  std::optional<int> status = launcher.NextStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  launcher.WaitForText("launcher: frame limit reached", 5);  // what is still in the terminal
  EXPECT_NE(launcher.screen().find("launcher: frame limit reached"), std::string::npos) << launcher.screen();
  EXPECT_TRUE(LineMode(launcher.Mode()));
}

TEST_F(LauncherTerminalTest, BadOptionEndsWithTheErrorTheUsageAndCode2) {
  LauncherOnTerminal launcher(Args({"--frames", "0.5"}));
  ASSERT_TRUE(launcher.started());
  std::optional<int> status = launcher.NextStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
  launcher.WaitForText("System languages", 5);
  EXPECT_NE(launcher.screen().find("--frames takes a whole number"), std::string::npos) << launcher.screen();
  EXPECT_NE(launcher.screen().find("usage: launcher"), std::string::npos);
}

// The demo CDN's files from a test server that answers one bundle of the patch with a status
// line whose reason phrase would set the terminal's title and make text blink.
class HostileReasonTest : public LauncherTerminalTest {
 protected:
  static constexpr const char* kPhrase = "\x1b]0;owned\x07\x1b[5mBlink\x1b[0m";
  static constexpr const char* kShown = "\\x1B]0;owned\\x07\\x1B[5mBlink\\x1B[0m";

  void SetUp() override {
    namespace fs = std::filesystem;
    fs::copy(LAUNCHER_DEMO_CDN_DIR, cdn_.path(), fs::copy_options::recursive);
    fs::copy(testsupport::DemoPackage(), package_.path(), fs::copy_options::recursive);
    launchertest::UsePort(cdn_.path() + "/cluster/list", server_.port());
    launchertest::UsePortInPackage(package_.path(), server_.port());
    server_.ServeFolder("/", cdn_.path());
    const std::string resources = "/patch/demo/1.0.0/Android/Resources/";
    const std::string list =
        platform::Files::ReadAll(cdn_.path() + resources + "version_1.0.0.2").value_or("");
    const size_t at = list.find("\ndemo/news\t");
    ASSERT_NE(at, std::string::npos) << list;
    server_.SetFault(resources + list.substr(at + 11, 32), {.status = 500, .reason = kPhrase});
  }

  testsupport::TempDir cdn_, package_;
  testsupport::TestServer server_{{.rawSocket = true}};
};

TEST_F(HostileReasonTest, TheDrawnBoxAndTheLogShowItEscaped) {
  LauncherOnTerminal launcher(Args({"--package", package_.path()}));
  ASSERT_TRUE(launcher.started());
  ASSERT_TRUE(launcher.WaitForText("| Update failed. HTTP/1.1 500 " + std::string(kShown)))
      << launcher.screen();
  EXPECT_TRUE(launcher.WaitForText("Warning: HTTP/1.1 500 " + std::string(kShown))) << launcher.screen();
  EXPECT_EQ(launcher.screen().find("\x1b]0;"), std::string::npos);
  EXPECT_EQ(launcher.screen().find("\x1b[5m"), std::string::npos);
  launcher.Type("\x03");
  EXPECT_TRUE(launcher.NextStatus().has_value());
}

// Without a terminal the log goes to standard error, one escaped line for each; the UI dump at
// the end shows the box's texts escaped too.
TEST_F(HostileReasonTest, TheLogOnStandardErrorAndTheDumpShowItEscaped) {
  testsupport::ProgramRun run = testsupport::RunProgram(
      LAUNCHER_PROGRAM,
      {"--package", package_.path(), "--data", data_.path(), "--fps", "60", "--frames", "300", "--dump-ui"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("W HTTP/1.1 500 " + std::string(kShown) + "\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("\x1b"), std::string::npos);
  EXPECT_NE(run.out.find("Update failed. HTTP/1.1 500 " + std::string(kShown)), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\x1b"), std::string::npos);
}

}  // namespace
