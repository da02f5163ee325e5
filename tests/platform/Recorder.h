#pragma once
// A test component that writes each engine callback as "Callback:objectName" into one shared
// list, so a test reads the order of everything that happened across objects and frames.
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Engine.h"
#include "platform/Scene.h"
#include "support/EngineFixture.h"

namespace platformtest {

class Recorder : public platform::Component {
  ENGINE_COMPONENT("Test.Recorder")

 public:
  static std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
  }
  // Entries ("Awake:A") whose callback throws after recording itself.
  static std::set<std::string>& ThrowOn() {
    static std::set<std::string> throwOn;
    return throwOn;
  }
  static void Note(const std::string& entry) {
    Events().push_back(entry);
    if (ThrowOn().count(entry)) throw std::runtime_error(entry + " failed");
  }

 protected:
  void Awake() override { Note("Awake:" + gameObject().name()); }
  void Start() override { Note("Start:" + gameObject().name()); }
  void Update() override { Note("Update:" + gameObject().name()); }
  void LateUpdate() override { Note("LateUpdate:" + gameObject().name()); }
  void OnDestroy() override { Note("OnDestroy:" + gameObject().name()); }
};

// A scene source that knows the given scenes only.
inline platform::SceneSource SourceOf(std::vector<platform::SceneDesc> scenes) {
  return [scenes = std::move(scenes)](std::string_view name) -> std::optional<platform::SceneDesc> {
    for (auto& s : scenes)
      if (s.name == name) return s;
    return std::nullopt;
  };
}

// "text@frame", for entries written by tasks and timers.
inline void Mark(const std::string& text) {
  Recorder::Events().push_back(text + "@" + std::to_string(platform::Time().frameCount));
}

class RecorderTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Recorder::Events().clear();
    Recorder::ThrowOn().clear();
    platform::ComponentRegistry::Register<Recorder>();
  }
  void TearDown() override {
    EngineTest::TearDown();  // the engine's teardown still records OnDestroy
    Recorder::Events().clear();
    Recorder::ThrowOn().clear();
  }

  // Only the entries written with Mark.
  std::vector<std::string> Marks() const {
    std::vector<std::string> out;
    for (auto& e : Recorder::Events())
      if (e.find('@') != std::string::npos) out.push_back(e);
    return out;
  }
  // The recorded entries, then empties the list.
  std::vector<std::string> Take() { return std::exchange(Recorder::Events(), {}); }

  Recorder* AddRecorder(const std::string& name, platform::GameObject* parent = nullptr) {
    return engine().CreateGameObject(name, parent)->AddComponent<Recorder>();
  }
};

}  // namespace platformtest
