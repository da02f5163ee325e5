#pragma once
// Plays a full-screen video for the game code on the scene object "GlobalMediaGo" (a video
// player) and its child "Canvas" (a canvas with a scaler). The objects are found on first use
// and kept while they live.
//
//   VideoManager::Instance().CreateVideo("intro", false, "UI", 10);   // <data>/Video/intro.mp4
//   VideoManager::Instance().ClearVideo();
//
// Video names are plain names below the video folder: an absolute name or one with a ".."
// part is refused with a logged error. Main thread only.
#include <string>
#include <string_view>

#include "core/Singleton.h"
#include "platform/Canvas.h"
#include "platform/GameObject.h"
#include "platform/Object.h"
#include "platform/VideoPlayer.h"

namespace AppEntry {

class VideoManager : public Singleton<VideoManager> {
 public:
  void CreateVideo(const std::string& videoName, bool loop, const std::string& sortingLayerName,
                   int sortingOrder);
  void SetPauseMediaOnAppPause(bool b);
  void ClearVideo();

  // A name that stays inside the video folder.
  static bool IsSafeVideoName(std::string_view name);

 private:
  // Scene objects, owned by the engine; weak handles.
  platform::Ref<platform::GameObject> _videoPlayerGo;
  platform::Ref<platform::GameObject> _canvasTra;
  platform::Ref<platform::CanvasScaler> _canvasScaler;
  platform::Ref<platform::VideoPlayer> _mediaPlayer;
};

}  // namespace AppEntry
