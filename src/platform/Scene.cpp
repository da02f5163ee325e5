/*
 * Keeps two process-wide tables, component factories by type name and scene descriptions by scene
 * name, behind the static methods of ComponentRegistry and BuiltInScenes. Each table is a
 * function-local static, built at its first use, so a registration made during static
 * initialisation finds it ready. A test reset empties the scenes but leaves the factories.
 */
#include "platform/Scene.h"

#include <map>

#include "platform/Component.h"
#include "platform/TestReset.h"

namespace platform {
namespace {
std::map<std::string, ComponentRegistry::Factory, std::less<>>& Factories() {
  static std::map<std::string, ComponentRegistry::Factory, std::less<>> f;
  return f;
}
std::vector<SceneDesc>& BuiltIns() {
  static std::vector<SceneDesc> scenes;
  return scenes;
}
// A fresh process has only what the program adds at run time.
[[maybe_unused]] const bool kReset = TestReset::Register([] { BuiltIns().clear(); });
}  // namespace

void ComponentRegistry::Register(std::string_view typeName, Factory factory) {
  Factories()[std::string(typeName)] = std::move(factory);
}

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view typeName) {
  auto it = Factories().find(typeName);
  if (it == Factories().end()) return nullptr;
  return it->second();
}

bool ComponentRegistry::Has(std::string_view typeName) {
  return Factories().find(typeName) != Factories().end();
}

void BuiltInScenes::Add(SceneDesc desc) {
  // A scene whose name is already listed is replaced in place, so names stay unique.
  for (auto& s : BuiltIns())
    if (s.name == desc.name) {
      s = std::move(desc);
      return;
    }
  BuiltIns().push_back(std::move(desc));
}

std::optional<SceneDesc> BuiltInScenes::Find(std::string_view name) {
  for (auto& s : BuiltIns())
    if (s.name == name) return s;
  return std::nullopt;
}

}  // namespace platform
