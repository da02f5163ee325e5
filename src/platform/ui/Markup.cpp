#include "platform/ui/Markup.h"

#include <cctype>
#include <charconv>

#include "platform/Ascii.h"

namespace platform::ui {
namespace {

enum class Tag { None, Color, Bold, Italic, Underline, Size, Font, Url, Img };

// Matches exactly, so the caller must lower-case the name first.
Tag Handler(std::string_view lowerName) {
  if (lowerName == "color") return Tag::Color;
  if (lowerName == "b") return Tag::Bold;
  if (lowerName == "i") return Tag::Italic;
  if (lowerName == "u") return Tag::Underline;
  if (lowerName == "size") return Tag::Size;
  if (lowerName == "font") return Tag::Font;
  if (lowerName == "url") return Tag::Url;
  if (lowerName == "img") return Tag::Img;
  return Tag::None;
}

struct Builder {
  std::vector<Markup::Run> runs;
  std::vector<std::pair<Tag, Markup::Style>> stack;  // the style before each open tag
  Markup::Style style;

  void Append(std::string_view text) {
    if (text.empty()) return;
    // Text joins the last run while the style is equal, so "a[b][/b]c" makes the single run "ac".
    if (runs.empty() || !(runs.back().style == style)) runs.push_back({std::string(), style});
    runs.back().text += text;
  }
  void Open(Tag tag, std::string_view value) {
    stack.emplace_back(tag, style);
    switch (tag) {
      case Tag::Color:
        style.color = std::string(value);
        break;
      case Tag::Bold:
        style.bold = true;
        break;
      case Tag::Italic:
        style.italic = true;
        break;
      case Tag::Underline:
        style.underline = true;
        break;
      case Tag::Size: {
        int size = 0;
        // Unreadable text leaves size at 0, and then the surrounding size stays: "12px" gives 12,
        // "abc" changes nothing.
        std::from_chars(value.data(), value.data() + value.size(), size);
        style.size = size > 0 ? size : style.size;
        break;
      }
      case Tag::Font:
        style.font = std::string(value);
        break;
      case Tag::Url:
        style.url = std::string(value);
        break;
      case Tag::Img:
      case Tag::None:
        break;
    }
  }
  // Closes the innermost open tag of that kind (and any opened inside it).
  void Close(Tag tag) {
    for (size_t i = stack.size(); i-- > 0;) {
      if (stack[i].first != tag) continue;
      // Restoring the saved style also undoes inner tags: in "[b][i]x[/b]y" the y is neither bold
      // nor italic, and a later "[/i]" finds nothing to close.
      style = stack[i].second;
      stack.resize(i);
      return;
    }
  }
};

}  // namespace

std::vector<Markup::Run> Markup::Parse(std::string_view text, const IgnoredTags* ignored) {
  Builder b;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('[', i);
    if (open == std::string_view::npos) break;
    b.Append(text.substr(i, open - i));
    size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) {
      i = open;
      break;
    }
    std::string_view body = text.substr(open + 1, close - open - 1);
    bool end = !body.empty() && body.front() == '/';
    if (end) body.remove_prefix(1);
    size_t eq = body.find('=');
    const std::string name = AsciiLower(body.substr(0, eq));
    bool wellFormed = !name.empty() && (!end || eq == std::string_view::npos);
    for (char c : name)
      wellFormed = wellFormed && std::isalpha(static_cast<unsigned char>(c));
    Tag tag = wellFormed ? Handler(name) : Tag::None;
    if (tag != Tag::None && ignored && ignored->count(name)) tag = Tag::None;
    if (tag == Tag::None) {
      b.Append(text.substr(open, close - open + 1));
      i = close + 1;
      continue;
    }
    if (tag == Tag::Img && !end) {
      // The content is the image's address, not text.
      size_t stop = text.find("[/", close + 1);
      while (stop != std::string_view::npos) {
        size_t stopEnd = text.find(']', stop);
        if (stopEnd == std::string_view::npos) break;
        if (AsciiLower(text.substr(stop + 2, stopEnd - stop - 2)) == "img") break;
        stop = text.find("[/", stop + 2);
      }
      if (stop == std::string_view::npos) {
        i = close + 1;
        continue;
      }
      i = text.find(']', stop) + 1;
      continue;
    }
    if (end)
      b.Close(tag);
    else
      b.Open(tag, eq == std::string_view::npos ? std::string_view() : body.substr(eq + 1));
    i = close + 1;
  }
  if (i < text.size()) b.Append(text.substr(i));
  return std::move(b.runs);
}

std::string Markup::Plain(std::string_view text, const IgnoredTags* ignored) {
  std::string out;
  for (auto& run : Parse(text, ignored))
    out += run.text;
  return out;
}

}  // namespace platform::ui
