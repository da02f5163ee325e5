#include "TerminalMode.h"

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace launcher::TerminalMode {
namespace {

// The terminal's modes. Enter and Leave (main thread) change them and `entered`, and the signal
// thread reads them, under `modeMutex`; the fault handlers cannot lock and only read them while
// `entered` is set (Enter writes them before setting it).
std::mutex modeMutex;
struct termios lineMode;  // the terminal's settings before Enter: what every way out restores
struct termios keyMode;
std::atomic<bool> entered{false};  // between Enter and Leave: key mode is wanted
std::atomic<bool> continued{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from signal handlers");

// Main thread only.
bool prepared = false;
struct sigaction previous[NSIG];  // the actions the fault handlers replaced, by signal
bool installed[NSIG];

// The signals of the terminal that the signal thread takes; set before it starts, then only read.
sigset_t taken;

constexpr int kTerminalSignals[] = {SIGINT,  SIGTERM, SIGQUIT, SIGHUP, SIGABRT,
                                    SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Signals raised by the thread that runs into them; abort() unblocks its SIGABRT in its thread.
constexpr int kThreadSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

bool Foreground() {
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Only the foreground job sets the terminal: in the background the shell's settings are on it
// (and with SIGTTOU blocked, nothing would stop us from changing them).
void SetMode(const struct termios& mode) {
  if (Foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void RestoreLineMode() {
  if (entered) SetMode(lineMode);
}

bool IsFault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

bool IsStop(int sig) {
  for (int s : kStopSignals)
    if (s == sig) return true;
  return false;
}

bool Ignores(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

void OnThreadSignal(int sig, siginfo_t* info, void*) {
  int savedErrno = errno;
  RestoreLineMode();
  sigaction(sig, &previous[sig], nullptr);
  // A fault of the code itself happens again on return, now under the previous action (a
  // sanitizer's report, or the default core dump); a sent signal is sent again.
  if (!(IsFault(sig) && info && info->si_code > 0)) raise(sig);
  errno = savedErrno;
}

void InstallThreadHandler(int sig) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  if (Ignores(old)) return;  // an ignored signal stays ignored
  struct sigaction sa {};
  sa.sa_sigaction = OnThreadSignal;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  previous[sig] = old;
  installed[sig] = true;
  sigaction(sig, &sa, nullptr);
}

// The signal's default action, here on the signal thread: the program ends, or stops and goes on
// from here when continued. A stop is also dropped (an orphaned process group does not stop).
void ActByDefault(int sig) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(sig, &byDefault, nullptr);  // SIGABRT has the handler for abort()
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);  // waits, blocked, for the unblock just below
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
}

void TakeKeyModeAgain() {
  if (entered) {
    SetMode(keyMode);
    continued = true;
  }
}

void* TakeSignals(void*) {
  for (;;) {
    int sig = 0;
    if (sigwait(&taken, &sig) != 0) continue;
    // Held through an end or a stop: key mode cannot come back in between (ReadKeys waits).
    std::lock_guard<std::mutex> lock(modeMutex);
    if (sig == SIGCONT) {
      TakeKeyModeAgain();
      continue;
    }
    RestoreLineMode();
    ActByDefault(sig);
    if (IsStop(sig)) TakeKeyModeAgain();
  }
  return nullptr;
}

void LeaveAtExit() {
  Leave();
}

}  // namespace

bool Prepare() {
  if (prepared) return true;
  if (isatty(STDIN_FILENO) != 1) return false;
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  sigemptyset(&taken);
  // A signal that whoever started us blocked or ignored stays so (nohup, a shell's background
  // job): blocked, an ignored signal would wait for sigwait instead of going away.
  for (int sig : kTerminalSignals) {
    struct sigaction now {};
    if (sigismember(&before, sig) != 1 && sigaction(sig, nullptr, &now) == 0 && !Ignores(now))
      sigaddset(&taken, sig);
  }
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int error = pthread_create(&thread, &attr, TakeSignals, nullptr);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return false;
  }
  pthread_setname_np(thread, "terminal-signal");
  prepared = true;
  return true;
}

bool Enter() {
  if (!prepared) return false;
  std::lock_guard<std::mutex> lock(modeMutex);
  if (entered) return true;
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &lineMode) != 0) return false;
  keyMode = lineMode;
  keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keyMode.c_cc[VMIN] = 0;
  keyMode.c_cc[VTIME] = 0;
  static bool atExit = std::atexit(LeaveAtExit) == 0;
  (void)atExit;
  for (int sig : kThreadSignals)
    InstallThreadHandler(sig);
  entered = true;
  SetMode(keyMode);
  return true;
}

void Leave() {
  std::lock_guard<std::mutex> lock(modeMutex);
  if (!entered) return;
  RestoreLineMode();
  entered = false;
  for (int sig = 1; sig < NSIG; ++sig)
    if (installed[sig]) {
      installed[sig] = false;
      sigaction(sig, &previous[sig], nullptr);
    }
}

size_t ReadKeys(char* buf, size_t size) {
  // In the background the terminal is the shell's to read.
  if (!entered || size == 0 || !Foreground()) return 0;
  {
    // Back in the foreground without a SIGCONT (fg after bg), or a shell that reset the terminal.
    std::lock_guard<std::mutex> lock(modeMutex);
    struct termios now {};
    if (entered && tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & (ICANON | ECHO))) {
      SetMode(keyMode);
      continued = true;
    }
  }
  // poll first: should the terminal be in line mode still, a read there waits for a whole line.
  struct pollfd in {};
  in.fd = STDIN_FILENO;
  in.events = POLLIN;
  if (poll(&in, 1, 0) != 1 || !(in.revents & POLLIN)) return 0;
  ssize_t n = read(STDIN_FILENO, buf, size);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool TakeContinued() {
  return continued.exchange(false);
}

}  // namespace launcher::TerminalMode
