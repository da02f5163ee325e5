/*
 * Drives a component-based app frame by frame: RunFrame advances the clocks, drains posted work,
 * then runs starts, updates, timers, coroutine tasks and the UI step, and leaves queued
 * destructions and scene changes to the end. App code called on the way may create objects, start
 * tasks or queue more work, so the loops go by index, take a batch or work on a copy. The engine
 * owns the objects and the task records; a task record in turn owns its root coroutine frame. Only
 * the posted-work queue is locked, so everything else expects to run on one thread.
 */
#include "platform/Engine.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "platform/Log.h"
#include "platform/ui/Toolkit.h"

namespace platform {
namespace {

// Live engines in the order they were made; the last one is current.
std::vector<Engine*>& LiveEngines() {
  // Built on first use, so an engine made during static initialization finds it ready.
  static std::vector<Engine*> live;
  return live;
}
// Stands in for a scene handle on objects that a single-mode load leaves alive. No active scene is
// 0, a different value.
constexpr int kSurviveScene = -1;

// Finished task records kept for reuse (none under the sanitizer, which then sees each one's life).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycleTaskStates = false;
#else
constexpr bool kRecycleTaskStates = true;
#endif
constexpr size_t kKeptTaskStates = 128;

// Marks a task finished before its frame is destroyed, so that a destructor in the frame which
// stops tasks again (or starts new ones) never destroys it a second time.
void KillTask(detail::TaskState& s) {
  if (s.finished) return;
  s.finished = true;
  s.stopped = true;
  // A coroutine may be destroyed only while it is suspended. StopTask and StopTasksOf therefore
  // just flag a running task, and Resume kills it once control is back.
  if (s.root) s.root.destroy();
}

// Rethrowing is the standard way to see what an exception_ptr holds. The type name comes in the
// implementation's own spelling, which GCC and Clang mangle.
std::string ErrorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string(typeid(ex).name()) + ": " + ex.what();
  } catch (...) {
    return "unknown error";
  }
}

// Runs an engine callback into app code; what escapes it is logged, never a crash.
template <typename F>
void Guarded(const char* what, const Component* c, F&& f) {
  try {
    f();
  } catch (...) {
    Log::Error(std::string("Exception in ") + what + " of " + std::string(c ? c->TypeName() : "?") + ": " +
               ErrorText(std::current_exception()));
  }
}

}  // namespace

// ---------------------------------------------------------------- tasks: awaiter hooks

std::coroutine_handle<> Task::FinalAwaiter::await_suspend(Handle h) noexcept {
  // A finished nested task passes control straight to the coroutine that awaited it, which becomes
  // the frame to resume next. Returning the handle, instead of calling resume here, keeps the
  // native stack from growing with each hand-over. A root task has no continuation: the no-op
  // handle returns control to Engine::Resume, which then sees that the root is done.
  auto& p = h.promise();
  if (p.continuation) {
    if (p.state) p.state->current = p.continuation;
    return p.continuation;
  }
  return std::noop_coroutine();
}

// The child joins its parent's task record and becomes the current frame, so a wait inside it is
// later resumed there and not in the parent. If the root awaits A and A awaits B, the current
// frame is B until it ends, then A, then the root.
std::coroutine_handle<> Task::NestedAwaiter::await_suspend(Handle parent) noexcept {
  auto& cp = child.promise();
  cp.state = parent.promise().state;
  cp.continuation = parent;
  if (cp.state) cp.state->current = child;
  return child;
}

