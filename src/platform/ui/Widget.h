#pragma once
// Base of every object in the UI toolkit's retained tree: a name, a box (position, size,
// scale, pivot), visibility and touchability, a colour, event listeners by type and the click
// gate. Containers hold widgets; the stage hit-tests them and dispatches clicks to them.
//
//   auto btn = std::dynamic_pointer_cast<ui::Button>(view->GetChild("BtnOK"));
//   btn->SetClick([this] { OnClickOK(); });   // replaces the previous click listener
//
// Ownership: widgets live in std::shared_ptr; a container owns its children, callers keep
// shared or weak pointers. Dispose() detaches the widget and makes it inert; it is safe during
// the widget's own event dispatch (the dispatch keeps it alive until it returns).
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Math.h"

namespace platform::ui {

class Container;
class ColorTweener;

using EventCallback = std::function<void()>;

// The click event type; other types are free texts ("onKeyboardDone", ...).
inline constexpr std::string_view kClickEvent = "onClick";

// A widget shown only while a controller of its parent is on one of the listed pages.
struct DisplayRule {
  std::string controller;
  std::vector<int> pages;
};

class Widget : public std::enable_shared_from_this<Widget> {
 public:
  Widget();
  virtual ~Widget();
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // The kind's name in dumps ("widget", "text", "button", ...).
  virtual const char* kind() const { return "widget"; }

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  // Name of the engine-side display object; the widget's name unless set.
  const std::string& displayName() const { return displayName_.empty() ? name_ : displayName_; }
  void set_displayName(std::string name) { displayName_ = std::move(name); }

  Container* parent() const { return parent_; }
  // Names from the root down, joined by '/' (the root itself is not named).
  std::string Path() const;
  void RemoveFromParent();

  // --- box, in the parent's units ---
  float x() const { return x_; }
  float y() const { return y_; }
  float width() const { return width_; }
  float height() const { return height_; }
  float scaleX() const { return scaleX_; }
  float scaleY() const { return scaleY_; }
  float pivotX() const { return pivotX_; }
  float pivotY() const { return pivotY_; }
  bool pivotAsAnchor() const { return pivotAsAnchor_; }
  void SetXY(float x, float y);
  void SetSize(float width, float height);
  void SetScale(float sx, float sy);
  // With `asAnchor` the position names where the pivot lies in the parent; otherwise it names
  // the unscaled top-left corner and scaling happens around the pivot.
  void SetPivot(float px, float py, bool asAnchor = false);
  // Places the widget in the middle of the toolkit's root.
  void Center();
  // Sizes the widget to the root (its position stays).
  void MakeFullScreen();
  // The widget's box in screen pixels (through every ancestor's transform, the root's content
  // scale included): left, top, right, bottom.
  struct Rect {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(float px, float py) const { return px >= left && px < right && py >= top && py < bottom; }
  };
  Rect ScreenRect() const;
  // A point of the widget's own box (0..width, 0..height) in screen pixels.
  Vector2 LocalToScreen(float lx, float ly) const;

  // --- appearance ---
  bool visible() const { return visible_; }
  void SetVisible(bool visible);
  bool touchable() const { return touchable_; }
  void set_touchable(bool on) { touchable_ = on; }
  const Color& color() const { return color_; }
  void SetColor(const Color& c) { color_ = c; }
  void SetDisplayRule(DisplayRule rule) { displayRule_ = std::move(rule); }
  const DisplayRule& displayRule() const { return displayRule_; }
  // Visible itself and by its display rule (not counting ancestors).
  bool ShownHere() const;
  // Shown here and so is every ancestor, up to the toolkit's root.
  bool VisibleInTree() const;

  // A tween of the widget's colour over `duration` seconds, stepped by the toolkit.
  std::shared_ptr<ColorTweener> TweenColor(const Color& startValue, const Color& endValue, float duration);

  // --- events ---
  // Adds a listener; returns its id.
  int AddEventListener(std::string_view type, EventCallback callback);
  // Makes `callback` the only listener of the type (none when it is empty).
  void SetEventListener(std::string_view type, EventCallback callback);
  void RemoveEventListener(std::string_view type, int id);
  void RemoveEventListeners(std::string_view type);
  bool HasEventListeners(std::string_view type) const;
  // Calls the type's listeners in the order they were added. A listener removed meanwhile is
  // skipped; an exception is logged and the others still run.
  void DispatchEvent(std::string_view type);

  // Click listeners: Set replaces, Add appends, Clear removes all.
  void SetClick(EventCallback callback) { SetEventListener(kClickEvent, std::move(callback)); }
  int AddClick(EventCallback callback) { return AddEventListener(kClickEvent, std::move(callback)); }
  void ClearClick() { RemoveEventListeners(kClickEvent); }

  // --- the click gate ---
  // Milliseconds; set at creation from Settings::uiClickInterval. 0: no gate.
  int64_t clickInterval() const { return clickInterval_; }
  void SetClickInterval(int64_t ms) { clickInterval_ = ms; }
  int64_t lastClickTime() const { return lastClickTime_; }
  // True when a click now may reach the listeners (and records it as the last accepted click);
  // false, with the log line, when it comes too soon after the last accepted one.
  bool CheckCanClick();
  // A click as the stage delivers it: the gate, the widget's own click behaviour (a button's
  // sound and toggle), the click listeners; then the same for each ancestor (bubbling).
  void DispatchClick();

  // Whether a touch on the widget's own box hits it (children aside). Labels let touches
  // through; containers only when opaque.
  virtual bool HitsSelf() const { return true; }

  // Detaches the widget from its parent and makes it inert: no listeners, no tweens; a
  // container disposes its children. Idempotent.
  void Dispose();
  bool disposed() const { return disposed_; }

  // Widgets alive in the process (for leak checks).
  static size_t LiveCount();

 protected:
  // A widget's own reaction to an accepted click, before its listeners (buttons).
  virtual bool HasClickBehaviour() const { return false; }
  virtual void OnClickBehaviour() {}
  virtual void OnDispose() {}
  // Called on the parent when a child's visibility or size changed (lists re-lay out).
  virtual void OnChildChanged() {}

 private:
  friend class Container;
  struct Slot {
    std::string type;
    int id;
    EventCallback callback;
    bool active = true;
  };
  bool DispatchOwnClick();

  std::string name_;
  std::string displayName_;
  Container* parent_ = nullptr;  // not owned: the parent owns this widget and clears it on removal
  float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  float scaleX_ = 1, scaleY_ = 1;
  float pivotX_ = 0, pivotY_ = 0;
  bool pivotAsAnchor_ = false;
  bool visible_ = true;
  bool touchable_ = true;
  Color color_{1, 1, 1, 1};
  DisplayRule displayRule_;
  std::vector<std::shared_ptr<Slot>> slots_;
  int nextSlotId_ = 1;
  int64_t clickInterval_ = 0;
  int64_t lastClickTime_ = 0;
  bool disposed_ = false;
};

}  // namespace platform::ui
