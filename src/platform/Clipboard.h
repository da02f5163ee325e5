#pragma once
// The system clipboard as an in-process text (no desktop clipboard is reached). The network
// diagnosis puts its report here for the user to paste into a support chat.
//
//   platform::Clipboard::Set(report);
//
// Main thread only.
#include <string>

namespace platform {

class Clipboard {
 public:
  static void Set(std::string text);
  static const std::string& Get();
};

}  // namespace platform
