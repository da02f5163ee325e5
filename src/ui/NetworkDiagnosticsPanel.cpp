/*
 * Runs seven network probes as tasks side by side, shows their results in a list and turns them
 * into a report for analytics and customer service. The OK button drives it by panel state: start,
 * stop, send the report or open the service chat. StartCheck builds the rows and starts the
 * probes, and each probe reports through FinishOneCheck, whose last call builds the report. The
 * server-list probe publishes the gate and hot-update addresses that four other probes wait for.
 * Stopping or restarting raises _attempt, which marks results of earlier runs as stale.
 */
#include "ui/NetworkDiagnosticsPanel.h"

#include <charconv>
#include <chrono>

#include "analytics/AppAIHelpMgr.h"
#include "analytics/LocalAnalytics.h"
#include "core/AppDataMgr.h"
#include "core/AppLogMgr.h"
#include "core/AppMain.h"
#include "core/AppSettings.h"
#include "core/AppUtil.h"
#include "core/InitLang.h"
#include "core/LangStr.h"
#include "hotupdate/AppResMgr.h"
#include "hotupdate/DownloadCertificateHandler.h"
#include "platform/Application.h"
#include "platform/Clipboard.h"
#include "platform/DateTime.h"
#include "platform/Engine.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/WebRequest.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {
namespace {

using Clock = std::chrono::steady_clock;

// Deployment settings (the package's build settings); without one the probe fails rather than
// guess an address.
std::string PublicTestSite() {
  return AppSettings::GetOr("NetworkTestSite", "");
}
// Stands in as the hot-update base when the server list was not fetched or named none. CheckCDNDNS
// and CheckCDN both fall back to it.
std::string DefaultCdnBase() {
  return AppSettings::GetOr("DefaultCdnUrl", "");
}

// Uses the steady clock, so a change of the device's wall time neither shortens nor stretches a
// wait. The cast turns fractional seconds into clock ticks: 2.5 gives a point two and a half
// seconds ahead.
Clock::time_point DeadlineIn(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Untranslated words for the uploaded report; StateKey gives the language keys for the same states
// on screen. Both must agree on 0 as success and 1 as failure, with other values read as still
// detecting.
const char* StateWord(int state) {
  return state == 0 ? "Success" : state == 1 ? "Error" : "Detecting";
}
const char* StateKey(int state) {
  return state == 0 ? "NetworkOK" : state == 1 ? "NetworkError" : "NetworkDetecting";
}
const char* ReachabilityName(platform::NetworkReachability r) {
  switch (r) {
    case platform::NetworkReachability::NotReachable:
      return "NotReachable";
    case platform::NetworkReachability::ReachableViaCarrierDataNetwork:
      return "ReachableViaCarrierDataNetwork";
    case platform::NetworkReachability::ReachableViaLocalAreaNetwork:
      return "ReachableViaLocalAreaNetwork";
  }
  return "NotReachable";
}
const char* FamilyName(platform::AddressFamily f) {
  return f == platform::AddressFamily::InterNetworkV6 ? "InterNetworkV6" : "InterNetwork";
}

// A decimal port of 1..65535; nullopt with the reason otherwise.
std::optional<int> ParsePort(const std::string& text, std::string& why) {
  int port = 0;
  // from_chars ignores the locale and stops at the first character that is no digit, so the end
  // check is what refuses trailing text: "80a" parses as 80 but ends one character early. A number
  // too large for int, such as "99999999999", sets ec and gets the format message, while "70000"
  // parses and gets the range message below.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    why = "Input string was not in a correct format.";
    return std::nullopt;
  }
  if (port < 1 || port > 65535) {
    why = "Specified argument was out of the range of valid values. (Parameter 'port')";
    return std::nullopt;
  }
  return port;
}

// Folds a non-object, an absent key and a null into the empty string, so callers have one test for
// a missing value.
std::string JsonValueText(const platform::Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return "";
  const platform::Json& v = j[key];
  if (v.is_null()) return "";
  return platform::JsonText(v);
}

}  // namespace

// --- view ---

