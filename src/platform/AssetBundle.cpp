/*
 * Opens bundle files, finds entries in their tables of contents and builds the assets on demand.
 * An open reads the table first and then enters the bundle in a process-wide registry, which scene
 * lookup, shader lookup and unloading all search in load order. A load goes from a name to entry
 * indexes, then to a cached object or a newly decoded one, which the bundle owns. The async forms
 * post their last step to the engine's main thread, or run it at once when there is no engine. The
 * registry has no lock, so just the reading of a table happens on a worker thread.
 */
#include "platform/AssetBundle.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/Ascii.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/TestReset.h"
#include "platform/bundle/Container.h"
#include "platform/bundle/Payloads.h"

namespace platform {

namespace {

struct Registry {
  std::vector<std::shared_ptr<AssetBundle>> open;  // load order
  std::vector<std::unique_ptr<Asset>> kept;        // objects of bundles unloaded with Unload(false)
  std::vector<std::shared_ptr<Shader>> builtInShaders;
  int warmups = 0;
  // The scene source lives in the engine's source list; its token expires with that engine.
  Engine* sourceEngine = nullptr;
  std::weak_ptr<char> sourceToken;
};

// Built at the first call, so code that runs during static initialisation also gets a ready
// registry.
Registry& R() {
  static Registry r;
  return r;
}

void ResetRegistry() {
  Registry& r = R();
  auto open = r.open;  // Unload edits the list
  for (auto& b : open)
    b->Unload(true);
  r.open.clear();
  r.kept.clear();
  r.builtInShaders.clear();
  r.warmups = 0;
  r.sourceEngine = nullptr;
  r.sourceToken.reset();
}

[[maybe_unused]] const bool kReset = TestReset::Register(ResetRegistry);

// Searches the bundles open at the time of the call, so one source per engine also covers bundles
// opened later. The first bundle in load order wins when two hold a scene of the same name.
std::optional<SceneDesc> FindOpenScene(std::string_view name) {
  for (auto& b : R().open)
    if (auto d = b->FindScene(name)) return d;
  return std::nullopt;
}

// One scene source per engine, added when the first bundle opens under it.
void EnsureSceneSource() {
  Engine* e = Engine::Current();
  Registry& r = R();
  // The address alone does not identify an engine, since a new one may be allocated where the old
  // one was; the expired token tells them apart. With no engine nothing is recorded, and the next
  // open tries again.
  if (!e || (e == r.sourceEngine && !r.sourceToken.expired())) return;
  auto token = std::make_shared<char>(0);
  // The callback holds the only lasting strong reference to the token; the registry keeps a weak
  // one, so it can notice when the callback is gone.
  e->AddSceneSource([token](std::string_view name) { return FindOpenScene(name); });
  r.sourceEngine = e;
  r.sourceToken = token;
}

constexpr const char* kOutsideAssets = "the path leaves the package's assets folder";

void LogOpenError(const std::string& path, const std::string& why) {
  Log::Error("Unable to open asset bundle '" + path + "': " + why);
}

// What ended an open or a load; called in a catch block. Never throws: both fixed texts fit in
// a string without an allocation, and a text that cannot be made is left empty.
std::string FailureText() noexcept {
  try {
    try {
      // Rethrows the exception being handled to sort it by type. With none in flight this would
      // end the process through std::terminate.
      throw;
    } catch (const std::bad_alloc&) {
      return "out of memory";
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown error";
    }
  } catch (...) {
    return {};
  }
}

}  // namespace

namespace detail {
void RecordShaderWarmup() {
  ++R().warmups;
}
}  // namespace detail

std::vector<Asset*> AssetBundleRequest::allAssets() const {
  std::vector<Asset*> out;
  out.reserve(assets_.size());
  for (auto& a : assets_)
    out.push_back(a.get());
  return out;
}

// --- opening ---

std::string AssetBundle::ResolvePath(const std::string& path) {
  constexpr std::string_view kMark = "!assets/";
  size_t at = path.find(kMark);
  if (at == std::string::npos) return path;
  std::string inside = path.substr(at + kMark.size());
  if (!Files::StaysInside(inside)) return "";
  return path.substr(0, at) + "/assets/" + inside;
}

AssetBundle::AssetBundle(std::string path, std::string file, std::unique_ptr<bundle::Toc> toc,
                         uint64_t containerStart)
    : path_(std::move(path)), file_(std::move(file)), toc_(std::move(toc)), containerStart_(containerStart) {
  // One empty slot per table entry, under the same index; LoadEntry relies on this pairing. The
  // count comes from the member because the parameter has already been moved from.
  objects_.resize(toc_->entries.size());
}

AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::Open(const std::string& path, std::string file,
                                               std::unique_ptr<bundle::Toc> toc, uint64_t containerStart,
                                               std::string& error) {
  // Names, not paths, must be unique among open bundles, so a copy of the same bundle at another
  // path is refused too. Unloading removes a bundle from this list and frees its name.
  for (auto& b : R().open) {
    if (b->name() == toc->bundleName) {
      error = "another open asset bundle ('" + b->path() + "') has the same name '" + toc->bundleName +
              "'; unload it first";
      return nullptr;
    }
  }
  std::shared_ptr<AssetBundle> b(new AssetBundle(path, std::move(file), std::move(toc), containerStart));
  EnsureSceneSource();
  // Last: a failure before it leaves no half-open bundle in the table.
  R().open.push_back(b);
  return b;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, uint32_t crc,
                                                       uint64_t offset) {
  std::string file = ResolvePath(path);
  // Preset for the case where ResolvePath returns an empty string and no read is tried.
  std::string error = kOutsideAssets;
  std::shared_ptr<AssetBundle> b;
  if (!file.empty()) {
    try {
      if (auto toc = bundle::ReadToc(file, offset, crc, error))
        b = Open(path, std::move(file), std::move(toc), offset, error);
    } catch (...) {
      error = FailureText();
    }
  }
  if (!b) LogOpenError(path, error);
  return b;
}

AssetBundleCreateRequestPtr AssetBundle::LoadFromFileAsync(const std::string& path, uint32_t crc,
                                                           uint64_t offset) {
  // Shared by the worker and the completion step through a shared_ptr, so whichever finishes last
  // frees it; the detached thread may still be in notify_all when the completion step goes on.
  struct Job {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool noWorker = false;
    std::unique_ptr<bundle::Toc> toc;
    std::string error;
  };
  auto req = std::make_shared<AssetBundleCreateRequest>();
  auto job = std::make_shared<Job>();
  std::string file = ResolvePath(path);
  // Nothing may escape the worker: a failure of the read is the open's error.
  auto read = [job, file, offset, crc]() noexcept {
    std::string error;
    std::unique_ptr<bundle::Toc> toc;
    try {
      error = kOutsideAssets;
      if (!file.empty()) toc = bundle::ReadToc(file, offset, crc, error);
    } catch (...) {
      toc.reset();
      error = FailureText();
    }
    std::lock_guard lock(job->m);
    job->toc = std::move(toc);
    job->error = std::move(error);
    job->done = true;
    job->cv.notify_all();
  };
  // Runs on the main thread, or in the caller when there is no engine. If the worker is not done
  // yet, it blocks here until the table is read. Open is called from this step and not from the
  // worker because it changes the registry. The request completes on failure as well, with a null
  // bundle.
  auto finish = [req, job, path, file, offset, read] {
    {
      std::unique_lock lock(job->m);
      if (!job->done) {
        if (job->noWorker) {
          // read() takes the same mutex, which is not recursive, so the lock must be released
          // first or this thread would deadlock with itself.
          lock.unlock();
          read();
          lock.lock();
        }
        job->cv.wait(lock, [&] { return job->done; });
      }
    }
    std::string error = std::move(job->error);
    if (job->toc) {
      try {
        req->bundle_ = Open(path, file, std::move(job->toc), offset, error);
      } catch (...) {
        error = FailureText();
      }
    }
    if (!req->bundle_) LogOpenError(path, error);
    req->Complete();
  };
  try {
    std::thread(read).detach();
  } catch (const std::system_error&) {
    // Set before the completion step is posted or run, so that step sees it and does not wait for
    // a worker that never started.
    job->noWorker = true;  // no thread to spare: read at completion
  }
  if (Engine* e = Engine::Current())
    e->PostToMainThread(finish);
  else
    finish();
  return req;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
  return R().open;
}

// --- the table of contents ---

const std::string& AssetBundle::name() const {
  return toc_->bundleName;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  if (!loaded_) return out;
  // Entries may share a path, and each path is listed once, at its first position. The views point
  // into the table's own strings, which stay in place during the loop.
  std::unordered_set<std::string_view> seen;
  for (const auto& e : toc_->entries)
    if (seen.insert(e.path).second) out.push_back(e.path);
  return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
  std::vector<std::string> out;
  if (!loaded_) return out;
  for (const auto& s : toc_->scenes)
    out.push_back(s.name);
  return out;
}

std::optional<SceneDesc> AssetBundle::FindScene(std::string_view name) const {
  if (!loaded_) return std::nullopt;
  for (const auto& s : toc_->scenes)
    if (s.name == name) return s;
  return std::nullopt;
}

std::vector<std::string> AssetBundle::GetDependencies() const {
  return toc_->dependencies;
}

bool AssetBundle::Contains(std::string_view name) const {
  return loaded_ && !Matches(name, std::nullopt, true).empty();
}

// --- loading assets ---

std::vector<size_t> AssetBundle::Matches(std::string_view name, std::optional<AssetType> type,
                                         bool firstOnly) const {
  std::vector<size_t> out;
  const std::string lower = AsciiLower(name);
  for (size_t i = 0; i < toc_->entries.size(); ++i) {
    const auto& e = toc_->entries[i];
    if (e.name != name && e.path != lower) continue;
    if (type && !bundle::IsA(e.type, *type)) continue;
    out.push_back(i);
    if (firstOnly) break;
  }
  return out;
}

std::vector<size_t> AssetBundle::OfType(std::optional<AssetType> type) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < toc_->entries.size(); ++i)
    if (!type || bundle::IsA(toc_->entries[i].type, *type)) out.push_back(i);
  return out;
}

