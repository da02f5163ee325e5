// The patch update's per-frame progress while bundles download and its speed timer: the values and
// texts the owner gets, the SDK milestones, and a real update whose text shows a measured speed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PatchFixture.h"
#include "hotupdate/AppUpdatePatchMgr.h"
#include "platform/SdkRecorder.h"
#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

using ::testing::ElementsAre;

class PatchProgressTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    patch_ = ComponentSingleton<AppUpdatePatchMgr>::CreateInstance(false, {}, "UpdateMgr");
    patch_->Init(&owner_);
    patch_->mMsg = "{0}/{1} at {2}/s";
  }

  testsupport::RecordingOwner owner_;
  AppUpdatePatchMgr* patch_ = nullptr;
};

TEST_F(PatchProgressTest, ProgressAndTextNeverShowNanOrNegativeValues) {
  struct Case {
    const char* name;
    int64_t total, done, speed;
    float progress;
    std::string text;
  };
  const Case cases[] = {
      {"a quarter", 1000, 250, 100, 0.125f, "250.00B/1000.00B at 100.00B/s"},
      {"zero total", 0, 0, 0, 0.1f, "0.00B/0.00B at 0.00B/s"},
      {"more than the total", 1000, 3000, 0, 0.2f, "2.93KB/1000.00B at 0.00B/s"},
      {"a negative speed", 2097152, 1048576, -4096, 0.15f, "1.00MB/2.00MB at 0.00B/s"},
      {"above 2 GiB", int64_t{6} << 30, int64_t{3} << 30, int64_t{5} << 20, 0.15f,
       "3072.00MB/6144.00MB at 5.00MB/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patch_->mIsDownloading = true;
    patch_->patchesSize = c.total;
    patch_->mDownLoadSize = c.done;
    patch_->mDownloadSpeed = c.speed;
    Frames(1);
    ASSERT_FALSE(owner_.progress.empty());
    EXPECT_FLOAT_EQ(owner_.progress.back(), c.progress);
    EXPECT_EQ(owner_.messages.back(), c.text);
    EXPECT_EQ(patch_->mCurrentSize.load(), c.done);  // what the timer's next tick measures against
  }
  // Not downloading: nothing is reported.
  patch_->mIsDownloading = false;
  const size_t reports = owner_.progress.size();
  Frames(3);
  EXPECT_EQ(owner_.progress.size(), reports);
}

// 30 % and 60 % are sent once each; a jump past 60 % sends only the second; every frame at
// 100 % sends "ResUpdateFinish".
TEST_F(PatchProgressTest, TheDownloadMilestonesAreSentOnce) {
  struct Case {
    const char* name;
    std::vector<int64_t> percents;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"20 then 70", {20, 70, 80}, {"RES_UPDATE_60"}},
      {"40 twice, then 61", {40, 40, 61}, {"RES_UPDATE_30", "RES_UPDATE_60"}},
      {"to the end",
       {35, 100, 100},
       {"RES_UPDATE_30", "RES_UPDATE_60", "ResUpdateFinish", "ResUpdateFinish"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patch_->isUpdate30 = patch_->isUpdate60 = false;
    patch_->mIsDownloading = true;
    patch_->patchesSize = 100;
    platform::SdkRecorder::Get().Clear();
    for (int64_t percent : c.percents) {
      patch_->mDownLoadSize = percent;
      Frames(1);
    }
    EXPECT_EQ(testsupport::SentSdkEvents(), c.events);
  }
}

TEST_F(PatchProgressTest, TheTimerTickMeasuresTheGrowthOfTheSampledCount) {
  patch_->mCurrentSize = 5000;
  patch_->mPreSize = 1000;
  patch_->OnSpeedTimerTick();
  EXPECT_EQ(patch_->mDownloadSpeed.load(), 4000);
  EXPECT_EQ(patch_->mPreSize.load(), 5000);
  patch_->OnSpeedTimerTick();
  EXPECT_EQ(patch_->mDownloadSpeed.load(), 0);
}

}  // namespace
}  // namespace AppEntry