void NetworkDiagnosticsPanel::OnInit(const ViewPtr& component) {
  // Without a component the widgets stay unset. The code below tests each widget before use, so a
  // check can still run and produce its report with no view behind it.
  if (!component) return;
  BtnOK = FindWidget<platform::ui::Button>(component, "BtnOK");
  BtnReturn = FindWidget<platform::ui::Button>(component, "BtnReturn");
  TxtName = FindWidget<platform::ui::TextField>(component, "TxtName");
  TxtTips = FindWidget<platform::ui::TextField>(component, "TxtTips");
  CPanelState = FindController(component, "CPanelState");
  ListCheck = FindWidget<platform::ui::List>(component, "ListCheck");
  if (TxtName) TxtName->SetText(Lang(LangStr::NetworkTitle));
  if (TxtTips) TxtTips->SetText(Lang("NetworkTips"));
  if (BtnReturn) BtnReturn->SetTitle(Lang("NetworkReturn"));
  if (BtnOK) BtnOK->SetTitle(Lang("NetworkBeforeOK"));
  _panelState = PanelStatePreCheck;
}

void NetworkDiagnosticsPanel::AddRegister() {
  if (BtnOK) BtnOK->SetClick([this] { OnBtnOK(); });
  if (BtnReturn) BtnReturn->SetClick([this] { OnBtnReturn(); });
}

// Clears only the values of the last check. The rows, the panel state and the button label stay as
// they were, which is why OnBtnReturn puts the state back itself before closing.
void NetworkDiagnosticsPanel::Show(const UIData& uiData) {
  (void)uiData;
  Reset();
}

void NetworkDiagnosticsPanel::Reset() {
  ResetValues();
}

// The check stops before the widgets go, so no probe reports into a view being torn down. The rows
// are pooled children of the list, so the items must let go of them as well; the items themselves
// and the report text remain.
void NetworkDiagnosticsPanel::OnDispose() {
  StopCheck();
  BtnOK.reset();
  BtnReturn.reset();
  TxtName.reset();
  TxtTips.reset();
  CPanelState = nullptr;
  ListCheck.reset();
  for (CheckInfo& info : _checkInfoList)
    for (auto& item : info.ItemList)
      item->itemComp.reset();
}

// --- buttons ---

void NetworkDiagnosticsPanel::OnBtnOK() {
  switch (_panelState) {
    case PanelStatePreCheck:
      StartCheck();
      break;
    case PanelStateChecking:
      StopCheck();
      UpdatePanelState(PanelStatePreCheck);
      break;
    case PanelStateFinishCheck:
      CommitReport();
      break;
    case PanelStateContactCustomerService:
      ContactCustomerService();
      break;
    default:
      break;
  }
}

void NetworkDiagnosticsPanel::OnBtnReturn() {
  StopCheck();
  UpdatePanelState(PanelStatePreCheck);
  AppUIMgr::Instance().CloseUI(UIName::NetworkDiagnosticsPanel);
}

// --- check control ---

void NetworkDiagnosticsPanel::ResetValues() {
  _totalCheckNum = 0;
  _finishCheckNum = 0;
  // Absent means not known yet and keeps the waiting probes waiting; an empty string means the
  // lookup is over and found nothing. Setting these to "" here would make the dependent probes
  // fail at once.
  _gateAddress.reset();
  _gatePort.reset();
  _hotupUrl.reset();
  _reportUploadStr.clear();
}

namespace {
// Carries the probes when the boot component is absent (the game code may open the panel in a
// scene of its own): a plain component on an object the panel makes once.
class ProbeTaskCarrier : public platform::Component {
  ENGINE_COMPONENT("AppEntry.NetworkProbeTasks")
};
}  // namespace

// Tasks need a component to run on. The boot component is preferred; otherwise a carrier object is
// made on first need and reused by later calls.
platform::Component* NetworkDiagnosticsPanel::TaskOwner() {
  if (AppMain* main = AppMain::Instance()) return main;
  if (!_carrier.get())
    _carrier = platform::Engine::Get().CreateGameObject("NetworkProbes")->AddComponent<ProbeTaskCarrier>();
  return _carrier.get();
}

void NetworkDiagnosticsPanel::StartCheck() {
  // 1.
  StopCheck();  // a running check's tasks and client go first
  ResetValues();
  _isChecking = true;
  // Raised before InitCheckInfoList runs, because that stamps each new item with the current
  // attempt. Items stamped earlier would count as stale and their results would be dropped. The
  // local copy lets the start loop notice that the check ended or was restarted meanwhile.
  const uint64_t attempt = ++_attempt;
  // 2.
  UpdatePanelState(PanelStateChecking);
  // 3.
  if (ListCheck) ListCheck->RemoveChildrenToPool();
  InitCheckInfoList();
  // 4. Every row first and the total set, then the probes: a probe's first step runs inside its
  // start call, and none may find the count short.
  for (int i = 0; i < static_cast<int>(_checkInfoList.size()); ++i)
    AddCheckItem(i, _checkInfoList[static_cast<size_t>(i)]);
  platform::Component* owner = TaskOwner();
  if (!owner) {
    AppLogMgr::LogError("NetworkDiagnosticsPanel: no AppMain to run the probes on");
    return;
  }
  for (CheckInfo& info : _checkInfoList) {
    for (auto& item : info.ItemList) {
      if (!Current(*item) || attempt != _attempt) return;  // ended by a probe that finished at once
      item->CheckFuncTask = owner->StartTask(item->CheckFunc(item));
    }
  }
}

