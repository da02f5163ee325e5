#pragma once
// Key-by-key input on the launcher's terminal (standard input): no echo, no line buffering, the
// signal keys still on (Ctrl-C, Ctrl-\, Ctrl-Z). The terminal's own settings come back on Leave,
// at exit and on every signal that ends or stops the program, which then ends or stops as it
// would have (same signal, same exit status). When the program is continued (fg after Ctrl-Z)
// it enters key-by-key mode again, since the shell put the terminal back to line mode meanwhile.
//
//   int main() {
//     launcher::TerminalMode::Prepare();  // before any thread exists
//     ...
//     if (launcher::TerminalMode::Enter()) {
//       char keys[32];
//       size_t n = launcher::TerminalMode::ReadKeys(keys, sizeof keys);  // never waits
//     }
//     launcher::TerminalMode::Leave();
//   }
//
// The terminal's signals (SIGINT, SIGTERM, SIGQUIT, SIGHUP, a SIGABRT sent from outside, SIGTSTP,
// SIGTTIN, SIGTTOU, SIGCONT) are blocked in every thread and taken by one thread of their own
// with sigwait, never by a handler on whichever thread the kernel picks: a handler there may run
// late or, under a sanitizer's runtime, not at all. Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) and
// abort()'s own SIGABRT stay with handlers on the thread that caused them; those only call
// tcsetattr, sigaction and raise.
//
// One terminal per process, so these are free functions. Call them from the main thread.
#include <cstddef>

namespace launcher::TerminalMode {

// First in main, before any thread exists, so that every thread made later inherits the blocked
// signals. False (nothing changed) when standard input is not a terminal: signals then act as by
// default. Until Enter and after Leave the signal thread gives each signal its default action.
bool Prepare();
// False when standard input is not a terminal or Prepare did not take the signals (nothing
// changed then).
bool Enter();
void Leave();
// The keys typed since the last call, up to `size` bytes; 0 when there are none or the program
// is not the terminal's foreground job. Never blocks, whatever mode the terminal is in. Finding
// the terminal in line mode while in the foreground (brought back by fg without a SIGCONT, or
// reset by someone else), it enters key-by-key mode again.
size_t ReadKeys(char* buf, size_t size);
// True once after each continue (SIGCONT) or return of key mode: other text may be on the
// terminal now.
bool TakeContinued();

}  // namespace launcher::TerminalMode
