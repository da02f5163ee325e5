#pragma once
// The engine stand-in: it owns every engine object and component, the frame loop and its clocks,
// the frame-stepped tasks, timers, scenes, the application facts and the preferences. One
// instance at a time is current; a test makes a fresh one, the program makes one at start.
//
//   platform::Engine engine(config);
//   engine.scenes().LoadScene("boot");
//   while (!engine.app().quitRequested()) engine.RunFrame(1.0 / 30);
//
// Frame order (RunFrame): main-thread queue, Start, Update (then repeating timers), task
// resumption, LateUpdate, the UI toolkit's step (timers, tweens, transitions), end-of-frame
// tasks, deferred destroys, scene activation.
// Main thread only, except PostToMainThread, which is safe from any thread.
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Application.h"
#include "platform/AsyncOperation.h"
#include "platform/Component.h"
#include "platform/GameObject.h"
#include "platform/PlayerPrefs.h"
#include "platform/Scene.h"
#include "platform/Task.h"
#include "platform/ui/Timers.h"

namespace platform {

struct EngineConfig {
  AppFacts app;
  // Virtual: time advances only by RunFrame's dt (tests, fast runs). Wall: real time is read
  // from the steady clock.
  bool virtualClock = true;
  // Empty: "prefs.json" in the data folder; "-": memory only.
  std::string prefsFile;
};

struct FrameTime {
  double time = 0;       // game time, scaled
  double deltaTime = 0;  // scaled
  double unscaledTime = 0;
  double unscaledDeltaTime = 0;
  double realtimeSinceStartup = 0;
  float timeScale = 1.0f;
  uint64_t frameCount = 0;
};

namespace detail {
struct TaskState {
  TaskId id = 0;
  Engine* engine = nullptr;
  Ref<Component> owner;
  Task::Handle root;
  std::coroutine_handle<> current;  // the innermost task frame to resume
  WaitKind wait = WaitKind::None;
  uint64_t waitFrame = 0;  // frame in which the wait was registered
  uint64_t waitEofRound = 0;
  double until = 0;
  std::function<bool()> cond;
  AsyncOperationPtr op;
  bool running = false;
  bool stopped = false;
  bool finished = false;
};
}  // namespace detail

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The current engine (the most recently made one that is still alive).
  static Engine& Get();
  static Engine* Current();

  // --- objects ---
  // New object, in the active scene or under `parent`.
  GameObject* CreateGameObject(std::string name, GameObject* parent = nullptr);
  // Deferred to the frame's destroy step: an object with its children and components, or one
  // component. Refs read as absent from then on.
  void Destroy(Object* object);
  // Keeps a top-level object (and its subtree) across single-mode scene loads.
  void DontDestroyOnLoad(GameObject* object);
  bool IsSurviving(const GameObject* object) const;

  // First live component of type T on an object active in the hierarchy, in creation order.
  template <typename T>
  T* FindObjectOfType() const {
    for (auto& go : objects_) {
      if (!go->alive() || !go->activeInHierarchy()) continue;
      for (auto& c : go->components())
        if (c->alive() && !c->destroyQueued_)
          if (auto* t = dynamic_cast<T*>(c.get())) {
            // The ancestors only for a match: a deep tree is not walked once per object.
            if (DestroyQueued(go.get())) break;
            return t;
          }
    }
    return nullptr;
  }
  // A top-level object by name, or a path "Root/Child".
  GameObject* Find(std::string_view path) const;
  std::vector<GameObject*> RootObjects() const;
  size_t ObjectCount() const { return objects_.size(); }

  // --- frame loop ---
  // Runs one frame. With the virtual clock, time advances by dt; with the wall clock real time
  // is read from the steady clock and dt is the frame's length.
  void RunFrame(double dt);
  const FrameTime& time() const { return time_; }
  void SetTimeScale(float scale) { time_.timeScale = scale; }
  // Runs `fn` on the main thread at the start of the next frame.
  void PostToMainThread(std::function<void()> fn);

  // --- tasks (through Component::StartTask) ---
  TaskId StartTask(Component* owner, Task task);
  void StopTask(TaskId id);
  void StopTasksOf(const Component* owner);
  size_t RunningTaskCount() const;

  // --- repeating timers of components ---
  int InvokeRepeating(Component* owner, std::function<void()> fn, double period);
  void CancelInvoke(int id);

  // The UI toolkit's timers (ui::Toolkit::Get().timers()), which the UI step advances.
  ui::Timers& timers();

