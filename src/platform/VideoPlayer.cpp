/*
 * Keeps the state of a media player and logs its calls, without playing anything.
 */
#include "platform/VideoPlayer.h"

#include "platform/Log.h"
#include "platform/Scene.h"

namespace platform {
namespace {
// The initialiser registers both components when the program loads; the constant itself is not
// read.
[[maybe_unused]] const bool kRegistered =
    ComponentRegistry::Register<VideoPlayer>() && ComponentRegistry::Register<VideoDisplay>();
}  // namespace

void VideoPlayer::OpenMedia(std::string folder, std::string path, bool autoStart) {
  mediaFolder = std::move(folder);
  mediaPath = std::move(path);
  playing = autoStart;
  // Reads the member because the parameter has already been moved from.
  calls_.push_back("Open " + mediaPath + (autoStart ? " auto" : ""));
  Log::Info("video: open " + mediaFolder + "/" + mediaPath);
}

void VideoPlayer::Stop() {
  playing = false;
  calls_.push_back("Stop");
}

void VideoPlayer::CloseMedia() {
  // Clears the state but keeps calls_, so the record spans several openings.
  playing = false;
  mediaFolder.clear();
  mediaPath.clear();
  calls_.push_back("Close");
}

}  // namespace platform
