#include "platform/ui/Package.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <unordered_set>

#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Container.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Image.h"
#include "platform/ui/List.h"
#include "platform/ui/Loader.h"
#include "platform/ui/Packages.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/RichText.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {
namespace {

// Components may hold components; a description that nests itself stops here.
constexpr int kMaxDepth = 16;
// The depth limit does not bound the fan-out: components that name each other several times
// over make a tree as large as the product of their child counts. One CreateObject makes at
// most this many widgets.
constexpr size_t kMaxWidgets = 100000;
// Coordinates, sizes, scales, progress values, gaps and durations beyond this are damage.
constexpr double kLargest = 1e9;
// Counts and indexes (page numbers, text lengths).
constexpr int kMaxIndex = std::numeric_limits<int>::max();

// Errors of one instantiation, each text logged once however many widgets meet it.
class OnceLog {
 public:
  void Error(std::string text) {
    // insert reports whether the text is new, so a repeat is dropped before it reaches the log.
    if (seen_.insert(text).second) Log::Error(text);
  }

 private:
  std::unordered_set<std::string> seen_;
};

// Readers that take what the description gives and fall back on anything else: a wrong type in
// a description is the package author's slip, never a crash, and passes quietly. A number out
// of its range (not whole where a count is meant, too large, negative where that means nothing)
// gives the default and a logged error.
class Reader {
 public:
  // Both arguments are kept by reference and must outlive the reader, which the build functions
  // ensure by making it a local.
  Reader(const std::string& package, OnceLog& log) : package_(package), log_(log) {}

  // Gives null for a missing key and also when j is no object, so callers can probe any value
  // without checking its type. The pointer leads into the description and lives as long as that
  // does.
  static const Json* Member(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  }
  static bool Has(const Json& j, const char* key) { return Member(j, key) != nullptr; }
  static bool Flag(const Json& j, const char* key, bool def) {
    const Json* m = Member(j, key);
    return m && m->is_boolean() ? m->get<bool>() : def;
  }
  static std::string Text(const Json& j, const char* key, const std::string& def = "") {
    const Json* m = Member(j, key);
    return m && m->is_string() ? m->get<std::string>() : def;
  }

  // A whole number from lo to hi.
  int64_t Whole(const Json& j, const char* key, int64_t def, int64_t lo, int64_t hi) {
    const Json* m = Member(j, key);
    // A missing or non-numeric value takes the default quietly; only a number that does not fit is
    // reported.
    if (!m || !m->is_number()) return def;
    if (auto v = WholeValue(*m, lo, hi)) return *v;
    Refuse(j, key, *m, Format("a whole number from {0} to {1}", lo, hi), std::to_string(def));
    return def;
  }
  int Int(const Json& j, const char* key, int def, int lo, int hi) {
    // The default and both bounds are ints, so the result fits the cast.
    return static_cast<int>(Whole(j, key, def, lo, hi));
  }
  // A finite number from lo to hi.
  double Real(const Json& j, const char* key, double def, double lo = -kLargest, double hi = kLargest) {
    const Json* m = Member(j, key);
    if (!m || !m->is_number()) return def;
    const double v = m->get<double>();
    if (std::isfinite(v) && v >= lo && v <= hi) return v;
    Refuse(j, key, *m, Format("a number from {0} to {1}", lo, hi), Format("{0}", def));
    return def;
  }
  // [a, b], both numbers from lo to hi; false (leaving a and b) otherwise.
  bool Pair(const Json& j, const char* key, float& a, float& b, double lo = -kLargest) {
    const Json* m = Member(j, key);
    if (!m || !m->is_array() || m->size() != 2 || !(*m)[0].is_number() || !(*m)[1].is_number()) return false;
    const double x = (*m)[0].get<double>();
    const double y = (*m)[1].get<double>();
    auto fits = [&](double v) { return std::isfinite(v) && v >= lo && v <= kLargest; };
    // Both numbers are checked before either is written, so the caller never gets half a pair.
    if (!fits(x) || !fits(y)) {
      Refuse(j, key, *m, Format("two numbers from {0} to {1}", lo, kLargest), "nothing");
      return false;
    }
    a = static_cast<float>(x);
    b = static_cast<float>(y);
    return true;
  }
  // Whole numbers of a list from lo to hi; others are left out with an error.
  std::vector<int> Ints(const Json& j, const char* key, int lo, int hi) {
    std::vector<int> out;
    const Json* m = Member(j, key);
    if (!m || !m->is_array()) return out;
    for (const Json& item : *m) {
      if (!item.is_number()) continue;
      if (auto v = WholeValue(item, lo, hi))
        out.push_back(static_cast<int>(*v));
      else
        Refuse(j, key, item, Format("a whole number from {0} to {1}", lo, hi), "nothing");
    }
    return out;
  }

