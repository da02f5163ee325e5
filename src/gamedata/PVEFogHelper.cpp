#include "gamedata/PVEFogHelper.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "core/AppLogMgr.h"

// The blur's sums of amount / 100 in 32-bit floats depend on their order; this folder is built
// with -ffp-contract=off, so each step rounds as written.

namespace AppEntry {

namespace {
constexpr int kReach = 3;  // dirty border and smoothing block, in cells
}

PVEFogHelper::PVEFogHelper()
    : _dirtyRows(static_cast<size_t>(kDirtySpan) * kDirtySpan),
      _dirtyRowCount(kDirtySpan),
      _dirtyMark(static_cast<size_t>(kDirtySpan) * kDirtySpan) {
  _dirtyColumns.reserve(kDirtySpan);
}

PVEFogHelper::~PVEFogHelper() {
  Join();
  // Only a calculation that destroys the helper from its own callback is left: it is at its end.
  std::lock_guard lock(_workerMutex);
  if (_worker.joinable()) _worker.detach();
  if (_finished.joinable()) _finished.detach();
}

void PVEFogHelper::Join() {
  const std::thread::id self = std::this_thread::get_id();
  // A callback may start the next calculation while this waits: join until no thread but the
  // caller's own is left.
  for (;;) {
    std::thread thread;
    {
      std::lock_guard lock(_workerMutex);
      if (_finished.joinable() && _finished.get_id() != self)
        thread = std::move(_finished);
      else if (_worker.joinable() && _worker.get_id() != self)
        thread = std::move(_worker);
      else
        return;
    }
    thread.join();
  }
}

bool PVEFogHelper::Init(std::shared_ptr<const CloudAreas> dicCloudArea, platform::PixelTexture* texExplored,
                        std::span<uint8_t> bytesExplored, NewAreas newAreaId) {
  Join();
  if (!dicCloudArea || !texExplored) {
    AppLogMgr::LogError("PVEFogHelper.Init: missing cloud areas or texture");
    return false;
  }
  if (texExplored->width() != PixelMaxX || texExplored->height() != PixelMaxY) {
    AppLogMgr::LogErrorFormat("PVEFogHelper.Init: the texture is {0} x {1}, not {2} x {3}",
                              texExplored->width(), texExplored->height(), PixelMaxX, PixelMaxY);
    return false;
  }
  if (bytesExplored.size() != static_cast<size_t>(GridMaxX) * GridMaxY) {
    AppLogMgr::LogErrorFormat("PVEFogHelper.Init: the explored array holds {0} cells, not {1}",
                              bytesExplored.size(), GridMaxX * GridMaxY);
    return false;
  }
  _dicCloudArea = std::move(dicCloudArea);
  _texExplored = texExplored;
  _bytesExplored = bytesExplored;
  _newAreaId = std::move(newAreaId);
  _colTex = texExplored->GetPixels();
  ThreadCalculateBlurFogArea();
  return true;
}

bool PVEFogHelper::StartCalculateBlurFogArea(NewAreas newAreaId, std::function<void()> finishCallback) {
  // The running calculation still reads and writes the data this one reuses.
  Join();
  if (!_texExplored) {
    AppLogMgr::LogError("PVEFogHelper.StartCalculateBlurFogArea: Init has not run");
    return false;
  }
  _newAreaId = std::move(newAreaId);
  _finishCallback = std::make_shared<const std::function<void()>>(std::move(finishCallback));
  std::lock_guard lock(_workerMutex);
  // Still joinable only when this is the finish callback of the running calculation, which is at
  // its end: its thread is joined by the next Join.
  if (_worker.joinable()) _finished = std::move(_worker);
  _worker = std::thread([this] { ThreadCalculateBlurFogArea(); });
  return true;
}

void PVEFogHelper::ThreadCalculateBlurFogArea() {
  // 1.
  AppLogMgr::LogFormat("--- thread:{0}, start calculate.", static_cast<long long>(::syscall(SYS_gettid)));
  // 2. Green keeps the picture from before.
  for (platform::Color& c : _colTex)
    c.g = c.r;
  // 3. Mark the new areas and collect the dirty cells.
  _dirtyColumns.clear();
  int skipped = 0;
  for (const auto& [areaId, amount] : _newAreaId) {
    auto area = _dicCloudArea->find(areaId);
    if (area == _dicCloudArea->end()) continue;
    for (uint16_t code : area->second) {
      const int x = code >> 8;
      const int y = code & 255;
      // A code off the grid would write past the explored array.
      if (x >= GridMaxX || y >= GridMaxY) {
        ++skipped;
        continue;
      }
      _bytesExplored[static_cast<size_t>(x + GridMaxX * y)] = static_cast<uint8_t>(amount);
      for (int dy = -kReach; dy <= kReach; ++dy)
        for (int dx = -kReach; dx <= kReach; ++dx)
          MarkDirty(x + dx, y + dy);
    }
  }
  if (skipped > 0)
    AppLogMgr::LogErrorFormat("PVEFogHelper: {0} cell codes lie off the {1} x {2} grid and were skipped",
                              skipped, GridMaxX, GridMaxY);
  // 4. Recompute the dirty cells, columns in the order first met.
  for (int16_t column : _dirtyColumns) {
    const size_t c = static_cast<size_t>(column + kReach);
    const int16_t* rows = &_dirtyRows[c * kDirtySpan];
    for (int16_t i = 0; i < _dirtyRowCount[c]; ++i) {
      SetAlpha(column, rows[i]);
      _dirtyMark[c * kDirtySpan + static_cast<size_t>(rows[i] + kReach)] = 0;
    }
    _dirtyRowCount[c] = 0;
  }
  // 5.
  AppLogMgr::Log("---- calculate end.");
  // Held here: the callback may start the next calculation, which replaces the stored one.
  const std::shared_ptr<const std::function<void()>> callback = _finishCallback;
  if (callback && *callback) (*callback)();
}

void PVEFogHelper::MarkDirty(int x, int y) {
  const size_t c = static_cast<size_t>(x + kReach);
  const size_t r = static_cast<size_t>(y + kReach);
  uint8_t& mark = _dirtyMark[c * kDirtySpan + r];
  if (mark) return;
  mark = 1;
  if (_dirtyRowCount[c] == 0) _dirtyColumns.push_back(static_cast<int16_t>(x));
  _dirtyRows[c * kDirtySpan + static_cast<size_t>(_dirtyRowCount[c]++)] = static_cast<int16_t>(y);
}

void PVEFogHelper::SetAlpha(int x, int y) {
  // 1. Row 0 and column 0 never count: the range starts at 1.
  float sum = 0.0f;
  for (int dy = -kReach; dy <= kReach; ++dy)
    for (int dx = -kReach; dx <= kReach; ++dx) {
      const int cx = x + dx, cy = y + dy;
      if (cy >= 1 && cy <= GridMaxY - 1 && cx >= 1 && cx <= GridMaxX - 1)
        sum = sum + static_cast<float>(_bytesExplored[static_cast<size_t>(cx + GridMaxX * cy)]);
    }
  // 2. The cell's block and the blocks around it; the last write stands.
  for (int px = CellWidth * x - kReach; px <= CellWidth * x + kReach; ++px) {
    if (px < 0 || px > PixelMaxX - 1) continue;
    for (int py = CellWidth * y - kReach; py <= CellWidth * y + kReach; ++py) {
      if (py < 0 || py > PixelMaxY - 1) continue;
      _colTex[static_cast<size_t>(px + PixelMaxX * py)].r = sum == 0.0f ? 0.0f : GetAlpha(px, py);
    }
  }
}

float PVEFogHelper::GetAlpha(int px, int py) const {
  float total = 0.0f;
  float count = 0.0f;
  for (int i = -6; i <= 6; ++i) {
    const int x = px + i;
    if (x < 0 || x > PixelMaxX - 1) continue;
    for (int j = -6; j <= 6; ++j) {
      const int y = py + j;
      if (y < 0 || y > PixelMaxY - 1) continue;
      const uint8_t amount = _bytesExplored[static_cast<size_t>(x / CellWidth + GridMaxX * (y / CellWidth))];
      total = total + static_cast<float>(amount) / 100.0f;
      count = count + 1.0f;
    }
  }
  return total / count;
}

}  // namespace AppEntry
