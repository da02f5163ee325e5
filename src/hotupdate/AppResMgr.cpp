#include "hotupdate/AppResMgr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "analytics/AppAIHelpMgr.h"
#include "analytics/CrashSightMgr.h"
#include "analytics/LocalAnalytics.h"
#include "analytics/SDKMgr.h"
#include "bundles/ResMgr.h"
#include "core/AppBuildFlag.h"
#include "core/AppDataMgr.h"
#include "core/AppDefine.h"
#include "core/AppErrorCode.h"
#include "core/AppEventMgr.h"
#include "core/AppLogMgr.h"
#include "core/AppMain.h"
#include "core/AppMgr.h"
#include "core/AppSettings.h"
#include "core/AppUtil.h"
#include "core/InitLang.h"
#include "hotupdate/AppUpdatePatchMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "hotupdate/DownloadCertificateHandler.h"
#include "hotupdate/LocalPatchStore.h"
#include "hotupdate/VersionUtils.h"
#include "platform/Ascii.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/TestReset.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {
namespace {

using detail::HideWaiting;
using detail::ShowWaiting;
using DezezOvuridIrived::BundleUpdate;
using DezezOvuridIrived::BundleUtility;

[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<AppResMgr>();
// RequestTimeOut is static and can be changed at run time, so the test reset puts the default back
// between tests.
[[maybe_unused]] const bool kReset =
    platform::TestReset::Register([] { AppResMgr::RequestTimeOut = AppDefine::RequestServerConfigTimeOut; });

constexpr const char* kDefaultMarkerText = "morvelan";

// The hot-update bases a cluster can name: "hotupUrl" and "hotupUrl2".
constexpr int32_t kMaxHotUpUrls = 2;

// A request for server configuration: it ends at the configured time-out on the wall clock,
// whatever trickles in, and its answer is bounded in size.
std::shared_ptr<platform::WebRequest> ConfigRequest(const std::string& url) {
  auto buffer = std::make_shared<platform::DownloadHandlerBuffer>();
  buffer->maxBytes = AppDefine::ServerConfigMaxBytes;
  auto request = std::make_shared<platform::WebRequest>(url, platform::WebRequest::Method::Get);
  request->SetDownloadHandler(std::move(buffer));
  request->totalTimeout = AppResMgr::RequestTimeOut;
  return request;
}

// The cluster list and the rules: a configuration request with the shared certificate check.
std::shared_ptr<platform::WebRequest> ServerRequest(const std::string& url) {
  auto request = ConfigRequest(url);
  request->SetCertificateHandler(std::make_shared<DezezOvuridIrived::DownloadCertificateHandler>());
  return request;
}

bool Succeeded(const platform::WebRequest& request) {
  return request.result() == platform::WebRequest::Result::Success;
}

// The configuration's value as text; a missing key is a failure of the attempt.
std::string ConfigText(const platform::Json& config, const char* key) {
  // The exception leaves through the awaiting coroutine. DoCheckAppVersion turns it into the
  // failure box, unless a nearer handler, such as the one around UseCluster, takes it first.
  auto it = config.find(key);
  if (it == config.end()) throw std::runtime_error(std::string("appConfig has no \"") + key + "\"");
  return platform::JsonText(*it);
}

// Returns a reference into the given object, so that object must outlive the result. The text in
// "what" names the object in the error, as in: the cluster has no "gates".
const platform::Json& Required(const platform::Json& object, const char* key, const char* what) {
  auto it = object.find(key);
  if (it == object.end()) throw std::runtime_error(std::string(what) + " has no \"" + key + "\"");
  return *it;
}

// The result has at least one entry, even for an empty text, and GetClusterInfo relies on that
// when it indexes the list. For example, "a;;b" gives "a", "" and "b", and "a;" gives "a" and "".
std::vector<std::string> SplitKeepingEmpty(const std::string& text, char separator) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// A stored index that is negative or past the end reads as the first entry.
int32_t InRange(int32_t index, size_t count) {
  // With two addresses, a stored index of 2 or -1 becomes 0, while 1 stays. A count of zero also
  // gives 0, so the caller must make sure that the list has an entry before using the result.
  return index < 0 || static_cast<size_t>(index) >= count ? 0 : index;
}

// The entry after `index` of a list of `count`, back to the first after the last; also when
// `index` was out of range (a stored value), without overflow.
int32_t NextIndex(int32_t index, size_t count) {
  const int32_t next = InRange(index, count) + 1;
  return static_cast<size_t>(next) < count ? next : 0;
}

// "confirmDownloadSize" as a 16-bit signed number: a JSON number (rounded half to even, as the
// servers' tools convert) or a decimal text with optional sign and white space.
int16_t ToInt16(const platform::Json& value) {
  double number = 0;
  if (value.is_number_integer() || value.is_number_unsigned()) {
    if (value.is_number_unsigned()) {
      const uint64_t u = value.get<uint64_t>();
      if (u > 32767) throw std::out_of_range("Value was either too large or too small for an Int16.");
      return static_cast<int16_t>(u);
    }
    number = static_cast<double>(value.get<int64_t>());
  } else if (value.is_number_float()) {
    number = std::nearbyint(value.get<double>());
  } else if (value.is_string()) {
    const std::string full = value.get<std::string>();
    const std::string_view text = platform::TrimAscii(full);
    size_t b = 0;
    const size_t e = text.size();
    bool negative = false;
    if (b < e && (text[b] == '+' || text[b] == '-')) negative = text[b++] == '-';
    if (b == e) throw std::invalid_argument("Input string was not in a correct format.");
    int64_t v = 0;
    for (size_t i = b; i < e; ++i) {
      if (text[i] < '0' || text[i] > '9')
        throw std::invalid_argument("Input string was not in a correct format.");
      v = v * 10 + (text[i] - '0');
      if (v > 32768) throw std::out_of_range("Value was either too large or too small for an Int16.");
    }
    number = static_cast<double>(negative ? -v : v);
  } else {
    throw std::invalid_argument("confirmDownloadSize is not a number");
  }
  if (!(number >= -32768 && number <= 32767))
    throw std::out_of_range("Value was either too large or too small for an Int16.");
  return static_cast<int16_t>(number);
}

// The retry action is kept only by the box. Without an AppMgr the message goes to the log and the
// action is dropped.
void ShowRetryBox(const std::string& title, const std::string& msg, std::function<void()> retry) {
  if (AppMgr* mgr = AppMgr::Instance().get()) {
    mgr->ShowErrorConfirm(title, msg, std::move(retry));
  } else {
    AppLogMgr::LogError("AppResMgr: no AppMgr to show the box \"" + msg + "\"");
  }
}

}  // namespace

// --- A. start ---

void AppResMgr::StartCheckVersion() {
  AppUtil::DebugAppStartTime("StartCheckVersion");
  platform::PlayerPrefs& prefs = engine().prefs();
  // Stored values are outside input: in range before anything reads or adds to them. The
  // cluster-list addresses are counted when they are read; a cluster names two bases at most.
  ClusterListUrlIndex = std::max(0, prefs.GetInt(AppDefine::RecordClusterListUrlIndex, ClusterListUrlIndex));
  _hotUpUrlIndex = InRange(prefs.GetInt(AppDefine::RecordHotUpUrlIndex, _hotUpUrlIndex), kMaxHotUpUrls);
  StartTask(DoCheckAppVersion());
}

void AppResMgr::Retry() {
  // Does not read the recorded indexes again. A failed request moves them on in memory only, so
  // reading them back would return to the address that has just failed.
  StartTask(DoCheckAppVersion());
}

const platform::Json* AppResMgr::GetAppConfigJson() {
  // The parsed configuration is kept after the first success, and the returned pointer refers to
  // this member. A failure is not remembered, so the next call loads the resource again.
  if (_appConfigJson) return &*_appConfigJson;
  auto text = platform::Resources::LoadText("appConfig");
  if (!text) {
    AppLogMgr::LogError("appConfig: the package has no configuration resource");
    return nullptr;
  }
  auto json = platform::ParseJson(*text);
  if (!json || !json->is_object()) {
    AppLogMgr::LogError("appConfig: the configuration resource holds no JSON object");
    return nullptr;
  }
  _appConfigJson = std::move(*json);
  return &*_appConfigJson;
}

std::string AppResMgr::AddClusterUrlParams(const std::string& originalUrl) {
  const bool pingGates = AppBuildFlag::Has("HasPingGates");
  AppMgr* mgr = AppMgr::Instance().get();
  const std::string channel = pingGates || !mgr ? std::string() : mgr->ChannelId;
  const std::string language =
      pingGates ? std::string() : std::to_string(static_cast<int>(platform::App().systemLanguage()));
  return platform::Format(
      "{0}?t={1}&packageName={2}&clientVersion={3}&clientType={4}&channelId={5}&clientLang={6}", originalUrl,
      platform::DateTime::LocalNowTicks(), platform::App().identifier(),
      BundleUpdate::localAppVer().value_or(""), GetDeviceType(), channel, language);
}

// --- B. the check task ---

platform::Task AppResMgr::DoCheckAppVersion() {
  // Whatever shape an answer or the configuration has, the attempt ends in a box with Retry:
  // nothing escapes the task and nothing waits for ever.
  std::string failure;
  try {
    platform::Task steps = CheckSteps();
    co_await steps;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.empty()) {
    // _errorCode is not set here, so the box shows what the steps left: None when the
    // configuration was the trouble, or a cluster code if that request had failed before.
    AppLogMgr::LogError("CheckAppVersion failed: " + failure);
    HideWaiting();
    _hasError = true;
    _error = failure;
    ShowFailureBox();
  }
}

platform::Task AppResMgr::CheckSteps() {
  // 1.
  _hasError = false;
  // Clears what an earlier attempt left; a stale _hasError would send this one to the failure box
  // even if each request succeeds. NotMatch is the starting value, so rules without an entry for
  // this platform or version end in the box that offers the download.
  _errorCode = AppErrorCode::None;
  _matchType = MatchType::NotMatch;
  co_await platform::WaitSeconds(0.1);

  // 2.
  SDKMgr::Instance().SendSDKEventByIsNew("CHECK_UPDATE_BEGIN");
  AppLogMgr::LogNative("CheckAppVersion");
  AppMain* boot = AppMain::Instance();
  platform::Ref<platform::GameObject> root =
      boot ? boot->GoManagerRoot : platform::Ref<platform::GameObject>();
  AppUpdatePatchMgr* patch = ComponentSingleton<AppUpdatePatchMgr>::CreateInstance(false, root, "UpdateMgr");
  // Passes this object as the receiver of the update's progress, messages, questions and outcome,
  // so it must happen before either CheckAndUpdate call below.
  patch->Init(this);

  // 3.
  if (platform::App().internetReachability() == platform::NetworkReachability::NotReachable) {
    AppLogMgr::LogNative("NetworkReachability is NotReachable.");
    // The button may be pressed long after this coroutine has ended, so the action holds a Ref
    // instead of a bare pointer and does nothing if get() returns null by then.
    platform::Ref<AppResMgr> self(this);
    ShowRetryBox(Lang("NetError"), Lang("NetNotReachable"), [self] {
      if (AppResMgr* mgr = self.get()) mgr->Retry();
    });
    co_return;
  }

  // 4.
  BundleUpdate::localAppVer("0.0.0.0");
  // Both versions are set to the lowest value before the configuration is read. If a key is
  // missing, the exception then leaves these values and not those of an earlier attempt.
  BundleUpdate::localResVer("0.0.0.0");
  const platform::Json* config = GetAppConfigJson();
  if (!config) throw std::runtime_error("the package has no configuration resource \"appConfig\"");
  const std::string appVersion = ConfigText(*config, "v");
  BundleUpdate::localAppVer(appVersion);
  BundleUpdate::localVerCode(ConfigText(*config, "vc"));
  if (AppMgr* mgr = AppMgr::Instance().get()) mgr->ChannelId = ConfigText(*config, "channelId");
  // Only a starting value: the test server's address may replace it below, and SetHotupUrl does so
  // when the cluster has a "hotupUrl". GetServerVersionInfo uses whichever was written last.
  _jsonPath = ConfigText(*config, "json");
  AppLogMgr::LogNative("local app version:" + appVersion + " json :" + _jsonPath);

  // 5.
  if (!DezezOvuridIrived::ResMgr::IS_AB_MODE) {
    // Without bundle mode no server is asked for a version; the patch manager is started at once
    // with the local data.
    patch->CheckAndUpdate(false);
    co_return;
  }

  // 6.
  if (IsMarkTest()) {
    AppLogMgr::LogNative("LocalTestMode.");
    platform::Task testInfo = GetTestInfo();
    co_await testInfo;
    if (_isTestOpen && !_testServerUrl.empty()) {
      _jsonPath = _testServerUrl;
      AppLogMgr::LogNative("marked test, use test server url:" + _jsonPath);
    }
  }

  // 7. and 8. The rules are fetched also after a failed cluster list.
  platform::Task clusters = GetClusterInfo();
  // A failure here is not thrown but left in _hasError, which the rules step never clears, so a
  // good rules answer cannot hide it. If both fail, _error holds the rules' reason, while
  // _errorCode still holds the cluster's code.
  co_await clusters;
  platform::Task rules = GetServerVersionInfo();
  co_await rules;

  // 9.
  const std::string& store = BundleUtility::LocalAssetBundlePath();
  // The directory is made before the local version is looked up in it. A failure to create it is
  // only logged; the version file is then simply not found and the local version reads as 0.0.0.0.
  if (!platform::Files::IsDirectory(store)) {
    if (std::string err = platform::Files::CreateDirectories(store); !err.empty())
      AppLogMgr::LogError("cannot create " + store + ": " + err);
  }
  platform::Task localVersion = GetLocalResVersion();
  co_await localVersion;

  // 10.
  if (_hasError) {
    // Errors are tested before _matchType because both can be set: after a failed cluster list the
    // rules may still match, and a matching item without "resVer" sets MatchSuccess before it
    // throws.
    platform::Log::Warning("请求服务器版本信息出错:" + _error);
    ShowFailureBox();
  } else if (_matchType == MatchType::MatchSuccess) {
    patch->CheckAndUpdate(false);
  } else if (_matchType == MatchType::SuperMatch) {
    AppLogMgr::LogNative("版本不匹配，版本过高，服务器维护中!");
    PopupAction quit = [] { platform::App().Quit(); };
    AppUIMgr::Instance().ShowUI(
        UIName::MessageBoxPanel,
        UIData{Lang("Tips"),
               Lang("ServerStop") + platform::Format("[{0}]", AppErrorCode::AppVersionSuperMatch), Lang("Ok"),
               std::string(), quit, nullptr});
  } else {
    AppLogMgr::LogNative("版本过低,下载最新版本!");
    // Reached both when the ranges were read and none fitted and when the rules had no entry for
    // this platform. In the second case _downloadURL may be unset, and ClickDownloadAppLink then
    // ends in OpenUrl with an empty address, which quits.
    platform::Ref<AppResMgr> self(this);
    PopupAction store = [self] {
      if (AppResMgr* mgr = self.get()) mgr->ClickDownloadAppLink();
    };
    PopupAction service = [] { AppAIHelpMgr::Instance().ShowConversation(); };
    AppUIMgr::Instance().ShowUI(UIName::MessageBoxPanel,
                                UIData{Lang("AppVerError"), Lang("DownloadNew"), Lang("Ok"),
                                       Lang("ContactCustomerService"), store, service, false});
  }
}

void AppResMgr::ShowFailureBox() {
  platform::Ref<AppResMgr> self(this);
  ShowRetryBox(Lang("NetError"), Lang("NetError_2") + platform::Format("[{0}]", _errorCode), [self] {
    if (AppResMgr* mgr = self.get()) mgr->Retry();
  });
}

// --- C. test mark and test information ---

bool AppResMgr::IsMarkTest() {
  const std::string path = detail::StorePath(BundleUtility::TestMarkFile);
  if (!platform::Files::Exists(path)) return false;
  AppLogMgr::LogNative("test marked:" + path);
  const std::optional<std::string> text = platform::Files::ReadAll(path);
  const std::string marker = AppSettings::GetOr("TestMarkText", kDefaultMarkerText);
  if (!text || text->empty() || *text != marker) return false;
  AppLogMgr::LogNative("test marked, content is correct.");
  return true;
}

platform::Task AppResMgr::GetTestInfo() {
  const std::string url =
      platform::Format("{0}?t={1}", BundleUtility::TestFileUrl(), platform::DateTime::LocalNowTicks());
  std::string error;
  std::optional<platform::Json> answer;
  if (std::string why; !platform::IsAbsoluteHttpUrl(url, &why)) {
    error = "the test-information address " + why;
  } else {
    // The other server requests' bounds: the test information must not hang either.
    auto request = ConfigRequest(url);
    platform::AsyncOperationPtr sent = request->SendWebRequest();
    co_await platform::WaitFor(sent);
    if (!Succeeded(*request))
      error = request->error();
    else
      answer = platform::ParseJson(request->downloadHandler()->text());
  }
  if (!error.empty()) {
    AppLogMgr::LogNative("error|req test info|" + error + url);
    co_return;
  }
  if (!answer || !answer->is_object() || !answer->contains("open")) {
    AppLogMgr::LogNative("testContent open not exist.");
    co_return;
  }
  AppLogMgr::LogNative("testContent open is set.");
  if (platform::JsonText((*answer)["open"]) != "1") {
    AppLogMgr::LogNative("testContent open is not set 1");
    co_return;
  }
  AppLogMgr::LogNative("testContent open is set 1");
  _isTestOpen = true;
  if (answer->contains("testServer")) {
    _testServerUrl = platform::JsonText((*answer)["testServer"]);
    AppLogMgr::LogNative("testContent testServer:" + _testServerUrl);
  } else {
    AppLogMgr::LogNative("testContent testServer not set");
  }
}

// --- D. cluster list ---

platform::Task AppResMgr::GetClusterInfo() {
  // 1.
  const platform::Json* config = GetAppConfigJson();
  if (!config) throw std::runtime_error("the package has no configuration resource \"appConfig\"");
  const std::vector<std::string> addresses = SplitKeepingEmpty(ConfigText(*config, "serverList"), ';');
  ClusterListUrlIndex = InRange(ClusterListUrlIndex, addresses.size());
  const std::string address = addresses[static_cast<size_t>(ClusterListUrlIndex)];
  const std::string requestUrl = AddClusterUrlParams(address);
  platform::Log::Info("集群列表请求地址:" + requestUrl);

  // 2.
  std::shared_ptr<platform::WebRequest> request;
  std::string error;
  if (std::string why; !platform::IsAbsoluteHttpUrl(requestUrl, &why)) {
    error = "the cluster-list address " + why;
  } else {
    request = ServerRequest(requestUrl);
    ShowWaiting();
    platform::AsyncOperationPtr sent = request->SendWebRequest();
    co_await platform::WaitFor(sent);
    HideWaiting();
    if (!Succeeded(*request)) error = request->error();
  }

  // 3. Failed: the next address for the next attempt.
  auto fail = [&](const std::string& why) {
    CrashSightMgr::Instance().ReportNetworkException(
        "获取集群地址异常", why, requestUrl + "\n" + AppUtil::GetResponseHeadersStr(request.get()));
    _error = why;
    _hasError = true;
    ClusterListUrlIndex = InRange(ClusterListUrlIndex, addresses.size()) + 1;
    if (static_cast<size_t>(ClusterListUrlIndex) < addresses.size()) {
      _errorCode = AppErrorCode::RequestClusterError;
    } else {
      _errorCode = AppErrorCode::RequestClusterAllError;
      ClusterListUrlIndex = 0;
    }
  };
  if (!error.empty()) {
    fail(error);
    co_return;
  }

  // 4. An answer.
  engine().prefs().SetInt(AppDefine::RecordClusterListUrlIndex, ClusterListUrlIndex);
  AppDataMgr& data = AppDataMgr::Instance();
  data.SetData("AppClusterListUrl", address);
  std::optional<platform::Json> answer = platform::ParseJson(request->downloadHandler()->text());
  if (answer && answer->is_object())
    data.SetData("AppClusterListJson", *answer);
  else
    data.SetData("AppClusterListJson", std::any());
  if (answer && answer->is_object() && answer->contains("clusters")) {
    data.ClusterJson = *answer;
    const platform::Json& clusters = (*answer)["clusters"];
    try {
      if (!clusters.is_object()) throw std::runtime_error("\"clusters\" is not an object");
      if (!clusters.empty()) UseCluster(clusters.begin().value());
    } catch (const std::exception& e) {
      // A cluster of another shape is no usable answer: like a failed request.
      fail(std::string("the cluster list answer is malformed: ") + e.what());
    }
  }
  // 5.
  AppEventMgr::Instance().TriggerEvent(AppEventType::GetClusterInfoFinish);
}

void AppResMgr::UseCluster(const platform::Json& cluster) {
  if (!cluster.is_object()) throw std::runtime_error("the first cluster is not an object");
  // 1.
  const std::string clusterId = platform::JsonText(Required(cluster, "clusterId", "the cluster"));
  if (LocalAnalytics* analytics = LocalAnalytics::Instance()) {
    analytics->clusterid = clusterId;
    analytics->LogCustomEventByCluster("10");
  }
  // 2. and 3.
  const std::string recorded = engine().prefs().GetString("GateAddressIdRecord_" + clusterId, "");
  // "gates" is required and is checked before "hotupUrl" is read, so a cluster without it changes
  // no hot-update address.
  const platform::Json& gates = Required(cluster, "gates", "the cluster");
  if (!gates.is_array()) throw std::runtime_error("\"gates\" is not a list");
  platform::Json pingList = platform::Json::array();
  for (const platform::Json& gate : gates) {
    if (!gate.is_object()) throw std::runtime_error("a gate is not an object");
    if (!gate.contains("id") || !gate.contains("ping")) continue;
    // Without a recorded gate the first one that has both keys is taken. With one, only the gate
    // of that id counts: if "7" is recorded and the list has 3 and 7, gate 3 is passed over. If no
    // gate fits, the list stays empty and no ping event is set.
    if (recorded.empty() || platform::JsonText(gate["id"]) == recorded) {
      if (!gate["ping"].is_array()) throw std::runtime_error("the gate's \"ping\" is not a list");
      pingList = gate["ping"];
      break;
    }
  }
  // 4.
  if (!pingList.empty()) {
    if (LocalAnalytics* analytics = LocalAnalytics::Instance()) analytics->SetPingEvent(pingList);
  }
  // 5.
  if (cluster.contains("hotupUrl")) {
    _hotUpdateUrlList = {platform::JsonText(cluster["hotupUrl"])};
    if (cluster.contains("hotupUrl2")) _hotUpdateUrlList.push_back(platform::JsonText(cluster["hotupUrl2"]));
    // The list has just been rebuilt from this answer and may be shorter than before: a stored
    // index of 1 becomes 0 when the cluster gives no "hotupUrl2".
    _hotUpUrlIndex = InRange(_hotUpUrlIndex, _hotUpdateUrlList.size());
    SetHotupUrl(_hotUpdateUrlList[static_cast<size_t>(_hotUpUrlIndex)]);
  }
  // 6.
  if (cluster.contains("verify")) {
    if (AppMgr* mgr = AppMgr::Instance().get())
      mgr->IsVerifyServer = platform::JsonText(cluster["verify"]) == "1";
  }
}

// --- E. hot-update base ---

void AppResMgr::SetHotupUrl(const std::string& hotupUrl) {
  const platform::Json* config = GetAppConfigJson();
  if (!config) throw std::runtime_error("the package has no configuration resource \"appConfig\"");
  // Read before anything is stored, so a missing key throws while the old addresses are still
  // consistent with each other.
  const std::string appTag = ConfigText(*config, "appTag");
  AppDataMgr::Instance().HotUpdateUrl = hotupUrl;
  // For a base B and a tag T, the patches come from B/patch/T/ and the rules from
  // B/dev/T/server.json. The base should not end in a slash, as one is added here.
  BundleUpdate::Init(platform::Format("{0}/patch/{1}/", hotupUrl, appTag));
  _jsonPath = platform::Format("{0}/dev/{1}/server.json", hotupUrl, appTag);
  AppDataMgr::Instance().ServerJsonUrl = _jsonPath;
}

// --- F. version rules ---

platform::Task AppResMgr::GetServerVersionInfo() {
  // 1.
  const std::string url = platform::Format("{0}?t={1}", _jsonPath, platform::DateTime::LocalNowTicks());
  platform::Log::Info("ServerJson请求地址:" + url);
  std::shared_ptr<platform::WebRequest> request;
  std::string error;
  if (std::string why; !platform::IsAbsoluteHttpUrl(url, &why)) {
    error = "the version-rules address " + why;
  } else {
    request = ServerRequest(url);
    ShowWaiting();
    platform::AsyncOperationPtr sent = request->SendWebRequest();
    co_await platform::WaitFor(sent);
    HideWaiting();
    if (!Succeeded(*request)) error = request->error();
  }

  // 2. Failed: the next base for the next attempt.
  auto fail = [&](const std::string& why) {
    CrashSightMgr::Instance().ReportNetworkException(
        "获取ServerJson异常", why, url + "\n" + AppUtil::GetResponseHeadersStr(request.get()));
    _error = why;
    _hasError = true;
    _hotUpUrlIndex = NextIndex(_hotUpUrlIndex, _hotUpdateUrlList.size());
  };
  if (!error.empty()) {
    fail(error);
    co_return;
  }

  // 3.
  engine().prefs().SetInt(AppDefine::RecordHotUpUrlIndex, _hotUpUrlIndex);
  std::optional<platform::Json> answer = platform::ParseJson(request->downloadHandler()->text());
  AppDataMgr& data = AppDataMgr::Instance();
  if (answer && answer->is_object()) {
    data.ServerJson = *answer;
  } else {
    data.ServerJson.reset();
  }
  try {
    // An answer that is no rules object (an error page, a cut answer) must not read as "this
    // app is too old": it fails like the request.
    if (!answer || !answer->is_object()) throw std::runtime_error("the version rules are not a JSON object");
    MatchVersionRules(*answer);
  } catch (const std::exception& e) {
    fail(std::string("the version rules are malformed: ") + e.what());
  }
}

void AppResMgr::MatchVersionRules(const platform::Json& rules) {
  const std::string platformName = platform::AsciiLower(BundleUtility::GetPlatformName().value_or(""));
  const std::string appVersion = BundleUpdate::localAppVer().value_or("");
  if (platformName.empty()) return;
  for (auto entry = rules.begin(); entry != rules.end(); ++entry) {
    if (platform::AsciiLower(entry.key()).find(platformName) == std::string::npos) continue;
    const platform::Json& items = entry.value();
    if (!items.is_array()) throw std::runtime_error("the rules of \"" + entry.key() + "\" are not a list");
    for (const platform::Json& item : items) {
      if (!item.is_object()) throw std::runtime_error("a rule item is not an object");
      // 1.
      _downloadURL = platform::JsonText(Required(item, "download", "a rule item"));
      if (item.contains("downloadPackage")) {
        if (item["downloadPackage"].is_object())
          _jsonDownloadPackage = item["downloadPackage"];
        else
          _jsonDownloadPackage.reset();
      }
      // 2.
      const std::string range = platform::JsonText(Required(item, "appRange", "a rule item"));
      // 3.
      if (DezezOvuridIrived::VersionUtils::IsSuperVersion(appVersion, range)) {
        _matchType = MatchType::SuperMatch;
        return;
      }
      // 4.
      if (DezezOvuridIrived::VersionUtils::IsValidateVersion(appVersion, range) ||
          AppBuildFlag::Has("NoUpdatePatch")) {
        _matchType = MatchType::MatchSuccess;
        AppLogMgr::LogNative("app version match:" + range);
        BundleUpdate::serverResVer = platform::JsonText(Required(item, "resVer", "the matching rule item"));
        AppLogMgr::LogNative("ServerResVer:" + *BundleUpdate::serverResVer);
        ReadOptionalKeys(item);
        if (item.contains("testCode"))
          AppLogMgr::LogNative("testCode:" + platform::JsonText(item["testCode"]));
        AppEventMgr::Instance().TriggerEvent(AppEventType::LoadServerListFinish);
        return;
      }
      // 5.
      AppLogMgr::LogNative("local app version not match:" + range);
    }
  }
}

void AppResMgr::ReadOptionalKeys(const platform::Json& item) {
  AppMgr* mgr = AppMgr::Instance().get();
  if (!mgr) return;
  // These keys are extras, so an error is only logged and the version match stands. Keys are read
  // in order: a bad "confirmDownloadSize" leaves the values read before it in place.
  try {
    if (item.contains("extensionVer")) {
      const std::vector<std::string> parts = SplitKeepingEmpty(platform::JsonText(item["extensionVer"]), '|');
      // The form is version|size|md5: "2|1048576|abc" gives version "2", size 1048576 and checksum
      // "abc". With any other number of parts all three values stay as they were.
      if (parts.size() == 3) {
        mgr->ExtensionServerVer = parts[0];
        int64_t size = 0;
        const std::string& text = parts[1];
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
        // The size is taken only if the whole text is a number. For "12a" parsing stops before the
        // "a", so the old size is kept, while the version and the checksum are still replaced.
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty())
          mgr->ExtensionPatchSize = size;
        mgr->ExtensionPatchMD5 = parts[2];
      }
    }
    if (item.contains("extensionUrl")) mgr->ExtensionPatchPath = platform::JsonText(item["extensionUrl"]);
    if (item.contains("maintain")) mgr->MaintainURL = platform::JsonText(item["maintain"]);
    if (item.contains("testEnable")) mgr->TestEnable = platform::JsonText(item["testEnable"]);
    if (item.contains("confirmDownloadSize")) mgr->ConfirmDownloadSize = ToInt16(item["confirmDownloadSize"]);
    AppLogMgr::LogNative(platform::Format(
        "Extension ver:{0}, size:{1}, md5:{2}, path:{3}, maintain:{4}, testEnable:{5}, "
        "confirmDownloadSize:{6}",
        mgr->ExtensionServerVer, mgr->ExtensionPatchSize, mgr->ExtensionPatchMD5, mgr->ExtensionPatchPath,
        mgr->MaintainURL, mgr->TestEnable, mgr->ConfirmDownloadSize));
  } catch (const std::exception& e) {
    platform::Log::Error(std::string("Parse extension config error:") + e.what());
  }
}

