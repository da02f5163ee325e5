#pragma once
// The network diagnosis pop-up that the start panel's network button opens. On the user's
// request it runs seven probes in three groups (local network, game server, resource server),
// shows a row per probe, builds a report, sends it to analytics as custom event "16" when a
// probe failed, and offers customer service with the report on the clipboard.
//
//   AppUIMgr::Instance().ShowUI(UIName::NetworkDiagnosticsPanel);   // then OK starts the check
//
// The probes are frame-stepped tasks on the boot component (AppMain). Every probe is bounded in
// real time (name lookups, the TCP connect, the HTTP requests), and every result carries the id
// of the check that started it: a result of a stopped or restarted check changes nothing.
// Main thread only; the TCP connect's worker writes only its own atomics.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Component.h"
#include "platform/NameLookup.h"
#include "platform/Object.h"
#include "platform/Task.h"
#include "platform/TcpConnect.h"
#include "platform/ui/Button.h"
#include "platform/ui/List.h"
#include "platform/ui/TextField.h"
#include "ui/UIBase.h"

namespace platform {
class WebRequest;
}

namespace AppEntry {

struct CheckItem;
using CheckFuncType = std::function<platform::Task(std::shared_ptr<CheckItem>)>;

// One probe of a check.
struct CheckItem {
  std::string Name;      // the report's name
  std::string LangName;  // the shown name
  CheckFuncType CheckFunc;
  platform::TaskId CheckFuncTask = 0;                 // 0: none running
  std::shared_ptr<platform::ui::Container> itemComp;  // the row, owned by "ListCheck"
  int32_t CheckState = 2;
  std::string extraMsg;
  uint64_t attempt = 0;  // the check that made this item
};

// One group of probes.
struct CheckInfo {
  std::string Name;
  std::string LangName;
  std::vector<std::shared_ptr<CheckItem>> ItemList;
};

class NetworkDiagnosticsPanel : public UIBase {
 public:
  static constexpr int PanelStatePreCheck = 0;
  static constexpr int PanelStateChecking = 1;
  static constexpr int PanelStateFinishCheck = 2;
  static constexpr int PanelStateContactCustomerService = 3;
  static constexpr int ItemStateSuccess = 0;
  static constexpr int ItemStateFail = 1;
  static constexpr int ItemStateChecking = 2;

  // Real-time bounds of the probes (tests shorten them). The TCP connect's is the Part's 10 s.
  static inline double TcpTimeOutSeconds = 10;
  static inline double HttpTimeOutSeconds = 15;
  static inline double DnsTimeOutSeconds = 10;

  void OnInit(const ViewPtr& component) override;
  void AddRegister() override;
  void RemoveRegister() override {}
  void Show(const UIData& uiData) override;
  void OnDispose() override;

  void OnBtnOK();
  void OnBtnReturn();

  void StartCheck();
  void StopCheck();
  void AbortCheck();
  void Reset();
  void FinishOneCheck(int state, const std::shared_ptr<CheckItem>& checkItem, const std::string& extraMsg);
  void FinishAllCheck();
  void GenerateAndCommitReport();
  void CommitReport();
  void ContactCustomerService();
  void UpdatePanelState(int state);
  void UpdateCheckItemState(int state, const std::shared_ptr<platform::ui::Container>& itemComp);
  void InitCheckInfoList();
  void AddCheckItem(int index, CheckInfo& info);

  // Probes.
  platform::Task CheckNetworkReachability(std::shared_ptr<CheckItem> item);
  platform::Task CheckNetworkConnect(std::shared_ptr<CheckItem> item);
  platform::Task CheckServerList(std::shared_ptr<CheckItem> item);
  platform::Task CheckServerDNS(std::shared_ptr<CheckItem> item);
  platform::Task CheckServerConnect(std::shared_ptr<CheckItem> item);
  platform::Task CheckCDNDNS(std::shared_ptr<CheckItem> item);
  platform::Task CheckCDN(std::shared_ptr<CheckItem> item);

  // Probe utilities. The lookup texts: host + "\n" + each address + "|", or host + "\n" + the
  // failure's message.
  static platform::AddressFamily GetAddressFamily(const platform::NameLookupResult& lookup);
  static std::string DnsResultText(const std::string& host, const platform::NameLookupResult& lookup);
  // The host part of a URL ("" when there is none).
  static std::string HostOfUrl(const std::string& url);
  // The error text of a failed request, with the lookup text of its host; "" without an error.
  static std::string GetUrlErrorStr(const platform::WebRequest& request, const std::string& dnsText);
  static std::string GetResponseHeadersStr(const platform::WebRequest& request);
  // The lines of that error text; also for a request that the probe's own bound ended.
  static std::string ErrorText(bool httpError, bool networkError, std::string_view error,
                               const std::string& dnsText, const std::string& headers);

  int panelState() const { return _panelState; }
  bool isChecking() const { return _isChecking; }
  const std::string& reportUploadStr() const { return _reportUploadStr; }
  const std::string& reportUIStr() const { return _reportUIStr; }
  const std::vector<CheckInfo>& checkInfoList() const { return _checkInfoList; }
  int32_t totalCheckNum() const { return _totalCheckNum; }
  int32_t finishCheckNum() const { return _finishCheckNum; }

  // Widgets of the current view; shared with it.
  std::shared_ptr<platform::ui::Button> BtnOK;
  std::shared_ptr<platform::ui::Button> BtnReturn;
  std::shared_ptr<platform::ui::TextField> TxtName;
  std::shared_ptr<platform::ui::TextField> TxtTips;
  platform::ui::Controller* CPanelState = nullptr;  // owned by the view
  std::shared_ptr<platform::ui::List> ListCheck;

 private:
  // A lookup bounded by DnsTimeOutSeconds; the text and outcome go to `out`.
  platform::Task LookUp(std::string host, std::shared_ptr<platform::NameLookupResult> out);
  // GET `url` bounded in real time; `failText` gets the error text ("" on success).
  platform::Task Fetch(std::string url, bool certificateCheck, std::shared_ptr<std::string> body,
                       std::shared_ptr<std::string> failText);
  // Ends when the value is known (not null) or the item's check is no longer the current one.
  platform::Task WaitKnown(const std::optional<std::string>* value, uint64_t attempt);
  bool Current(const CheckItem& item) const { return _isChecking && item.attempt == _attempt; }
  void ResetValues();
  // AppMain, or the panel's own carrier when the boot component is absent.
  platform::Component* TaskOwner();

  std::vector<CheckInfo> _checkInfoList;
  bool _isChecking = false;
  int32_t _totalCheckNum = 0;
  int32_t _finishCheckNum = 0;
  std::string _reportUploadStr;
  std::string _reportUIStr;
  // The connect probe's attempt; closed (its worker joined) by this panel, never by the worker.
  std::unique_ptr<platform::TcpConnect> _client;
  std::optional<std::string> _gateAddress;
  std::optional<std::string> _gatePort;
  std::optional<std::string> _hotupUrl;
  uint64_t _attempt = 0;                        // raised by every start and stop
  platform::Ref<platform::Component> _carrier;  // engine-owned
  int _panelState = PanelStatePreCheck;
};

}  // namespace AppEntry