// Does nothing when no check runs, so the callers need not ask first. Raising _attempt makes the
// remaining items stale, and the tasks are stopped before _client is released because the connect
// probe reads it through a plain pointer. The items keep their states and messages, which the
// report is built from after this call.
void NetworkDiagnosticsPanel::StopCheck() {
  if (!_isChecking) return;
  _isChecking = false;
  ++_attempt;
  platform::Component* owner = TaskOwner();
  for (CheckInfo& info : _checkInfoList) {
    for (auto& item : info.ItemList) {
      if (item->CheckFuncTask != 0 && owner) owner->StopTask(item->CheckFuncTask);
      item->CheckFuncTask = 0;
    }
  }
  _client.reset();  // joins the connect's worker, then closes the socket
}

void NetworkDiagnosticsPanel::AbortCheck() {
  StopCheck();
  UpdatePanelState(PanelStatePreCheck);
}

void NetworkDiagnosticsPanel::InitCheckInfoList() {
  _checkInfoList.clear();
  // Builds one item from its report name, its language key and the probe method. The name goes
  // untranslated into the upload, the key becomes the row's label. The probe receives the item as
  // a shared pointer by value, so its coroutine keeps the item alive even after a restart has
  // cleared the list.
  auto item = [this](const char* name, const char* key,
                     platform::Task (NetworkDiagnosticsPanel::*probe)(std::shared_ptr<CheckItem>)) {
    auto it = std::make_shared<CheckItem>();
    it->Name = name;
    it->LangName = Lang(key);
    it->CheckFunc = [this, probe](std::shared_ptr<CheckItem> i) { return (this->*probe)(std::move(i)); };
    it->attempt = _attempt;
    return it;
  };
  using P = NetworkDiagnosticsPanel;
  _checkInfoList.push_back(
      {"1. Local Network",
       Lang("NetworkDetectionTitle1"),
       {item("Network Connection", "NetworkDetectionType11", &P::CheckNetworkReachability),
        item("Public Network", "NetworkDetectionType12", &P::CheckNetworkConnect)}});
  _checkInfoList.push_back({"2. Game Server",
                            Lang("NetworkDetectionTitle2"),
                            {item("Server List", "NetworkDetectionType21", &P::CheckServerList),
                             item("Server DNS", "NetworkDetectionType22", &P::CheckServerDNS),
                             item("Server Connection", "NetworkDetectionType23", &P::CheckServerConnect)}});
  _checkInfoList.push_back({"3. Resource Server",
                            Lang("NetworkDetectionTitle3"),
                            {item("DNS", "NetworkDetectionType31", &P::CheckCDNDNS),
                             item("CDN Downloads", "NetworkDetectionType32", &P::CheckCDN)}});
}

// Adds the group's heading row, then one row for each item. An item is counted even when the list
// or its row is missing, since its probe runs and reports all the same; with groups of 2, 3 and 2
// items the total becomes 7.
void NetworkDiagnosticsPanel::AddCheckItem(int index, CheckInfo& info) {
  (void)index;
  if (ListCheck) {
    auto row = std::dynamic_pointer_cast<platform::ui::Container>(
        ListCheck->AddItemFromPool("ui://Start/NetworkType"));
    if (row)
      if (auto text = row->GetChildAs<platform::ui::TextField>("TxtDetectionType"))
        text->SetText(info.LangName);
  }
  for (auto& item : info.ItemList) {
    if (ListCheck) {
      item->itemComp = std::dynamic_pointer_cast<platform::ui::Container>(
          ListCheck->AddItemFromPool("ui://Start/NetworkDiagnosticDetails"));
      if (item->itemComp)
        if (auto text = item->itemComp->GetChildAs<platform::ui::TextField>("TxtDetectionType"))
          text->SetText(item->LangName);
    }
    item->CheckState = ItemStateChecking;
    UpdateCheckItemState(ItemStateChecking, item->itemComp);
    ++_totalCheckNum;
  }
}

