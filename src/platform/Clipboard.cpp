/*
 * Keeps the clipboard text in one process-wide string, emptied by the test reset.
 */
#include "platform/Clipboard.h"

#include "platform/TestReset.h"

namespace platform {
namespace {
std::string& Text() {
  static std::string text;
  return text;
}
[[maybe_unused]] const bool kReset = TestReset::Register([] { Text().clear(); });
}  // namespace

void Clipboard::Set(std::string text) {
  Text() = std::move(text);
}

// The reference shows later Sets; copy it to keep a value.
const std::string& Clipboard::Get() {
  return Text();
}

}  // namespace platform
