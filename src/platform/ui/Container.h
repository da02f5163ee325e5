#pragma once
// A widget that holds other widgets in drawing order (later children draw above earlier ones),
// plus the controllers and transitions of that part of the tree. Package components, panels,
// layers and the root are containers.
//
//   auto view = std::dynamic_pointer_cast<ui::Container>(packages.CreateObject("Start", "MessageBoxPanel"));
//   auto title = view->GetChildAs<ui::TextField>("TxtTiltle");
//   view->GetController("CtrlMsgBoxType")->SetSelectedIndex(1);
//
// Ownership: the container owns its children, controllers and transitions; disposing it
// disposes them. Main thread only.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/Controller.h"
#include "platform/ui/Transition.h"
#include "platform/ui/Widget.h"

namespace platform::ui {

class Container : public Widget {
 public:
  Container() = default;
  ~Container() override;
  const char* kind() const override { return "component"; }

  // Appends (draws above the others); a child of another container moves here.
  void AddChild(std::shared_ptr<Widget> child);
  void AddChildAt(std::shared_ptr<Widget> child, size_t index);
  // Removes the child (nothing when it is not one); with `dispose` it is disposed as well.
  void RemoveChild(Widget* child, bool dispose = false);
  void RemoveChildren(bool dispose = false);
  const std::vector<std::shared_ptr<Widget>>& children() const { return children_; }
  size_t numChildren() const { return children_.size(); }
  // First direct child of that name, or nullptr.
  std::shared_ptr<Widget> GetChild(std::string_view name) const;
  // Children below this one by names joined with '/' ("WidgetTips/TexMsg").
  std::shared_ptr<Widget> GetChildByPath(std::string_view path) const;
  template <typename T>
  std::shared_ptr<T> GetChildAs(std::string_view name) const {
    return std::dynamic_pointer_cast<T>(GetChild(name));
  }

  void AddController(std::shared_ptr<Controller> controller);
  Controller* GetController(std::string_view name) const;
  const std::vector<std::shared_ptr<Controller>>& controllers() const { return controllers_; }

  void AddTransition(std::shared_ptr<Transition> transition);
  Transition* GetTransition(std::string_view name) const;
  const std::vector<std::shared_ptr<Transition>>& transitions() const { return transitions_; }

  // An opaque container takes touches on its own box (a dialog's background); a plain one only
  // through its children.
  bool opaque() const { return opaque_; }
  void set_opaque(bool on) { opaque_ = on; }
  bool HitsSelf() const override { return opaque_; }

 protected:
  void OnDispose() override;

 private:
  std::vector<std::shared_ptr<Widget>> children_;
  std::vector<std::shared_ptr<Controller>> controllers_;
  std::vector<std::shared_ptr<Transition>> transitions_;
  bool opaque_ = false;
};

}  // namespace platform::ui