// The state is at once the page of CPanelState and the index into kOkKeys, so a new state needs a
// page, a label at the same position and a wider bound. State 1, for example, selects page 1 and
// the label "NetworkWayOK". Values outside 0..3 change nothing.
void NetworkDiagnosticsPanel::UpdatePanelState(int state) {
  static const char* const kOkKeys[] = {"NetworkBeforeOK", "NetworkWayOK", "NetworkOverOK",
                                        "NetworkServiceOK"};
  if (state < 0 || state > 3) return;
  _panelState = state;
  if (CPanelState) CPanelState->SetSelectedIndex(state);
  if (BtnOK) BtnOK->SetTitle(Lang(kOkKeys[state]));
}

void NetworkDiagnosticsPanel::UpdateCheckItemState(int state,
                                                   const std::shared_ptr<platform::ui::Container>& itemComp) {
  if (!itemComp) return;
  // The item state doubles as the page index of "CItemState", so the pages must follow the
  // numbering that StateKey uses.
  if (auto* c = itemComp->GetController("CItemState")) c->SetSelectedIndex(state);
  if (auto text = itemComp->GetChildAs<platform::ui::TextField>("TxtState"))
    text->SetText(Lang(StateKey(state)));
}

// Where every probe delivers its result, and the place where a run ends: with 7 items the seventh
// accepted result calls FinishAllCheck. The task handle is cleared before that, because
// FinishAllCheck calls StopCheck, which would otherwise stop the very task that is still inside
// this call.
void NetworkDiagnosticsPanel::FinishOneCheck(int state, const std::shared_ptr<CheckItem>& checkItem,
                                             const std::string& extraMsg) {
  // Late results of a stopped or restarted check, and a second report of one probe, count nothing.
  if (!checkItem || !Current(*checkItem) || checkItem->CheckState != ItemStateChecking) return;
  checkItem->CheckState = state;
  checkItem->extraMsg = extraMsg;
  checkItem->CheckFuncTask = 0;  // it ends right after reporting
  UpdateCheckItemState(state, checkItem->itemComp);
  if (++_finishCheckNum >= _totalCheckNum) FinishAllCheck();
}

void NetworkDiagnosticsPanel::FinishAllCheck() {
  // The probes stop before the report is built, so nothing changes it afterwards.
  StopCheck();
  GenerateAndCommitReport();
  UpdatePanelState(PanelStateContactCustomerService);
}

// Builds two texts in one pass: the upload with fixed names and the details of each probe, and the
// shown one with translated names and states only. A failed item adds for example "Server
// DNS:Error", then "Unable to get server address" and a blank line to the upload. A run without a
// failure is logged but not sent.
void NetworkDiagnosticsPanel::GenerateAndCommitReport() {
  std::string upload;
  std::string shown;
  bool anyFailed = false;
  for (const CheckInfo& info : _checkInfoList) {
    upload += info.Name + "\n";
    shown += info.LangName + "\n";
    for (const auto& item : info.ItemList) {
      upload += item->Name + ":" + StateWord(item->CheckState) + "\n";
      if (!item->extraMsg.empty()) upload += item->extraMsg + "\n" + "\n";
      shown += item->LangName + ":" + Lang(StateKey(item->CheckState)) + "\n";
      anyFailed = anyFailed || item->CheckState == ItemStateFail;
    }
  }
  _reportUploadStr = upload;
  _reportUIStr = shown;
  AppLogMgr::Log(_reportUploadStr);
  AppLogMgr::Log(_reportUIStr);
  if (anyFailed) CommitReport();
}

void NetworkDiagnosticsPanel::CommitReport() {
  LocalAnalytics* analytics = LocalAnalytics::Instance();
  if (!analytics) return;
  platform::PlayerPrefs& prefs = platform::Engine::Get().prefs();
  const int sdkType = prefs.GetInt("SdkType", 0);
  // Until a login has stored "SdkOpenId", the device identifier takes its place, so the report can
  // still be told apart by device.
  const std::string openId = prefs.GetString("SdkOpenId", AppUtil::GetDeviceUniqueIdentifier());
  analytics->SetExtParam("sdkOpenId", openId);
  analytics->SetExtParam("sdkType", std::to_string(sdkType));
  analytics->SetExtParam("networkReport", _reportUploadStr);
  analytics->LogCustomEvent("16");
}

void NetworkDiagnosticsPanel::ContactCustomerService() {
  // Puts the report on the clipboard before the chat opens, ready for the player to paste. With no
  // report the clipboard keeps what it held.
  if (!_reportUploadStr.empty()) platform::Clipboard::Set(_reportUploadStr);
  AppAIHelpMgr::Instance().ShowConversation();
}

// --- utilities ---