bool AssetBundle::CheckLoaded(std::string_view what) const {
  if (loaded_) return true;
  Log::Error("Asset bundle '" + name() + "' was unloaded; cannot load " + std::string(what));
  return false;
}

// Returns the cached object or makes it, so repeated loads give the same pointer until the object
// is unloaded. A failure is logged but not cached, and the next call tries again. Callers must
// check that the bundle is loaded first, because Unload empties objects_ and any index would then
// be out of range.
Asset* AssetBundle::LoadEntry(size_t index) {
  if (objects_[index]) return objects_[index].get();
  const bundle::TocEntry& e = toc_->entries[index];
  std::string error;
  std::unique_ptr<Asset> made;
  try {
    MakeEntry(e, made, error);
  } catch (...) {
    made.reset();
    error = FailureText();
  }
  if (!made) {
    Log::Error("Asset bundle '" + name() + "': cannot load asset '" + e.name + "': " + error);
    return nullptr;
  }
  objects_[index] = std::move(made);
  return objects_[index].get();
}

// Leaves `made` null when the bytes cannot be read or decoded, with the reason in `error`. It may
// throw; LoadEntry turns that into a logged failure.
void AssetBundle::MakeEntry(const bundle::TocEntry& e, std::unique_ptr<Asset>& made, std::string& error) {
  auto bytes = bundle::ReadEntryBytes(file_, *toc_, containerStart_, e, error);
  if (bytes) {
    switch (e.type) {
      case AssetType::Text:
        made = std::make_unique<TextAsset>(e.name, e.path, std::move(*bytes));
        break;
      case AssetType::Prefab:
        if (auto objects = bundle::DecodePrefab(*bytes, error))
          made = std::make_unique<Prefab>(e.name, e.path, std::move(*objects));
        break;
      case AssetType::Material:
        if (auto m = bundle::DecodeMaterial(*bytes, error)) {
          // The lookup covers all open bundles and may re-enter LoadEntry, even on this bundle;
          // that is harmless to the slots because objects_ is not resized there. It may also
          // return null, and the shader's name is kept on the asset either way.
          auto mat = std::make_shared<Material>(Material{e.name, Shaders::Find(m->shader), m->renderQueue});
          auto asset = std::make_unique<MaterialAsset>(e.name, e.path, std::move(mat));
          asset->shaderName = m->shader;
          made = std::move(asset);
        }
        break;
      case AssetType::Texture:
      case AssetType::Texture2D:
        if (auto t = bundle::DecodeTexture(*bytes, error)) {
          if (e.type == AssetType::Texture)
            made = std::make_unique<Texture>(e.name, e.path, t->width, t->height, std::move(t->pixels));
          else
            made = std::make_unique<Texture2D>(e.name, e.path, t->width, t->height, std::move(t->pixels));
        }
        break;
      case AssetType::Sprite:
        if (auto s = bundle::DecodeSprite(*bytes, error))
          made = std::make_unique<Sprite>(e.name, e.path, s->texture,
                                          Sprite::Rect{s->x, s->y, s->width, s->height});
        break;
      case AssetType::Shader:
        // The payload is not decoded, yet it has been read above, so an unreadable one still fails
        // the load.
        made = std::make_unique<ShaderAsset>(e.name, e.path);
        break;
      case AssetType::ShaderVariants:
        if (auto names = bundle::DecodeShaderVariants(*bytes, error))
          made = std::make_unique<ShaderVariantCollection>(e.name, e.path, std::move(*names));
        break;
      case AssetType::Manifest:
        // The reader refuses a manifest entry without manifest data.
        made = std::make_unique<AssetBundleManifest>(e.name, e.path, *toc_->manifest);
        break;
    }
  }
}

