// The reporter's record, upload and offline cache. Attribution and delayed events are in
// LocalAnalyticsAttribution.cpp, the ping and the geo-IP lookup in LocalAnalyticsProbes.cpp.
#include "analytics/LocalAnalytics.h"

#include "core/AppLogMgr.h"
#include "core/AppSettings.h"
#include "core/AppUtil.h"
#include "hotupdate/AppResMgr.h"
#include "hotupdate/DownloadCertificateHandler.h"
#include "platform/Crypto.h"
#include "platform/Engine.h"
#include "platform/JavaBridge.h"
#include "platform/Resources.h"
#include "platform/TestReset.h"
#include "platform/WebRequest.h"

namespace AppEntry {

struct LocalAnalyticsReset {
  static void Reset() { LocalAnalytics::_instance.reset(); }
};

namespace {
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<LocalAnalytics>();
[[maybe_unused]] const bool kReset = platform::TestReset::Register(&LocalAnalyticsReset::Reset);

// An answer to a post is only logged; a server that never ends one must not fill the memory.
constexpr uint64_t kAnswerMaxBytes = 1 << 20;

std::string PostUrlFromSettings() {
  if (auto url = AppSettings::Get("AnalyticsUrl"); url && !url->empty()) return *url;
  if (auto host = AppSettings::Get("AnalyticsHost"); host && !host->empty())
    return "https://" + *host + ":" + std::to_string(LocalAnalytics::kPostPort) + LocalAnalytics::kPostPath;
  return "";
}

platform::Json TextOrNull(const std::optional<std::string>& text) {
  return text ? platform::Json(*text) : platform::Json(nullptr);
}

bool Posted(const platform::WebRequest& request) {
  return request.result() == platform::WebRequest::Result::Success && request.responseCode() < 400;
}

// An answer that a repeat of the same post would meet again (too large, malformed, ...); a time-out
// (408) and a request to slow down (429) may pass later.
bool RefusedForGood(const platform::WebRequest& request) {
  const long code = request.responseCode();
  return request.result() == platform::WebRequest::Result::ProtocolError && code >= 400 && code < 500 &&
         code != 408 && code != 429;
}

}  // namespace

LocalAnalytics* LocalAnalytics::Instance() {
  if (!_instance)
    _instance = platform::Ref<LocalAnalytics>(platform::Engine::Get().FindObjectOfType<LocalAnalytics>());
  return _instance.get();
}

// ---------------------------------------------------------------- life

void LocalAnalytics::Awake() {
  // 1.
  _PostUrl = PostUrlFromSettings();
  if (_PostUrl.empty())
    AppLogMgr::LogError("the build settings name no analytics address (AnalyticsHost); records stay cached");
  const std::string& data = platform::App().persistentDataPath();
  _cache = AnalyticsCache::Open(data.empty() ? savePath : data + "/" + savePath);
  // Stands in for the attribution SDK's set-up, which registers the reporter as its listener.
  platform::AppsFlyer::SetConversionListener(this);
  // 2.
  TimerFunction();
  // 3.
  GetAppConfigJson();
  // 4.
  StartTask(SendGetRequest());
  // 5.
  CheckFileToReport();
}

void LocalAnalytics::OnDestroy() {
  if (platform::AppsFlyer::conversionListener() == this) platform::AppsFlyer::SetConversionListener(nullptr);
  if (_cache) _cache->Commit();
  _cache.reset();
}

// ---------------------------------------------------------------- sending

void LocalAnalytics::StartUpload(const std::string& eventName, std::optional<std::string> guard) {
  _playerInfo = platform::Json::object();
  StartTask(Upload(eventName, std::move(guard)));
}

void LocalAnalytics::LogCustomEvent(const std::string& eventName) {
  StartUpload(eventName);
}

void LocalAnalytics::LogCustomEvent(const std::string& eventName, bool isshow) {
  (void)isshow;
  LogCustomEventOnce(eventName, playerid + eventName);
}

void LocalAnalytics::LogCustomEventByCluster(const std::string& eventName) {
  LogCustomEventOnce(eventName, clusterid);
}

void LocalAnalytics::LogCustomEventOnce(const std::string& eventName, const std::string& guardKey) {
  if (engine().prefs().GetInt(guardKey, 0) != 0 || _guardsPending.count(guardKey)) return;
  _guardsPending.insert(guardKey);
  StartUpload(eventName, guardKey);
}

void LocalAnalytics::SetGuard(const std::optional<std::string>& guard) {
  if (!guard || !_guardsPending.erase(*guard)) return;
  engine().prefs().SetInt(*guard, 1);
}

void LocalAnalytics::SetExtParam(const std::string& key, const std::string& value) {
  for (auto& [k, v] : _extParams)
    if (k == key) {
      AppLogMgr::LogError("SetExtParam: an item with the same key has already been added. Key: " + key);
      return;
    }
  _extParams.emplace_back(key, value);
}

void LocalAnalytics::ClearExtParam() {
  _extParams.clear();
}

platform::Task LocalAnalytics::Upload(std::string eventName, std::optional<std::string> guard) {
  // Step 1.
  CheckDataRecived(eventName);
  const std::string json = RecordText(GetAnalyticsModel(eventName));
  AppLogMgr::Log("report address===============" + _PostUrl);
  AppLogMgr::Log("report params===============" + json);
  std::unique_ptr<platform::WebRequest> request = PostRequest(json);
  const AnalyticsCache::LineId line = SaveErrorDataToFile(json);

  // The line is on disk before the post goes out, so no kill loses the record.
  std::shared_ptr<AnalyticsCache> cache = _cache;
  const uint64_t generation = cache->generation();
  std::function<bool()> written = [cache, generation] { return cache->IsWritten(generation); };
  co_await platform::WaitUntil(written);
  if (std::string error = cache->lastWriteError(); !error.empty())
    AppLogMgr::LogWarning("the analytics cache " + cache->path() + " could not be written: " + error);
  else
    AppLogMgr::Log("save report success：" + cache->path());
  if (cache->IsDurable(line)) SetGuard(guard);
  platform::AsyncOperationPtr sent = request->SendWebRequest();
  co_await platform::WaitFor(sent);

  // Step 2.
  if (!Posted(*request)) {
    AppLogMgr::LogError(request->error());  // the line stays for the next start
    NoteRefusal(*request, line, json);
    co_return;
  }
  SetGuard(guard);  // taken by the server, whether or not its line reached the disk
  UpdateDateErrorData(line);
  AppLogMgr::Log(request->downloadHandler()->text());
}

std::unique_ptr<platform::WebRequest> LocalAnalytics::PostRequest(const std::string& json) const {
  const std::string body =
      platform::Base64Encode({reinterpret_cast<const uint8_t*>(json.data()), json.size()});
  auto request = platform::WebRequest::Post(_PostUrl, body, kContentType);
  auto answer = std::make_shared<platform::DownloadHandlerBuffer>();
  answer->maxBytes = kAnswerMaxBytes;
  request->SetDownloadHandler(answer);
  request->SetCertificateHandler(std::make_shared<DezezOvuridIrived::DownloadCertificateHandler>());
  request->timeout = requestTimeout;
  return request;
}

std::string LocalAnalytics::RecordText(const platform::Json& record) {
  // Invalid UTF-8 in a text of the game becomes U+FFFD instead of an exception.
  return record.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
}

// ---------------------------------------------------------------- the record

const platform::Json& LocalAnalytics::GetAnalyticsModel(const std::string& eventName) {
  // 1. Every send empties the record first, so the keys are new: appended, not looked up.
  platform::Json& r = _playerInfo;
  r = platform::Json::object();
  auto put = [&r](const char* key, platform::Json value) {
    platform::AppendNewKey(r, key, std::move(value));
  };
  put("clusterId", clusterid);
  put("openId", openid);
  put("playerId", playerid);
  put("version", appVersion());
  put("localTime", GetTimeStamp());
  put("packages", platform::App().identifier());
  put("platformChannel", channelId);
  put("deviceId", AppUtil::GetDeviceUniqueIdentifier());
  put("eventName", eventName);
  put("afStatus", _instal_status);
  put("mediaSource", media_source);
  put("adSet", adset);
  put("country", TextOrNull(countryName));
  put("ms", pingMs);
  put("appsFlyerId", platform::AppsFlyer::getAppsFlyerId());
  put("advertisingId", GetAdvertisingID());
  put("androidId", TextOrNull(GetAndroidID()));
  put("installTime", installTime);
  put("afSiteId", afSiteId);
  put("adGroupId", adGroupId);
  put("adSetId", adSetId);
  put("agency", agency);
  put("campaign", campaign);
  put("campaignId", campaignId);
  put("httpReferrer", httpReferrer);
  put("retargetingConversionType", retargetingConversionType);
  put("adMaterial", adMaterial);
  put("adCategory", adCategory);
  put("language", platform::SystemLanguageName(platform::App().systemLanguage()));
  AppResMgr* res = AppResMgr::Instance().get();
  put("clientType",
      std::to_string(res ? res->GetDeviceType() : static_cast<int32_t>(AppResMgr::DeviceType::Android)));
  // 2. A key the record has keeps its place.
  for (auto& [key, value] : _extParams)
    r[key] = value;
  // 3.
  _extParams.clear();
  return r;
}

std::string LocalAnalytics::appVersion() {
  const platform::Json* config = GetAppConfigJson();
  if (config && !config->empty() && config->contains("v")) return platform::JsonText((*config)["v"]);
  return platform::App().version();
}

int64_t LocalAnalytics::GetTimeStamp() {
  return AppUtil::GetTimeStampToMilliseconds();
}

const platform::Json* LocalAnalytics::GetAppConfigJson() {
  if (appConfigJson) return &*appConfigJson;
  std::optional<std::string> text = platform::Resources::LoadText("appConfig");
  if (!text) return nullptr;
  std::optional<platform::Json> json = platform::ParseJson(*text);
  if (!json || !json->is_object()) return nullptr;
  appConfigJson = std::move(*json);
  return &*appConfigJson;
}

namespace {
// One static call of the app's bridge class, as the app's Android side expects it: an instance, the call,
// the instance released. A failed call (no class, no method) is an absent answer, logged.
std::optional<std::string> BridgeId(const char* method) {
  platform::JavaBridge& bridge = platform::JavaBridge::Get();
  const char* cls = platform::JavaBridge::kUACommunicationClass;
  std::string error = bridge.NewObject(cls);
  platform::JavaBridge::CallResult r;
  if (error.empty()) {
    r = bridge.CallStatic(cls, method);
    error = r.error;
  }
  if (!error.empty()) {
    AppLogMgr::LogError(std::string(method) + " failed: " + error);
    return std::nullopt;
  }
  return r.value;
}
}  // namespace

std::string LocalAnalytics::GetAdvertisingID() {
  advertisingID = BridgeId("GetGoogleAdId").value_or("");
  AppLogMgr::Log("GetParameters=====advertisingID=================" + advertisingID);
  return advertisingID;
}

std::optional<std::string> LocalAnalytics::GetAndroidID() {
  androidID = BridgeId("GetAndroidId");
  AppLogMgr::Log("GetParameters=======androidID===============" + androidID.value_or(""));
  return androidID;
}

// ---------------------------------------------------------------- the cache

AnalyticsCache::LineId LocalAnalytics::SaveErrorDataToFile(const std::string& json) {
  AnalyticsCache::LineId line = _cache->Add(json);
  CommitAtEndOfFrame();
  return line;
}

void LocalAnalytics::UpdateDateErrorData(AnalyticsCache::LineId line) {
  // Gone already when a reporter that shares the cache posted it first.
  if (_cache->Remove(line)) CommitAtEndOfFrame();
}

void LocalAnalytics::NoteRefusal(const platform::WebRequest& request, AnalyticsCache::LineId line,
                                 const std::string& json) {
  if (!RefusedForGood(request)) return;
  const int refusals = _cache->Refused(line);
  if (refusals == 0) return;  // not cached (any more)
  if (refusals >= 2) {
    _cache->Remove(line);
    AppLogMgr::LogError("the analytics server refused the record of event " + AnalyticsCache::EventOf(json) +
                        " on two posts (" + std::to_string(request.responseCode()) + "); it is dropped");
  }
  CommitAtEndOfFrame();
}

void LocalAnalytics::CommitAtEndOfFrame() {
  // A task, not LateUpdate: it runs also while the reporter's object is inactive.
  if (_commitPending) return;
  _commitPending = true;
  StartTask(CommitCache());
}

platform::Task LocalAnalytics::CommitCache() {
  co_await platform::EndOfFrame();
  _commitPending = false;
  _cache->Commit();
}

void LocalAnalytics::CheckFileToReport() {
  // Damaged lines dropped on reading, or an empty file: gone at the first rewrite.
  if (!_cache->IsWritten(_cache->generation())) CommitAtEndOfFrame();
  if (!_cache->existedAtOpen() && _cache->size() == 0) {
    AppLogMgr::Log("file not exit：" + _cache->path());
    return;
  }
  // Each line stays in the file until its own post went through; a failed one goes again next start.
  _resendQueue = _cache->Lines();
  _resendNext = 0;
  StartResends();
}

void LocalAnalytics::StartResends() {
  // In file order, at most kResendInFlight at once; each finished one starts the next.
  while (_resendInFlight < kResendInFlight && _resendNext < _resendQueue.size()) {
    ++_resendInFlight;
    AnalyticsCache::Line line = std::move(_resendQueue[_resendNext++]);
    StartTask(UploadingLocalDataToServe(std::move(line)));
  }
  if (_resendNext == _resendQueue.size()) {
    _resendQueue.clear();
    _resendNext = 0;
  }
}

platform::Task LocalAnalytics::UploadingLocalDataToServe(AnalyticsCache::Line line) {
  // Step 1.
  std::unique_ptr<platform::WebRequest> request = PostRequest(line.text);
  AppLogMgr::Log("report jsonstr===============" + line.text);
  platform::AsyncOperationPtr sent = request->SendWebRequest();
  co_await platform::WaitFor(sent);
  // Step 2.
  if (!Posted(*request)) {
    AppLogMgr::LogError(request->error());
    NoteRefusal(*request, line.id, line.text);
  } else {
    UpdateDateErrorData(line.id);
    AppLogMgr::Log(request->downloadHandler()->text());
  }
  --_resendInFlight;
  StartResends();
}

}  // namespace AppEntry
