#pragma once
// Programs of the project run as child processes by tests: a tool run to its end with both output
// streams read apart, or a server that runs while the test does. No shell: the arguments go to
// the program as they are, standard input is /dev/null.
//
//   testsupport::ProgramRun run = testsupport::RunProgram(ToolPath("bundletool"), {"--help"});
//   testsupport::BackgroundProgram cdn(ToolPath("cdnserver"), {"--root", dir, "--port", "0"});
//
// Main thread only.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// The path of a program this build made, by its folder below the build folder and its name
// ("tools", "cdnserver"), found from the running test program's own place.
std::string BuiltProgram(const std::string& folder, const std::string& name);

struct ProgramRun {
  int code = -1;  // the exit status; -1 when it did not exit
  std::string out;
  std::string err;
};
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args);

// Started by the constructor with its output streams sent to /dev/null; SIGTERM and a wait in
// Stop and the destructor (SIGKILL after 5 seconds).
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& path, const std::vector<std::string>& args);
  ~BackgroundProgram() { Stop(); }
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool started() const { return pid_ > 0; }
  void Stop();

 private:
  pid_t pid_ = -1;
};

// Started by the constructor with both output streams written to `outputFile`, for a test that
// ends the program at a moment of its choice (Kill sends SIGKILL) or waits for its end. The
// destructor kills and reaps a program still running.
class SpawnedProgram {
 public:
  SpawnedProgram(const std::string& path, const std::vector<std::string>& args,
                 const std::string& outputFile);
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits up to `seconds` for the end; true once it ended.
  bool Wait(double seconds);
  // SIGKILL and reap; a program that already ended keeps its status.
  void Kill();
  bool ended() const { return ended_; }
  // After the end: the exit status (-1 when a signal ended it) and the ending signal (0 when it
  // exited).
  int exitCode() const { return exitCode_; }
  int signal() const { return signal_; }

 private:
  void Reap(int status);
  pid_t pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  int signal_ = 0;
};

}  // namespace testsupport
