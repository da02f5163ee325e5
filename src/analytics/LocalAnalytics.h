#pragma once
// The framework's own analytics reporter. Each custom event becomes one record (30 keys on the
// player, the app, the device, the install's attribution and the network, then the extra
// parameters set for it), written as compact JSON, posted Base64-encoded to the analytics
// endpoint and kept in the offline cache ("dotReportNew.txt") until the server took it (or
// refused it for good, with a 4xx other than 408 and 429, on two posts: then it is dropped with a
// logged error); what is left there is posted again when the reporter wakes at the next start.
// It also takes the attribution SDK's conversion data, re-sends the events "1", "2" and "10" with
// it, pings the chosen gate's addresses every 60 seconds and looks up the country by geo-IP.
//
// The boot scene carries one; Instance() finds it by type. The game code uses the same public
// operations and fields.
//
//   if (LocalAnalytics* a = LocalAnalytics::Instance()) {
//     a->SetExtParam("sdkType", "4");
//     a->LogCustomEvent(AnalyticsDefine::NetworkReport);
//   }
//
// Addresses are build settings: "AnalyticsHost" (the endpoint is https://<host>:8686/tallowR/log)
// or "AnalyticsUrl", the whole address, which wins; the geo-IP service "GeoIpHost"
// (http://<host>/json) or "GeoIpUrl". Every request has a time-out.
//
// Main thread only (the attribution callbacks arrive there too).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analytics/AnalyticsCache.h"
#include "platform/Component.h"
#include "platform/Json.h"
#include "platform/SdkStandIns.h"

namespace platform {
class Ping;
class WebRequest;
}  // namespace platform

namespace AppEntry {

class LocalAnalytics : public platform::Component, public platform::ConversionListener {
  ENGINE_COMPONENT("AppEntry.LocalAnalytics")
 public:
  static constexpr int kPostPort = 8686;
  static constexpr const char* kPostPath = "/tallowR/log";
  static constexpr const char* kContentType = "application/json;charset=utf-8";
  // Posts of the cached records at start that are in flight at once.
  static constexpr int kResendInFlight = 4;
  // Geo-IP answers beyond this are refused (the service answers a few hundred bytes).
  static constexpr uint64_t kGeoIpMaxBytes = 64 * 1024;
  // Addresses pinged per round; the rest of a longer list is left out.
  static constexpr size_t kMaxPingAddresses = 16;

  // The reporter of the loaded scenes, or nullptr when none is there.
  static LocalAnalytics* Instance();

  // Empties the record and starts one upload; the record is built and cached at once.
  void LogCustomEvent(const std::string& eventName);
  // The same, once per player and event (`isshow` is not used).
  void LogCustomEvent(const std::string& eventName, bool isshow);
  // The same, once per cluster id.
  void LogCustomEventByCluster(const std::string& eventName);
  // The once-only form of the sends above (and of the boot's first launch): does nothing while the
  // integer preference `guardKey` is not 0. The preference becomes 1 only once the record is safe,
  // its line durable in the cache file or its post taken by the server; until then the key counts
  // as set for this run only, so a kill before leaves it unset and the next start sends again.
  void LogCustomEventOnce(const std::string& eventName, const std::string& guardKey);
  // One extra parameter for the next record built; a key already pending is refused.
  void SetExtParam(const std::string& key, const std::string& value);
  void ClearExtParam();
  // The configuration resource "appConfig" as a map, read once; nullptr when it is missing or no
  // JSON object (the next call tries again).
  const platform::Json* GetAppConfigJson();

  // --- attribution (the attribution SDK's listener) ---
  void onConversionDataSuccess(const std::string& conversionData) override;
  void onConversionDataFail(const std::string& error) override;
  void onAppOpenAttribution(const std::string& attributionData) override;
  void onAppOpenAttributionFailure(const std::string& error) override;
  void didFinishValidateReceipt(const std::string& result) override;
  void didFinishValidateReceiptWithError(const std::string& error) override;

  // --- ping and geo-IP ---
  // The addresses the ping timer pings from now on (the chosen gate's "ping" list); pings at once.
  void SetPingEvent(const platform::Json& ipUrl);
  void SendPingByTimer();
  // One more geo-IP lookup.
  void GetCountry();

  // Seconds of silence after which a post or the geo-IP lookup fails (a stalled server).
  int requestTimeout = 30;
  int geoIpTimeout = 60;