// Notes on the task record what the suspended coroutine waits for; ResumeTasks tests it in later
// passes. Only a task started through StartTask, or awaited by one, has a record, and without one
// nothing would ever resume the coroutine.
void detail::RegisterWait(Task::Handle h, WaitKind kind, double seconds, std::function<bool()> cond,
                          AsyncOperationPtr op) {
  TaskState* s = h.promise().state;
  if (!s) {
    Log::Error("a task waited without being started on a component; it will not resume");
    return;
  }
  Engine& e = *s->engine;
  s->current = h;
  s->wait = kind;
  s->waitFrame = e.time_.frameCount;
  // Keeps an end-of-frame wait from being met twice in one pass. A wait begun in an Update at
  // round 4 is resumed when the same frame reaches round 5; one begun during that pass records 5
  // and waits for round 6.
  s->waitEofRound = e.eofRound_;
  s->cond = std::move(cond);
  s->op = std::move(op);
  // Game time advances by the scaled delta, so this wait stands still while timeScale is 0; the
  // real-time wait below does not.
  if (kind == WaitKind::GameSeconds) s->until = e.time_.time + seconds;
  if (kind == WaitKind::RealSeconds) s->until = e.time_.realtimeSinceStartup + seconds;
}

// ---------------------------------------------------------------- life

Engine::Engine(EngineConfig config)
    : config_(std::move(config)),
      app_(config_.app),
      prefs_(config_.prefsFile == "-"       ? std::string()
             : !config_.prefsFile.empty()   ? config_.prefsFile
             : config_.app.dataPath.empty() ? std::string()
                                            : config_.app.dataPath + "/prefs.json"),
      start_(std::chrono::steady_clock::now()) {
  // Room for the whole pool, so that SweepTasks never reallocates it when it returns a record.
  freeTaskStates_.reserve(kKeptTaskStates);
  LiveEngines().push_back(this);
}

Engine::~Engine() {
  // Everything still alive is destroyed, with its OnDestroy, as when the app quits.
  while (!objects_.empty()) {
    GameObject* root = nullptr;
    for (auto& go : objects_)
      if (!go->parent()) {
        root = go.get();
        break;
      }
    // Without a parentless object any other will do; DestroyNow needs a target, and each round
    // must shrink the list.
    if (!root) root = objects_.front().get();
    DestroyNow(root);
  }
  for (size_t i = 0; i < tasks_.size(); ++i)
    KillTask(*tasks_[i]);
  tasks_.clear();
  // The engine leaves the list only now, so the OnDestroy calls and frame destructors above could
  // still reach it through Get().
  auto& live = LiveEngines();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

ui::Timers& Engine::timers() {
  return ui::Toolkit::Get().timers();
}

// For code that cannot go on without an engine: it aborts where Current() returns null.
Engine& Engine::Get() {
  if (LiveEngines().empty()) {
    Log::Error("no engine is running");
    std::abort();
  }
  return *LiveEngines().back();
}

Engine* Engine::Current() {
  return LiveEngines().empty() ? nullptr : LiveEngines().back();
}

// ---------------------------------------------------------------- objects

GameObject* Engine::CreateGameObject(std::string name, GameObject* parent) {
  auto owned = std::unique_ptr<GameObject>(new GameObject(this, std::move(name)));
  GameObject* go = owned.get();
  // Instantiate overwrites this with the scene it is building, which need not be the active one.
  go->scene_ = activeScene_;
  objects_.push_back(std::move(owned));
  // DestroyNow erases by this position without searching. That relies on iterators staying valid
  // while other objects come and go.
  index_[go] = std::prev(objects_.end());
  if (parent) go->SetParent(parent);
  return go;
}

// Only queues the object; it stays alive until RunDestroys, so callers further up the stack keep
// valid pointers for the rest of the frame. The flag makes repeated requests harmless. A queued
// component that has not started yet gets no Start, but one already started still gets its updates
// this frame.
void Engine::Destroy(Object* object) {
  if (!object || !object->alive()) return;
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    if (go->destroyQueued_) return;
    go->destroyQueued_ = true;
    destroyObjects_.emplace_back(go);
  } else if (auto* c = dynamic_cast<Component*>(object)) {
    if (c->destroyQueued_) return;
    c->destroyQueued_ = true;
    destroyComponents_.emplace_back(c);
  }
}

