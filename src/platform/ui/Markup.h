#pragma once
// The bracket mark-up of the toolkit's text fields: "[color=#rrggbb]...[/color]", "[b]", "[i]",
// "[u]", "[size=N]", "[font=name]", "[url=address]" and "[img]address[/img]". Tag names are
// lower-cased before they are looked up; a tag without a handler, and a tag named in the
// field's ignored set, stays in the text as written.
//
//   auto runs = ui::Markup::Parse("[color=#fffffe]Tips[/color]");
//   ui::Markup::Plain("[b]A[/b]");   // "A"
//
// No state; safe from any thread.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// Ignored tag names, as the game code hands them over (only the keys count).
using IgnoredTags = std::map<std::string, bool>;

class Markup {
 public:
  struct Style {
    std::string color;  // "#rrggbb" or ""
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int size = 0;  // 0: the field's own
    std::string font;
    std::string url;
    friend bool operator==(const Style&, const Style&) = default;
  };
  struct Run {
    std::string text;
    Style style;
  };

  static std::vector<Run> Parse(std::string_view text, const IgnoredTags* ignored = nullptr);
  // The text as shown, without the handled tags.
  static std::string Plain(std::string_view text, const IgnoredTags* ignored = nullptr);
};

}  // namespace platform::ui
