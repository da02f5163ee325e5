#pragma once
// Stand-in of the engine's media player: it keeps its settings and records every call in order
// ("Open Video/intro.mp4 auto", "Stop", "Close"), which tests and the launcher's log read.
// VideoDisplay is the component that shows the picture (only its colour is kept).
//
//   player->OpenMedia(app.streamingAssetsPath(), "Video/intro.mp4", true);
//
// Main thread only.
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"

namespace platform {

class VideoPlayer : public Component {
  ENGINE_COMPONENT("Engine.VideoPlayer")
 public:
  bool loop = false;
  bool pauseMediaOnAppPause = true;
  // Folder and path of the open media; empty while closed.
  std::string mediaFolder;
  std::string mediaPath;
  bool playing = false;

  void OpenMedia(std::string folder, std::string path, bool autoStart);
  void Stop();
  void CloseMedia();
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  std::vector<std::string> calls_;
};

class VideoDisplay : public Component {
  ENGINE_COMPONENT("Engine.VideoDisplay")
 public:
  Color color{1, 1, 1, 1};
};

}  // namespace platform
