#include "core/ChannelId.h"

#include <functional>
#include <map>

namespace AppEntry {

std::optional<std::string> ChannelId::ChannelIdToName(std::string_view id) {
  // Website has no entry: its users treat it as a channel without a name.
  static const std::map<std::string, std::string, std::less<>> names = {
      {Unknown, "Unknown"},     {GooglePlay, "GooglePlay"},
      {AppStore, "AppStore"},   {RuStore, "RuStore"},
      {Huawei, "Huawei"},       {NaStore, "NaStore"},
      {Aptoide, "Aptoide"},     {GooglePlayRU, "GooglePlayRU"},
      {OvraMajia, "OvraMajia"}, {OvraMajiaIOS, "OvraMajiaIOS"},
  };
  auto it = names.find(id);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

}  // namespace AppEntry
