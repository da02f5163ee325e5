#include "platform/FileUrl.h"

#include <filesystem>
#include <system_error>

#include "platform/Ascii.h"

namespace platform {

std::string FileUrl(std::string_view path) {
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(std::filesystem::path(path), ec).string();
  if (ec || absolute.empty() || absolute.front() != '/') return "";
  std::string url = "file://";
  // Unsigned, so that bytes from 0x80 up stay positive: each byte of a UTF-8 character gets its
  // own escape.
  for (unsigned char c : absolute) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      AppendUpperHex(url, c);
    }
  }
  return url;
}

}  // namespace platform
