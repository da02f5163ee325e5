/*
 * Finds widgets by path and lets a caller click, read or dump them without knowing their concrete
 * types. The readers and Click start with Find and then test the widget's type by dynamic cast,
 * which turns a missing widget into an empty or negative answer rather than a crash. Click asks
 * the stage what a touch would hit before it sends one. Dump walks the tree recursively and writes
 * a line for each widget, followed by its controllers, transitions and children.
 */
#include "platform/ui/TestDriver.h"

#include <cmath>
#include <cstdio>

#include "platform/ui/Button.h"
#include "platform/ui/Container.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Image.h"
#include "platform/ui/List.h"
#include "platform/ui/Loader.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Root.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {
namespace {

// Rounds to two decimals and drops trailing zeros, so the dump stays short and steady: 1.50 gives
// "1.5", 100.00 gives "100" because the loop stops at the point, and -0.001 gives "0" instead of
// "-0".
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0')
    s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Line breaks are written as a backslash and n, so a text of several lines still takes one line of
// the dump.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out + "\"";
}

void DumpText(const TextField& t, std::string& line) {
  std::string plain = t.PlainText();
  line += " " + Quoted(plain);
  // The raw text is added only where conversion changed it, so a plain label is not printed twice.
  if (plain != t.text()) line += " markup " + Quoted(t.text());
}

void DumpWidget(const Widget& w, int depth, std::string& out) {
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  line += w.kind();
  line += " " + (w.name().empty() ? std::string("-") : w.name());
  // TextInput derives from TextField and must be tested first; the other way round, an input would
  // be dumped as a label without its prompt and maximum.
  if (auto* in = dynamic_cast<const TextInput*>(&w)) {
    DumpText(*in, line);
    if (!in->promptText().empty()) line += " prompt " + Quoted(in->PromptPlainText());
    if (in->maxLength() > 0) line += " max=" + std::to_string(in->maxLength());
  } else if (auto* t = dynamic_cast<const TextField*>(&w)) {
    DumpText(*t, line);
  } else if (auto* b = dynamic_cast<const Button*>(&w)) {
    line += " " + Quoted(b->title());
    if (!b->sound().empty()) line += " sound=" + b->sound();
    if (b->selected()) line += " selected";
  } else if (auto* p = dynamic_cast<const ProgressBar*>(&w)) {
    line += " " + Num(p->value()) + "/" + Num(p->max());
  } else if (auto* g = dynamic_cast<const Graph*>(&w)) {
    if (g->nativeObject() && g->nativeObject()->wrapTarget())
      line += " hosting " + g->nativeObject()->wrapTarget()->name();
  } else if (auto* l = dynamic_cast<const Loader*>(&w)) {
    if (!l->url().empty()) line += " url=" + l->url();
  }
  // Separate from the chain above, so a widget matched there that is also a container gets its
  // geometry too.
  if (auto* c = dynamic_cast<const Container*>(&w)) {
    line += " @" + Num(c->x()) + "," + Num(c->y()) + " " + Num(c->width()) + "x" + Num(c->height());
    if (c->scaleX() != 1 || c->scaleY() != 1) line += " scale=" + Num(c->scaleX()) + "," + Num(c->scaleY());
    if (c->pivotAsAnchor()) line += " pivot=" + Num(c->pivotX()) + "," + Num(c->pivotY());
    if (auto* l = dynamic_cast<const List*>(c); l && l->poolSize() > 0)
      line += " pool=" + std::to_string(l->poolSize());
  }
  if (!w.visible()) line += " hidden";
  // The widget's own flag is on but ShownHere() says no; a widget switched off itself prints only
  // "hidden".
  if (w.visible() && !w.ShownHere()) line += " hidden-by-page";
  if (!w.touchable()) line += " untouchable";
  out += line + "\n";
  if (auto* c = dynamic_cast<const Container*>(&w)) {
    // Controllers and transitions are indented like the children and come before them.
    std::string pad(static_cast<size_t>(depth + 1) * 2, ' ');
    for (auto& ctrl : c->controllers())
      out += pad + "controller " + ctrl->name() + " = " + std::to_string(ctrl->selectedIndex()) + " " +
             ctrl->selectedPage() + "\n";
    for (auto& tr : c->transitions())
      out += pad + "transition " + tr->name() + (tr->playing() ? " playing" : "") + "\n";
    for (auto& child : c->children())
      DumpWidget(*child, depth + 1, out);
  }
}

}  // namespace

std::shared_ptr<Widget> TestDriver::Find(std::string_view path) {
  Root& root = Toolkit::Get().root();
  if (path.empty()) return Toolkit::Get().rootPtr();
  return root.GetChildByPath(path);
}

// Checks in order that the widget exists, is shown, and is what a touch at its centre would reach;
// the first failure ends the call with its reason and no touch is sent. True means that the touch
// was sent, not that a listener ran.
bool TestDriver::Click(std::string_view path, std::string* why) {
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  std::shared_ptr<Widget> w = Find(path);
  if (!w) return fail("no widget at " + std::string(path));
  if (!w->VisibleInTree()) return fail(std::string(path) + " is not shown");
  Widget::Rect r = w->ScreenRect();
  float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
  Stage& stage = Toolkit::Get().stage();
  std::shared_ptr<Widget> hit = stage.HitTest(cx, cy);
  const Widget* at = hit.get();
  // The hit may be a widget inside the wanted one, so the parents are climbed until the wanted one
  // turns up. Reaching the top without it means that something else takes the touch, or nothing
  // does.
  while (at && at != w.get())
    at = at->parent();
  if (!at) return fail(std::string(path) + " is covered by " + (hit ? hit->Path() : std::string("nothing")));
  // Both ends use the same point, so the distance moved is 0 and a threshold of 0 or more accepts
  // it.
  stage.TouchBegin(cx, cy);
  stage.TouchEnd(cx, cy);
  return true;
}

std::string TestDriver::Text(std::string_view path) {
  std::shared_ptr<Widget> w = Find(path);
  if (auto* t = dynamic_cast<TextField*>(w.get())) return t->text();
  if (auto* b = dynamic_cast<Button*>(w.get())) return b->title();
  return "";
}

std::string TestDriver::PlainText(std::string_view path) {
  std::shared_ptr<Widget> w = Find(path);
  if (auto* t = dynamic_cast<TextField*>(w.get())) return t->PlainText();
  if (auto* b = dynamic_cast<Button*>(w.get())) return Markup::Plain(b->title());
  return "";
}

// A path to a widget that is not a container gives -1 as well, the same as a missing one.
int TestDriver::Page(std::string_view containerPath, std::string_view controller) {
  auto c = std::dynamic_pointer_cast<Container>(Find(containerPath));
  Controller* ctrl = c ? c->GetController(controller) : nullptr;
  return ctrl ? ctrl->selectedIndex() : -1;
}

bool TestDriver::Visible(std::string_view path) {
  std::shared_ptr<Widget> w = Find(path);
  return w && w->VisibleInTree();
}

std::string TestDriver::Dump(const Widget* from) {
  std::string out;
  DumpWidget(from ? *from : Toolkit::Get().root(), 0, out);
  return out;
}

}  // namespace platform::ui
