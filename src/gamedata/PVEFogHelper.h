#pragma once
// The fog-of-war picture of a map of 242 x 242 cells drawn on a 726 x 726 texture, 3 pixels per
// cell side. When areas become explored, their amount goes into the caller's per-cell array and
// the red channel of the pixels around them is recomputed as the mean explored fraction of the
// 13 x 13 pixels around each; green keeps the picture from before the calculation.
//
//   auto& fog = PVEFogHelper::Instance();
//   fog.Init(cloudAreas, &texture, explored, {});                   // on the calling thread
//   fog.StartCalculateBlurFogArea({{areaId, 100}}, [] { PostToMain(Upload); });  // on a worker
//   ... after the callback: texture.SetPixels(fog.GetColTex()); texture.Apply();
//
// Threads: Start runs the calculation on a new thread of its own and calls the callback there.
// One calculation runs at a time: a second Start (or Init) first waits for the running one; the
// callback itself may start the next. The caller reads GetColTex and the explored array, and
// changes the two maps, only after the callback ran (or after Join). The arrays are the caller's
// and stay alive while the helper uses them.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Singleton.h"
#include "platform/Math.h"
#include "platform/PixelTexture.h"

namespace AppEntry {

class PVEFogHelper : public Singleton<PVEFogHelper> {
 public:
  static constexpr int PixelMaxX = 726;
  static constexpr int PixelMaxY = 726;
  static constexpr int GridMaxX = 242;
  static constexpr int GridMaxY = 242;
  static constexpr int CellWidth = 3;

  // Area id to its cell codes (column in the high byte, row in the low byte).
  using CloudAreas = std::unordered_map<int32_t, std::vector<uint16_t>>;
  // Area id and explored amount, in the order they are applied.
  using NewAreas = std::vector<std::pair<int32_t, int32_t>>;

  // Stores the arguments, copies the texture's pixels and runs the calculation here. False
  // (nothing stored, one error logged) for a texture other than 726 x 726, an explored array of
  // another size than 242 x 242, or missing arguments.
  bool Init(std::shared_ptr<const CloudAreas> dicCloudArea, platform::PixelTexture* texExplored,
            std::span<uint8_t> bytesExplored, NewAreas newAreaId);
  // Starts a new thread that applies `newAreaId`; `finishCallback` is called on it at the end.
  // False (nothing started, one error logged) before a successful Init.
  bool StartCalculateBlurFogArea(NewAreas newAreaId, std::function<void()> finishCallback);
  // Waits for the running calculation, if any, and for those its callbacks start. From a finish
  // callback it waits for every calculation but the caller's own.
  void Join();

  platform::PixelTexture* GetTexExplored() const { return _texExplored; }
  const std::vector<platform::Color>& GetColTex() const { return _colTex; }

  ~PVEFogHelper();

 private:
  friend class Singleton<PVEFogHelper>;
  PVEFogHelper();

  void ThreadCalculateBlurFogArea();
  void MarkDirty(int x, int y);
  void SetAlpha(int x, int y);
  float GetAlpha(int px, int py) const;

  std::shared_ptr<const CloudAreas> _dicCloudArea;
  platform::PixelTexture* _texExplored = nullptr;  // the caller's
  std::vector<platform::Color> _colTex;            // allocated once, at the first Init
  std::span<uint8_t> _bytesExplored;               // the caller's, written in place
  NewAreas _newAreaId;
  // Shared with the calculation that calls it, so that the callback may replace it.
  std::shared_ptr<const std::function<void()>> _finishCallback;

  std::mutex _workerMutex;  // guards _worker and _finished: a callback starts threads too
  std::thread _worker;      // the calculation started last
  std::thread _finished;    // a calculation whose callback started _worker, joined by Join

  // The dirty cells, columns in the order first met, each with its rows in order. Cells may lie
  // up to 3 outside the grid: indexes are offset by 3. Allocated once, reused by every run.
  static constexpr int kDirtySpan = GridMaxX + 6;
  std::vector<int16_t> _dirtyColumns;   // columns, in order first met
  std::vector<int16_t> _dirtyRows;      // per column: its rows, kDirtySpan slots
  std::vector<int16_t> _dirtyRowCount;  // per column
  std::vector<uint8_t> _dirtyMark;      // per cell: already listed
};

}  // namespace AppEntry
