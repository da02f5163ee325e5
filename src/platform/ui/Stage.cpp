/*
 * Turns a touch into at most one click on the widget that lay under it when it began. TouchBegin
 * stores the point and a weak reference to the target; TouchEnd clicks that target if it still
 * exists and the touch stayed close.
 */
#include "platform/ui/Stage.h"

#include <cmath>

#include "platform/ui/Container.h"
#include "platform/ui/Root.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {
namespace {

// Searches children last to first and before their container, so the topmost widget wins. A hidden
// or untouchable widget takes its whole subtree out of the search.
std::shared_ptr<Widget> Hit(const std::shared_ptr<Widget>& w, float x, float y) {
  if (!w->ShownHere() || !w->touchable()) return nullptr;
  if (auto* c = dynamic_cast<Container*>(w.get())) {
    const auto& kids = c->children();
    for (size_t i = kids.size(); i-- > 0;)
      if (auto h = Hit(kids[i], x, y)) return h;
  }
  if (w->HitsSelf() && w->ScreenRect().Contains(x, y)) return w;
  return nullptr;
}

}  // namespace

void Stage::SetClickTestThreshold(int value) {
  saved_ = threshold_;
  default_ = value;
  threshold_ = value;
}

void Stage::RecoverClickTestThreshold() {
  threshold_ = saved_;
  default_ = kDefaultClickTestThreshold;
}

std::shared_ptr<Widget> Stage::HitTest(float x, float y) const {
  return Hit(Toolkit::Get().rootPtr(), x, y);
}

void Stage::TouchBegin(float x, float y) {
  touching_ = true;
  beginX_ = x;
  beginY_ = y;
  touchTarget_ = HitTest(x, y);
}

void Stage::TouchEnd(float x, float y) {
  if (!touching_) return;
  touching_ = false;
  std::shared_ptr<Widget> target = touchTarget_.lock();
  touchTarget_.reset();
  if (!target || target->disposed()) return;
  // Each axis is compared alone: at 50, a move of (50, 50) still clicks and (51, 0) does not.
  if (std::fabs(x - beginX_) > static_cast<float>(threshold_) ||
      std::fabs(y - beginY_) > static_cast<float>(threshold_))
    return;
  target->DispatchClick();
}

}  // namespace platform::ui