void Engine::DontDestroyOnLoad(GameObject* object) {
  if (!object || !object->alive()) return;
  if (object->parent()) {
    Log::Warning("DontDestroyOnLoad only works for root objects: '" + object->Path() + "'");
    return;
  }
  // Marking the root is enough: scene removal picks roots by their handle, and DestroyNow takes
  // the children along with them.
  object->scene_ = kSurviveScene;
}

bool Engine::IsSurviving(const GameObject* object) const {
  return object && object->sceneHandle() == kSurviveScene;
}

// The first segment picks a root and the rest goes to that object's own Find: "A/B/C" looks for
// "B/C" under a root named A. If that fails, the next root of the same name is tried. Inactive
// roots are not left out.
GameObject* Engine::Find(std::string_view path) const {
  size_t slash = path.find('/');
  std::string_view root = path.substr(0, slash);
  for (auto& go : objects_) {
    if (go->parent() || !go->alive() || go->name() != root) continue;
    if (slash == std::string_view::npos) return go.get();
    if (GameObject* found = go->Find(path.substr(slash + 1))) return found;
  }
  return nullptr;
}

std::vector<GameObject*> Engine::RootObjects() const {
  std::vector<GameObject*> roots;
  for (auto& go : objects_)
    if (!go->parent() && go->alive()) roots.push_back(go.get());
  return roots;
}

// Queues the component for Start in any case, but wakes it at once only on an active object.
// During Instantiate the Awake is held back, and AwakeIfActive makes up for it. The flag is set
// before the call, so an Awake that activates its own object again does not run twice.
void Engine::OnComponentAdded(Component* c) {
  pendingStart_.emplace_back(c);
  if (c->gameObject().activeInHierarchy() && !instantiating_) {
    c->awoken_ = true;
    Guarded("Awake", c, [&] { c->Awake(); });
  }
}

void Engine::AwakeIfActive(GameObject* top) {
  if (instantiating_) return;
  // Depth first, each object before its children and the children in order, as a recursion
  // would go, but on a stack of our own: content may nest objects as deep as it likes. Each
  // object's children are taken after its Awakes ran; the flags are read when it is reached.
  std::vector<GameObject*> stack{top};
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    if (!go->alive() || !go->activeInHierarchy()) continue;
    // The size is read again each round because an Awake may add components.
    for (size_t i = 0; i < go->components_.size(); ++i) {
      Component* c = go->components_[i].get();
      if (!c->awoken_ && c->alive()) {
        c->awoken_ = true;
        Guarded("Awake", c, [&] { c->Awake(); });
      }
    }
    // Pushed in reverse so that the first child ends up on top: A, B, C go in as C, B, A, and A's
    // whole subtree wakes before B.
    stack.insert(stack.end(), go->children_.rbegin(), go->children_.rend());
  }
}

// Tasks are stopped and timers detached before OnDestroy, so none of them runs on behind it. A
// component that never woke gets no OnDestroy. The memory stays until the caller removes the
// component from its object.
void Engine::DestroyComponentNow(Component* c) {
  if (!c->alive()) return;
  StopTasksOf(c);
  // Detached, not erased: RunInvokes may be walking this list by index and removes ownerless
  // entries when it is done.
  for (auto& inv : invokes_)
    if (inv.owner.get() == c) inv.owner.reset();
  if (c->awoken_) Guarded("OnDestroy", c, [&] { c->OnDestroy(); });
  c->MarkDestroyed();
}

