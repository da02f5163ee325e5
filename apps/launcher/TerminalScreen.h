#pragma once
// The launcher's terminal front: when standard output is a terminal it draws the UI toolkit's
// screens as text (each time they change, not every frame) with the last log lines below them,
// and, when standard input is a terminal too, reads keys without waiting: a button's number or
// the first letter of its title clicks it, and the key's result ("key 3: clicked Retry") joins
// the log lines, so that every press shows. The terminal is in key-by-key mode meanwhile (see
// TerminalMode.h for how it comes back on exit and on signals).
//
//   launcher::TerminalScreen::Prepare();  // first in main, before any thread exists
//   launcher::TerminalScreen terminal;
//   while (running) { engine.RunFrame(dt); terminal.Frame(); }
//   terminal.Close();  // draws the last lines once more, then gives the terminal back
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
  // When standard output is a terminal, readies key-by-key input (TerminalMode::Prepare): call it
  // first in main, before any thread exists.
  static void Prepare();

  TerminalScreen();
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  bool active() const { return active_; }
  // Draws when something changed, then handles the keys pressed since the last frame.
  void Frame();
  // Draws once more when something changed (the closing log line), without the key hint.
  void Close();

 private:
  void Draw(bool closing);
  void ReadKeys();
  void ShowKeyResult(std::string text);
  int Columns() const;

  bool active_ = false;
  bool keys_ = false;
  int logSink_ = 0;
  bool consoleWas_ = true;
  std::string lastDrawn_;
  // Log lines and key results, the newest last; shared with the log sink.
  struct LogTail {
    std::mutex mutex;
    std::deque<std::string> lines;
    void Add(std::string line);
  };
  std::shared_ptr<LogTail> log_ = std::make_shared<LogTail>();
  // The last key result as added, and how often in a row: a repeat updates its count in place.
  std::string lastKeyResult_;
  std::string lastKeyLine_;
  int keyRepeats_ = 0;
  // The frame on screen: its buttons are what the keys name.
  platform::ui::TextRenderer::Frame shown_;
};

}  // namespace launcher
