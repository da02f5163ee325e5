#pragma once
// The launcher's terminal front: when standard output is a terminal it draws the UI toolkit's
// screens as text (each time they change, not every frame) with the last log lines below them,
// and, when standard input is a terminal too, reads keys without waiting: a button's number or
// the first letter of its title clicks it. The terminal is in key-by-key mode meanwhile (see
// TerminalMode.h for how it comes back on exit and on signals).
//
//   launcher::TerminalScreen terminal;
//   while (running) { engine.RunFrame(dt); terminal.Frame(); }
//   terminal.Close();
//
// Does nothing when standard output is not a terminal. Main thread only (the log sink it adds
// takes its own lock).
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/TextRenderer.h"

namespace launcher {

class TerminalScreen {
 public:
  TerminalScreen();
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  bool active() const { return active_; }
  // Draws when something changed, then handles the keys pressed since the last frame.
  void Frame();
  void Close();

 private:
  void ReadKeys();
  int Columns() const;

  bool active_ = false;
  bool keys_ = false;
  int logSink_ = 0;
  bool consoleWas_ = true;
  std::string lastDrawn_;
  std::string status_;
  struct LogTail {
    std::mutex mutex;
    std::deque<std::string> lines;
  };
  std::shared_ptr<LogTail> log_ = std::make_shared<LogTail>();
  // The frame on screen: its buttons are what the keys name.
  platform::ui::TextRenderer::Frame shown_;
};

}  // namespace launcher
