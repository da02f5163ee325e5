// libFuzzer target for the bundle container reader and what the engine makes of a bundle: any
// bytes give a table of contents or an error text, never a crash; a table that reads is
// written again with the project's writer and reads back the same; that bundle opens, every
// asset loads or fails with an error, and its prefabs and scenes instantiate, wake, run a frame
// and are destroyed whole, however their objects are nested.
// The input is the container itself (no store prefix). Its table's CRC is set right before it
// is read, and the rewritten bundle carries right asset CRCs, so that mutations reach the table
// and payload readers instead of stopping at a checksum. Built with -DLAUNCHER_FUZZ=ON; run
// with scripts/fuzz.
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

// The input with the header's table CRC set to the table's, when the header says where the
// table is.
std::string WithTableCrc(std::string_view bytes) {
  std::string out(bytes);
  if (out.size() < pb::kHeaderSize || out.compare(0, 4, pb::kMagic) != 0) return out;
  uint32_t tableSize = 0;
  for (int i = 0; i < 4; ++i)
    tableSize |= static_cast<uint32_t>(static_cast<uint8_t>(out[8 + i])) << (8 * i);
  if (tableSize > out.size() - pb::kHeaderSize) return out;
  const uint32_t crc = pb::Crc32(std::string_view(out).substr(pb::kHeaderSize, tableSize));
  for (int i = 0; i < 4; ++i)
    out[12 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
  return out;
}

// Rewritten bundles stay small: entries may overlap, and each is written out on its own.
constexpr uint64_t kMaxRewrittenData = 1 << 20;

// The content a table describes, each entry with its bytes from the data region.
pb::BundleContent ContentOf(const pb::Toc& toc, std::string_view file) {
  pb::BundleContent content;
  content.name = toc.bundleName;
  const std::string_view data = file.substr(toc.DataStart(0), toc.dataSize);
  for (const pb::TocEntry& e : toc.entries)
    content.assets.push_back({e.path, e.type, e.name, std::string(data.substr(e.offset, e.size))});
  content.dependencies = toc.dependencies;
  content.references = toc.references;
  content.scenes = toc.scenes;
  content.manifest = toc.manifest;
  return content;
}

bool SameObjects(const std::vector<platform::SceneObjectDesc>& a,
                 const std::vector<platform::SceneObjectDesc>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].parent != b[i].parent || a[i].components != b[i].components ||
        a[i].survive != b[i].survive || a[i].active != b[i].active)
      return false;
  return true;
}

// What the writer stores reads back as written (paths as the writer stores them).
void CheckRoundTrip(const pb::BundleContent& content, const pb::Toc& back) {
  Check(back.bundleName == content.name && back.entries.size() == content.assets.size());
  for (size_t i = 0; i < back.entries.size(); ++i) {
    const pb::AssetData& a = content.assets[i];
    const pb::TocEntry& e = back.entries[i];
    Check(e.name == a.name && e.type == a.type && e.size == a.bytes.size() && e.crc == pb::Crc32(a.bytes));
  }
  Check(back.dependencies == content.dependencies && back.references == content.references);
  Check(back.manifest == content.manifest && back.scenes.size() == content.scenes.size());
  for (size_t i = 0; i < back.scenes.size(); ++i)
    Check(back.scenes[i].name == content.scenes[i].name &&
          SameObjects(back.scenes[i].objects, content.scenes[i].objects));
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
  const std::string input = WithTableCrc(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string error;
  auto toc = pb::ParseToc(input, 0, 0, error);
  Check(!toc == !error.empty());
  if (!toc) return 0;
  // What the reader promises about a table it accepts.
  Check(toc->DataStart(0) <= size && toc->dataSize <= size - toc->DataStart(0));
  uint64_t dataBytes = 0;
  for (const pb::TocEntry& e : toc->entries) {
    Check(e.offset <= toc->dataSize && e.size <= toc->dataSize - e.offset && !e.name.empty());
    dataBytes += e.size;
  }
  for (const platform::SceneDesc& s : toc->scenes)
    for (size_t i = 0; i < s.objects.size(); ++i)
      Check(s.objects[i].parent >= -1 && s.objects[i].parent < static_cast<int>(i));
  if (dataBytes > kMaxRewrittenData) return 0;

  // Written again, it reads back the same, and its payload is whole.
  const pb::BundleContent content = ContentOf(*toc, input);
  const std::string rewritten = pb::WriteBundle(content, "");
  auto back = pb::ParseToc(rewritten, 0, 0, error);
  Check(back != nullptr);
  CheckRoundTrip(content, *back);
  const std::string file = g_folder + "/bundle";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);  // no fsync: thousands a second
    out.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
    Check(out.good());
  }
  Check(pb::VerifyPayload(file, *back, 0).empty());

  // The engine's use of it.
  auto bundle = platform::AssetBundle::LoadFromFile(file, back->crc, 0);
  Check(bundle != nullptr);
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