namespace {
// "'name'"; built by appends, since GCC 12 warns falsely (-Wrestrict) on "'" + std::string at -O3.
std::string Quoted(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.append("'").append(name).append("'");
  return out;
}
}  // namespace

// A name that is not in the bundle gives null without a log line, unlike an unloaded bundle or a
// failed decode. When several entries match, the first in the table is taken whatever its type;
// the overload with a type can reach the others.
Asset* AssetBundle::LoadAsset(std::string_view name) {
  if (!CheckLoaded(Quoted(name))) return nullptr;
  auto m = Matches(name, std::nullopt, true);
  return m.empty() ? nullptr : LoadEntry(m.front());
}

Asset* AssetBundle::LoadAsset(std::string_view name, AssetType type) {
  if (!CheckLoaded(Quoted(name))) return nullptr;
  auto m = Matches(name, type, true);
  return m.empty() ? nullptr : LoadEntry(m.front());
}

// Entries that fail to load are left out, so the result may be shorter than `indexes` and
// positions need not correspond.
std::vector<Asset*> AssetBundle::LoadEntries(const std::vector<size_t>& indexes) {
  std::vector<Asset*> out;
  out.reserve(indexes.size());
  for (size_t i : indexes)
    if (Asset* a = LoadEntry(i)) out.push_back(a);
  return out;
}

