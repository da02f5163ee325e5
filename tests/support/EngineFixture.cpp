/*
 * Gives each test a private temporary folder and an engine built over it, and takes both back to a
 * clean start. The engine is dropped before the platform's statics are reset, so it is never torn
 * down against state that was already cleared.
 */
#include "support/EngineFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/DateTime.h"
#include "platform/TestReset.h"

namespace testsupport {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "launcher-test-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer.
  char* made = ::mkdtemp(tmpl.data());
  if (!made) std::abort();
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, as a destructor must not.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  return p.string();
}

std::string DemoPackage() {
  return LAUNCHER_DEMO_PACKAGE_DIR;
}

void EngineTest::SetUp() {
  engine_.reset();
  platform::TestReset::ResetAll();
  platform::DateTime::SetUtcNowForTest(std::nullopt);
  log_ = std::make_unique<platform::LogCapture>();
  data_ = std::make_unique<TempDir>();
  MakeEngine();
}

void EngineTest::TearDown() {
  engine_.reset();
  platform::TestReset::ResetAll();
  platform::DateTime::SetUtcNowForTest(std::nullopt);
  log_.reset();
}

void EngineTest::MakeEngine(const std::string& packagePath, platform::AppFacts facts) {
  engine_.reset();
  platform::EngineConfig config;
  config.app = std::move(facts);
  // Set after the facts are copied in, so paths given in them are overridden.
  config.app.packagePath = packagePath;
  config.app.dataPath = data_->path() + "/data";
  config.virtualClock = true;
  engine_ = std::make_unique<platform::Engine>(config);
}

void EngineTest::FreshProcess(const std::string& packagePath, platform::AppFacts facts) {
  engine_.reset();
  // Unlike SetUp, this keeps data_, log_ and the test clock setting, so files saved earlier
  // remain.
  platform::TestReset::ResetAll();
  MakeEngine(packagePath, std::move(facts));
}

void EngineTest::Frames(int n, double dt) {
  for (int i = 0; i < n; ++i)
    engine_->RunFrame(dt);
}

}  // namespace testsupport
