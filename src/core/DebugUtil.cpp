#include "core/DebugUtil.h"

#include "platform/Format.h"
#include "platform/TestReset.h"

namespace AppEntry {

std::string DebugUtil::sb;

std::string DebugUtil::ToJoinString(const std::vector<platform::Vector3>& list) {
  // Until the first call the builder is empty, so registering here is early enough.
  [[maybe_unused]] static const bool registered =
      platform::TestReset::Register([] { std::string().swap(sb); });
  sb.clear();
  for (const auto& v : list) {
    sb += '{';
    sb += platform::ToText(v.x);
    sb += ',';
    sb += platform::ToText(v.y);
    sb += ',';
    sb += platform::ToText(v.z);
    sb += "},";
  }
  return sb;
}

}  // namespace AppEntry