void Engine::DestroyNow(GameObject* top) {
  // Depth first on a stack of our own, as a recursion would go: an object's components are
  // destroyed (OnDestroy) before its children, and it is marked destroyed after them. Each
  // object's children are taken once its components are gone. The objects leave the tree and
  // are freed together at the end, so that every pointer the walk holds stays valid and no
  // sibling list is searched once per child.
  struct Level {
    GameObject* go;
    // A copy, so an OnDestroy that moves objects about cannot disturb the walk. A child moved away
    // after the copy was taken is still destroyed.
    std::vector<GameObject*> children;
    size_t next = 0;
  };
  std::vector<GameObject*> gone;
  std::vector<Level> stack;
  auto enter = [&](GameObject* go) {
    if (!go->alive()) {  // destroyed earlier in this walk and moved back into it: freed once
      gone.push_back(go);
      return;
    }
    go->destroyQueued_ = true;
    for (size_t i = 0; i < go->components_.size(); ++i)
      DestroyComponentNow(go->components_[i].get());
    stack.push_back({go, go->children_});
  };
  enter(top);
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next < level.children.size()) {
      enter(level.children[level.next++]);  // may grow the stack: `level` is not used after
      continue;
    }
    level.go->MarkDestroyed();
    gone.push_back(level.go);
    stack.pop_back();
  }
  // Unlinking reads the parents and children of these objects, which may themselves be in the
  // list, so it is finished for all of them before the first is freed.
  for (GameObject* go : gone)
    RemoveObject(go);
  for (GameObject* go : gone) {
    auto it = index_.find(go);
    // An object that was entered twice is listed twice; its second turn finds no entry and is
    // skipped.
    if (it == index_.end()) continue;
    auto node = it->second;
    index_.erase(it);
    objects_.erase(node);  // frees the object and its components
  }
}

// Takes a destroyed object out of the tree: out of its parent's children unless that parent
// goes too, and its children that stay (made or moved there by an OnDestroy) become top-level.
void Engine::RemoveObject(GameObject* go) {
  if (go->parent_ && go->parent_->alive()) {
    auto& siblings = go->parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), go), siblings.end());
  }
  for (GameObject* k : go->children_) {
    if (!k->alive()) continue;
    k->parent_ = nullptr;
    k->RefreshActiveInHierarchy();
  }
}

void Engine::RunDestroys() {
  // An OnDestroy may queue further objects, so this repeats until both lists stay empty. Each
  // round works on a batch moved out of the member list, which is then free to grow.
  while (!destroyObjects_.empty() || !destroyComponents_.empty()) {
    auto comps = std::move(destroyComponents_);
    destroyComponents_.clear();
    for (auto& ref : comps) {
      Component* c = ref.get();
      if (!c) continue;
      GameObject& go = c->gameObject();
      DestroyComponentNow(c);
      auto& list = go.components_;
      list.erase(std::remove_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; }), list.end());
    }
    auto objs = std::move(destroyObjects_);
    destroyObjects_.clear();
    for (auto& ref : objs)
      if (GameObject* go = ref.get()) DestroyNow(go);
  }
}

// ---------------------------------------------------------------- frame loop

void Engine::PostToMainThread(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  queue_.push_back(std::move(fn));
}

// Advances one frame by dt seconds, a negative dt counting as 0. Game time is scaled and unscaled
// time is not: dt 0.02 at timeScale 0.5 adds 0.01 to the one and 0.02 to the other. With the
// virtual clock real time also follows dt, so a run does not depend on the speed of the machine.
void Engine::RunFrame(double dt) {
  if (dt < 0) dt = 0;
  ++time_.frameCount;
  time_.unscaledDeltaTime = dt;
  time_.unscaledTime += dt;
  time_.deltaTime = dt * time_.timeScale;
  time_.time += time_.deltaTime;
  if (config_.virtualClock) {
    time_.realtimeSinceStartup += dt;
  } else {
    time_.realtimeSinceStartup =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  // The work is swapped out under the lock and run outside it. A function that posts again
  // therefore does not deadlock, and its new work waits for the next frame.
  std::deque<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    work.swap(queue_);
  }
  for (auto& fn : work)
    Guarded("main-thread work", nullptr, fn);

  RunStarts();
  RunUpdates(false);
  RunInvokes();
  ResumeTasks(false);
  RunUpdates(true);
  ui::Toolkit::Get().Step(time_.unscaledDeltaTime);
  // Raised before the pass, so that end-of-frame waits begun earlier in this frame are due now.
  ++eofRound_;
  ResumeTasks(true);
  SweepTasks();
  RunDestroys();
  ActivateScenes();
  // Clears the tasks that the destructions and scene changes ended after the first sweep.
  SweepTasks();
}