// --- G. local resource version ---

platform::Task AppResMgr::GetLocalResVersion() {
  const std::string path = detail::StorePath(BundleUtility::VersionFileName);
  if (!platform::Files::Exists(path)) {
    BundleUpdate::localResVer("0.0.0.0");
    AppEventMgr::Instance().TriggerEvent(AppEventType::UpdateLocalResVer);
    co_return;
  }
  std::string readError;
  std::optional<std::string> bytes = platform::Files::ReadAll(path, &readError);
  std::string versionID;
  std::optional<std::string> error;
  const bool ok = bytes ? BundleUtility::ResolveDecryptedVersionData(*bytes, versionID, error) : false;
  if (!bytes) {
    versionID = "0.0.0.0";
    error = readError;
  }
  BundleUpdate::localResVer(versionID);
  if (ok) {
    AppLogMgr::LogNative("Local res version" + versionID);
    AppEventMgr::Instance().TriggerEvent(AppEventType::UpdateLocalResVer);
  } else {
    AppLogMgr::LogNative("Parse local res version failed:" + path + ", error:" + error.value_or(""));
  }
  co_return;
}

// --- H. store link ---

void AppResMgr::ClickDownloadAppLink() {
  const std::string link = _downloadURL.value_or("");
  AppLogMgr::LogNative("下载APP:" + link);
  if (!link.starts_with("taptap")) {
    const std::string& id = platform::App().identifier();
    platform::Log::Info("Application.identifier:" + id);
    std::string url;
    // The link table is keyed by the application's identifier, so packages built under different
    // identifiers can lead to different pages. A missing or empty entry falls back to the general
    // link.
    if (_jsonDownloadPackage && _jsonDownloadPackage->contains(id)) {
      platform::Log::Info("find app id.");
      url = platform::JsonText((*_jsonDownloadPackage)[id]);
    }
    if (url.empty()) url = link;
    OpenUrl(url);
    return;
  }
  AppLogMgr::LogNative("download taptap:" + link);
  const std::vector<std::string> parts = SplitKeepingEmpty(link, ';');
  // The link must have the form prefix;app address;web address. With fewer parts neither address
  // can be picked, so the empty address is passed on and the application quits.
  if (parts.size() < 3) {
    AppLogMgr::LogError("the store link \"" + link + "\" has fewer than three parts");
    OpenUrl("");
    return;
  }
  const std::string& uriScheme = parts[1];
  const std::string& normalUrl = parts[2];
  const bool installed = IsAndroidAppInstalled("com.taptap");
  AppLogMgr::LogNative(
      platform::Format("taptap是否安装:{0}, uriScheme:{1}, normalUrl:{2}", installed, uriScheme, normalUrl));
  // With the store app present its own address opens it; without it, the web address.
  OpenUrl(installed ? uriScheme : normalUrl);
}