  void Error(std::string text) { log_.Error(std::move(text)); }

 private:
  // The value when it is a whole number from lo to hi, compared before any conversion that
  // could leave the type's range.
  static std::optional<int64_t> WholeValue(const Json& m, int64_t lo, int64_t hi) {
    // Unsigned values come first because the integer test below also accepts them, and reading one
    // above int64_t's maximum as signed would change it. A negative hi is ruled out before its
    // cast, which would turn it into a huge bound.
    if (m.is_number_unsigned()) {
      const uint64_t v = m.get<uint64_t>();
      if (hi >= 0 && v <= static_cast<uint64_t>(hi) && static_cast<int64_t>(v) >= lo)
        return static_cast<int64_t>(v);
      return std::nullopt;
    }
    if (m.is_number_integer()) {
      const int64_t v = m.get<int64_t>();
      if (v >= lo && v <= hi) return v;
      return std::nullopt;
    }
    // A number written with a fraction still counts when it is whole: 3.0 gives 3, while 3.5 is
    // refused.
    const double v = m.get<double>();
    // Inside int64_t's range (and not NaN) first, so that the conversion is defined.
    if (!(v >= -0x1p63 && v < 0x1p63) || v != std::floor(v)) return std::nullopt;
    const int64_t whole = static_cast<int64_t>(v);
    if (whole < lo || whole > hi) return std::nullopt;
    return whole;
  }
  void Refuse(const Json& j, const char* key, const Json& value, const std::string& expected,
              const std::string& used) {
    // The message names the object by its "name" member. Widgets that share a name, key and bad
    // value produce the same text, which the log then writes once.
    log_.Error(Format("UI package {0}: {1} {2} of '{3}' is not {4}; {5} is used", package_, key, value.dump(),
                      Text(j, "name"), expected, used));
  }

  const std::string& package_;
  OnceLog& log_;
};

// Takes "#rrggbb" or "#rrggbbaa" and writes out only on success. "#ff8000" gives red 1, green
// 128/255 (about 0.5) and blue 0, with the alpha that Color starts with.
bool ParseColor(const std::string& text, Color& out) {
  if (text.size() != 7 && text.size() != 9) return false;
  if (text[0] != '#') return false;
  auto byte = [&](size_t at, float& v) {
    char buf[3] = {text[at], text[at + 1], 0};
    char* end = nullptr;
    long n = std::strtol(buf, &end, 16);
    // Parsing must stop at the terminator, so a pair with a non-hex character such as "fg" is
    // refused.
    if (!end || *end) return false;
    v = static_cast<float>(n) / 255.0f;
    return true;
  };
  Color c;
  if (!byte(1, c.r) || !byte(3, c.g) || !byte(5, c.b)) return false;
  if (text.size() == 9 && !byte(7, c.a)) return false;
  out = c;
  return true;
}

// Touches only what the description names. That lets it run twice on a referenced component, first
// with the component's own values and then with those of the place that uses it, without the
// second pass resetting the rest.
void ApplyCommon(Widget& w, const Json& d, Reader& r) {
  if (Reader::Has(d, "name")) w.set_name(Reader::Text(d, "name"));
  if (Reader::Has(d, "displayName")) w.set_displayName(Reader::Text(d, "displayName"));
  float a = 0, b = 0;
  if (r.Pair(d, "xy", a, b)) w.SetXY(a, b);
  // Sizes may not be negative; the other pairs may.
  if (r.Pair(d, "size", a, b, 0)) w.SetSize(a, b);
  if (r.Pair(d, "scale", a, b)) w.SetScale(a, b);
  if (r.Pair(d, "pivot", a, b)) w.SetPivot(a, b, Reader::Flag(d, "anchor", false));
  if (Reader::Has(d, "visible")) w.SetVisible(Reader::Flag(d, "visible", true));
  if (Reader::Has(d, "touchable")) w.set_touchable(Reader::Flag(d, "touchable", true));
  Color c;
  // A missing colour reads as empty text, which fails the length check and leaves the widget's
  // colour alone.
  if (ParseColor(Reader::Text(d, "color"), c)) w.SetColor(c);
  if (const Json* rule = Reader::Member(d, "display"); rule && rule->is_object())
    w.SetDisplayRule(DisplayRule{Reader::Text(*rule, "controller"),
                                 r.Ints(*rule, "pages", 0, std::numeric_limits<int>::max())});
  // The current interval serves as the default, so a refused value changes nothing.
  if (Reader::Has(d, "clickInterval"))
    w.SetClickInterval(
        r.Whole(d, "clickInterval", w.clickInterval(), 0, std::numeric_limits<int64_t>::max()));
}

void ApplyText(TextField& t, const Json& d, Reader& r) {
  if (Reader::Has(d, "text")) t.SetText(Reader::Text(d, "text"));
  if (Reader::Has(d, "ubb")) t.SetUbbEnabled(Reader::Flag(d, "ubb", false));
  // 24 applies when the key is present but unusable; without the key the field keeps its own size.
  if (Reader::Has(d, "fontSize")) t.SetFontSize(r.Int(d, "fontSize", 24, 1, 4096));
  if (Reader::Has(d, "font")) t.SetFont(Reader::Text(d, "font"));
}

}  // namespace

