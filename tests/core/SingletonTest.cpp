/*
 * Follows one singleton type through first use, reset and remaking by counting its constructor and
 * destructor runs. The counters are globals because they must outlive the instances they count.
 */
#include "core/Singleton.h"

#include <gtest/gtest.h>

#include "platform/TestReset.h"

namespace AppEntry {
namespace {

int constructed = 0;
int destroyed = 0;

class Probe : public Singleton<Probe> {
 public:
  Probe() { ++constructed; }
  ~Probe() { ++destroyed; }
  int value = 0;
};

class SingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TestReset::ResetAll();
    // Cleared after the reset, because the reset can delete a Probe left by the previous test,
    // which adds to destroyed.
    constructed = destroyed = 0;
  }
};

TEST_F(SingletonTest, MadeOnFirstUseAndKept) {
  EXPECT_EQ(constructed, 0);
  Probe& first = Probe::Instance();
  first.value = 7;
  EXPECT_EQ(&Probe::Instance(), &first);
  EXPECT_EQ(Probe::Instance().value, 7);
  EXPECT_EQ(constructed, 1);
}

TEST_F(SingletonTest, ResetDeletesItAndTheNextUseMakesAFreshOne) {
  Probe::Instance().value = 7;
  platform::TestReset::ResetAll();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(Probe::Instance().value, 0);
  EXPECT_EQ(constructed, 2);
  // The reset is registered once per type, however often the instance is remade.
  platform::TestReset::ResetAll();
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace AppEntry
