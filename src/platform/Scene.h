#pragma once
// Scenes as small descriptions: objects with names, parents, component type names and survive
// marks. A scene comes from a source (built into the program, or later from a bundle) and is
// instantiated by the Engine; components are made by type name from the ComponentRegistry, to
// which the framework and the game modules add their types.
//
//   platform::ComponentRegistry::Register<AppMain>();
//   platform::SceneDesc boot{"boot", {{"Main", -1, {"AppEntry.AppMain"}, true}}};
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Component;

struct SceneObjectDesc {
  std::string name;
  int parent = -1;                      // index of the parent in the scene's list, -1: top level
  std::vector<std::string> components;  // namespace-qualified type names
  bool survive = false;                 // kept across single-mode scene loads (top level only)
  bool active = true;
};

struct SceneDesc {
  std::string name;
  std::vector<SceneObjectDesc> objects;
};

enum class LoadSceneMode { Single, Additive };

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;

  static void Register(std::string_view typeName, Factory factory);
  template <typename T>
  static bool Register() {
    Register(T::kTypeName, [] { return std::unique_ptr<Component>(new T()); });
    return true;
  }
  // nullptr when no type of that name was registered.
  static std::unique_ptr<Component> Create(std::string_view typeName);
  static bool Has(std::string_view typeName);
};

// The scenes built into the program (the boot scene).
class BuiltInScenes {
 public:
  static void Add(SceneDesc desc);
  static std::optional<SceneDesc> Find(std::string_view name);
};

// A source of scene descriptions beyond the built-in ones; returns nullopt for names it lacks.
using SceneSource = std::function<std::optional<SceneDesc>(std::string_view name)>;

struct SceneInfo {
  int handle = 0;
  std::string name;
};

}  // namespace platform
