#pragma once
// The launcher's fixed settings: the start-up UI's design resolution, request time-outs and the
// preference keys of the update.
//
//   prefs.SetInt(AppDefine::RecordCheckMD5Result, 1);

namespace AppEntry {

struct AppDefine {
  static constexpr int DesignResolutionWidth = 720;
  static constexpr int DesignResolutionHeight = 1280;
  static constexpr int DesignResolutionWidthPad = 960;  // design width on wide screens
  static constexpr int DesignResolutionHeightPad = 1280;
  // Height-to-width ratio below which the screen counts as wide.
  static constexpr float MinHeightWidthRate = 1.777f;
  static constexpr const char* SortLayerTop = "BatFG";
  // Seconds before a cluster-list, version-rules or version-list request times out.
  static constexpr int RequestServerConfigTimeOut = 30;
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