// Runs until nothing new is pending, so a component added to an active object by another's Start
// is started in the same frame. Components not yet awake or active are set aside; put straight
// back into the pending list they would keep the loop going forever. They are tried again every
// frame.
void Engine::RunStarts() {
  std::vector<Ref<Component>> waiting;
  while (!pendingStart_.empty()) {
    auto batch = std::move(pendingStart_);
    pendingStart_.clear();
    for (auto& ref : batch) {
      Component* c = ref.get();
      if (!c || c->started_ || c->destroyQueued_) continue;
      if (!c->awoken_ || !c->isActiveAndEnabled()) {
        waiting.push_back(ref);
        continue;
      }
      c->started_ = true;
      Guarded("Start", c, [&] { c->Start(); });
    }
  }
  pendingStart_ = std::move(waiting);
}

// Flags are read as each component is reached, so disabling one takes effect within the same pass.
// Objects made during the pass are reached too, but their components stay silent until RunStarts
// has started them.
void Engine::RunUpdates(bool late) {
  for (auto it = objects_.begin(); it != objects_.end(); ++it) {
    GameObject* go = it->get();
    if (!go->alive() || !go->activeInHierarchy()) continue;
    for (size_t i = 0; i < go->components_.size(); ++i) {
      Component* c = go->components_[i].get();
      if (!c->alive() || !c->started_ || !c->enabled_) continue;
      if (late)
        Guarded("LateUpdate", c, [&] { c->LateUpdate(); });
      else
        Guarded("Update", c, [&] { c->Update(); });
    }
  }
}

// ---------------------------------------------------------------- repeating timers

int Engine::InvokeRepeating(Component* owner, std::function<void()> fn, double period) {
  int id = nextInvokeId_++;
  bool repeats = period > 0;
  if (repeats) invokes_.push_back(Invoke{id, Ref<Component>(owner), fn, period, time_.time + period});
  Guarded("repeating timer", owner, fn);
  return id;
}

void Engine::CancelInvoke(int id) {
  for (auto& inv : invokes_)
    if (inv.id == id) inv.owner.reset();
}

void Engine::RunInvokes() {
  // Timers added while this runs wait for the next frame.
  size_t n = invokes_.size();
  for (size_t i = 0; i < n && i < invokes_.size(); ++i) {
    if (!invokes_[i].owner) continue;
    // The tolerance absorbs rounding: ten steps of 0.1 add up to slightly less than 1.0, and a
    // timer due at 1.0 should still fire.
    if (time_.time + 1e-9 < invokes_[i].next) continue;
    // Counted from the due time, not from now, so late frames cause no drift. A timer that fell
    // behind catches up by one run a frame: due at 0.1 with period 0.1 and seen at 0.35, it runs
    // once and is next due at 0.2.
    invokes_[i].next += invokes_[i].period;
    auto fn = invokes_[i].fn;  // the list may grow while it runs
    Guarded("repeating timer", invokes_[i].owner.get(), fn);
  }
  invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(), [](const Invoke& v) { return !v.owner; }),
                 invokes_.end());
}

// ---------------------------------------------------------------- tasks

TaskId Engine::StartTask(Component* owner, Task task) {
  if (!task.valid() || !owner || !owner->alive()) return 0;
  std::unique_ptr<detail::TaskState> state;
  if (freeTaskStates_.empty()) {
    state = std::make_unique<detail::TaskState>();
  } else {
    state = std::move(freeTaskStates_.back());
    freeTaskStates_.pop_back();
  }
  detail::TaskState* s = state.get();
  s->id = nextTaskId_++;
  s->engine = this;
  s->owner = Ref<Component>(owner);
  s->root = task.release();
  s->root.promise().state = s;
  s->current = s->root;
  tasks_.push_back(std::move(state));
  Resume(*s);
  return s->finished ? 0 : s->id;
}