// What one CreateObject has made so far.
struct Package::Build {
  explicit Build(std::string top) : top(std::move(top)) {}
  std::string top;  // the component asked for
  OnceLog log;
  // Passed by reference through all nested builds, so the limit holds for the whole tree and not
  // per component.
  size_t widgets = 0;

  // Counts a widget about to be made; false, with one error, past the limit.
  bool Admit(const std::string& package) {
    // Counting happens before the widget is made, so the limit bounds the work as well as the
    // result.
    if (widgets < kMaxWidgets) {
      ++widgets;
      return true;
    }
    log.Error(Format("UI package {0}: {1} makes more than {2} widgets; the rest are left out", package, top,
                     kMaxWidgets));
    return false;
  }
};

namespace {
// The object members of `object` (when it is an object) by key.
std::unordered_map<std::string_view, const Json*> ObjectMembers(const Json* object) {
  std::unordered_map<std::string_view, const Json*> out;
  if (!object || !object->is_object()) return out;
  out.reserve(object->size());
  for (auto it = object->begin(); it != object->end(); ++it)
    if (it.value().is_object()) out.emplace(it.key(), &it.value());
  return out;
}
}  // namespace

Package::Package(std::string path, std::shared_ptr<const Json> description)
    : path_(std::move(path)), description_(std::move(description)) {
  name_ = Reader::Text(*description_, "name");
  if (name_.empty()) name_ = path_.substr(path_.find_last_of('/') + 1);
  components_ = ObjectMembers(Reader::Member(*description_, "components"));
  if (const Json* branches = Reader::Member(*description_, "branches"); branches && branches->is_object())
    for (auto it = branches->begin(); it != branches->end(); ++it)
      branches_.emplace(it.key(), ObjectMembers(&it.value()));
}

// Find and componentNames use "components" without checking it, so this is the check that makes a
// description fit for a Package. The error text is optional and written only on failure.
bool Package::Valid(const Json& description, std::string* error) {
  const Json* comps = Reader::Member(description, "components");
  if (comps && comps->is_object()) return true;
  if (error) *error = description.is_object() ? "no \"components\" object" : "not a JSON object";
  return false;
}

std::vector<std::string> Package::componentNames() const {
  std::vector<std::string> names;
  for (auto& [key, value] : (*description_)["components"].items())
    names.push_back(key);
  return names;
}

const Json* Package::Find(std::string_view resName, std::string_view branch) const {
  if (!branch.empty())
    if (auto b = branches_.find(branch); b != branches_.end())
      if (auto def = b->second.find(resName); def != b->second.end()) return def->second;
  auto def = components_.find(resName);
  return def == components_.end() ? nullptr : def->second;
}

bool Package::HasComponent(std::string_view resName, std::string_view branch) const {
  return Find(resName, branch) != nullptr;
}

std::shared_ptr<Widget> Package::CreateObject(std::string_view resName, std::string_view branch) const {
  const Json* def = Find(resName, branch);
  if (!def) {
    Log::Error(Format("UI package {0} has no component {1}", name_, resName));
    return nullptr;
  }
  // A new Build for each call: the widget limit and the once-only errors start afresh.
  Build build{std::string(resName)};
  return BuildComponent(*def, resName, branch, 0, build);
}

