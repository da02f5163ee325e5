// The reporter's attribution intake (the attribution SDK's callbacks) and the events "1", "2"
// and "10" sent once more, as "100", "200" and "1000", once the conversion data is there.
#include <algorithm>

#include "analytics/AnalyticsDefine.h"
#include "analytics/LocalAnalytics.h"
#include "core/AppLogMgr.h"
#include "platform/Ascii.h"
#include "platform/Engine.h"

namespace AppEntry {
namespace {

bool IsTrue(const platform::Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_string()) return false;
  return platform::AsciiLower(value.get<std::string>()) == "true";
}

}  // namespace

// Fills the attribution fields from one conversion callback, then re-sends the delayed events. The
// order matters: "adset" goes before "campaign", which only fills in for it, and ReSendEvent()
// comes last so that its records carry the new values. A key that is absent leaves its field as an
// earlier callback set it.
void LocalAnalytics::onConversionDataSuccess(const std::string& conversionData) {
  // 1.
  platform::AppsFlyer::AFLog("didReceiveConversionData", conversionData);
  // 2.
  _isAfCallback = true;
  afJson = conversionData;
  // 3.
  std::optional<platform::Json> map = platform::AppsFlyer::CallbackStringToDictionary(conversionData);
  // Text that does not parse changes no attribution field and re-sends nothing. _isAfCallback is
  // already set by then, so no further event joins the delayed list, while those listed wait for a
  // callback that parses.
  if (!map) return;
  const platform::Json& data = *map;
  // nullptr means the key is absent; a key holding JSON null gives a valid pointer, which the
  // callers test separately.
  auto value = [&](const char* key) -> const platform::Json* {
    auto it = data.find(key);
    return it == data.end() ? nullptr : &*it;
  };
  // A plain key: a value that is not null is stored as text; the field is logged either way.
  auto plain = [&](const char* key, std::string& field, const char* label) {
    const platform::Json* v = value(key);
    if (!v) return;
    if (!v->is_null()) field = platform::JsonText(*v);
    AppLogMgr::Log(label + field);
  };

  // 4., in the order of the keys' table.
  if (const platform::Json* v = value("af_status"); v && v->is_string()) {
    const std::string status = v->get<std::string>();
    // Only these two states are reworded; other text is stored unchanged, and a value that is no
    // string leaves the field alone.
    _instal_status = status == "Organic"       ? "Organic Install"
                     : status == "Non-organic" ? "Non-organic Install"
                                               : status;
  }
  if (const platform::Json* v = value("adset"); v && !v->is_null()) {
    const std::string s = platform::JsonText(*v);
    // adCategory keeps the whole text while ApplyAdSetRule() reduces it to a channel for adset.
    adCategory = s;
    ApplyAdSetRule(s);
    AppLogMgr::Log("localadset:   " + s);
  }
  plain("af_ad", adMaterial, "af_ad: ");
  plain("af_siteid", afSiteId, "af_siteid: ");
  plain("install_time", installTime, "install_time: ");
  plain("adgroup", adGroupId, "adgroup: ");
  plain("agency", agency, "agency: ");
  if (const platform::Json* v = value("campaign")) {
    if (!v->is_null()) {
      campaign = platform::JsonText(*v);
      // adset is empty when "adset" was missing or named no known channel. With "adset" = "summer"
      // and "campaign" = "c#VK", the first gives "", so the campaign sets adset to "VK" and
      // adCategory to "c#VK".
      if (adset.empty()) {
        adCategory = campaign;
        ApplyAdSetRule(campaign);
      }
    }
    AppLogMgr::Log("campaign: " + campaign);
  }
  plain("campaign_id", campaignId, "campaign_id: ");
  plain("http_referrer", httpReferrer, "http_referrer: ");
  plain("retargeting_conversion_type", retargetingConversionType, "retargeting_conversion_type: ");
  plain("af_sub1", afSub1, "af_sub1: ");
  plain("af_sub2", afSub2, "af_sub2: ");
  plain("af_sub3", afSub3, "af_sub3: ");
  plain("af_sub4", afSub4, "af_sub4: ");
  plain("af_sub5", afSub5, "af_sub5: ");
  // Last, so that it overrides what "adset" and "campaign" gave.
  if (const platform::Json* v = value("media_source")) {
    if (!v->is_null()) media_source = platform::JsonText(*v);
    if (media_source == "restricted")
      adset = "AEO";
    else if (media_source == "Apple Search Ads")
      adset = "ASA";
    AppLogMgr::Log("Media Source: " + media_source);
  }
  // The preference is only ever set here; a later callback without a true value does not clear it.
  if (const platform::Json* v = value("is_first_launch"); v && IsTrue(*v)) {
    AppLogMgr::Log("LoggingDeviceActiveEvent is_first_launch");
    engine().prefs().SetInt("is_first_launch", 1);
  }
  // 5.
  ReSendEvent();
}

