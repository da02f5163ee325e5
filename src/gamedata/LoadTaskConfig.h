#pragma once
// The shell of a configuration-loading step: it does nothing by itself; a derived step loads its
// file (optionally a number of lines per frame) and calls EndTask when finished, which drops the
// step's tables and advances the queue.
//
//   class LoadItemConfig : public LoadTaskConfig {
//    public:
//     LoadItemConfig() : LoadTaskConfig("item", true) {}
//     void StartTask() override { ...; EndTask(); }
//   };
//
// Main thread only.
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gamedata/LoadTaskBase.h"

namespace Assets::Script::Load {

class LoadTaskConfig : public LoadTaskBase {
 public:
  using HashTable = std::unordered_map<std::string, std::any>;

  LoadTaskConfig() = default;
  explicit LoadTaskConfig(std::string fileName) : _fileName(std::move(fileName)) {}
  LoadTaskConfig(std::string fileName, bool framesLoad)
      : _fileName(std::move(fileName)), _framesLoad(framesLoad) {}

  void StartTask() override {}
  void UpdateTask() override {}
  // Empties the step's tables that exist, then ends the step (the queue advances).
  void EndTask() override;

  void SetFrameLoadLines(int32_t lines) { _frameLoadLines = lines; }
  void SetIsFrameLoad(bool isFrameLoad) { _framesLoad = isFrameLoad; }

 protected:
  virtual void LoadDoneConfig() {}
  virtual void PreLoadConfig() {}
  virtual void LoadDoneConfigLine(const HashTable& lineData) { (void)lineData; }
  virtual void PostLoadConfig() {}

  bool framesLoad() const { return _framesLoad; }
  int32_t frameLoadLines() const { return _frameLoadLines; }

  std::string _fileName;
  // Made by derived steps; null until then.
  std::unique_ptr<HashTable> m_tbCsvTable;
  std::unique_ptr<std::vector<std::string>> _lines;
  std::unique_ptr<std::vector<std::string>> _propNames;  // property names; filled by derived steps

 private:
  bool _framesLoad = false;
  int32_t _frameLoadLines = 150;
};

}  // namespace Assets::Script::Load
