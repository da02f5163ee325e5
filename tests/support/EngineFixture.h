#pragma once
// Test fixture with a fresh engine on the virtual clock, a private temporary data folder and a
// package folder (the repository's demo package unless a test makes its own). Every test starts
// from the state of a fresh process: statics and singletons are reset first.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Engine.h"
#include "platform/Log.h"

namespace testsupport {

// A folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file below the folder (creating its parents) and returns its full path.
  std::string Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path_;
};

std::string DemoPackage();

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes a new engine (dropping the old one first) over the given package folder.
  void MakeEngine(const std::string& packagePath, platform::AppFacts facts = {});
  void MakeEngine() { MakeEngine(DemoPackage()); }
  // As a new process of the same install: the engine goes, statics reset, a new engine comes
  // over the same data folder.
  void FreshProcess(const std::string& packagePath, platform::AppFacts facts = {});
  void FreshProcess() { FreshProcess(DemoPackage()); }
  // Runs `n` frames of `dt` seconds each.
  void Frames(int n, double dt = 1.0 / 30);

  platform::Engine& engine() { return *engine_; }

  std::unique_ptr<TempDir> data_;
  std::unique_ptr<platform::Engine> engine_;
  std::unique_ptr<platform::LogCapture> log_;
};

}  // namespace testsupport
