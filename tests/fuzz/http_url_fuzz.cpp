// libFuzzer target for the check of addresses from server answers: any bytes must give an
// answer and never a crash; an accepted address starts with http:// or https:// and a host and
// holds no white space or control character; a refused one always says why.
// Built with -DLAUNCHER_FUZZ=ON; run with scripts/fuzz.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/WebRequest.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  std::string why;
  const bool accepted = platform::IsAbsoluteHttpUrl(url, &why);
  if (accepted) {
    Check(why.empty());
    const size_t host = StartsWithIgnoreCase(url, "http://")    ? 7
                        : StartsWithIgnoreCase(url, "https://") ? 8
                                                                : 0;
    Check(host > 0 && host < url.size() && url[host] != '/');
    for (char c : url)
      Check(static_cast<unsigned char>(c) > 0x20 && c != 0x7f);
  } else {
    Check(why.find("is not an absolute http or https address") != std::string::npos);
    // What is shown of the address has no raw control characters.
    for (char c : why)
      Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  }
  return 0;
}
