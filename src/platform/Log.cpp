#include "platform/Log.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/TextEscape.h"

namespace platform {
namespace {

struct LogState {
  std::mutex mutex;
  std::map<int, Log::Sink> sinks;
  int nextId = 1;
  bool console = true;
};

LogState& State() {
  static LogState* state = new LogState();  // never destroyed: lines may come from late threads
  return *state;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "Info";
    case LogLevel::Warning:
      return "Warning";
    case LogLevel::Error:
      return "Error";
  }
  return "Info";
}

void Log::Write(LogLevel level, std::string_view text) {
  LogState& s = State();
  std::string line(text);
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.console) {
    // One line per entry, and nothing from a server's text can drive the terminal.
    const char* tag = level == LogLevel::Error ? "E " : level == LogLevel::Warning ? "W " : "I ";
    std::fprintf(stderr, "%s%s\n", tag, EscapeControls(line).c_str());
  }
  for (auto& [id, sink] : s.sinks)
    sink(level, line);
}

int Log::AddSink(Sink sink) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Ids count up from 1 and are not reused, so removing an old id twice cannot hit a newer sink.
  int id = s.nextId++;
  s.sinks.emplace(id, std::move(sink));
  return id;
}

void Log::RemoveSink(int id) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sinks.erase(id);
}

void Log::SetConsole(bool on) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.console = on;
}

bool Log::Console() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.console;
}

struct LogCapture::Store {
  mutable std::mutex mutex;
  std::vector<Line> lines;
};

LogCapture::LogCapture(bool muteConsole) : store_(new Store()), restoreConsole_(false) {
  if (muteConsole && Log::Console()) {
    Log::SetConsole(false);
    // Set only by the capture that did the muting: a nested one finds the console already off and
    // leaves it off when it ends.
    restoreConsole_ = true;
  }
  Store* store = store_;
  sinkId_ = Log::AddSink([store](LogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> lock(store->mutex);
    store->lines.push_back({level, text});
  });
}

LogCapture::~LogCapture() {
  // The order matters: RemoveSink waits for a write in progress, and after it no sink call can
  // reach the store, which can then be deleted.
  Log::RemoveSink(sinkId_);
  if (restoreConsole_) Log::SetConsole(true);
  delete store_;
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(store_->mutex);
  return store_->lines;
}

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> out;
  for (auto& l : Lines())
    out.push_back(l.text);
  return out;
}

int LogCapture::Count(std::string_view part) const {
  int n = 0;
  // Works on a copy from Lines(), and counts lines, not occurrences: "aa" adds 1 for the part "a".
  // An empty part matches every line.
  for (auto& l : Lines())
    if (l.text.find(part) != std::string::npos) ++n;
  return n;
}

int LogCapture::Count(LogLevel level) const {
  int n = 0;
  for (auto& l : Lines())
    if (l.level == level) ++n;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(store_->mutex);
  store_->lines.clear();
}

}  // namespace platform
