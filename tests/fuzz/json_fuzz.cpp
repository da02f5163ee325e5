// libFuzzer target for ParseJson: any bytes give a value or nullopt, never a crash, and the value
// is the one the library's own reader builds from an admissible text (the same keys in the same
// order, a repeated key in its first place with its last value); nullopt exactly when that reader
// refuses the text or the text is not admissible. Built with -DLAUNCHER_FUZZ=ON; run with
// scripts/fuzz.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Json.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<platform::Json> ours = platform::ParseJson(text);
  if (!platform::IsAdmissibleJsonText(text)) {
    Check(!ours);
    return 0;
  }
  // The library's reader searches every key it inserts: fine for inputs of a few kilobytes.
  const platform::Json theirs = platform::Json::parse(text.begin(), text.end(), nullptr, false);
  Check(ours.has_value() == !theirs.is_discarded());
  if (ours) Check(*ours == theirs);
  return 0;
}
