#pragma once
// A parsed version list: its entries by bundle name, kept in the order of the list. The patch
// update walks a list in that order (downloads, the MD5 map's "first entry wins"), so the order
// is part of the data, not an accident of the container.
//
//   AssetInfoMap list;
//   list.Add({"ui/main", md5, 1024});             // false, and nothing changes, for a known name
//   if (const AssetInfo* info = list.find("ui/main")) ...
//   for (const AssetInfo& info : list) ...      // list order
//
// Entries are read-only once added, so the name index can never go stale. A plain value type;
// one instance belongs to one thread at a time.
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "hotupdate/AssetInfo.h"

namespace DezezOvuridIrived {

class AssetInfoMap {
 public:
  using const_iterator = std::deque<AssetInfo>::const_iterator;

  AssetInfoMap() = default;
  AssetInfoMap(std::initializer_list<AssetInfo> entries) {
    for (const AssetInfo& info : entries)
      Add(info);
  }
  // The index holds views of the names inside `entries_`; a deque never moves its elements,
  // but a copy has elements of its own, so it indexes them anew.
  AssetInfoMap(const AssetInfoMap& other) : entries_(other.entries_) { Reindex(); }
  AssetInfoMap& operator=(const AssetInfoMap& other) {
    if (this != &other) {
      entries_ = other.entries_;
      Reindex();
    }
    return *this;
  }
  AssetInfoMap(AssetInfoMap&& other) noexcept { swap(other); }
  AssetInfoMap& operator=(AssetInfoMap&& other) noexcept {
    AssetInfoMap taken(std::move(other));
    swap(taken);
    return *this;
  }
  void swap(AssetInfoMap& other) noexcept {
    entries_.swap(other.entries_);
    index_.swap(other.index_);
  }

  // Appends the entry unless its name is there already: the first entry of a name wins.
  bool Add(AssetInfo info) {
    if (index_.contains(info.AssetBundleName)) return false;
    entries_.push_back(std::move(info));
    index_.emplace(entries_.back().AssetBundleName, entries_.size() - 1);
    return true;
  }

  // The entry of `name`, or null.
  const AssetInfo* find(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second];
  }
  bool contains(std::string_view name) const { return index_.contains(name); }
  // The entry of `name`; throws std::out_of_range when there is none.
  const AssetInfo& at(std::string_view name) const {
    if (const AssetInfo* info = find(name)) return *info;
    throw std::out_of_range("no version-list entry named " + std::string(name));
  }

  // Room in the name index for `count` entries, so that a large list does not rehash as it grows.
  void reserve(size_t count) { index_.reserve(count); }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    index_.clear();
    entries_.clear();
  }

  // Entries in list order.
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Equal when the same entries stand in the same order.
  bool operator==(const AssetInfoMap& other) const { return entries_ == other.entries_; }

 private:
  void Reindex() {
    index_.clear();
    index_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
      index_.emplace(entries_[i].AssetBundleName, i);
  }

  std::deque<AssetInfo> entries_;
  std::unordered_map<std::string_view, size_t> index_;  // name -> position in entries_
};

}  // namespace DezezOvuridIrived