std::vector<Asset*> AssetBundle::LoadAllAssets() {
  if (!CheckLoaded("all assets")) return {};
  return LoadEntries(OfType(std::nullopt));
}

std::vector<Asset*> AssetBundle::LoadAllAssets(AssetType type) {
  if (!CheckLoaded("all assets")) return {};
  return LoadEntries(OfType(type));
}

AssetBundleRequestPtr AssetBundle::Request(std::function<std::vector<Asset*>(AssetBundle&)> work) {
  auto req = std::make_shared<AssetBundleRequest>();
  // Holding `self` keeps the bundle alive until the step has run. If it is unloaded in the
  // meantime, the load logs an error and the request still completes, with no assets.
  auto finish = [self = shared_from_this(), req, work = std::move(work)] {
    for (Asset* a : work(*self))
      req->assets_.emplace_back(a);
    req->Complete();
  };
  if (Engine* e = Engine::Current())
    e->PostToMainThread(std::move(finish));
  else
    finish();
  return req;
}

AssetBundleRequestPtr AssetBundle::LoadAssetAsync(std::string_view name) {
  // The name is copied because the work may run after the caller's text is gone.
  return Request([n = std::string(name)](AssetBundle& b) {
    Asset* a = b.LoadAsset(n);
    return a ? std::vector<Asset*>{a} : std::vector<Asset*>{};
  });
}

