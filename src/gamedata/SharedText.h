#pragma once
// An immutable text shared by the rows that copy it: the text cells of the data tables
// (LuaConfigParser). Rows are copies of the row before them, so a long text is allocated once
// (one allocation), when its cell is read, and every later copy shares it; a text of up to 15
// bytes is held in place and allocates nothing.
//
//   if (row.name == "Archer") Use(row.name.view());
//
// A value; safe to read from any thread.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace AppEntry {

class SharedText {
 public:
  static constexpr size_t kInline = 15;

  SharedText() = default;
  explicit SharedText(std::string_view text) : size_(text.size()) {
    if (text.size() <= kInline) {
      if (!text.empty()) std::memcpy(inline_, text.data(), text.size());
      return;
    }
    auto chars = std::make_shared_for_overwrite<char[]>(text.size());
    std::memcpy(chars.get(), text.data(), text.size());
    chars_ = std::move(chars);
  }

  std::string_view view() const { return {size_ <= kInline ? inline_ : chars_.get(), size_}; }
  std::string str() const { return std::string(view()); }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }

 private:
  std::shared_ptr<const char[]> chars_;  // texts longer than kInline only
  size_t size_ = 0;
  char inline_[kInline] = {};
};

}  // namespace AppEntry
