#pragma once
// One UI package: a JSON description of components (trees of widgets with their controllers
// and transitions) and, optionally, branches that replace components for one market. Created
// objects are independent of the package: removing the package leaves them alive.
//
// Description, in short:
//   {"name": "Start",
//    "components": {"MessageBoxPanel": {"size": [600, 420], "opaque": true,
//        "controllers": [{"name": "CtrlMsgBoxType", "pages": ["OkAndCancel", "Ok"]}],
//        "transitions": [{"name": "EffTip", "duration": 1.5}],
//        "children": [{"type": "text", "name": "TxtInfo", "xy": [20, 80], "size": [560, 200]},
//                     {"type": "button", "name": "BtnCancel", "title": "Cancel",
//                      "display": {"controller": "CtrlMsgBoxType", "pages": [0]}}]}},
//    "branches": {"OvraMajia": {"MessageBoxPanel": {...}}}}
// Child types: component (with "src", another component of the package or "ui://Pkg/Comp"),
// text, richtext, input, button, progress, image, loader, graph, list.
//
//   auto view = pkg->CreateObject("MessageBoxPanel", packages.branch());
//
// A package registered from bundles also holds its textures: every texture of its texture
// bundle, which the package keeps open in a shared_ptr (the bundle's owner, the bundle manager,
// closes it). UnloadAssets releases them and forgets the bundle; ReloadAssets takes them again.
//
// Owned by Packages. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/AssetBundle.h"
#include "platform/Json.h"
#include "platform/Object.h"

namespace platform::ui {

class Widget;

class Package {
 public:
  Package(std::string path, std::shared_ptr<const Json> description);

  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  std::vector<std::string> componentNames() const;
  bool HasComponent(std::string_view resName, std::string_view branch = "") const;

  // A new object of the component (the branch's version when it has one); null, with a logged
  // error, when the package has no such component. One object holds at most 100,000 widgets
  // (the rest are left out with an error); each error of one call is logged once, and a number
  // out of its range is an error and gives the field's default.
  std::shared_ptr<Widget> CreateObject(std::string_view resName, std::string_view branch = "") const;

  // Whether the text is a description this class can read (an object with "components").
  static bool Valid(const Json& description, std::string* error);

  // --- textures (packages registered from bundles) ---
  // The bundle the textures come from; null when the package has none or unloaded them.
  const std::shared_ptr<AssetBundle>& resBundle() const { return resBundle_; }
  bool HasTextureBundle() const { return resBundle_ != nullptr; }
  // The textures taken from the texture bundle (absent once destroyed).
  const std::vector<Ref<Texture>>& textures() const { return textures_; }
  // Releases the textures it holds and takes every texture of `resBundle`, which becomes the
  // package's texture bundle. A null bundle only releases.
  void ReloadAssets(std::shared_ptr<AssetBundle> resBundle);
  // Releases the textures (the engine destroys them) and forgets the texture bundle; the
  // package stays registered and can create objects.
  void UnloadAssets();

 private:
  // One CreateObject's count of widgets and its errors, shared by the packages it reaches.
  struct Build;
  const Json* Find(std::string_view resName, std::string_view branch) const;
  std::shared_ptr<Widget> BuildComponent(const Json& def, std::string_view resName, std::string_view branch,
                                         int depth, Build& build) const;
  std::shared_ptr<Widget> BuildChild(const Json& desc, std::string_view branch, int depth,
                                     Build& build) const;

  std::string name_;
  std::string path_;
  std::shared_ptr<const Json> description_;  // shared with the registry's cache of parsed texts
  // The component definitions by name, and each branch's, viewing the keys of description_: one
  // object may name a component 100,000 times, and a search of the description per name would
  // cost that times the package's components.
  using Definitions = std::unordered_map<std::string_view, const Json*>;
  Definitions components_;
  std::unordered_map<std::string_view, Definitions> branches_;
  std::shared_ptr<AssetBundle> resBundle_;
  std::vector<Ref<Texture>> textures_;
};

}  // namespace platform::ui
