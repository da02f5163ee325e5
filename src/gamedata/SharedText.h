#pragma once
// An immutable text shared by the rows that copy it: the text cells of the data tables
// (LuaConfigParser). Rows are copies of the row before them, so a text is allocated once, when
// its cell is read, and every later copy shares it. The empty text allocates nothing.
//
//   if (row.name == "Archer") Use(row.name.view());
//
// A value; safe to read from any thread, as a const std::string is.
#include <memory>
#include <string>
#include <string_view>

namespace AppEntry {

class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string_view text)
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(text)) {}

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  std::string_view view() const { return str(); }
  bool empty() const { return !text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;  // null for the empty text
};

}  // namespace AppEntry
