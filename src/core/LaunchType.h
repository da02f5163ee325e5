#pragma once
// How the game was launched; UpdateVersion (set by the game code) makes the patch update skip its
// download-size question.
#include <cstdint>

namespace AppEntry {

enum class LaunchType : int32_t {
  Normal = 0,
  UpdateVersion = 1,
};

}  // namespace AppEntry
