#pragma once
// A container that lays its visible children out in a column or a row and keeps removed items
// in a pool by address, so that rows can be rebuilt without making new widgets.
//
//   list->RemoveChildrenToPool();
//   auto row = list->AddItemFromPool("ui://Start/NetworkDiagnosticDetails");
//
// Pooled items belong to the list (disposed with it). Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Container.h"

namespace platform::ui {

enum class ListLayout { Column, Row };

class List : public Container {
 public:
  const char* kind() const override { return "list"; }

  const std::string& defaultItem() const { return defaultItem_; }
  void SetDefaultItem(std::string url) { defaultItem_ = std::move(url); }
  void SetLayout(ListLayout layout, float gap);

  // An item of that address (the default item when empty) from the pool, else made from its
  // package; appended. Null, with a logged error, when the address names nothing.
  std::shared_ptr<Widget> AddItemFromPool(const std::string& url = "");
  void RemoveChildToPool(Widget* child);
  void RemoveChildrenToPool();
  size_t poolSize() const;

  // Places the visible children one after another.
  void Layout();

 protected:
  void OnChildChanged() override { Layout(); }
  void OnDispose() override;

 private:
  std::string defaultItem_;
  ListLayout layout_ = ListLayout::Column;
  float gap_ = 0;
  std::map<std::string, std::vector<std::shared_ptr<Widget>>> pool_;
  struct ItemUrl {
    std::weak_ptr<Widget> item;  // tells a live item from a new one at a reused address
    std::string url;
  };
  std::map<const Widget*, ItemUrl> itemUrls_;  // the address each item of this list came from
  bool layingOut_ = false;
};

}  // namespace platform::ui