bool AppResMgr::IsAndroidAppInstalled(const std::string& appPackName) {
  try {
    // An exception from the platform query counts as not installed, which makes the caller use the
    // web address.
    return platform::App().IsPackageInstalled(appPackName);
  } catch (...) {
    return false;
  }
}

void AppResMgr::OpenUrl(const std::string& url) {
  // An empty address means there is nowhere to send the player, so the application closes instead
  // of returning to a version that cannot go on.
  if (url.empty()) {
    platform::App().Quit();
    return;
  }
  AppUtil::OpenUrl(url);
}

// --- UpdateCallBackInterface ---

void AppResMgr::OnUpdateFailed() {
  AppLogMgr::LogNative("OnUpdateFailed");
}

void AppResMgr::OnUpdateSuccess() {
  // Hands control from the update to the game's own initialisation; this is where a successful
  // check ends.
  if (AppMgr* mgr = AppMgr::Instance().get()) mgr->StartGameInit();
}

void AppResMgr::OnProgress(float progress) {
  AppEventMgr::Instance().TriggerEvent(AppEventType::UpdateProgressValue, progress);
}

void AppResMgr::OnMessage(const std::string& msg, bool log) {
  (void)log;
  // The message goes to the interface as an event whether or not "log" is set.
  AppEventMgr::Instance().TriggerEvent(AppEventType::UpdateProgressTxt, msg);
}

