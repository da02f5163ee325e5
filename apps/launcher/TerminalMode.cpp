#include "TerminalMode.h"

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace launcher::TerminalMode {
namespace {

// Set by Enter before the handlers go in (and by Leave after they are out); handlers only read.
struct termios lineMode;  // the terminal's settings before Enter: what every way out restores
struct termios keyMode;
struct sigaction previous[NSIG];  // the actions our handlers replaced, by signal
struct sigaction ours[NSIG];      // our handlers, for putting a stop handler back after the stop
bool installed[NSIG];

std::atomic<bool> haveLineMode{false};
std::atomic<bool> entered{false};  // between Enter and Leave: key mode is wanted
std::atomic<bool> continued{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");

// Signals whose default action ends the program, and those that stop it.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

bool Foreground() {
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Only the foreground job sets the terminal: in the background the shell's settings are on it,
// and tcsetattr from there would stop the program with SIGTTOU.
void SetMode(const struct termios& mode) {
  if (Foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void RestoreLineMode() {
  if (haveLineMode) SetMode(lineMode);
}

bool IsFault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

void OnEnd(int sig, siginfo_t* info, void*) {
  int savedErrno = errno;
  RestoreLineMode();
  sigaction(sig, &previous[sig], nullptr);
  // A fault of the code itself happens again on return, now under the previous action (a
  // sanitizer's report, or the default core dump); a sent signal is sent again.
  if (!(IsFault(sig) && info && info->si_code > 0)) raise(sig);
  errno = savedErrno;
}

void OnStop(int sig, siginfo_t*, void*) {
  int savedErrno = errno;
  RestoreLineMode();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigaction(sig, &stop, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);  // the program stops here and goes on from here when continued
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  // Also reached when the stop was dropped (an orphaned process group does not stop).
  if (entered) {
    sigaction(sig, &ours[sig], nullptr);
    SetMode(keyMode);
    continued = true;
  }
  errno = savedErrno;
}

void OnContinue(int, siginfo_t*, void*) {
  int savedErrno = errno;
  if (entered) {
    SetMode(keyMode);
    continued = true;
  }
  errno = savedErrno;
}

void Install(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  // An ignored signal stays ignored (nohup, a shell's background job).
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  // One handler at a time for the signals that come from outside; faults are never blocked.
  for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT})
    sigaddset(&sa.sa_mask, s);
  previous[sig] = old;
  ours[sig] = sa;
  installed[sig] = true;
  sigaction(sig, &sa, nullptr);
}

void LeaveAtExit() {
  Leave();
}

}  // namespace

bool Enter() {
  if (entered) return true;
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &lineMode) != 0) return false;
  keyMode = lineMode;
  keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keyMode.c_cc[VMIN] = 0;
  keyMode.c_cc[VTIME] = 0;
  haveLineMode = true;
  static bool atExit = std::atexit(LeaveAtExit) == 0;
  (void)atExit;
  for (int sig : kEndSignals)
    Install(sig, OnEnd);
  for (int sig : kStopSignals)
    Install(sig, OnStop);
  Install(SIGCONT, OnContinue);
  entered = true;
  SetMode(keyMode);
  return true;
}

void Leave() {
  if (!entered.exchange(false)) return;
  RestoreLineMode();
  for (int sig = 1; sig < NSIG; ++sig)
    if (installed[sig]) {
      installed[sig] = false;
      sigaction(sig, &previous[sig], nullptr);
    }
}

size_t ReadKeys(char* buf, size_t size) {
  // Reading from the background would stop the program (SIGTTIN).
  if (!entered || size == 0 || !Foreground()) return 0;
  // Back in the foreground without a SIGCONT (fg after bg), or a shell that reset the terminal.
  struct termios now {};
  if (tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & (ICANON | ECHO))) {
    tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
    continued = true;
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
