/*
 * Wraps a game object in an EngineObjectHost and checks what happens to the materials of its
 * renderers: whether they are cloned, which render queue they get, and when the originals return.
 * The fixture's setSpineMaterial hook records each original and its clone, so the tests can
 * compare them with what the renderers hold. The last test leaves the host aside and checks where
 * SkeletonAnimation gets its shaders.
 */
#include "platform/ui/EngineObjectHost.h"

#include <gmock/gmock.h>

#include "platform/Renderer.h"
#include "platform/SkeletonAnimation.h"
#include "platform/ui/Graph.h"
#include "platform/ui/ToolkitTestSupport.h"

namespace platform::ui {
namespace {

TEST(RenderQueueRuleTest, NotEqualForcesTransparentLEqualOnlyRaisesLowerQueues) {
  struct Case {
    int queue;
    int notEqual;
    int lEqual;
  };
  // NotEqual sends 4000 down to 3000 as well as 1000 up to it. LEqual is only a floor: 2999 rises
  // to 3000, while 3001 stays.
  const Case cases[] = {
      {1000, 3000, 3000}, {2999, 3000, 3000}, {3000, 3000, 3000}, {3001, 3000, 3001}, {4000, 3000, 4000}};
  for (const Case& c : cases) {
    EXPECT_EQ(EngineObjectHost::QueueFor(ChangeRenderQueueType::NotEqual, c.queue), c.notEqual) << c.queue;
    EXPECT_EQ(EngineObjectHost::QueueFor(ChangeRenderQueueType::LEqual, c.queue), c.lEqual) << c.queue;
  }
}

class EngineObjectHostTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    target_ = engine().CreateGameObject("Anim");
    // The second renderer sits on a child, so wrapping the target has to reach the objects below
    // it too.
    GameObject* part = engine().CreateGameObject("Part", target_);
    auto* r1 = target_->AddComponent<Renderer>();
    auto* r2 = part->AddComponent<Renderer>();
    // The queues lie on either side of 3000: both rules raise 2000, but only NotEqual changes
    // 3100.
    body_ = std::make_shared<Material>(Material{"Body", nullptr, 2000});
    glow_ = std::make_shared<Material>(Material{"Glow", nullptr, 3100});
    r1->sharedMaterials = {body_};
    r2->sharedMaterials = {glow_};
    renderers_ = {r1, r2};
    // The hook only records. The clones that the tests find in the renderers were therefore put
    // there by the host.
    tk().hooks().setSpineMaterial = [this](GameObject* t, std::shared_ptr<Material> from,
                                           std::shared_ptr<Material> to) {
      calls_.push_back({t, from, to});
    };
  }
  struct Call {
    GameObject* target;
    std::shared_ptr<Material> from, to;
  };
  GameObject* target_ = nullptr;
  std::vector<Renderer*> renderers_;
  std::shared_ptr<Material> body_, glow_;
  std::vector<Call> calls_;
};

TEST_F(EngineObjectHostTest, CloningASpineTargetHandsEachCloneToTheHookAndTheRuleSetsTheClones) {
  auto host = std::make_shared<EngineObjectHost>();
  // Chosen before the wrap, since the default NotEqual would bring the 3100 of the glow clone down
  // to 3000.
  host->SetChangeRenderQueueType(ChangeRenderQueueType::LEqual);
  host->SetWrapTarget(target_, true, true);
  EXPECT_TRUE(host->isSpine());
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].target, target_);
  EXPECT_EQ(calls_[0].from, body_);
  // The hook gets the very clone the renderer now uses, not a further copy.
  EXPECT_EQ(calls_[0].to, renderers_[0]->sharedMaterials[0]);
  EXPECT_NE(calls_[0].to, body_);
  EXPECT_EQ(calls_[1].from, glow_);
  // The rule works on the clones; the shared materials stay as they were.
  EXPECT_EQ(renderers_[0]->sharedMaterials[0]->renderQueue, 3000);
  EXPECT_EQ(renderers_[1]->sharedMaterials[0]->renderQueue, 3100);
  EXPECT_EQ(body_->renderQueue, 2000);

  auto graph = Add<Graph>("ImgSpine", 0, 0, 10, 10);
  graph->SetNativeObject(host);
  // Leaves the graph as the only holder. If this reference stayed, disposing the graph would not
  // end the host and the clones would remain.
  host.reset();
  graph->Dispose();  // the last holder goes: the originals come back
  EXPECT_EQ(renderers_[0]->sharedMaterials[0], body_);
  EXPECT_EQ(renderers_[1]->sharedMaterials[0], glow_);
}

TEST_F(EngineObjectHostTest, WithoutCloningTheRuleSetsTheSharedMaterialsAndNoHookRuns) {
  EngineObjectHost host;
  host.SetWrapTarget(target_, false, true);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(body_->renderQueue, 3000);  // NotEqual by default
  // Lowered from 3100. With no clone in between, the change lands on the material that everything
  // sharing it uses.
  EXPECT_EQ(glow_->renderQueue, 3000);

  EngineObjectHost plain;  // not an animation: clones, but nothing for the hook
  // The first host left this at 3000. Back at 3100 it can tell the rules apart: LEqual keeps it,
  // NotEqual would lower it.
  glow_->renderQueue = 3100;
  plain.SetChangeRenderQueueType(ChangeRenderQueueType::LEqual);
  plain.SetWrapTarget(target_, true, false);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(renderers_[1]->sharedMaterials[0]->renderQueue, 3100);
}

TEST_F(EngineObjectHostTest, AnimationShadersComeThroughTheHookOrNotAtAll) {
  GameObject* a = engine().CreateGameObject("A");
  // Made before shaderFind is set, so both shaders stay null. The lookup happens as the component
  // is added.
  auto* unbound = a->AddComponent<SkeletonAnimation>();
  EXPECT_EQ(unbound->skeletonShader, nullptr);
  EXPECT_EQ(unbound->ghostShader, nullptr);
  std::vector<std::string> asked;
  tk().hooks().shaderFind = [&](const std::string& name) {
    asked.push_back(name);
    return std::make_shared<Shader>(Shader{name});
  };
  auto* bound = engine().CreateGameObject("B")->AddComponent<SkeletonAnimation>();
  ASSERT_NE(bound->skeletonShader, nullptr);
  EXPECT_EQ(bound->skeletonShader->name, SkeletonAnimation::kSkeletonShaderName);
  EXPECT_EQ(bound->ghostShader->name, SkeletonAnimation::kGhostShaderName);
  // One request for each of the two shaders, both from the second component.
  EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
}  // namespace platform::ui
