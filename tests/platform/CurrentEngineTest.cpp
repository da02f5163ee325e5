#include <gtest/gtest.h>

#include <memory>

#include "support/EngineFixture.h"

namespace platformtest {
namespace {

using CurrentEngineTest = testsupport::EngineTest;

TEST_F(CurrentEngineTest, CurrentIsTheNewestEngineStillAlive) {
  platform::Engine* first = engine_.get();
  EXPECT_EQ(platform::Engine::Current(), first);

  auto second = std::make_unique<platform::Engine>();
  auto third = std::make_unique<platform::Engine>();
  EXPECT_EQ(&platform::Engine::Get(), third.get());

  second.reset();  // out of order: the newest stays current
  EXPECT_EQ(platform::Engine::Current(), third.get());
  third.reset();  // never the one destroyed before
  EXPECT_EQ(platform::Engine::Current(), first);

  engine_.reset();
  EXPECT_EQ(platform::Engine::Current(), nullptr);
}

}  // namespace
}  // namespace platformtest
