#include "TerminalScreen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "TerminalMode.h"
#include "platform/Log.h"
#include "platform/TextEscape.h"
#include "platform/ui/TestDriver.h"

namespace launcher {
namespace {

constexpr size_t kLogLines = 6;

std::string OneLine(std::string text, size_t width) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  // Log lines carry servers' texts: no escape sequence of theirs reaches the terminal.
  text = platform::EscapeControls(text);
  if (text.size() > width) text = text.substr(0, width);
  // Never end inside a UTF-8 sequence.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
    text.pop_back();
  if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80)) text.pop_back();
  return text;
}

}  // namespace

void TerminalScreen::LogTail::Add(std::string line) {
  std::lock_guard<std::mutex> lock(mutex);
  lines.push_back(std::move(line));
  if (lines.size() > kLogLines) lines.pop_front();
}

void TerminalScreen::Prepare() {
  if (isatty(STDOUT_FILENO) == 1) TerminalMode::Prepare();
}

TerminalScreen::TerminalScreen() {
  active_ = isatty(STDOUT_FILENO) == 1;
  if (!active_) return;
  keys_ = TerminalMode::Enter();
  // Log lines would scroll the drawing away: they show under it instead.
  if (isatty(STDERR_FILENO) == 1) {
    consoleWas_ = platform::Log::Console();
    platform::Log::SetConsole(false);
  }
  std::shared_ptr<LogTail> tail = log_;
  logSink_ = platform::Log::AddSink([tail](platform::LogLevel level, const std::string& text) {
    tail->Add(std::string(platform::LogLevelName(level)) + ": " + text);
  });
}

TerminalScreen::~TerminalScreen() {
  Close();
}

void TerminalScreen::Close() {
  if (!active_) return;
  Draw(true);
  active_ = false;
  platform::Log::RemoveSink(logSink_);
  platform::Log::SetConsole(consoleWas_);
  TerminalMode::Leave();
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

int TerminalScreen::Columns() const {
  struct winsize ws {};
  int cols = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
  return cols < 72 ? cols : 72;
}

void TerminalScreen::Frame() {
  if (!active_) return;
  // Back from a stop or from the background: the shell wrote on the terminal meanwhile.
  if (TerminalMode::TakeContinued()) lastDrawn_.clear();
  Draw(false);
  if (keys_) ReadKeys();
}

void TerminalScreen::Draw(bool closing) {
  int columns = Columns();
  platform::ui::TextRenderer::Frame frame = platform::ui::TextRenderer::Render(columns);
  std::string out = frame.text;
  {
    std::lock_guard<std::mutex> lock(log_->mutex);
    out += "\n";
    bool keyShown = false;
    for (auto& line : log_->lines) {
      out += OneLine(line, static_cast<size_t>(columns)) + "\n";
      keyShown = keyShown || line == lastKeyLine_;
    }
    // A burst of log lines within one frame must not push a key's result out unseen.
    if (!keyShown && !lastKeyLine_.empty()) out += OneLine(lastKeyLine_, static_cast<size_t>(columns)) + "\n";
  }
  if (!closing)
    out += "\n" + OneLine(keys_ ? "Keys: a button's number or first letter clicks it; Ctrl-C quits."
                                : "(standard input is not a terminal: no keys)",
                          static_cast<size_t>(columns));
  shown_ = std::move(frame);
  if (out != lastDrawn_) {
    lastDrawn_ = out;
    std::string screen = "\x1b[H\x1b[2J" + out;
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    std::fflush(stdout);
  }
}

void TerminalScreen::ShowKeyResult(std::string text) {
  // The same result again would leave the screen as it was: count it instead.
  std::lock_guard<std::mutex> lock(log_->mutex);
  auto& lines = log_->lines;
  if (text == lastKeyResult_ && !lines.empty() && lines.back() == lastKeyLine_) {
    lines.back() = text + " (" + std::to_string(++keyRepeats_) + " times)";
  } else {
    lastKeyResult_ = text;
    keyRepeats_ = 1;
    lines.push_back(std::move(text));
    if (lines.size() > kLogLines) lines.pop_front();
  }
  lastKeyLine_ = lines.back();
}

void TerminalScreen::ReadKeys() {
  char buf[32];
  size_t n = TerminalMode::ReadKeys(buf, sizeof buf);
  for (size_t i = 0; i < n; ++i) {
    char key = buf[i];
    if (key == 0x1b) break;                         // an escape sequence (arrows, function keys): not ours
    if (static_cast<unsigned char>(key) >= 0x80) {  // a UTF-8 sequence: no title starts with it
      ShowKeyResult("key (not ASCII): no button");
      break;
    }
    if (static_cast<unsigned char>(key) <= ' ' || key == 0x7f) continue;  // controls, space, NUL
    std::string name = std::string("key ") + key + ": ";
    std::string path = shown_.ButtonForKey(key);
    if (path.empty()) {
      ShowKeyResult(name + "no button");
      continue;
    }
    size_t index = static_cast<size_t>(std::find(shown_.buttons.begin(), shown_.buttons.end(), path) -
                                       shown_.buttons.begin());
    std::string title = index < shown_.titles.size() ? shown_.titles[index] : path;
    std::string why;
    ShowKeyResult(platform::ui::TestDriver::Click(path, &why) ? name + "clicked " + title : name + why);
    break;  // the screen may have changed: the next key goes to the next frame's buttons
  }
}

}  // namespace launcher
