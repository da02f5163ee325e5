#include "platform/ui/Package.h"

#include <cstdlib>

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

// Readers that take what the description gives and fall back on anything else: a wrong type in
// a description is the package author's slip, never a crash.
const Json* Member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}
bool Has(const Json& j, const char* key) {
  return Member(j, key) != nullptr;
}
double Num(const Json& j, const char* key, double def) {
  const Json* m = Member(j, key);
  return m && m->is_number() ? m->get<double>() : def;
}
bool Flag(const Json& j, const char* key, bool def) {
  const Json* m = Member(j, key);
  return m && m->is_boolean() ? m->get<bool>() : def;
}
std::string Text(const Json& j, const char* key, const std::string& def = "") {
  const Json* m = Member(j, key);
  return m && m->is_string() ? m->get<std::string>() : def;
}
bool Pair(const Json& j, const char* key, float& a, float& b) {
  const Json* m = Member(j, key);
  if (!m || !m->is_array() || m->size() != 2 || !(*m)[0].is_number() || !(*m)[1].is_number()) return false;
  a = (*m)[0].get<float>();
  b = (*m)[1].get<float>();
  return true;
}

bool ParseColor(const std::string& text, Color& out) {
  if (text.size() != 7 && text.size() != 9) return false;
  if (text[0] != '#') return false;
  auto byte = [&](size_t at, float& v) {
    char buf[3] = {text[at], text[at + 1], 0};
    char* end = nullptr;
    long n = std::strtol(buf, &end, 16);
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

void ApplyCommon(Widget& w, const Json& d) {
  if (Has(d, "name")) w.set_name(Text(d, "name"));
  if (Has(d, "displayName")) w.set_displayName(Text(d, "displayName"));
  float a = 0, b = 0;
  if (Pair(d, "xy", a, b)) w.SetXY(a, b);
  if (Pair(d, "size", a, b)) w.SetSize(a, b);
  if (Pair(d, "scale", a, b)) w.SetScale(a, b);
  if (Pair(d, "pivot", a, b)) w.SetPivot(a, b, Flag(d, "anchor", false));
  if (Has(d, "visible")) w.SetVisible(Flag(d, "visible", true));
  if (Has(d, "touchable")) w.set_touchable(Flag(d, "touchable", true));
  Color c;
  if (ParseColor(Text(d, "color"), c)) w.SetColor(c);
  if (const Json* rule = Member(d, "display"); rule && rule->is_object()) {
    DisplayRule r{Text(*rule, "controller"), {}};
    if (const Json* pages = Member(*rule, "pages"); pages && pages->is_array())
      for (auto& p : *pages)
        if (p.is_number_integer()) r.pages.push_back(p.get<int>());
    w.SetDisplayRule(std::move(r));
  }
  if (const Json* ms = Member(d, "clickInterval"); ms && ms->is_number_integer())
    w.SetClickInterval(ms->get<int64_t>());
}

void ApplyText(TextField& t, const Json& d) {
  if (Has(d, "text")) t.SetText(Text(d, "text"));
  if (Has(d, "ubb")) t.SetUbbEnabled(Flag(d, "ubb", false));
  if (Has(d, "fontSize")) t.SetFontSize(static_cast<int>(Num(d, "fontSize", 24)));
  if (Has(d, "font")) t.SetFont(Text(d, "font"));
}

}  // namespace

Package::Package(std::string path, std::shared_ptr<const Json> description)
    : path_(std::move(path)), description_(std::move(description)) {
  name_ = Text(*description_, "name");
  if (name_.empty()) name_ = path_.substr(path_.find_last_of('/') + 1);
}

bool Package::Valid(const Json& description, std::string* error) {
  const Json* comps = Member(description, "components");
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
  std::string res(resName);
  if (!branch.empty())
    if (const Json* branches = Member(*description_, "branches"))
      if (const Json* b = Member(*branches, std::string(branch).c_str()))
        if (const Json* def = Member(*b, res.c_str()); def && def->is_object()) return def;
  const Json* def = Member(*Member(*description_, "components"), res.c_str());
  return def && def->is_object() ? def : nullptr;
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
  return BuildComponent(*def, resName, branch, 0);
}

std::shared_ptr<Widget> Package::BuildComponent(const Json& def, std::string_view resName,
                                                std::string_view branch, int depth) const {
  if (depth > kMaxDepth) {
    Log::Error(Format("UI package {0}: components nest deeper than {1} at {2}", name_, kMaxDepth, resName));
    return nullptr;
  }
  std::string type = Text(def, "type", "component");
  std::shared_ptr<Widget> w;
  if (type == "component") {
    auto c = std::make_shared<Container>();
    c->set_name(std::string(resName));
    w = c;
  } else {
    w = BuildChild(def, branch, depth);
    if (!w) return nullptr;
    if (!Has(def, "name")) w->set_name(std::string(resName));
  }
  if (auto* c = dynamic_cast<Container*>(w.get()); c && type == "component") {
    ApplyCommon(*c, def);
    c->set_opaque(Flag(def, "opaque", false));
    if (const Json* ctrls = Member(def, "controllers"); ctrls && ctrls->is_array())
      for (auto& cd : *ctrls) {
        std::vector<std::string> pages;
        if (const Json* p = Member(cd, "pages"); p && p->is_array())
          for (auto& name : *p)
            pages.push_back(name.is_string() ? name.get<std::string>() : std::string());
        c->AddController(std::make_shared<Controller>(Text(cd, "name"), std::move(pages),
                                                      static_cast<int>(Num(cd, "selected", 0))));
      }
    if (const Json* trans = Member(def, "transitions"); trans && trans->is_array())
      for (auto& td : *trans)
        c->AddTransition(std::make_shared<Transition>(Text(td, "name"), Num(td, "duration", 0)));
    if (const Json* kids = Member(def, "children"); kids && kids->is_array())
      for (auto& kd : *kids)
        if (auto child = BuildChild(kd, branch, depth + 1)) c->AddChild(std::move(child));
  }
  return w;
}

std::shared_ptr<Widget> Package::BuildChild(const Json& d, std::string_view branch, int depth) const {
  if (depth > kMaxDepth) {
    Log::Error(Format("UI package {0}: components nest deeper than {1}", name_, kMaxDepth));
    return nullptr;
  }
  std::string type = Text(d, "type", "component");
  std::shared_ptr<Widget> w;
  if (type == "component") {
    std::string src = Text(d, "src");
    if (src.empty()) {
      w = BuildComponent(d, Text(d, "name"), branch, depth);
    } else if (src.starts_with("ui://")) {
      std::string rest = src.substr(5);
      size_t slash = rest.find('/');
      const Package* other =
          slash == std::string::npos ? nullptr : Toolkit::Get().packages().GetByName(rest.substr(0, slash));
      const Json* def = other ? other->Find(rest.substr(slash + 1), branch) : nullptr;
      if (!def) {
        Log::Error(Format("UI package {0}: {1} names no component", name_, src));
        return nullptr;
      }
      w = other->BuildComponent(*def, rest.substr(slash + 1), branch, depth + 1);
    } else {
      const Json* def = Find(src, branch);
      if (!def) {
        Log::Error(Format("UI package {0} has no component {1}", name_, src));
        return nullptr;
      }
      w = BuildComponent(*def, src, branch, depth + 1);
    }
    if (!w) return nullptr;
    if (!src.empty()) ApplyCommon(*w, d);
    return w;
  }
  if (type == "text" || type == "richtext" || type == "input") {
    std::shared_ptr<TextField> t;
    if (type == "input") {
      auto in = std::make_shared<TextInput>();
      in->SetPromptText(Text(d, "prompt"));
      in->SetMaxLength(static_cast<int>(Num(d, "maxLength", 0)));
      in->cnOccupyCharNum = static_cast<int>(Num(d, "cnOccupyCharNum", 1));
      in->characterLimit = static_cast<int>(Num(d, "characterLimit", 0));
      t = in;
    } else if (type == "richtext") {
      t = std::make_shared<RichText>();
    } else {
      t = std::make_shared<TextField>();
    }
    ApplyText(*t, d);
    w = t;
  } else if (type == "button") {
    auto b = std::make_shared<Button>();
    b->SetTitle(Text(d, "title"));
    b->SetSound(Text(d, "sound"));
    std::string mode = Text(d, "mode", "common");
    b->SetMode(mode == "check"   ? ButtonMode::Check
               : mode == "radio" ? ButtonMode::Radio
                                 : ButtonMode::Common);
    b->SetSelected(Flag(d, "selected", false));
    if (Has(d, "controller")) b->SetRelatedPage(Text(d, "controller"), static_cast<int>(Num(d, "page", 0)));
    w = b;
  } else if (type == "progress") {
    auto p = std::make_shared<ProgressBar>();
    p->SetMin(Num(d, "min", 0));
    p->SetMax(Num(d, "max", 100));
    p->SetValue(Num(d, "value", 0));
    w = p;
  } else if (type == "image") {
    auto i = std::make_shared<Image>();
    i->SetUrl(Text(d, "url"));
    w = i;
  } else if (type == "loader") {
    auto l = std::make_shared<Loader>();
    l->SetUrl(Text(d, "url"));
    w = l;
  } else if (type == "graph") {
    w = std::make_shared<Graph>();
  } else if (type == "list") {
    auto l = std::make_shared<List>();
    l->SetDefaultItem(Text(d, "defaultItem"));
    if (const Json* kids = Member(d, "children"); kids && kids->is_array())
      for (auto& kd : *kids)
        if (auto child = BuildChild(kd, branch, depth + 1)) l->AddChild(std::move(child));
    ApplyCommon(*l, d);
    l->SetLayout(Text(d, "layout") == "row" ? ListLayout::Row : ListLayout::Column,
                 static_cast<float>(Num(d, "gap", 0)));
    return l;
  } else {
    Log::Error(Format("UI package {0}: unknown widget type {1} ({2})", name_, type, Text(d, "name")));
    return nullptr;
  }
  ApplyCommon(*w, d);
  return w;
}

void Package::ReloadAssets(std::shared_ptr<AssetBundle> resBundle) {
  UnloadAssets();
  resBundle_ = std::move(resBundle);
  if (!resBundle_) return;
  for (Asset* asset : resBundle_->LoadAllAssets(AssetType::Texture))
    if (auto* texture = dynamic_cast<Texture*>(asset)) textures_.emplace_back(texture);
}

void Package::UnloadAssets() {
  for (const Ref<Texture>& texture : textures_)
    UnloadAsset(texture.get());  // ignores null: a texture destroyed with its bundle
  textures_.clear();
  resBundle_.reset();
}

}  // namespace platform::ui