// Continues the innermost suspended frame. The old wait is cleared first: if it is still None
// afterwards, the coroutine suspended without registering a wait and is tried again next frame.
// Only the end of the root ends the task, and an exception that reached the root is logged here.
void Engine::Resume(detail::TaskState& s) {
  s.running = true;
  s.wait = detail::WaitKind::None;
  s.cond = nullptr;
  s.op.reset();
  s.current.resume();
  s.running = false;
  if (s.root.done()) {
    if (s.root.promise().exception)
      Log::Error("Exception in task of " + std::string(s.owner ? s.owner->TypeName() : "?") + ": " +
                 ErrorText(s.root.promise().exception));
    s.stopped = true;
  } else if (s.wait == detail::WaitKind::None) {
    s.wait = detail::WaitKind::NextFrame;  // suspended on something else: look again next frame
    s.waitFrame = time_.frameCount;
  }
  if (s.stopped) KillTask(s);
}

void Engine::StopTask(TaskId id) {
  // By index: destroying a frame may run code that starts tasks and grows the list.
  for (size_t i = 0; i < tasks_.size(); ++i) {
    detail::TaskState& s = *tasks_[i];
    if (s.id != id || s.finished) continue;
    s.stopped = true;
    if (!s.running) KillTask(s);
  }
}

void Engine::StopTasksOf(const Component* owner) {
  for (size_t i = 0; i < tasks_.size(); ++i) {
    detail::TaskState& s = *tasks_[i];
    if (s.finished || s.owner.get() != owner) continue;
    s.stopped = true;
    if (!s.running) KillTask(s);
  }
}

size_t Engine::RunningTaskCount() const {
  size_t n = 0;
  for (auto& s : tasks_)
    if (!s->finished) ++n;
  return n;
}

void Engine::ResumeTasks(bool endOfFrame) {
  using detail::WaitKind;
  // Later entries were started during this pass and have already run to their first wait.
  size_t n = tasks_.size();
  for (size_t i = 0; i < n; ++i) {
    detail::TaskState& s = *tasks_[i];
    if (s.finished || s.running) continue;
    // The owner is gone, so the task has nothing left to run for.
    if (!s.owner) {
      KillTask(s);
      continue;
    }
    bool ready = false;
    if (endOfFrame) {
      ready = s.wait == WaitKind::EndOfFrame && s.waitEofRound < eofRound_;
    } else if (s.wait != WaitKind::EndOfFrame && time_.frameCount > s.waitFrame) {
      switch (s.wait) {
        case WaitKind::GameSeconds:
          ready = time_.time + 1e-9 >= s.until;
          break;
        case WaitKind::RealSeconds:
          ready = time_.realtimeSinceStartup + 1e-9 >= s.until;
          break;
        case WaitKind::Condition:
          try {
            ready = !s.cond || s.cond();
          } catch (...) {
            Log::Error("Exception in task condition of " + std::string(s.owner->TypeName()) + ": " +
                       ErrorText(std::current_exception()));
            KillTask(s);
            continue;
          }
          break;
        case WaitKind::Operation:
          ready = !s.op || s.op->isDone();
          break;
        default:
          ready = true;
      }
    }
    // A condition may have stopped the task.
    if (ready && !s.finished) Resume(s);
  }
}

void Engine::SweepTasks() {
  // Finished records are kept for the next tasks (a few), emptied of what they referred to.
  size_t kept = 0;
  for (size_t i = 0; i < tasks_.size(); ++i) {
    std::unique_ptr<detail::TaskState>& s = tasks_[i];
    // Moves the remaining records down in their order: live, finished, live becomes two live ones.
    // A record still marked running stays, because Resume goes on using it.
    if (!s->finished || s->running) {
      if (kept != i) tasks_[kept] = std::move(s);
      ++kept;
    } else if (kRecycleTaskStates && freeTaskStates_.size() < kKeptTaskStates) {
      *s = detail::TaskState{};
      freeTaskStates_.push_back(std::move(s));
    }
  }
  // Frees the finished records that the pool had no room for.
  tasks_.resize(kept);
}