void AppResMgr::OnPopUpMessageBoxTwo(const std::string& title, const std::string& msg,
                                     const std::string& txtOk, const std::string& txtCancle,
                                     DezezOvuridIrived::PopupDelegate okCallback,
                                     DezezOvuridIrived::PopupDelegate cancleCallback) {
  // An empty delegate is mapped to an empty action on purpose, so the panel can test for a missing
  // callback instead of receiving a wrapper around nothing.
  PopupAction ok = okCallback ? PopupAction(std::move(okCallback)) : PopupAction();
  PopupAction cancel = cancleCallback ? PopupAction(std::move(cancleCallback)) : PopupAction();
  AppUIMgr::Instance().ShowUI(UIName::MessageBoxPanel, UIData{title, msg, txtOk, txtCancle, ok, cancel});
}

void AppResMgr::OnPopUpMessageBox(const std::string& title, const std::string& msg, const std::string& txtOk,
                                  DezezOvuridIrived::PopupDelegate okCallback) {
  // The one-button form uses the same panel as the two-button form, with an empty cancel text and
  // an empty cancel action.
  PopupAction ok = okCallback ? PopupAction(std::move(okCallback)) : PopupAction();
  AppUIMgr::Instance().ShowUI(UIName::MessageBoxPanel,
                              UIData{title, msg, txtOk, std::string(), ok, PopupAction()});
}

}  // namespace AppEntry
