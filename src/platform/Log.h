#pragma once
// The engine log: info, warning and error lines. Every subsystem writes through it, directly or
// through the app's log facades. Tests attach a LogCapture to read what was written.
//
//   platform::Log::Info("loaded");
//   platform::LogCapture cap;   // mutes the console while alive
//   ...; EXPECT_TRUE(cap.Contains("loaded"));
//
// Safe from any thread: lines are written under one lock, sinks are called in that lock.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);

class Log {
 public:
  using Sink = std::function<void(LogLevel, const std::string&)>;

  static void Write(LogLevel level, std::string_view text);
  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }

  // Adds a sink that sees every line; returns an id for RemoveSink.
  static int AddSink(Sink sink);
  static void RemoveSink(int id);
  // The console sink writes each line to standard error with its control characters escaped
  // (line breaks too); on by default. Other sinks get the text as written.
  static void SetConsole(bool on);
  static bool Console();
};

// Records every line written while it lives. Muting the console keeps test output readable.
class LogCapture {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };

  explicit LogCapture(bool muteConsole = true);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const;
  std::vector<std::string> Texts() const;
  // Lines whose text contains `part`.
  int Count(std::string_view part) const;
  int Count(LogLevel level) const;
  bool Contains(std::string_view part) const { return Count(part) > 0; }
  void Clear();

 private:
  struct Store;
  Store* store_;
  int sinkId_;
  bool restoreConsole_;
};

}  // namespace platform