// ---------------------------------------------------------------- scenes

void Engine::AddSceneSource(SceneSource source) {
  sources_.push_back(std::move(source));
}

// Built-in scenes come before the sources, and the sources are asked in the order they were added.
std::optional<SceneDesc> Engine::FindScene(std::string_view name) const {
  if (auto d = BuiltInScenes::Find(name)) return d;
  for (auto& src : sources_)
    if (auto d = src(name)) return d;
  return std::nullopt;
}

// Nothing is loaded inside this call. The sync flag lets ActivateScenes apply the load without
// waiting for a later frame, but it still queues behind earlier requests.
void Engine::LoadScene(std::string_view name, LoadSceneMode mode) {
  if (!FindScene(name)) {
    Log::Error("Scene '" + std::string(name) + "' couldn't be loaded: no such scene");
    return;
  }
  loads_.push_back(
      {std::string(name), mode, std::make_shared<AsyncOperation>(), time_.frameCount, true, false});
}

AsyncOperationPtr Engine::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
  if (!FindScene(name)) {
    Log::Error("Scene '" + std::string(name) + "' couldn't be loaded: no such scene");
    return nullptr;
  }
  auto op = std::make_shared<AsyncOperation>();
  loads_.push_back({std::string(name), mode, op, time_.frameCount, false, false});
  return op;
}

AsyncOperationPtr Engine::UnloadSceneAsync(std::string_view name) {
  bool known = std::any_of(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.name == name; });
  if (!known) {
    Log::Error("Unload of scene '" + std::string(name) + "' failed: scene is not loaded");
    return nullptr;
  }
  auto op = std::make_shared<AsyncOperation>();
  loads_.push_back({std::string(name), LoadSceneMode::Additive, op, time_.frameCount, false, true});
  return op;
}

bool Engine::SetActiveScene(std::string_view name) {
  for (auto& s : scenes_)
    if (s.name == name) {
      activeScene_ = s.handle;
      return true;
    }
  return false;
}

SceneInfo Engine::GetActiveScene() const {
  for (auto& s : scenes_)
    if (s.handle == activeScene_) return s;
  return {};
}

std::vector<SceneInfo> Engine::LoadedScenes() const {
  return scenes_;
}

void Engine::ActivateScenes() {
  // Loads are applied in request order; a held load also holds the ones behind it.
  while (!loads_.empty()) {
    PendingLoad& load = loads_.front();
    // An asynchronous request made in frame 7 is first looked at in frame 8.
    if (!load.sync && time_.frameCount <= load.requestFrame) break;
    if (load.unload) {
      auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.name == load.name; });
      std::optional<SceneInfo> unloaded;
      if (it != scenes_.end()) {
        int handle = it->handle;
        unloaded = *it;
        for (GameObject* root : RootObjects())
          if (root->scene_ == handle) DestroyNow(root);
        scenes_.erase(it);
        // The oldest scene still loaded takes over, or 0 if none is left.
        if (activeScene_ == handle) activeScene_ = scenes_.empty() ? 0 : scenes_.front().handle;
      }
      // The entry is about to be erased, so the operation is copied out. Erasing comes before the
      // listeners run, since they may queue further loads.
      auto op = load.op;
      loads_.erase(loads_.begin());
      if (unloaded) {
        auto listeners = sceneUnloaded_;  // a listener may add or remove listeners
        for (auto& entry : listeners) {
          auto& listener = entry.second;  // a named reference: clang 14 cannot capture a binding
          Guarded("scene-unloaded listener", nullptr, [&] { listener(*unloaded); });
        }
      }
      // Completed even if an earlier request had already removed the scene, so nobody waits on it
      // forever; the listeners are not called in that case.
      op->Complete();
      continue;
    }
    // Spreads a load over frames: with sceneLoadFrames_ at 4 the steps report 0.25, 0.5 and 0.75,
    // and the fourth goes on to activation.
    if (!load.sync && ++load.steps < sceneLoadFrames_) {
      load.op->SetProgress(
          std::min(0.9f, static_cast<float>(load.steps) / static_cast<float>(sceneLoadFrames_)));
      break;
    }
    load.op->SetProgress(0.9f);
    // Progress rests at 0.9 until the caller allows activation.
    if (!load.sync && !load.op->allowSceneActivation) break;
    // Looked up again, because the sources may answer differently than they did at the request.
    auto desc = FindScene(load.name);
    std::string name = load.name;
    auto op = load.op;
    LoadSceneMode mode = load.mode;
    loads_.erase(loads_.begin());
    if (!desc) {
      Log::Error("Scene '" + name + "' vanished before activation");
      op->Complete();
      continue;
    }
    Instantiate(*desc, mode);
    op->Complete();
  }
}