AssetBundleRequestPtr AssetBundle::LoadAssetAsync(std::string_view name, AssetType type) {
  return Request([n = std::string(name), type](AssetBundle& b) {
    Asset* a = b.LoadAsset(n, type);
    return a ? std::vector<Asset*>{a} : std::vector<Asset*>{};
  });
}

AssetBundleRequestPtr AssetBundle::LoadAllAssetsAsync() {
  return Request([](AssetBundle& b) { return b.LoadAllAssets(); });
}

AssetBundleRequestPtr AssetBundle::LoadAllAssetsAsync(AssetType type) {
  return Request([type](AssetBundle& b) { return b.LoadAllAssets(type); });
}

// --- unloading ---

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  // A second call does nothing, so objects kept by an earlier Unload(false) are not destroyed by a
  // later Unload(true).
  if (!loaded_) return;
  auto keep = shared_from_this();  // the table may hold the last reference
  loaded_ = false;
  auto& open = R().open;
  open.erase(std::remove(open.begin(), open.end(), keep), open.end());
  // Kept objects stay valid until UnloadAsset or a registry reset. Opening the bundle again does
  // not find them; it builds new objects beside the kept ones.
  if (!unloadAllLoadedObjects)
    for (auto& o : objects_)
      if (o) R().kept.push_back(std::move(o));
  objects_.clear();
}

// Looks for the owner among the kept objects, then the open bundles, and hands the pointer to the
// resources side when neither has it. Pointers are only compared before the owner is found.
void UnloadAsset(Asset* asset) {
  if (!asset) return;
  auto& kept = R().kept;
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (it->get() == asset) {
      kept.erase(it);
      return;
    }
  for (auto& b : R().open)
    if (b->ForgetObject(asset)) return;
  detail::ForgetResourceObject(asset);
}

bool AssetBundle::ForgetObject(Asset* asset) {
  for (auto& o : objects_)
    if (o.get() == asset) {
      // Empties the slot but keeps its place, so the other indexes still fit the table and the
      // next load of this entry builds a new object.
      o.reset();
      return true;
    }
  return false;
}

// --- shaders ---

std::shared_ptr<Shader> Shaders::Find(std::string_view name) {
  auto open = R().open;  // loading may log, never edits the list; copy for safety all the same
  for (auto& b : open)
    if (auto* s = dynamic_cast<ShaderAsset*>(b->LoadAsset(name, AssetType::Shader))) return s->shader;
  for (auto& s : R().builtInShaders)
    if (s->name == name) return s;
  return nullptr;
}

// A name already added returns the existing shader, so callers share one object per name. Bundle
// shaders are not checked here.
std::shared_ptr<Shader> Shaders::AddBuiltIn(std::string name) {
  for (auto& s : R().builtInShaders)
    if (s->name == name) return s;
  auto s = std::make_shared<Shader>(Shader{std::move(name)});
  R().builtInShaders.push_back(s);
  return s;
}

// Only raises the counter that WarmupCount returns; no shader is loaded or changed.
void Shaders::WarmupAllShaders() {
  detail::RecordShaderWarmup();
}

int Shaders::WarmupCount() {
  return R().warmups;
}

}  // namespace platform