  // --- public fields ---
  std::vector<std::string> _delayEvent{"1", "2", "10"};
  std::optional<std::string> clientIp = "";     // public address from the geo-IP lookup; not sent
  std::string clusterid;                        // "clusterId"; key of the once-per-cluster guard
  std::string openid;                           // "openId"
  std::string playerid;                         // "playerId"; prefix of the once-per-player guard
  std::string _instal_status;                   // "afStatus"
  std::string adset;                            // "adSet"
  std::optional<std::string> countryName = "";  // "country"
  std::string channelId;                        // "platformChannel"
  std::string adMaterial;                       // "adMaterial"
  std::string adCategory;                       // "adCategory"
  std::string afJson;                           // the last raw conversion data

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  friend struct LocalAnalyticsReset;
  friend struct LocalAnalyticsTestPeer;

  // --- record and upload ---
  // `guard`: the once-only key to set once the record is safe.
  platform::Task Upload(std::string eventName, std::optional<std::string> guard);
  void SetGuard(const std::optional<std::string>& guard);
  const platform::Json& GetAnalyticsModel(const std::string& eventName);
  // The record's JSON text: compact, invalid UTF-8 replaced.
  static std::string RecordText(const platform::Json& record);
  std::unique_ptr<platform::WebRequest> PostRequest(const std::string& json) const;
  AnalyticsCache::LineId SaveErrorDataToFile(const std::string& json);
  void UpdateDateErrorData(AnalyticsCache::LineId line);
  // A refusal for good counts against the record's line; the second one drops it, logged.
  void NoteRefusal(const platform::WebRequest& request, AnalyticsCache::LineId line, const std::string& json);
  // The frame's additions and removals go to the file in one rewrite, at the end of the frame.
  void CommitAtEndOfFrame();
  platform::Task CommitCache();
  void CheckFileToReport();
  void StartResends();
  platform::Task UploadingLocalDataToServe(AnalyticsCache::Line line);
  std::string appVersion();
  static int64_t GetTimeStamp();
  std::string GetAdvertisingID();
  std::optional<std::string> GetAndroidID();
  void StartUpload(const std::string& eventName, std::optional<std::string> guard = std::nullopt);

  // --- attribution, delayed events ---
  void CheckDataRecived(const std::string& eventName);
  bool CheckeEventCanSave(const std::string& eventName) const;
  void ReSendEvent();
  void ApplyAdSetRule(const std::string& text);
  bool NamesChannel(const std::string& text) const;

  // --- ping and geo-IP ---
  void TimerFunction();
  platform::Task PingRoutine(std::shared_ptr<platform::Ping> ping, std::string address);
  platform::Task SendGetRequest();

  // --- fields, in the order of the reporter's description ---
  bool _isAfCallback = false;
  static inline platform::Ref<LocalAnalytics> _instance;
  std::string _PostUrl;
  std::array<std::string, 23> _channelExample{
      "MAI",  "AEO",   "VO",     "1.0", "2.0",    "2.5",      "3.0",      "TMAI",
      "TAEO", "TVO",   "UCPI",   "UVO", "Moloco", "Snapchat", "Applovin", "Ironsource",
      "ASA",  "adjoe", "HUAWEI", "VK",  "Bigo",   "Yandex",   "Newsbreak"};
  std::vector<std::pair<std::string, std::string>> _delayList;  // insertion order
  platform::Json _playerInfo = platform::Json::object();        // the record; one map for every event
  std::string media_source;
  platform::Json lastIpList = platform::Json::array();
  std::string pingMs;
  std::string advertisingID;
  std::string afSiteId;
  std::string installTime;
  std::optional<std::string> androidID;
  std::string adGroupId;
  std::string adSetId;  // nothing fills it
  std::string agency;
  std::string campaign;
  std::string campaignId;
  std::string httpReferrer;
  std::string retargetingConversionType;
  std::string afSub1, afSub2, afSub3, afSub4, afSub5;
  std::vector<std::pair<std::string, std::string>> _extParams;  // in the order they were set
  std::string savePath = "dotReportNew.txt";
  std::optional<platform::Json> appConfigJson;

  // Shared with other reporters on the same file; released when this one goes.
  std::shared_ptr<AnalyticsCache> _cache;
  std::vector<AnalyticsCache::Line> _resendQueue;  // cached lines not yet posted again
  size_t _resendNext = 0;
  int _resendInFlight = 0;
  bool _commitPending = false;
  // Once-only keys whose record is on its way but not yet safe: not sent again in this run.
  std::set<std::string> _guardsPending;
};

}  // namespace AppEntry