// Builds the definition found under resName. A "component" becomes a container filled here;
// another type is handed to BuildChild at the same depth, since it is the same widget and not a
// level below.
std::shared_ptr<Widget> Package::BuildComponent(const Json& def, std::string_view resName,
                                                std::string_view branch, int depth, Build& build) const {
  Reader r(name_, build.log);
  // Depths 0 to 16 pass. Children and references each add one, so a component that refers to
  // itself ends here instead of exhausting the stack.
  if (depth > kMaxDepth) {
    r.Error(Format("UI package {0}: components nest deeper than {1} at {2}", name_, kMaxDepth, resName));
    return nullptr;
  }
  std::string type = Reader::Text(def, "type", "component");
  std::shared_ptr<Widget> w;
  if (type == "component") {
    if (!build.Admit(name_)) return nullptr;
    auto c = std::make_shared<Container>();
    // Set before ApplyCommon, so a "name" in the definition replaces the resource name.
    c->set_name(std::string(resName));
    w = c;
  } else {
    w = BuildChild(def, branch, depth, build);
    if (!w) return nullptr;
    if (!Reader::Has(def, "name")) w->set_name(std::string(resName));
  }
  // The type test matters for a list, which is a Container too: BuildChild has already applied its
  // properties and children, and running this part would add them a second time.
  if (auto* c = dynamic_cast<Container*>(w.get()); c && type == "component") {
    ApplyCommon(*c, def, r);
    c->set_opaque(Reader::Flag(def, "opaque", false));
    if (const Json* ctrls = Reader::Member(def, "controllers"); ctrls && ctrls->is_array())
      for (auto& cd : *ctrls) {
        std::vector<std::string> pages;
        if (const Json* p = Reader::Member(cd, "pages"); p && p->is_array())
          for (auto& name : *p)
            pages.push_back(name.is_string() ? name.get<std::string>() : std::string());
        // The reader refuses only negative or oversized indexes; one beyond the page count falls
        // back to page 0 in the Controller constructor.
        c->AddController(std::make_shared<Controller>(Reader::Text(cd, "name"), std::move(pages),
                                                      r.Int(cd, "selected", 0, 0, kMaxIndex)));
      }
    if (const Json* trans = Reader::Member(def, "transitions"); trans && trans->is_array())
      for (auto& td : *trans)
        c->AddTransition(
            std::make_shared<Transition>(Reader::Text(td, "name"), r.Real(td, "duration", 0, 0)));
    // Children are added in the order of the description, which is also their drawing order.
    if (const Json* kids = Reader::Member(def, "children"); kids && kids->is_array())
      for (auto& kd : *kids)
        if (auto child = BuildChild(kd, branch, depth + 1, build)) c->AddChild(std::move(child));
  }
  return w;
}

