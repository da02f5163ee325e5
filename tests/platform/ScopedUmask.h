#pragma once
// Sets the process's umask for one test and puts the old one back, so that tests of file modes
// do not depend on the umask the suite was started with. The umask is process-wide: use it only
// while no other thread of the test creates files.
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace platformtest {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of a file or folder as octal text ("0644"; "" when it is missing), so a
// failed check reads as a mode.
inline std::string ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  char text[8];
  std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

}  // namespace platformtest