void Engine::AddSceneUnloadedListener(const void* key, SceneUnloadedListener listener) {
  if (listener) sceneUnloaded_.emplace_back(key, std::move(listener));
}

// Removes one entry, the newest under the key; a key added twice needs two removals.
void Engine::RemoveSceneUnloadedListener(const void* key) {
  for (size_t i = sceneUnloaded_.size(); i-- > 0;)
    if (sceneUnloaded_[i].first == key) {
      sceneUnloaded_.erase(sceneUnloaded_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// Handles count up, so a scene loaded again under the same name is told apart from its earlier
// load.
int Engine::NewSceneHandle(const std::string& name) {
  int handle = nextSceneHandle_++;
  scenes_.push_back({handle, name});
  return handle;
}

void Engine::Instantiate(const SceneDesc& desc, LoadSceneMode mode) {
  if (mode == LoadSceneMode::Single) {
    for (GameObject* root : RootObjects())
      if (root->scene_ != kSurviveScene) DestroyNow(root);
    scenes_.clear();
  }
  int handle = NewSceneHandle(desc.name);
  if (mode == LoadSceneMode::Single || activeScene_ == 0) activeScene_ = handle;

  // Every Awake of the scene runs after all its objects and components exist.
  instantiating_ = true;
  std::vector<GameObject*> made;
  std::vector<GameObject*> survivors;
  for (size_t i = 0; i < desc.objects.size(); ++i) {
    const SceneObjectDesc& od = desc.objects[i];
    GameObject* parent = nullptr;
    // A parent must come earlier in the list, since only those objects exist yet. At index 3,
    // parent 1 is taken, -1 means none, and 5 is logged and leaves the object top-level.
    if (od.parent >= 0 && static_cast<size_t>(od.parent) < i) {
      parent = made[static_cast<size_t>(od.parent)];
    } else if (od.parent != -1) {
      Log::Error("scene '" + desc.name + "': object '" + od.name +
                 "' names a parent that does not precede it");
    }
    GameObject* go = CreateGameObject(od.name, parent);
    go->scene_ = handle;
    go->activeSelf_ = od.active;
    go->RefreshActiveInHierarchy();
    for (auto& type : od.components) {
      auto comp = ComponentRegistry::Create(type);
      if (!comp) {
        Log::Error("The referenced component type (" + type + ") on object '" + od.name + "' of scene '" +
                   desc.name + "' is missing");
        // Only this component is lost. The object stays, so the parent indices of later objects
        // still fit.
        continue;
      }
      go->AddComponent(std::move(comp));
    }
    if (od.survive && !parent) survivors.push_back(go);
    made.push_back(go);
  }
  instantiating_ = false;
  // Marked before any Awake runs, so an Awake already sees the object as surviving.
  for (GameObject* go : survivors)
    DontDestroyOnLoad(go);
  // Only roots are started from, as AwakeIfActive covers their children. Both tests are made at
  // each object's turn, because an earlier Awake may have changed the tree.
  for (GameObject* go : made)
    if (go->alive() && !go->parent()) AwakeIfActive(go);
}

}  // namespace platform
