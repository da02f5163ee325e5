/*
 * Checks how bracket tags in text become styled runs or plain text, and which tags are left as
 * written. The first tests call Markup directly; the last goes through TextField and TextInput,
 * which pass on their own sets of ignored tags. A tag that is unknown or ignored keeps its
 * brackets in the result, while a handled one disappears.
 */
#include "platform/ui/Markup.h"

#include <gtest/gtest.h>

#include "platform/ui/TextInput.h"
#include "platform/ui/ToolkitTestSupport.h"

namespace platform::ui {
namespace {

TEST(MarkupTest, PlainTextOfHandledUnknownAndMalformedTags) {
  struct Case {
    const char* text;
    const char* plain;
  };
  // A handled tag needs no partner to vanish: the unclosed colour and the stray closing tag both
  // go. The image tag takes its content with it, and a bracket that never closes is ordinary text.
  const Case cases[] = {
      {"[color=#fffffe]Tips[/color]", "Tips"},
      {"a[b]b[/b][i]c[/i][u]d[/u][size=30]e[/size][font=X]f[/font][url=http://x]g[/url]", "abcdefg"},
      {"[COLOR=#ff0000]up[/Color]", "up"},  // names are lower-cased
      {"x[img]ui://Start/Icon[/img]y", "xy"},
      {"[blink]on[/blink]", "[blink]on[/blink]"},  // no handler: stays as written
      {"[1 Retry]", "[1 Retry]"},
      {"[color=#ff0000]open", "open"},
      {"tail [", "tail ["},
      {"[/color]stray", "stray"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Markup::Plain(c.text), c.plain) << c.text;
}

TEST(MarkupTest, RunsCarryTheStyleAndNestedTagsRestoreIt) {
  auto runs = Markup::Parse("[color=#ff0000]r[b]rb[/b][/color]n");
  // The two closing tags stand side by side with no text between them, and they add no empty run.
  // The count is asserted because the lines below index into the runs.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "r");
  EXPECT_EQ(runs[0].style.color, "#ff0000");
  EXPECT_FALSE(runs[0].style.bold);
  EXPECT_EQ(runs[1].text, "rb");
  EXPECT_TRUE(runs[1].style.bold);
  EXPECT_EQ(runs[1].style.color, "#ff0000");
  EXPECT_EQ(runs[2].text, "n");
  EXPECT_EQ(runs[2].style, Markup::Style{});
}

TEST(MarkupTest, AnIgnoredTagIsTreatedAsOneWithoutHandler) {
  IgnoredTags ignored{{"color", true}};
  EXPECT_EQ(Markup::Plain("[b]A[/b] [color=#ff0000]B[/color]", &ignored), "A [color=#ff0000]B[/color]");
  // The name is lower-cased only for the lookup; the text comes out in its original case.
  EXPECT_EQ(Markup::Plain("[COLOR=#ff0000]B[/COLOR]", &ignored), "[COLOR=#ff0000]B[/COLOR]");
  // Only the key counts, and keys are matched against the lower-cased name.
  IgnoredTags keyOnly{{"b", false}, {"Color", true}};
  EXPECT_EQ(Markup::Plain("[b]A[/b][color=#f00000]B[/color]", &keyOnly), "[b]A[/b]B");
}

class TextFieldMarkupTest : public ToolkitTest {};

TEST_F(TextFieldMarkupTest, FieldsPassTheirOwnIgnoredTags) {
  TextField plain;
  plain.SetText("[color=#fffffe]T[/color]");
  EXPECT_EQ(plain.PlainText(), "[color=#fffffe]T[/color]");  // mark-up off
  // The text is not set again: PlainText follows the current switch and ignored set, in whatever
  // order they were given.
  plain.SetUbbEnabled(true);
  EXPECT_EQ(plain.PlainText(), "T");
  plain.SetIgnoreUBBTags({{"color", true}});
  EXPECT_EQ(plain.PlainText(), "[color=#fffffe]T[/color]");
  // text() returns the source as it was set, mark-up included.
  EXPECT_EQ(plain.text(), "[color=#fffffe]T[/color]");

  TextField other;  // the set belongs to one field
  other.SetUbbEnabled(true);
  other.SetText("[color=#fffffe]T[/color]");
  EXPECT_EQ(other.PlainText(), "T");

  TextInput input;
  input.SetPromptText("[b]Name[/b] [i]here[/i]");
  input.SetIgnoreUBBTags({{"i", true}});
  // The prompt's mark-up is read without SetUbbEnabled having been called on the input. Its
  // ignored tags still apply, even though they were set after the prompt.
  EXPECT_EQ(input.PromptPlainText(), "Name [i]here[/i]");
}

}  // namespace
}  // namespace platform::ui