platform::AddressFamily NetworkDiagnosticsPanel::GetAddressFamily(const platform::NameLookupResult& lookup) {
  for (const auto& a : lookup.addresses)
    if (a.family == platform::AddressFamily::InterNetworkV6) return platform::AddressFamily::InterNetworkV6;
  return platform::AddressFamily::InterNetwork;
}

// Gives the host on its own line, then either the error or the addresses, each closed by a bar, so
// two addresses read as "A|B|".
std::string NetworkDiagnosticsPanel::DnsResultText(const std::string& host,
                                                   const platform::NameLookupResult& lookup) {
  std::string text = host + "\n";
  if (!lookup.success) return text + lookup.error;
  for (const auto& a : lookup.addresses)
    text += a.text + "|";
  return text;
}

// Cuts the authority out of the address, then drops the user part and the port: "user@host:8080"
// becomes "host:8080" and then "host". Text without "://" gives an empty string, which callers
// treat as no host.
std::string NetworkDiagnosticsPanel::HostOfUrl(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return "";
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  // Must come before the cut at the colon, because an IPv6 literal in brackets contains colons
  // itself. For "[ab]:80" the closing bracket is at 3, so two characters from position 1 are
  // taken. An unclosed bracket gives no host.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    return close == std::string::npos ? "" : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

std::string NetworkDiagnosticsPanel::GetResponseHeadersStr(const platform::WebRequest& request) {
  return AppUtil::GetResponseHeadersStr(&request);
}

std::string NetworkDiagnosticsPanel::GetUrlErrorStr(const platform::WebRequest& request,
                                                    const std::string& dnsText) {
  using R = platform::WebRequest::Result;
  const bool httpError = request.result() == R::ProtocolError;
  const bool networkError =
      request.result() == R::ConnectionError || request.result() == R::DataProcessingError;
  // An empty text means no failure, the same convention by which Fetch's callers read failText.
  if (!httpError && !networkError) return "";
  return ErrorText(httpError, networkError, request.error(), dnsText, GetResponseHeadersStr(request));
}

std::string NetworkDiagnosticsPanel::ErrorText(bool httpError, bool networkError, std::string_view error,
                                               const std::string& dnsText, const std::string& headers) {
  std::string text;
  text += std::string("isHttpError:") + (httpError ? "True" : "False") + "\n";
  text += std::string("isNetworkError:") + (networkError ? "True" : "False") + "\n";
  text += "error:" + std::string(error) + "\n";
  text += "dns:" + dnsText + "\n";
  text += "ResponseHeaders:" + headers + "\n";
  return text;
}

// --- probe steps ---

platform::Task NetworkDiagnosticsPanel::LookUp(std::string host,
                                               std::shared_ptr<platform::NameLookupResult> out) {
  // Host and result holder are taken by value, so the coroutine's frame keeps both across the
  // wait. The first poll happens at once, and an answer that is already there costs no suspension.
  auto lookup = platform::NameLookup::Start(host, DnsTimeOutSeconds);
  std::function<bool()> ready = [lookup] { return lookup->Poll(); };
  if (!ready()) co_await platform::WaitUntil(ready);
  *out = lookup->result();
}

// Loads an address and tells the outcome through failText: empty for success, otherwise the full
// error text. A null body is allowed for callers that only care whether the address answers. The
// wait has its own deadline beside the request's timeout, so it ends even if the request never
// reports itself done.
platform::Task NetworkDiagnosticsPanel::Fetch(std::string url, bool certificateCheck,
                                              std::shared_ptr<std::string> body,
                                              std::shared_ptr<std::string> failText) {
  std::shared_ptr<platform::WebRequest> request = platform::WebRequest::Get(url);
  request->timeout = static_cast<int>(HttpTimeOutSeconds);
  if (certificateCheck)
    request->SetCertificateHandler(std::make_shared<DezezOvuridIrived::DownloadCertificateHandler>());
  request->SendWebRequest();
  const Clock::time_point deadline = DeadlineIn(HttpTimeOutSeconds);
  std::function<bool()> ended = [request, deadline] { return request->isDone() || Clock::now() >= deadline; };
  co_await platform::WaitUntil(ended);
  // Read once before Abort, since the branches below must still know that the deadline ended the
  // wait and not the request.
  const bool timedOut = !request->isDone();
  if (timedOut) {
    request->Abort();
  } else if (request->result() == platform::WebRequest::Result::Success) {
    if (body && request->downloadHandler()) *body = std::string(request->downloadHandler()->text());
    failText->clear();
    co_return;
  }
  // The name is looked up only after a failure, so the report shows whether the host resolves at
  // all. This happens before Fetch returns, so the milliseconds callers report for a failed load
  // include the lookup.
  auto dns = std::make_shared<platform::NameLookupResult>();
  const std::string host = HostOfUrl(url);
  platform::Task look = LookUp(host, dns);
  co_await look;
  // The probe's own bound fails as a network error with the request's time-out text.
  *failText = timedOut ? ErrorText(false, true, platform::WebRequest::kTimeoutError,
                                   DnsResultText(host, *dns), GetResponseHeadersStr(*request))
                       : GetUrlErrorStr(*request, DnsResultText(host, *dns));
}

// Checks once per frame until the value is published or the attempt is over. It returns in both
// cases, so a caller must test Current before it dereferences the value: after a stop the optional
// may still be absent, and reading it would be undefined.
platform::Task NetworkDiagnosticsPanel::WaitKnown(const std::optional<std::string>* value, uint64_t attempt) {
  while (!value->has_value() && attempt == _attempt)
    co_await platform::EndOfFrame();
}

// --- probes ---

platform::Task NetworkDiagnosticsPanel::CheckNetworkReachability(std::shared_ptr<CheckItem> item) {
  // The first step of a task runs inside StartTask. Giving up the frame here lets StartCheck store
  // the task handle before this probe reports; otherwise the handle would be written after
  // FinishOneCheck had cleared it. The other probes begin the same way.
  co_await platform::EndOfFrame();
  const platform::NetworkReachability r = platform::App().internetReachability();
  FinishOneCheck(r == platform::NetworkReachability::NotReachable ? 1 : 0, item, ReachabilityName(r));
}

platform::Task NetworkDiagnosticsPanel::CheckNetworkConnect(std::shared_ptr<CheckItem> item) {
  co_await platform::EndOfFrame();
  const std::string url = PublicTestSite();
  auto fail = std::make_shared<std::string>();
  const int64_t start = AppUtil::GetTimeStampToMilliseconds();
  if (platform::IsAbsoluteHttpUrl(url)) {
    platform::Task fetch = Fetch(url, false, nullptr, fail);
    co_await fetch;
  } else {
    *fail = "No public test site configured";
  }
  const int64_t elapsed = AppUtil::GetTimeStampToMilliseconds() - start;
  if (!fail->empty())
    FinishOneCheck(1, item, platform::Format("{0}\n{1}ms\n{2}", url, elapsed, *fail));
  else
    FinishOneCheck(0, item, platform::Format("{0}\n{1}ms", url, elapsed));
}

platform::Task NetworkDiagnosticsPanel::CheckServerList(std::shared_ptr<CheckItem> item) {
  co_await platform::EndOfFrame();
  const uint64_t attempt = item->attempt;
  // Publishes empty strings rather than leaving the values absent. That releases the four probes
  // waiting in WaitKnown, which then fail or fall back by themselves; without it the count would
  // never reach the total and the check would not end.
  auto giveUp = [this](const std::string& why, const std::shared_ptr<CheckItem>& it) {
    _gateAddress = "";
    _gatePort = "";
    _hotupUrl = "";
    FinishOneCheck(1, it, why);
  };
  AppResMgr* res = AppResMgr::Instance().get();
  const platform::Json* config = res ? res->GetAppConfigJson() : nullptr;
  std::string url;
  if (config && config->is_object() && config->contains("serverList") &&
      (*config)["serverList"].is_string()) {
    std::vector<std::string> list;
    std::string all = (*config)["serverList"].get<std::string>();
    // Splits at semicolons: "a;b" yields "a" from 0, then "b" from 2, where no further semicolon
    // ends the loop. Even an empty text yields one entry, so falling back to entry 0 below is
    // valid for any stored index.
    for (size_t from = 0;;) {
      size_t semi = all.find(';', from);
      list.push_back(all.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
    // A stored index out of range reads 0.
    const int32_t index = res->ClusterListUrlIndex;
    url = list[index >= 0 && static_cast<size_t>(index) < list.size() ? static_cast<size_t>(index) : 0];
  }
  // An address stored under this key wins over the configured one, also when the configuration has
  // none. The resource manager is still needed afterwards to add the request parameters, so
  // without it the probe gives up either way.
  if (const std::string* answered = AppDataMgr::Instance().GetDataAs<std::string>("AppClusterListUrl"))
    url = *answered;
  if (url.empty() || !res) {
    giveUp("No server list in the configuration", item);
    co_return;
  }
  if (!platform::IsAbsoluteHttpUrl(url)) {
    giveUp("Not a web address: " + url, item);
    co_return;
  }
  const std::string full = res->AddClusterUrlParams(url);
  auto body = std::make_shared<std::string>();
  auto fail = std::make_shared<std::string>();
  const int64_t start = AppUtil::GetTimeStampToMilliseconds();
  platform::Task fetch = Fetch(full, true, body, fail);
  co_await fetch;
  // The fetch may outlast its check. Without this test a late answer could publish its addresses
  // into a newer run and release that run's waiting probes with them.
  if (attempt != _attempt) co_return;
  const int64_t elapsed = AppUtil::GetTimeStampToMilliseconds() - start;
  if (!fail->empty()) {
    giveUp(platform::Format("{0}\n{1}ms\n{2}", full, elapsed, *fail), item);
    co_return;
  }
  std::string gateAddress, gatePort, hotupUrl;
  // A body that cannot be parsed becomes a null value, fails the object test and leaves all three
  // texts empty.
  platform::Json answer = platform::ParseJson(*body).value_or(platform::Json());
  // "clusters" maps names to clusters, in the answer's order; the first one is used.
  if (answer.is_object() && answer.contains("clusters") && answer["clusters"].is_object() &&
      !answer["clusters"].empty()) {
    const platform::Json& cluster = answer["clusters"].begin().value();
    if (cluster.is_object()) {
      if (cluster.contains("gates") && cluster["gates"].is_array() && !cluster["gates"].empty()) {
        const platform::Json& gate = cluster["gates"][0];
        // Address and port are taken only as a pair; a gate lacking either key leaves both empty.
        // The hot-update base is read separately, so a cluster without gates can still supply it.
        if (gate.is_object() && gate.contains("gateAddress") && gate.contains("gatePort")) {
          gateAddress = JsonValueText(gate, "gateAddress");
          gatePort = JsonValueText(gate, "gatePort");
        }
      }
      hotupUrl = JsonValueText(cluster, "hotupUrl");
      if (!hotupUrl.empty() && !platform::IsAbsoluteHttpUrl(hotupUrl)) {
        AppLogMgr::LogWarningFormat("NetworkDiagnosticsPanel: hot-update base is not a web address: {0}",
                                    hotupUrl);
        hotupUrl = "";
      }
    }
  }
  // The three values are published together with no wait in between, so a probe released by the
  // gate address finds the port set too. The row succeeds because the list could be loaded; an
  // answer without a usable gate shows up as failures of the two server probes that need it.
  _gateAddress = gateAddress;
  _gatePort = gatePort;
  _hotupUrl = hotupUrl;
  FinishOneCheck(0, item, platform::Format("{0}\n{1}ms", full, elapsed));
}

platform::Task NetworkDiagnosticsPanel::CheckServerDNS(std::shared_ptr<CheckItem> item) {
  co_await platform::EndOfFrame();
  platform::Task known = WaitKnown(&_gateAddress, item->attempt);
  co_await known;
  if (!Current(*item)) co_return;
  if (_gateAddress->empty() || !_gatePort || _gatePort->empty()) {
    FinishOneCheck(1, item, "Unable to get server address");
    co_return;
  }
  // Copied into the coroutine, because the member can be cleared by a reset while the lookup is
  // waiting.
  const std::string host = *_gateAddress;
  auto dns = std::make_shared<platform::NameLookupResult>();
  platform::Task look = LookUp(host, dns);
  co_await look;
  FinishOneCheck(dns->success ? 0 : 1, item, DnsResultText(host, *dns));
}

platform::Task NetworkDiagnosticsPanel::CheckServerConnect(std::shared_ptr<CheckItem> item) {
  co_await platform::EndOfFrame();
  platform::Task known = WaitKnown(&_gateAddress, item->attempt);
  co_await known;
  if (!Current(*item)) co_return;
  if (_gateAddress->empty() || !_gatePort || _gatePort->empty()) {
    FinishOneCheck(1, item, "Unable to get server address");
    co_return;
  }
  const std::string address = *_gateAddress;
  const std::string portText = *_gatePort;
  auto startFailed = [&](const std::string& why) {
    FinishOneCheck(1, item, "Connection to server failed " + address + " " + portText + ": " + why);
  };
  // 1.
  auto dns = std::make_shared<platform::NameLookupResult>();
  // Makes its own lookup instead of using the one of CheckServerDNS, so the two rows run
  // independently and neither waits for the other.
  platform::Task look = LookUp(address, dns);
  co_await look;
  if (!Current(*item)) co_return;
  if (!dns->success) {
    startFailed(dns->error);
    co_return;
  }
  const platform::AddressFamily family = GetAddressFamily(*dns);
  std::string target;
  // Takes the first address of the chosen family in lookup order; only this one is tried, so the
  // family passed to the connect matches the target.
  for (const auto& a : dns->addresses)
    if (a.family == family) {
      target = a.text;
      break;
    }
  // 3. (the port first: nothing is opened for a port that is no port)
  std::string why;
  std::optional<int> port = ParsePort(portText, why);
  if (!port) {
    startFailed(why);
    co_return;
  }
  // 2.
  _client = platform::TcpConnect::Start(target, *port, family, TcpTimeOutSeconds);
  platform::TcpConnect* mine = _client.get();
  const int64_t start = AppUtil::GetTimeStampToMilliseconds();
  if (!mine->startError().empty()) {
    _client.reset();
    startFailed(why.empty() ? mine->startError() : why);
    co_return;
  }
  // 4. Real time bounds the wait; the worker ends at the same deadline.
  const Clock::time_point deadline = DeadlineIn(TcpTimeOutSeconds);
  while (!mine->finished() && Clock::now() < deadline)
    co_await platform::EndOfFrame();
  // 5.
  if (_client.get() != mine || !Current(*item)) co_return;
  // Result and time are taken before the client is released: the release ends the connection and
  // waits for its worker, and that wait should not count as connect time.
  const bool connected = mine->connected();
  const int64_t elapsed = AppUtil::GetTimeStampToMilliseconds() - start;
  _client.reset();
  if (connected)
    FinishOneCheck(0, item, platform::Format("{0}:{1}\n{2}ms", address, portText, elapsed));
  else
    FinishOneCheck(1, item,
                   platform::Format("Connection to server failed {0}:{1}\n{2}ms\n{3}", address, portText,
                                    elapsed, FamilyName(family)));
}

platform::Task NetworkDiagnosticsPanel::CheckCDNDNS(std::shared_ptr<CheckItem> item) {
  co_await platform::EndOfFrame();
  platform::Task known = WaitKnown(&_hotupUrl, item->attempt);
  co_await known;
  if (!Current(*item)) co_return;
  // The fallback is written back to the member, so the CDN row tests the same base. CheckCDN does
  // the same, and whichever of the two resumes first fills it in.
  if (_hotupUrl->empty()) _hotupUrl = DefaultCdnBase();
  const std::string host = HostOfUrl(*_hotupUrl);
  auto dns = std::make_shared<platform::NameLookupResult>();
  if (host.empty()) {
    dns->error = "Invalid URI: The hostname could not be parsed.";
  } else {
    platform::Task look = LookUp(host, dns);
    co_await look;
  }
  // When no host could be cut out, the whole configured text is reported, so the report shows what
  // was wrong with the setting.
  FinishOneCheck(dns->success ? 0 : 1, item, DnsResultText(host.empty() ? *_hotupUrl : host, *dns));
}

platform::Task NetworkDiagnosticsPanel::CheckCDN(std::shared_ptr<CheckItem> item) {
  co_await platform::EndOfFrame();
  platform::Task known = WaitKnown(&_hotupUrl, item->attempt);
  co_await known;
  if (!Current(*item)) co_return;
  if (_hotupUrl->empty()) _hotupUrl = DefaultCdnBase();
  AppResMgr* res = AppResMgr::Instance().get();
  const platform::Json* config = res ? res->GetAppConfigJson() : nullptr;
  const std::string appTag = config ? JsonValueText(*config, "appTag") : "";
  const std::string testUrl = platform::Format("{0}/dev/{1}/server.json", *_hotupUrl, appTag);
  // The changing query value keeps a cache from answering for the server. The report uses testUrl
  // without it, so the same resource reads the same in each report.
  const std::string url = platform::Format("{0}?t={1}", testUrl, platform::DateTime::LocalNowTicks());
  auto fail = std::make_shared<std::string>();
  const int64_t start = AppUtil::GetTimeStampToMilliseconds();
  if (platform::IsAbsoluteHttpUrl(testUrl)) {
    platform::Task fetch = Fetch(url, true, nullptr, fail);
    co_await fetch;
  } else {
    *fail = "No hot-update address configured";
  }
  const int64_t elapsed = AppUtil::GetTimeStampToMilliseconds() - start;
  if (!fail->empty())
    FinishOneCheck(1, item, platform::Format("{0}\n{1}ms\n{2}", testUrl, elapsed, *fail));
  else
    FinishOneCheck(0, item, platform::Format("{0}\n{1}ms", testUrl, elapsed));
}

}  // namespace AppEntry
