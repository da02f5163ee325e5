/*
 * Checks how a wrapped object's sprite mask gets its sorting orders when the host is given a
 * rendering order. The mask itself takes the host's order, while its back and front limits enclose
 * the span of the renderers listed in RenderMaskOrder.
 */
#include "ui/RenderMaskOrder.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/Engine.h"
#include "platform/SpriteMask.h"
#include "platform/ui/EngineObjectHost.h"
#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

class RenderMaskOrderTest : public testsupport::EngineTest {
 protected:
  // A wrapped object with a sprite mask that carries the span of two renderers elsewhere.
  void SetUp() override {
    EngineTest::SetUp();
    target_ = engine().CreateGameObject("Effect");
    auto* maskGo = engine().CreateGameObject("Mask", target_);
    mask_ = maskGo->AddComponent<platform::SpriteMask>();
    span_ = maskGo->AddComponent<RenderMaskOrder>();
    a_ = engine().CreateGameObject("A")->AddComponent<platform::Renderer>();
    b_ = engine().CreateGameObject("B")->AddComponent<platform::Renderer>();
    // The null in the middle checks that empty entries are skipped.
    span_->ArrayRenders = {a_, nullptr, b_};
    host_.SetWrapTarget(target_, false);
  }
  platform::GameObject* target_ = nullptr;
  platform::SpriteMask* mask_ = nullptr;
  RenderMaskOrder* span_ = nullptr;
  platform::Renderer* a_ = nullptr;
  platform::Renderer* b_ = nullptr;
  platform::ui::EngineObjectHost host_;
};

// The limits lie one outside the span: 5 to 9 gives 4 and 10. Moving the renderers to 20 and 24
// raises the front to 25, but the back stays at 4 because the earlier minimum is kept.
TEST_F(RenderMaskOrderTest, SpanOnlyWidensAcrossAssignments) {
  span_->minorder = 5;
  span_->maxorder = 9;
  a_->sortingOrder = 5;
  b_->sortingOrder = 9;
  host_.SetRenderingOrder(3);
  EXPECT_TRUE(host_.masking());
  EXPECT_EQ(mask_->sortingOrder, 3);
  EXPECT_EQ(mask_->backSortingOrder, 4);
  EXPECT_EQ(mask_->frontSortingOrder, 10);

  a_->sortingOrder = 20;
  b_->sortingOrder = 24;
  host_.SetRenderingOrder(3);
  EXPECT_EQ(mask_->backSortingOrder, 4);
  EXPECT_EQ(mask_->frontSortingOrder, 25);
}

// One below the minimum or above the maximum would overflow int32_t, so the limits must stay put.
TEST_F(RenderMaskOrderTest, OrdersSaturateAtTheLimits) {
  using Limits = std::numeric_limits<int32_t>;
  a_->sortingOrder = Limits::min();
  b_->sortingOrder = Limits::max();
  host_.SetRenderingOrder(0);
  EXPECT_EQ(mask_->backSortingOrder, Limits::min());
  EXPECT_EQ(mask_->frontSortingOrder, Limits::max());
}

// Without a mask the order goes straight to the renderer.
TEST_F(RenderMaskOrderTest, NoMaskNoSpan) {
  platform::ui::EngineObjectHost plain;
  auto* go = engine().CreateGameObject("Plain");
  auto* r = go->AddComponent<platform::Renderer>();
  plain.SetWrapTarget(go, false);
  plain.SetRenderingOrder(8);
  EXPECT_EQ(r->sortingOrder, 8);
  EXPECT_FALSE(plain.masking());
}

}  // namespace
}  // namespace AppEntry
