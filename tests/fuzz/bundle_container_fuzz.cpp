// libFuzzer target for the bundle container reader and what the engine makes of a bundle: any
// bytes give a table of contents or an error text, never a crash; a table that reads opens as
// a bundle, every asset loads or fails with an error, and its prefabs and scenes instantiate,
// wake, run a frame and are destroyed whole, however their objects are nested.
// The input is the container itself (no store prefix). Built with -DLAUNCHER_FUZZ=ON; run with
// scripts/fuzz.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AssetBundle.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/bundle/Assets.h"
#include "platform/bundle/Container.h"

namespace {

namespace pb = platform::bundle;

// Lives for the whole process and is never destroyed: the engine registry's own statics may be
// gone by then at exit.
platform::Engine* g_engine = nullptr;
std::string g_folder;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The one component type a fuzzed bundle may make: it checks that it wakes only when active and
// stirs the tree while the engine walks it, by its object's name.
class Probe : public platform::Component {
  ENGINE_COMPONENT("Fuzz.Probe")

 protected:
  void Awake() override {
    Check(gameObject().activeInHierarchy());
    platform::GameObject& go = gameObject();
    if (go.name().empty()) return;
    switch (go.name().front()) {
      case 'd':  // destroys itself while the copy is woken
        engine().Destroy(&go);
        break;
      case 'r':  // leaves its parent
        go.SetParent(nullptr);
        break;
      case 's':  // switches its parent off
        if (go.parent()) go.parent()->SetActive(false);
        break;
      case 'c':  // makes a child
        engine().CreateGameObject("made", &go);
        break;
    }
  }
  void OnDestroy() override {
    if (!gameObject().name().empty() && gameObject().name().front() == 'o')
      engine().CreateGameObject("orphan", &gameObject());  // outlives its destroyed parent
  }
};

// Content may name any registered type; the program's own ones (the boot, the managers) would
// start the app. Only trees whose known types are the probe's are made.
bool OnlyProbes(const std::vector<platform::SceneObjectDesc>& objects) {
  for (const auto& o : objects)
    for (const std::string& type : o.components)
      if (type != Probe::kTypeName && platform::ComponentRegistry::Has(type)) return false;
  return true;
}

// Every object's activeInHierarchy is its own flag and its parent's, and every child names its
// parent: checked from the roots down, once per object.
void CheckTree() {
  std::vector<platform::GameObject*> stack = g_engine->RootObjects();
  size_t seen = 0;
  while (!stack.empty()) {
    platform::GameObject* go = stack.back();
    stack.pop_back();
    ++seen;
    const platform::GameObject* parent = go->parent();
    Check(go->activeInHierarchy() == (go->activeSelf() && (!parent || parent->activeInHierarchy())));
    for (platform::GameObject* child : go->children()) {
      Check(child->parent() == go);
      stack.push_back(child);
    }
  }
  Check(seen == g_engine->ObjectCount());
}

constexpr const char* kEmptyScene = "fuzz.empty";

// Destroys every object, survivors too, and leaves one empty scene loaded.
void DestroyEverything() {
  for (int round = 0; round < 2; ++round) {  // a second for the orphans an OnDestroy made
    for (platform::GameObject* root : g_engine->RootObjects())
      g_engine->Destroy(root);
    g_engine->LoadScene(kEmptyScene);
    g_engine->RunFrame(1.0 / 30);
    if (g_engine->ObjectCount() == 0) break;
  }
  Check(g_engine->ObjectCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::Log::SetConsole(false);
  std::string folder = (std::filesystem::temp_directory_path() / "bundle-container-fuzz-XXXXXX").string();
  if (!::mkdtemp(folder.data())) std::abort();
  g_folder = folder;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
  });
  platform::EngineConfig config;
  config.app.packagePath = folder;
  config.app.dataPath = folder;
  config.prefsFile = "-";
  g_engine = new platform::Engine(config);
  platform::ComponentRegistry::Register<Probe>();
  platform::BuiltInScenes::Add({kEmptyScene, {}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto toc = pb::ParseToc(bytes, 0, 0, error);
  Check(!toc == !error.empty());
  if (!toc) return 0;
  // What the reader promises about a table it accepts.
  Check(toc->DataStart(0) <= size && toc->dataSize <= size - toc->DataStart(0));
  for (const pb::TocEntry& e : toc->entries)
    Check(e.offset <= toc->dataSize && e.size <= toc->dataSize - e.offset && !e.name.empty());
  for (const platform::SceneDesc& s : toc->scenes)
    for (size_t i = 0; i < s.objects.size(); ++i)
      Check(s.objects[i].parent >= -1 && s.objects[i].parent < static_cast<int>(i));

  // The same bytes as a file open as a bundle.
  const std::string file = g_folder + "/bundle";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);  // no fsync: thousands a second
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out.good());
  }
  auto bundle = platform::AssetBundle::LoadFromFile(file, toc->crc, 0);
  Check(bundle != nullptr);
  Check(pb::VerifyPayload(file, *toc, 0).size() <= toc->entries.size() + 1);  // + bytes after the data
  for (platform::Asset* asset : bundle->LoadAllAssets()) {
    auto* prefab = dynamic_cast<platform::Prefab*>(asset);
    if (!prefab || !OnlyProbes(prefab->objects())) continue;
    platform::Instantiate(*prefab);
    CheckTree();
  }
  g_engine->RunFrame(1.0 / 30);
  CheckTree();
  for (const std::string& name : bundle->GetAllScenePaths()) {
    auto scene = bundle->FindScene(name);
    // A built-in scene of that name (the boot) would be found first.
    if (!scene || platform::BuiltInScenes::Find(name) || !OnlyProbes(scene->objects)) continue;
    g_engine->LoadScene(name, platform::LoadSceneMode::Additive);
  }
  g_engine->RunFrame(1.0 / 30);
  CheckTree();
  bundle->Unload(true);
  DestroyEverything();
  return 0;
}
