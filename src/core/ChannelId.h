#pragma once
// The distribution channels: ids as the configuration resource "appConfig" writes them, and their
// names for the start-up UI's branch look and the customer-service user tags.
//
//   if (auto name = ChannelId::ChannelIdToName(AppUtil::GetChannelId())) tags.push_back(*name);
//
// Constants and a read-only table; safe from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace AppEntry {

struct ChannelId {
  static constexpr const char* Unknown = "0";
  static constexpr const char* GooglePlay = "1";
  static constexpr const char* AppStore = "2";
  static constexpr const char* RuStore = "3";
  static constexpr const char* Huawei = "4";
  static constexpr const char* NaStore = "5";
  static constexpr const char* Aptoide = "6";
  static constexpr const char* GooglePlayRU = "7";
  static constexpr const char* Website = "8";
  static constexpr const char* OvraMajia = "9";
  static constexpr const char* OvraMajiaIOS = "10";

  // The channel's name, or nullopt for an id without one ("8" has none, nor has an unknown id).
  static std::optional<std::string> ChannelIdToName(std::string_view id);
};

}  // namespace AppEntry
