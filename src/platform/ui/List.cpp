/*
 * Recycles rows by address. AddItemFromPool takes a widget from pool_ or has the packages make
 * one, and notes its address in itemUrls_; RemoveChildToPool uses that note to file it back. Each
 * change of the children runs Layout.
 */
#include "platform/ui/List.h"

#include "platform/ui/Packages.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {

void List::SetLayout(ListLayout layout, float gap) {
  layout_ = layout;
  gap_ = gap;
  Layout();
}

std::shared_ptr<Widget> List::AddItemFromPool(const std::string& url) {
  const std::string& address = url.empty() ? defaultItem_ : url;
  // Forgets widgets that have died, so the map does not grow with them.
  std::erase_if(itemUrls_, [](auto& entry) { return entry.second.item.expired(); });
  std::shared_ptr<Widget> item;
  auto& pooled = pool_[address];
  if (!pooled.empty()) {
    item = std::move(pooled.back());
    pooled.pop_back();
  } else {
    item = Toolkit::Get().packages().CreateObjectFromURL(address);
    if (!item) return nullptr;
  }
  itemUrls_[item.get()] = ItemUrl{item, address};
  AddChild(item);
  return item;
}

void List::RemoveChildToPool(Widget* child) {
  auto url = itemUrls_.find(child);
  // The raw pointer alone could match a dead item's record; the weak pointer must still lead to
  // this very widget.
  bool known = url != itemUrls_.end() && url->second.item.lock().get() == child;
  for (auto& c : children())
    if (c.get() == child) {
      std::shared_ptr<Widget> keep = c;
      if (!known) {
        RemoveChild(child, true);  // not made from an address: nothing to pool it under
        return;
      }
      RemoveChild(child);
      pool_[url->second.url].push_back(std::move(keep));
      itemUrls_.erase(url);
      return;
    }
}

void List::RemoveChildrenToPool() {
  // A copy, because each removal changes the list being walked.
  auto items = children();
  for (auto& c : items)
    RemoveChildToPool(c.get());
}

size_t List::poolSize() const {
  size_t n = 0;
  for (auto& [url, items] : pool_)
    n += items.size();
  return n;
}

void List::Layout() {
  // Stops a nested call, should moving a child lead back here.
  if (layingOut_) return;
  layingOut_ = true;
  float at = 0;
  for (auto& c : children()) {
    if (!c->ShownHere()) continue;
    if (layout_ == ListLayout::Column) {
      c->SetXY(c->x(), at);
      // Unscaled heights 20 and 30 with gap 5 put the children at 0 and 25, the next at 60.
      at += c->height() * c->scaleY() + gap_;
    } else {
      c->SetXY(at, c->y());
      at += c->width() * c->scaleX() + gap_;
    }
  }
  layingOut_ = false;
}

void List::OnDispose() {
  // Pooled items are not children, so the base class would not reach them.
  for (auto& [url, items] : pool_)
    for (auto& item : items)
      item->Dispose();
  pool_.clear();
  itemUrls_.clear();
  Container::OnDispose();
}

}  // namespace platform::ui
