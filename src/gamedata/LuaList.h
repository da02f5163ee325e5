#pragma once
// A list cell's value in the data tables: a fixed-size array made once per cell (one allocation
// for the elements and their count of references) and shared by the rows that copy it. An empty
// list cell ("nil", "{}") gives a present list with no element; a row that no cell filled has
// an absent one.
//
//   for (int32_t id : row.skills) ...;   if (row.skills && row.skills.size() > 1) ...
//
// A value; safe to read from any thread.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace AppEntry {

template <class T>
class LuaList {
 public:
  LuaList() = default;
  // A present list of `count` default elements, to be filled through data() by its maker.
  static LuaList Make(size_t count) {
    LuaList list;
    list.present_ = true;
    list.size_ = count;
    if (count) list.items_ = std::make_shared<T[]>(count);
    return list;
  }
  LuaList(std::initializer_list<T> items) : LuaList(Make(items.size())) {
    size_t i = 0;
    for (const T& v : items)
      items_[i++] = v;
  }

  explicit operator bool() const { return present_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return items_.get(); }
  T* mutableData() { return items_.get(); }
  const T* begin() const { return items_.get(); }
  const T* end() const { return items_.get() + size_; }
  const T& operator[](size_t i) const { return items_[i]; }
  std::span<const T> span() const { return {items_.get(), size_}; }
  std::vector<T> ToVector() const { return {begin(), end()}; }

  // Equal elements (two absent lists are equal too).
  friend bool operator==(const LuaList& a, const LuaList& b) {
    if (a.present_ != b.present_ || a.size_ != b.size_) return false;
    for (size_t i = 0; i < a.size_; ++i)
      if (!(a.items_[i] == b.items_[i])) return false;
    return true;
  }

 private:
  std::shared_ptr<T[]> items_;  // null when empty
  size_t size_ = 0;
  bool present_ = false;
};

}  // namespace AppEntry
