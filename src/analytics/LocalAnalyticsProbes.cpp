// The reporter's network probes: the ping of the chosen gate's addresses (at once and every 60
// seconds; a slow or failed ping becomes event "8") and the geo-IP lookup of the country.
#include "analytics/AnalyticsDefine.h"
#include "analytics/LocalAnalytics.h"
#include "core/AppLogMgr.h"
#include "core/AppSettings.h"
#include "hotupdate/DownloadCertificateHandler.h"
#include "platform/Ping.h"
#include "platform/WebRequest.h"

namespace AppEntry {
namespace {

constexpr double kPingPeriodSeconds = 60;
// The limit itself is still fast enough: 200 ms is not reported, 201 ms is.
constexpr int kSlowPingMs = 200;

// An empty setting counts as absent, and the whole address wins over the host. An empty result
// tells SendGetRequest() to log and stop.
std::string GeoIpUrlFromSettings() {
  if (auto url = AppSettings::Get("GeoIpUrl"); url && !url->empty()) return *url;
  if (auto host = AppSettings::Get("GeoIpHost"); host && !host->empty()) return "http://" + *host + "/json";
  return "";
}

}  // namespace

// ---------------------------------------------------------------- ping

void LocalAnalytics::TimerFunction() {
  InvokeRepeating([this] { SendPingByTimer(); }, kPingPeriodSeconds);
}

// Replaces the list for later rounds too; pings already running finish with the address they were
// started with.
void LocalAnalytics::SetPingEvent(const platform::Json& ipUrl) {
  lastIpList = ipUrl;
  SendPingByTimer();
}

void LocalAnalytics::SendPingByTimer() {
  // A null list switches pinging off without a log entry. Until SetPingEvent() is called the list
  // is an empty array, so the timer's rounds start nothing.
  if (lastIpList.is_null()) return;
  if (!lastIpList.is_array()) {
    AppLogMgr::LogError("the ping list is no list: " +
                        lastIpList.dump(-1, ' ', false, platform::Json::error_handler_t::replace));
    return;
  }
  size_t started = 0;
  for (const platform::Json& entry : lastIpList) {
    const std::string address = platform::JsonText(entry);
    // Only numeric addresses: a name would be looked up on the main thread.
    if (!platform::Ping::IsNumericAddress(address)) {
      AppLogMgr::LogError("not pinged: \"" + address + "\" is no numeric IPv4 address");
      continue;
    }
    // Tested after the numeric check, so refused entries do not use up the limit: with 3 names
    // among 20 entries, 16 of the 17 numeric addresses are pinged and the last one ends the loop.
    if (started == kMaxPingAddresses) {
      AppLogMgr::LogError("the ping list names more than " + std::to_string(kMaxPingAddresses) +
                          " addresses; the rest are not pinged");
      break;
    }
    ++started;
    std::shared_ptr<platform::Ping> ping = platform::Ping::Start(address);
    // The routine takes the ping and the address by value, since it outlives this loop and the
    // list may be replaced while it waits.
    StartTask(PingRoutine(std::move(ping), address));
  }
}

// Polls the ping instead of blocking the main thread. Starting from 10 checks, nine are followed
// by a 0.1 s wait and the tenth gives up, so an unanswered ping is reported after roughly 0.9 s.
platform::Task LocalAnalytics::PingRoutine(std::shared_ptr<platform::Ping> ping, std::string address) {
  int checksLeft = 10;
  const double wait = 0.1;
  bool timedOut = false;
  while (!ping->isDone() && checksLeft > 0) {
    --checksLeft;
    if (checksLeft > 0) {
      // Real time: a paused game (time scale 0) must not hold the probe.
      co_await platform::WaitSecondsRealtime(wait);
    } else {
      timedOut = true;
      break;
    }
  }
  // A ping that finished without an answer takes the time-out branch.
  if (ping->isDone() && ping->time() >= 0) {
    const int time = ping->time();
    if (time > kSlowPingMs) {
      // pingMs is shared by all running pings. It is set right before LogCustomEvent(), which
      // builds the record at once, so no other routine can change it in between. It then stays in
      // the "ms" of later records until another slow or failed ping; a fast one leaves it alone.
      pingMs = address + "," + std::to_string(time);
      LogCustomEvent(AnalyticsDefine::PING);
    }
    AppLogMgr::Log("Ping to " + address + " took " + std::to_string(time) + "ms");
  } else if (timedOut || ping->isDone()) {
    // -1 in place of the milliseconds marks a ping without an answer.
    pingMs = address + ",-1";
    LogCustomEvent(AnalyticsDefine::PING);
    AppLogMgr::Log("Ping to " + address + " timed out.");
  }
}

// ---------------------------------------------------------------- geo-IP

void LocalAnalytics::GetCountry() {
  StartTask(SendGetRequest());
}

// Runs at Awake() and for each GetCountry(). On any failure countryName and clientIp keep their
// previous values, so records go on with the last known country.
platform::Task LocalAnalytics::SendGetRequest() {
  const std::string url = GeoIpUrlFromSettings();
  if (url.empty()) {
    AppLogMgr::LogError("the build settings name no geo-IP address (GeoIpHost); the country stays unknown");
    co_return;
  }
  // 1.
  auto request = platform::WebRequest::Get(url);
  auto answer = std::make_shared<platform::DownloadHandlerBuffer>();
  answer->maxBytes = kGeoIpMaxBytes;
  request->SetDownloadHandler(answer);
  request->timeout = geoIpTimeout;
  request->SetCertificateHandler(std::make_shared<DezezOvuridIrived::DownloadCertificateHandler>());
  platform::AsyncOperationPtr sent = request->SendWebRequest();
  co_await platform::WaitFor(sent);
  // 2.
  if (request->result() != platform::WebRequest::Result::Success || request->responseCode() >= 400) {
    AppLogMgr::LogError(request->error());
    co_return;
  }
  // 3.
  const std::string text(answer->text());
  AppLogMgr::Log(text);
  std::optional<platform::Json> json = platform::ParseJson(text);
  // An answer that is no JSON object ends the lookup without an error entry; its text was logged
  // just above.
  if (!json || !json->is_object()) co_return;
  // 4.
  auto textOrNone = [](const platform::Json& v) {
    // A value that is no string becomes nullopt, which the record writes as a JSON null for
    // "country". A missing key leaves the old value instead.
    return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
  };
  if (auto it = json->find("countryCode"); it != json->end()) countryName = textOrNone(*it);
  if (auto it = json->find("query"); it != json->end()) clientIp = textOrNone(*it);
  // 5.
  AppLogMgr::Log("localcountry" + countryName.value_or(""));
  // 6. The request goes with this routine.
}

}  // namespace AppEntry
