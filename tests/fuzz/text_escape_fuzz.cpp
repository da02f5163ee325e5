// libFuzzer target for the escaping of outside text: any bytes come out as valid UTF-8 with no
// control character left (a line break only where kept), and escaping the result again changes
// nothing. Built with -DLAUNCHER_FUZZ=ON; run with scripts/fuzz.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/TextEscape.h"
#include "platform/Utf.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Valid UTF-8 with no C0 control (but a kept line break), no DEL and no C1 control.
void CheckSafe(std::string_view text, bool newlinesKept) {
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t cp = platform::NextCodePoint(text, i);
    Check(!(cp == 0xFFFD && i - start == 1));
    Check(cp >= 0x20 || (cp == '\n' && newlinesKept));
    Check(cp < 0x7F || cp > 0x9F);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string escaped = platform::EscapeControls(in);
  CheckSafe(escaped, false);
  Check(platform::EscapeControls(escaped) == escaped);
  const std::string kept = platform::EscapeControls(in, platform::LineBreaks::Keep);
  CheckSafe(kept, true);
  Check(platform::EscapeControls(kept, platform::LineBreaks::Keep) == kept);
  return 0;
}
