/*
 * Implements the tree node that the other widgets build on: its box and transforms, its
 * visibility, its listeners and the path of a click. Geometry and visibility are worked out on
 * demand by climbing the parent links, so nothing is cached that a move could make stale. A click
 * passes each widget's time gate, runs its own behaviour, then its listeners, and moves on to the
 * parent. Listeners may remove others or dispose widgets while they run, so dispatch works on
 * shared copies and checks an active flag.
 */
#include "platform/ui/Widget.h"

#include <exception>

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/ui/ColorTweener.h"
#include "platform/ui/Container.h"
#include "platform/ui/Root.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {
namespace {

// Changed without a lock, which relies on widgets being made and destroyed on the main thread.
size_t liveWidgets = 0;

int64_t UtcNowMilliseconds() {
  return (DateTime::UtcNowTicks() - DateTime::kUnixEpochTicks) / DateTime::kTicksPerMillisecond;
}

}  // namespace

// The interval is copied here, so a later change of the setting does not reach widgets that
// already exist.
Widget::Widget() : clickInterval_(Toolkit::Get().settings().uiClickInterval) {
  ++liveWidgets;
}

Widget::~Widget() {
  --liveWidgets;
}

size_t Widget::LiveCount() {
  return liveWidgets;
}

// Stops at the widget without a parent and leaves its name out, so a detached widget has an empty
// path.
std::string Widget::Path() const {
  std::string path;
  for (const Widget* w = this; w->parent_; w = w->parent_)
    path = path.empty() ? w->name_ : w->name_ + "/" + path;
  return path;
}

void Widget::RemoveFromParent() {
  if (parent_) parent_->RemoveChild(this);
}

void Widget::SetXY(float x, float y) {
  x_ = x;
  y_ = y;
}

void Widget::SetSize(float width, float height) {
  width_ = width;
  height_ = height;
  if (parent_) parent_->OnChildChanged();
}

void Widget::SetScale(float sx, float sy) {
  scaleX_ = sx;
  scaleY_ = sy;
}

void Widget::SetPivot(float px, float py, bool asAnchor) {
  pivotX_ = px;
  pivotY_ = py;
  pivotAsAnchor_ = asAnchor;
}

// With an anchored pivot the position names the pivot, so its offset is added: width 200, pivot
// 0.5 and a root 720 wide give x = 260 + 100 = 360.
void Widget::Center() {
  const Root& root = Toolkit::Get().root();
  float ax = pivotAsAnchor_ ? pivotX_ * width_ : 0;
  float ay = pivotAsAnchor_ ? pivotY_ * height_ : 0;
  SetXY((root.width() - width_) * 0.5f + ax, (root.height() - height_) * 0.5f + ay);
}

void Widget::MakeFullScreen() {
  const Root& root = Toolkit::Get().root();
  SetSize(root.width(), root.height());
}

// Applies each level's scale around its pivot, then its position, from this widget up to the top
// of its tree. With x 10, width 100, pivot 0.5 (not an anchor) and scale 2, the left edge lands at
// 60 + (0 - 50) * 2 = -40 in the parent.
Vector2 Widget::LocalToScreen(float lx, float ly) const {
  Vector2 p{lx, ly};
  for (const Widget* w = this; w; w = w->parent_) {
    float px = w->pivotX_ * w->width_, py = w->pivotY_ * w->height_;
    float bx = w->x_ + (w->pivotAsAnchor_ ? 0 : px), by = w->y_ + (w->pivotAsAnchor_ ? 0 : py);
    p = {bx + (p.x - px) * w->scaleX_, by + (p.y - py) * w->scaleY_};
  }
  return p;
}

Widget::Rect Widget::ScreenRect() const {
  // A negative scale swaps the corners, so the smaller and larger values are picked afterwards.
  Vector2 a = LocalToScreen(0, 0), b = LocalToScreen(width_, height_);
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void Widget::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (parent_) parent_->OnChildChanged();
}

bool Widget::ShownHere() const {
  if (!visible_ || disposed_) return false;
  if (displayRule_.controller.empty() || !parent_) return true;
  const Controller* c = parent_->GetController(displayRule_.controller);
  // A rule naming a controller the parent does not have leaves the widget shown.
  if (!c) return true;
  for (int page : displayRule_.pages)
    if (page == c->selectedIndex()) return true;
  return false;
}

bool Widget::VisibleInTree() const {
  const Widget* w = this;
  for (; w->parent_; w = w->parent_)
    if (!w->ShownHere()) return false;
  // The climb must end at the toolkit's root: a tree not attached to it counts as hidden.
  return w == &Toolkit::Get().root() && w->ShownHere();
}

