#pragma once
// The system's text for an errno value ("No such file or directory"), as the app's error texts
// carry it. The default argument reads errno at the call, before anything else can change it.
//
//   if (fd < 0) return "cannot open " + path + ": " + platform::ErrnoText();
//
// Safe from any thread (no shared buffer).
#include <cerrno>
#include <string>

namespace platform {

std::string ErrnoText(int error = errno);

}  // namespace platform