std::shared_ptr<Widget> Package::BuildChild(const Json& d, std::string_view branch, int depth,
                                            Build& build) const {
  Reader r(name_, build.log);
  if (depth > kMaxDepth) {
    r.Error(Format("UI package {0}: components nest deeper than {1}", name_, kMaxDepth));
    return nullptr;
  }
  std::string type = Reader::Text(d, "type", "component");
  std::shared_ptr<Widget> w;
  if (type == "component") {
    std::string src = Reader::Text(d, "src");
    if (src.empty()) {
      // In-place description: same widget, same depth. BuildComponent applies the common
      // properties itself, which is why they are skipped for an empty src further down.
      w = BuildComponent(d, Reader::Text(d, "name"), branch, depth, build);
    } else if (src.starts_with("ui://")) {
      std::string rest = src.substr(5);
      size_t slash = rest.find('/');
      const Package* other =
          slash == std::string::npos ? nullptr : Toolkit::Get().packages().GetByName(rest.substr(0, slash));
      const Json* def = other ? other->Find(rest.substr(slash + 1), branch) : nullptr;
      if (!def) {
        r.Error(Format("UI package {0}: {1} names no component", name_, src));
        return nullptr;
      }
      // Called on the other package so that bare names inside the component resolve there, while
      // build carries the count and log along.
      w = other->BuildComponent(*def, rest.substr(slash + 1), branch, depth + 1, build);
    } else {
      const Json* def = Find(src, branch);
      if (!def) {
        r.Error(Format("UI package {0} has no component {1}", name_, src));
        return nullptr;
      }
      w = BuildComponent(*def, src, branch, depth + 1, build);
    }
    if (!w) return nullptr;
    // The place's own values go on last and win over the component's, for example its position or
    // name.
    if (!src.empty()) ApplyCommon(*w, d, r);
    return w;
  }
  static const std::unordered_set<std::string> kKinds = {"text",  "richtext", "input", "button", "progress",
                                                         "image", "loader",   "graph", "list"};
  // Checked before Admit, so an unknown type uses up none of the widget limit, and the final else
  // below can only mean a list.
  if (!kKinds.contains(type)) {
    r.Error(Format("UI package {0}: unknown widget type {1} ({2})", name_, type, Reader::Text(d, "name")));
    return nullptr;
  }
  // Components have returned by now and are counted in BuildComponent, so no widget is counted
  // twice.
  if (!build.Admit(name_)) return nullptr;
  if (type == "text" || type == "richtext" || type == "input") {
    std::shared_ptr<TextField> t;
    if (type == "input") {
      auto in = std::make_shared<TextInput>();
      in->SetPromptText(Reader::Text(d, "prompt"));
      in->SetMaxLength(r.Int(d, "maxLength", 0, 0, kMaxIndex));
      in->cnOccupyCharNum = r.Int(d, "cnOccupyCharNum", 1, 0, kMaxIndex);
      in->characterLimit = r.Int(d, "characterLimit", 0, 0, kMaxIndex);
      t = in;
    } else if (type == "richtext") {
      t = std::make_shared<RichText>();
    } else {
      t = std::make_shared<TextField>();
    }
    ApplyText(*t, d, r);
    w = t;
  } else if (type == "button") {
    auto b = std::make_shared<Button>();
    b->SetTitle(Reader::Text(d, "title"));
    b->SetSound(Reader::Text(d, "sound"));
    std::string mode = Reader::Text(d, "mode", "common");
    // A mode that is neither "check" nor "radio" gives a common button.
    b->SetMode(mode == "check"   ? ButtonMode::Check
               : mode == "radio" ? ButtonMode::Radio
                                 : ButtonMode::Common);
    b->SetSelected(Reader::Flag(d, "selected", false));
    // A page index alone does nothing: it is read only when a controller is named.
    if (Reader::Has(d, "controller"))
      b->SetRelatedPage(Reader::Text(d, "controller"), r.Int(d, "page", 0, 0, kMaxIndex));
    w = b;
  } else if (type == "progress") {
    auto p = std::make_shared<ProgressBar>();
    p->SetMin(r.Real(d, "min", 0));
    p->SetMax(r.Real(d, "max", 100));
    p->SetValue(r.Real(d, "value", 0));
    w = p;
  } else if (type == "image") {
    auto i = std::make_shared<Image>();
    i->SetUrl(Reader::Text(d, "url"));
    w = i;
  } else if (type == "loader") {
    auto l = std::make_shared<Loader>();
    l->SetUrl(Reader::Text(d, "url"));
    w = l;
  } else if (type == "graph") {
    w = std::make_shared<Graph>();
  } else {  // list
    auto l = std::make_shared<List>();
    l->SetDefaultItem(Reader::Text(d, "defaultItem"));
    if (const Json* kids = Reader::Member(d, "children"); kids && kids->is_array())
      for (auto& kd : *kids)
        if (auto child = BuildChild(kd, branch, depth + 1, build)) l->AddChild(std::move(child));
    ApplyCommon(*l, d, r);
    // Comes after the children and the common properties, so this last layout pass places them
    // with the final direction and gap. A layout other than "row" means a column, and the gap may
    // be negative, which overlaps the items.
    l->SetLayout(Reader::Text(d, "layout") == "row" ? ListLayout::Row : ListLayout::Column,
                 static_cast<float>(r.Real(d, "gap", 0)));
    // Returns here because the common properties are already applied.
    return l;
  }
  ApplyCommon(*w, d, r);
  return w;
}

// Replaces the package's textures with those of the given bundle; null just unloads. The parameter
// holds its own reference, so passing the bundle already in use keeps it alive through
// UnloadAssets.
void Package::ReloadAssets(std::shared_ptr<AssetBundle> resBundle) {
  UnloadAssets();
  resBundle_ = std::move(resBundle);
  if (!resBundle_) return;
  for (Asset* asset : resBundle_->LoadAllAssets(AssetType::Texture))
    if (auto* texture = dynamic_cast<Texture*>(asset)) textures_.emplace_back(texture);
}

void Package::UnloadAssets() {
  // Textures are unloaded before the bundle reference is dropped. A second call finds an empty
  // list and no bundle, and changes nothing.
  for (const Ref<Texture>& texture : textures_)
    UnloadAsset(texture.get());  // ignores null: a texture destroyed with its bundle
  textures_.clear();
  resBundle_.reset();
}

}  // namespace platform::ui
