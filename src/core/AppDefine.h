#pragma once
// The launcher's fixed settings: the start-up UI's design resolution, the bounds of the server
// requests (time-outs, answer sizes, the bundle speed floor) and the preference keys of the update.
//
//   prefs.SetInt(AppDefine::RecordCheckMD5Result, 1);

#include <cstdint>

namespace AppEntry {

struct AppDefine {
  static constexpr int DesignResolutionWidth = 720;
  static constexpr int DesignResolutionHeight = 1280;
  static constexpr int DesignResolutionWidthPad = 960;  // design width on wide screens
  static constexpr int DesignResolutionHeightPad = 1280;
  // Height-to-width ratio below which the screen counts as wide.
  static constexpr float MinHeightWidthRate = 1.777f;
  static constexpr const char* SortLayerTop = "BatFG";
  // Seconds in which a cluster-list, version-rules, test-information or version-list request
  // ends, on the wall clock, however slowly its answer keeps arriving.
  static constexpr int RequestServerConfigTimeOut = 30;
  // Largest answer of a server-configuration request (cluster list, version rules, test
  // information): far above any real answer, far below what would strain the memory.
  static constexpr uint64_t ServerConfigMaxBytes = uint64_t{4} << 20;
  // Largest version list: about 400k entries of 80 bytes.
  static constexpr uint64_t VersionListMaxBytes = uint64_t{32} << 20;
  // A bundle download attempt fails when its average speed stays below BundleLowSpeedLimit bytes
  // per second for BundleLowSpeedTime seconds; the next attempt resumes from the bytes on disk.
  static constexpr int BundleLowSpeedLimit = 1024;
  static constexpr int BundleLowSpeedTime = 30;
  // Seconds before the network waiting animation shows.
  static constexpr int WaitingAniDelayTime = 2;

  // Preference keys.
  static constexpr const char* RecordStreamingVersionID = "RecordStreamingVersionID";
  static constexpr const char* RecordClusterListUrlIndex = "RecordClusterListUrlIndex";
  static constexpr const char* RecordHotUpUrlIndex = "RecordHotUpUrlIndex";
  static constexpr const char* RecordCheckMD5Result = "RecordCheckMD5Result";
  static constexpr const char* SdkType = "SdkType";
  static constexpr const char* SdkOpenId = "SdkOpenId";

  // Colour of the message-box titles.
  static constexpr const char* COMMON_TITLE_HTML1 = "fffffe";
  static constexpr const char* COMMON_TITLE_HTML2 = "fffffe";
};

}  // namespace AppEntry