std::shared_ptr<ColorTweener> Widget::TweenColor(const Color& startValue, const Color& endValue,
                                                 float duration) {
  auto tween = std::make_shared<ColorTweener>(weak_from_this(), startValue, endValue, duration);
  // A disposed widget still returns a tween, so callers need no null check, but the toolkit never
  // steps it.
  if (!disposed_) Toolkit::Get().AddTween(tween);
  return tween;
}

int Widget::AddEventListener(std::string_view type, EventCallback callback) {
  // 0 means that nothing was added; real ids start at 1.
  if (disposed_ || !callback) return 0;
  int id = nextSlotId_++;
  slots_.push_back(std::make_shared<Slot>(Slot{std::string(type), id, std::move(callback)}));
  return id;
}

void Widget::SetEventListener(std::string_view type, EventCallback callback) {
  RemoveEventListeners(type);
  AddEventListener(type, std::move(callback));
}

void Widget::RemoveEventListener(std::string_view type, int id) {
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if ((*it)->type != type || (*it)->id != id) continue;
    (*it)->active = false;
    slots_.erase(it);
    return;
  }
}

void Widget::RemoveEventListeners(std::string_view type) {
  // Clearing the flag matters as well as erasing: a dispatch in progress holds its own copies of
  // the slots and skips the inactive ones.
  std::erase_if(slots_, [&](const std::shared_ptr<Slot>& s) {
    if (s->type != type) return false;
    s->active = false;
    return true;
  });
}

bool Widget::HasEventListeners(std::string_view type) const {
  for (auto& s : slots_)
    if (s->type == type) return true;
  return false;
}

void Widget::DispatchEvent(std::string_view type) {
  // The copies keep the slots (and this widget) alive while a listener removes or disposes them.
  std::shared_ptr<Widget> keep = weak_from_this().lock();
  // Collected before the first call, so a listener added during the dispatch first runs at the
  // next one.
  std::vector<std::shared_ptr<Slot>> calls;
  for (auto& s : slots_)
    if (s->type == type) calls.push_back(s);
  for (auto& s : calls) {
    if (!s->active) continue;
    try {
      s->callback();
    } catch (const std::exception& e) {
      Log::Error(Format("UI listener of {0} on '{1}' failed: {2}", type, name_, e.what()));
    } catch (...) {
      Log::Error(Format("UI listener of {0} on '{1}' failed: unknown error", type, name_));
    }
  }
}

bool Widget::CheckCanClick() {
  if (clickInterval_ == 0) return true;
  int64_t now = UtcNowMilliseconds();
  int64_t since = now - lastClickTime_;
  // A clock set back (since < 0) must not lock the widget until it catches up.
  if (lastClickTime_ != 0 && since >= 0 && since < clickInterval_) {
    Log::Info(Format("点击间隔太短，忽略 {0}ms", since));
    return false;
  }
  // Only accepted clicks move the time. With an interval of 300 ms and a click accepted at 1000,
  // one at 1200 is refused and one at 1300 passes.
  lastClickTime_ = now;
  return true;
}

bool Widget::DispatchOwnClick() {
  // Checked before the gate, so a widget with nothing to run does not record a click.
  if (disposed_ || (!HasClickBehaviour() && !HasEventListeners(kClickEvent))) return false;
  if (!CheckCanClick()) return false;
  try {
    OnClickBehaviour();
  } catch (const std::exception& e) {
    Log::Error(Format("UI click of '{0}' failed: {1}", name_, e.what()));
  }
  DispatchEvent(kClickEvent);
  return true;
}

void Widget::DispatchClick() {
  std::shared_ptr<Widget> w = weak_from_this().lock();
  while (w && !w->disposed_) {
    // The result is not used: a click refused by this widget's gate still goes on to its
    // ancestors, which have gates of their own.
    w->DispatchOwnClick();
    // Read the parent afresh: a listener may have disposed this widget or its view.
    w = w->parent_ ? w->parent_->weak_from_this().lock() : nullptr;
  }
}

void Widget::Dispose() {
  if (disposed_) return;
  std::shared_ptr<Widget> keep = weak_from_this().lock();
  // Set before OnDispose so that a nested Dispose returns at once. The pointer above keeps the
  // widget alive when its parent drops the last reference.
  disposed_ = true;
  for (auto& s : slots_)
    s->active = false;
  slots_.clear();
  OnDispose();
  RemoveFromParent();
}

}  // namespace platform::ui