  // --- scenes ---
  // Loads at this frame's scene-activation step.
  void LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  // Loads over frames; with allowSceneActivation false it holds at progress 0.9.
  AsyncOperationPtr LoadSceneAsync(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  // Scene-activation steps an asynchronous load takes (at least 1, the default): at the k-th
  // step after the request its progress is k/n, held at 0.9 until the n-th step activates it.
  void SetSceneLoadFrames(int frames) { sceneLoadFrames_ = frames < 1 ? 1 : frames; }
  AsyncOperationPtr UnloadSceneAsync(std::string_view name);
  // Told after a scene was unloaded. Listeners are kept by key in the order of addition (a key
  // may be added twice); Remove takes the last one of the key.
  using SceneUnloadedListener = std::function<void(const SceneInfo& scene)>;
  void AddSceneUnloadedListener(const void* key, SceneUnloadedListener listener);
  void RemoveSceneUnloadedListener(const void* key);
  size_t SceneUnloadedListenerCount() const { return sceneUnloaded_.size(); }
  bool SetActiveScene(std::string_view name);
  SceneInfo GetActiveScene() const;
  std::vector<SceneInfo> LoadedScenes() const;
  void AddSceneSource(SceneSource source);

  // --- facts and services ---
  Application& app() { return app_; }
  PlayerPrefs& prefs() { return prefs_; }

 private:
  friend class Component;
  friend class GameObject;
  friend void detail::RegisterWait(Task::Handle, detail::WaitKind, double, std::function<bool()>,
                                   AsyncOperationPtr);

  struct PendingLoad {
    std::string name;
    LoadSceneMode mode;
    AsyncOperationPtr op;
    uint64_t requestFrame;
    bool sync;
    bool unload;
    int steps = 0;  // activation steps taken (asynchronous loads)
  };
  struct Invoke {
    int id;
    Ref<Component> owner;
    std::function<void()> fn;
    double period;
    double next;
  };

  // The object or one of its ancestors waits for the destroy step.
  static bool DestroyQueued(const GameObject* go) {
    for (; go; go = go->parent())
      if (go->destroyQueued_) return true;
    return false;
  }
  void OnComponentAdded(Component* c);
  void AwakeIfActive(GameObject* top);
  void RunStarts();
  void RunUpdates(bool late);
  void RunInvokes();
  void ResumeTasks(bool endOfFrame);
  void Resume(detail::TaskState& s);
  void SweepTasks();
  void RunDestroys();
  void DestroyNow(GameObject* top);
  void DestroyComponentNow(Component* c);
  void RemoveObject(GameObject* go);
  void ActivateScenes();
  std::optional<SceneDesc> FindScene(std::string_view name) const;
  void Instantiate(const SceneDesc& desc, LoadSceneMode mode);
  int NewSceneHandle(const std::string& name);

  EngineConfig config_;
  Application app_;
  PlayerPrefs prefs_;
  FrameTime time_;
  std::chrono::steady_clock::time_point start_;

  std::list<std::unique_ptr<GameObject>> objects_;  // owns every object, in creation order
  std::unordered_map<const GameObject*, std::list<std::unique_ptr<GameObject>>::iterator> index_;
  std::vector<Ref<Component>> pendingStart_;
  std::vector<Ref<GameObject>> destroyObjects_;
  std::vector<Ref<Component>> destroyComponents_;

  std::vector<std::unique_ptr<detail::TaskState>> tasks_;
  // Records of finished tasks, emptied, for the next ones to start.
  std::vector<std::unique_ptr<detail::TaskState>> freeTaskStates_;
  TaskId nextTaskId_ = 1;
  uint64_t eofRound_ = 0;

  std::vector<Invoke> invokes_;
  int nextInvokeId_ = 1;

  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;

  std::vector<SceneInfo> scenes_;
  int activeScene_ = 0;
  int nextSceneHandle_ = 1;
  std::vector<PendingLoad> loads_;
  std::vector<SceneSource> sources_;
  int sceneLoadFrames_ = 1;
  std::vector<std::pair<const void*, SceneUnloadedListener>> sceneUnloaded_;

  bool instantiating_ = false;
};

// Shorthands for the current engine's services.
inline Application& App() {
  return Engine::Get().app();
}
inline PlayerPrefs& Prefs() {
  return Engine::Get().prefs();
}
inline const FrameTime& Time() {
  return Engine::Get().time();
}

}  // namespace platform