// Only logs. _isAfCallback stays as it was, so before a first success the events in _delayEvent go
// on being collected.
void LocalAnalytics::onConversionDataFail(const std::string& error) {
  platform::AppsFlyer::AFLog("didReceiveConversionDataWithError", error);
}

void LocalAnalytics::onAppOpenAttribution(const std::string& attributionData) {
  platform::AppsFlyer::AFLog("onAppOpenAttribution", attributionData);
}

void LocalAnalytics::onAppOpenAttributionFailure(const std::string& error) {
  platform::AppsFlyer::AFLog("onAppOpenAttributionFailure", error);
}

void LocalAnalytics::didFinishValidateReceipt(const std::string& result) {
  platform::AppsFlyer::AFLog("didFinishValidateReceipt===", result);
}

void LocalAnalytics::didFinishValidateReceiptWithError(const std::string& error) {
  platform::AppsFlyer::AFLog("didFinishValidateReceipt===", error);
}

// Overwrites adset in every case, with "" when no channel is found, so an earlier value does not
// survive the call.
void LocalAnalytics::ApplyAdSetRule(const std::string& text) {
  // Split at every "#", empty pieces counting: the second piece, when it names a known channel.
  const size_t first = text.find('#');
  if (first == std::string::npos) {
    adset = "";
    return;
  }
  // For "US#MAI_1#x" the marks are at 2 and 8, so 5 characters from 3 give "MAI_1". Without a
  // second "#" the piece runs to the end of the text.
  const size_t second = text.find('#', first + 1);
  const std::string piece =
      text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  adset = NamesChannel(piece) ? piece : "";
}

// A case-sensitive substring test: "MAI_1" matches through "MAI", "mai" does not. Empty text
// matches nothing, as no token is empty.
bool LocalAnalytics::NamesChannel(const std::string& text) const {
  return std::any_of(_channelExample.begin(), _channelExample.end(),
                     [&](const std::string& token) { return text.find(token) != std::string::npos; });
}

// ---------------------------------------------------------------- delayed events

void LocalAnalytics::CheckDataRecived(const std::string& eventName) {
  // Upload() calls this for each event before building the record. Once a conversion callback has
  // come, records already carry its data and nothing more is listed.
  if (_isAfCallback || !CheckeEventCanSave(eventName)) return;
  // One entry per code, so an event logged three times before the callback is sent again once.
  for (auto& [code, again] : _delayList)
    if (code == eventName) return;
  _delayList.emplace_back(eventName, eventName);
}

bool LocalAnalytics::CheckeEventCanSave(const std::string& eventName) const {
  return std::find(_delayEvent.begin(), _delayEvent.end(), eventName) != _delayEvent.end();
}

void LocalAnalytics::ReSendEvent() {
  // The list stays: every later conversion callback of the run sends the same codes again.
  const auto delayed = _delayList;
  // Each StartUpload() empties the shared record first, so the codes do not mix. Upload() also
  // calls CheckDataRecived(), which can append to _delayList; iterating a copy keeps this loop
  // independent of that.
  for (auto& [code, value] : delayed)
    if (std::optional<std::string> again = AnalyticsDefine::GetEventNameNew(code)) StartUpload(*again);
}

}  // namespace AppEntry
