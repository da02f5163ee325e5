/*
 * Drives the scene's video player: CreateVideo checks the name, finds the objects, sets up the
 * canvas and opens the media, and ClearVideo stops it and hides the canvas. Both share weak
 * handles to the scene objects. SetPauseMediaOnAppPause acts on the player found by the last
 * CreateVideo, so it has no effect before one.
 */
#include "ui/VideoManager.h"

#include "core/AppLogMgr.h"
#include "platform/Application.h"
#include "platform/Engine.h"

namespace AppEntry {

bool VideoManager::IsSafeVideoName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
  // The bound includes size() so that a trailing slash yields an empty last part: "intro/" has
  // size 6, the second pass starts at 6, and the name is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == ".." || part.empty()) return false;
    start = end + 1;
  }
  return true;
}

void VideoManager::CreateVideo(const std::string& videoName, bool loop, const std::string& sortingLayerName,
                               int sortingOrder) {
  if (!IsSafeVideoName(videoName)) {
    AppLogMgr::LogErrorFormat("VideoManager: refused video name \"{0}\"", videoName);
    return;
  }
  platform::Engine& engine = platform::Engine::Get();
  // When the root object is gone, the handles found below it are dropped too, so they are looked
  // up again under the new root.
  if (!_videoPlayerGo.get()) {
    _videoPlayerGo = engine.Find("GlobalMediaGo");
    _canvasTra = nullptr;
    _canvasScaler = nullptr;
    _mediaPlayer = nullptr;
  }
  platform::GameObject* media = _videoPlayerGo.get();
  if (!media) {
    AppLogMgr::LogError("VideoManager: no GlobalMediaGo");
    return;
  }
  if (!_canvasTra.get()) _canvasTra = media->Find("Canvas");
  platform::GameObject* canvasGo = _canvasTra.get();
  if (canvasGo && !_canvasScaler.get()) _canvasScaler = canvasGo->GetComponent<platform::CanvasScaler>();
  if (platform::CanvasScaler* scaler = _canvasScaler.get()) {
    scaler->referenceResolution = {720, 1280};
    scaler->screenMatchMode = platform::CanvasScaler::ScreenMatchMode::MatchWidthOrHeight;
    scaler->matchWidthOrHeight = 1;
  }
  // The canvas is optional: without it the video still opens, with no sorting applied.
  if (platform::Canvas* canvas = canvasGo ? canvasGo->GetComponent<platform::Canvas>() : nullptr) {
    canvas->sortingLayerName = sortingLayerName;
    canvas->sortingOrder = sortingOrder;
  }
  if (engine.app().platform() == "iOS") {
    if (auto* display = media->GetComponent<platform::VideoDisplay>()) display->color = {1, 1, 1, 1};
    for (platform::GameObject* child : media->children())
      if (auto* display = child->GetComponent<platform::VideoDisplay>()) display->color = {1, 1, 1, 1};
  }
  // Looked up on each call, unlike the canvas handles, which are kept while they live.
  _mediaPlayer = media->GetComponent<platform::VideoPlayer>();
  platform::VideoPlayer* player = _mediaPlayer.get();
  if (!player) {
    AppLogMgr::LogError("_mediaPlayer is null");
    return;
  }
  media->SetActive(true);
  player->loop = loop;
  player->OpenMedia(engine.app().streamingAssetsPath(), "Video/" + videoName + ".mp4", true);
  player->set_enabled(true);
  if (canvasGo) canvasGo->SetActive(true);
}

void VideoManager::SetPauseMediaOnAppPause(bool b) {
  if (platform::VideoPlayer* player = _mediaPlayer.get()) player->pauseMediaOnAppPause = b;
}

void VideoManager::ClearVideo() {
  platform::VideoPlayer* player = _mediaPlayer.get();
  if (!player) return;
  // Undoes an earlier SetPauseMediaOnAppPause(false), which would otherwise carry over to the next
  // video on this player.
  player->pauseMediaOnAppPause = true;
  player->Stop();
  player->CloseMedia();
  player->set_enabled(false);
  if (platform::GameObject* canvasGo = _canvasTra.get()) canvasGo->SetActive(false);
}

}  // namespace AppEntry
