#pragma once
// The file URL of a local path, for reading a file through a web request (the built-in version
// list). A relative path is taken from the working folder, since "file://dir/x" would name the
// host "dir"; every byte outside the unreserved set and "/" is percent-encoded, so that spaces,
// "%", "?" and "#" stay part of the path.
//
//   platform::FileUrl("pkg/assets/a b");   // "file:///home/me/pkg/assets/a%20b"
//
// Reads the working folder; safe from any thread.
#include <string>
#include <string_view>

namespace platform {

// "" when a relative path cannot be made absolute (the working folder is gone).
std::string FileUrl(std::string_view path);

}  // namespace platform
