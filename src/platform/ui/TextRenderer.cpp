/*
 * Draws each shown panel as a framed block of fixed-width text and gathers its buttons on the way.
 * Render goes through the root's children and uses IsLayer to decide whether to open one up or
 * draw it whole. DrawBox then gives the panel to a Box, whose Walk descends depth first and turns
 * widgets into finished lines. One Frame passes through every box, so button numbers run on from
 * panel to panel, and buttons and titles must stay parallel for ButtonForKey.
 */
#include "platform/ui/TextRenderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/Ascii.h"
#include "platform/TextEscape.h"
#include "platform/ui/Button.h"
#include "platform/ui/Container.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Root.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextUtil.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {
namespace {

using detail::DisplayWidth;
using detail::FitWidth;

// Collects the inside of one panel. Buttons wait in row_ until the row is full or another kind of
// line comes, so whatever adds a line has to Flush first or the buttons would land below it.
class Box {
 public:
  Box(TextRenderer::Frame& frame, int inner) : frame_(frame), inner_(inner) {}

  void Walk(const Widget& w) {
    if (!w.ShownHere()) return;
    if (auto* b = dynamic_cast<const Button*>(&w)) return AddButton(*b);
    // A TextInput is a TextField too, so it has to be tested first or it would lose its name and
    // brackets.
    if (auto* in = dynamic_cast<const TextInput*>(&w)) {
      Flush();
      std::string shown = in->text().empty() ? in->PromptPlainText() : in->PlainText();
      return Wrap(EscapeControls(in->name() + ": [" + shown + "]"));
    }
    if (auto* t = dynamic_cast<const TextField*>(&w)) {
      Flush();
      // Texts may come from a server: drawn with their controls escaped, and measured as drawn.
      std::string text = EscapeControls(t->PlainText(), LineBreaks::Keep);
      size_t start = 0;
      while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // Blank lines are dropped: "a\n\nb" gives two lines, and a text ending in a line break
        // adds nothing after it.
        if (!line.empty()) Wrap(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
      return;
    }
    if (auto* p = dynamic_cast<const ProgressBar*>(&w)) {
      Flush();
      // Seven columns go to the two brackets and the five characters of the percentage. With
      // inner_ 56 there are 49 cells; a fraction of 0.5 fills 25 of them, as lround takes 24.5 up.
      int cells = std::max(inner_ - 7, 4);
      int full = static_cast<int>(std::lround(p->Fraction() * cells));
      char pct[16];
      std::snprintf(pct, sizeof pct, " %3d%%", static_cast<int>(std::lround(p->Fraction() * 100)));
      return lines_.push_back("[" + std::string(full, '#') + std::string(cells - full, '-') + "]" + pct);
    }
    if (auto* c = dynamic_cast<const Container*>(&w))
      for (auto& child : c->children())
        Walk(*child);
  }

  std::vector<std::string> Finish() {
    Flush();
    return std::move(lines_);
  }

 private:
  void AddButton(const Button& b) {
    std::string title = EscapeControls(Markup::Plain(b.title()));
    if (title.empty()) title = EscapeControls(b.name());
    // Path and title are pushed together and the title is kept uncut, so a key can find the button
    // even when its label was shortened. Only the first nine labels carry a number, since a key is
    // one digit.
    frame_.buttons.push_back(b.Path());
    frame_.titles.push_back(title);
    size_t n = frame_.buttons.size();
    std::string label = (n <= 9 ? std::to_string(n) + " " : std::string()) + "[ " + title + " ]";
    label = FitWidth(label, inner_);
    // Two columns separate the labels. With inner_ 16, "1 [ OK ]" and "2 [ No ]" need 8 + 2 + 8 =
    // 18, so the second starts a new row.
    if (!row_.empty() && DisplayWidth(row_) + 2 + DisplayWidth(label) > inner_) Flush();
    row_ += (row_.empty() ? "" : "  ") + label;
  }
  void Flush() {
    if (!row_.empty()) lines_.push_back(std::move(row_));
    row_.clear();
  }
  // Greedy word wrap by terminal columns; a word longer than a line is cut.
  void Wrap(const std::string& text) {
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
      size_t sp = text.find(' ', i);
      std::string word = text.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
      i = sp == std::string::npos ? text.size() : sp + 1;
      while (DisplayWidth(word) > inner_) {
        if (!line.empty()) lines_.push_back(std::move(line)), line.clear();
        std::string head = FitWidth(word, inner_);
        // An empty head would leave the word as it is and the loop would never end, so at least
        // one byte is taken.
        if (head.empty()) head = word.substr(0, 1);
        lines_.push_back(head);
        word = word.substr(head.size());
      }
      // Runs of spaces yield empty words, which are skipped, so they collapse into one space.
      if (word.empty()) continue;
      if (!line.empty() && DisplayWidth(line) + 1 + DisplayWidth(word) > inner_)
        lines_.push_back(std::move(line)), line.clear();
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines_.push_back(std::move(line));
  }

  TextRenderer::Frame& frame_;
  int inner_;
  std::vector<std::string> lines_;
  std::string row_;
};

void DrawBox(const Widget& panel, int columns, TextRenderer::Frame& frame) {
  int inner = columns - 4;
  Box box(frame, inner);
  box.Walk(panel);
  std::vector<std::string> lines = box.Finish();
  if (lines.empty()) lines.emplace_back();  // a box keeps its inside even with nothing to show
  std::string name = FitWidth(EscapeControls(panel.name()), columns - 6);
  std::string& out = frame.text;
  // The fixed characters take five columns: 20 columns and the name "Start" leave 10 dashes. The
  // name was cut to columns - 6, so at least one dash remains.
  out += "+- " + name + " " + std::string(static_cast<size_t>(columns - 5 - DisplayWidth(name)), '-') + "+\n";
  for (auto& l : lines)
    out += "| " + l + std::string(static_cast<size_t>(std::max(0, inner - DisplayWidth(l))), ' ') + " |\n";
  out += "+" + std::string(static_cast<size_t>(columns - 2), '-') + "+\n";
}

// A layer holds panels only; anything else at the top is drawn as a panel of its own.
bool IsLayer(const Widget& w) {
  auto* c = dynamic_cast<const Container*>(&w);
  if (!c || c->opaque()) return false;
  // One child that is not a container makes the whole widget a panel. A non-opaque container
  // without children passes as a layer and draws nothing.
  for (auto& child : c->children())
    if (!dynamic_cast<const Container*>(child.get())) return false;
  return true;
}

}  // namespace

std::string TextRenderer::Frame::ButtonForKey(char key) const {
  if (key >= '1' && key <= '9') {
    size_t i = static_cast<size_t>(key - '1');
    return i < buttons.size() ? buttons[i] : std::string();
  }
  if (!std::isalpha(static_cast<unsigned char>(key))) return "";
  const char want = AsciiLower(key);
  for (size_t i = 0; i < titles.size(); ++i)
    if (!titles[i].empty() && AsciiLower(titles[i][0]) == want) return buttons[i];
  return "";
}

TextRenderer::Frame TextRenderer::Render(int columns) {
  // The lower bound leaves 16 columns inside a box and keeps the edge lengths computed in DrawBox
  // positive.
  columns = std::max(columns, 20);
  Frame frame;
  const Root& root = Toolkit::Get().root();
  for (auto& top : root.children()) {
    if (!top->ShownHere()) continue;
    if (!IsLayer(*top)) {
      DrawBox(*top, columns, frame);
      continue;
    }
    // The cast holds because IsLayer returns true only for a Container.
    for (auto& panel : static_cast<const Container&>(*top).children())
      if (panel->ShownHere()) DrawBox(*panel, columns, frame);
  }
  return frame;
}

}  // namespace platform::ui
