// Bundle files whose header or entry declares more bytes than the format allows or than memory
// holds: under an address-space limit the opens (synchronous, and asynchronous with its worker)
// and the asset loads end with no bundle or no asset and exactly one logged error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "hotupdate/BundleUtility.h"
#include "platform/AssetBundle.h"
#include "platform/Engine.h"
#include "support/BundleFixtures.h"
#include "support/EngineFixture.h"
#include "support/OutOfMemory.h"

namespace platformtest {
namespace {

using platform::AssetBundle;
using platform::LogLevel;

constexpr uint64_t kOffset = DezezOvuridIrived::BundleUtility::AssetBundleOffset;
// What the child may map beyond what it holds when the case starts.
constexpr uint64_t kHeadroom = 32ull << 20;

class BundleMemoryTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!testsupport::kMemoryLimitWorks) GTEST_SKIP() << testsupport::kNoMemoryLimit;
  }

  std::shared_ptr<AssetBundle> Open(const std::string& path, bool sync) {
    if (sync) return AssetBundle::LoadFromFile(path, 0, kOffset);
    auto request = AssetBundle::LoadFromFileAsync(path, 0, kOffset);
    Frames(1);
    return request->isDone() ? request->assetBundle() : nullptr;
  }
  platform::Asset* Load(AssetBundle& bundle, bool sync) {
    if (sync) return bundle.LoadAsset("n1");
    auto request = bundle.LoadAssetAsync("n1");
    Frames(1);
    return request->isDone() ? request->asset() : nullptr;
  }
  // "" when there was exactly one error and it names `why`; else every line logged.
  std::string OneError(const char* why) const {
    auto lines = log_->Lines();
    if (lines.size() == 1 && lines[0].level == LogLevel::Error &&
        lines[0].text.find(why) != std::string::npos)
      return "";
    std::string all = "expected one error naming '" + std::string(why) + "', got:";
    for (const auto& l : lines)
      all += "\n  " + l.text;
    return all;
  }

  testsupport::TempDir dir_;
};

TEST_F(BundleMemoryTest, DeclaredSizesNeverOutgrowTheMemoryLeft) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> inflate;
    bool opens;  // the table is sound: only the entry's load fails
    const char* why;
  };
  const std::vector<Case> cases = {
      {"a table of 3 GiB", [](const std::string& p) { testsupport::InflateTable(p, kOffset, 3u << 30); },
       false, "more than a bundle may have"},
      {"an entry of 3 GiB", [](const std::string& p) { testsupport::InflateEntry(p, kOffset, 3ull << 30); },
       false, "more than an asset may have"},
      {"a table of 60 MiB", [](const std::string& p) { testsupport::InflateTable(p, kOffset, 60u << 20); },
       false, "out of memory"},
      {"an entry of 200 MiB",
       [](const std::string& p) { testsupport::InflateEntry(p, kOffset, 200ull << 20); }, true,
       "out of memory"},
  };
  testsupport::BundleBuilder small("b1");
  small.Text("n1", "0123456789", "p1");
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = small.WriteTo(dir_.path() + "/case" + std::to_string(n++) + ".ab");
    c.inflate(path);
    for (bool sync : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (sync ? ", synchronous" : ", asynchronous"));
      testsupport::ExpectUnderMemoryLimit(kHeadroom, [&]() -> std::string {
        log_->Clear();
        std::shared_ptr<AssetBundle> bundle = Open(path, sync);
        if (!c.opens) return bundle ? "the bundle opened" : OneError(c.why);
        if (!bundle) return "the bundle did not open: " + OneError(c.why);
        if (Load(*bundle, sync)) return "the asset loaded";
        return OneError(c.why);
      });
    }
  }
}

}  // namespace
}  // namespace platformtest
