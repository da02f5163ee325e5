#pragma once
// Debug helpers offered to the game code: profiling markers (no-ops here) and a compact text of a
// list of 3-vectors.
//
//   DebugUtil::ToJoinString({{1, 2, 3}, {4.5f, 0, 0}});   // "{1,2,3},{4.5,0,0},"
//
// Main thread only: ToJoinString shares one text builder across calls.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Math.h"

namespace AppEntry {

class DebugUtil {
 public:
  static void BeginSample(std::string_view /*key*/) {}
  static void EndSample() {}

  // "{x,y,z}," per vector with each float in its short decimal form; "" for an empty list.
  static std::string ToJoinString(const std::vector<platform::Vector3>& list);

 private:
  static std::string sb;  // the shared builder, cleared by each call
};

}  // namespace AppEntry
