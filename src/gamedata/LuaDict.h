#pragma once
// A dictionary cell's value in the data tables: text keys to values, in cell order, made once per
// cell (one allocation) and shared by the rows that copy it. Keys are unique (the parser refuses
// a duplicate); lookups compare keys in order, which suits the few keys such cells hold.
//
//   if (const int32_t* hp = row.attrs.find("hp")) Use(*hp);
//
// A value; safe to read from any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "gamedata/LuaList.h"

namespace AppEntry {

template <class T>
class LuaDict {
 public:
  using Entry = std::pair<std::string, T>;

  LuaDict() = default;
  explicit LuaDict(LuaList<Entry> entries) : entries_(std::move(entries)) {}

  explicit operator bool() const { return static_cast<bool>(entries_); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry* begin() const { return entries_.begin(); }
  const Entry* end() const { return entries_.end(); }

  const T* find(std::string_view key) const {
    for (const Entry& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  size_t count(std::string_view key) const { return find(key) ? 1 : 0; }

  // The same keys with equal values, whatever their order.
  friend bool operator==(const LuaDict& a, const LuaDict& b) {
    if (static_cast<bool>(a) != static_cast<bool>(b) || a.size() != b.size()) return false;
    for (const Entry& e : a) {
      const T* other = b.find(e.first);
      if (!other || !(*other == e.second)) return false;
    }
    return true;
  }

 private:
  LuaList<Entry> entries_;
};

}  // namespace AppEntry
