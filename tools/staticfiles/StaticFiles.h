#pragma once
// Serving files of a folder over HTTP, the parts every server of the project shares: the
// demo CDN (tools/cdnserver) and the tests' loopback server. Paths never leave the folder, one
// "bytes=" range is understood, dates are HTTP dates.
//
//   std::shared_ptr<const staticfiles::OpenFile> file;  struct stat st;
//   if (int status = staticfiles::OpenUnder(root, "Resources/0123...", file, st)) Answer(status);
//   staticfiles::ByteRange r = staticfiles::ParseRange(req.Header("Range"), st.st_size);
//
// No shared state; safe from any thread.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace staticfiles {

// An open file; closed when the last answer that reads it has ended.
struct OpenFile {
  int fd;
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

// "%xx" decoded; nothing for a broken escape or a NUL.
std::optional<std::string> PercentDecode(std::string_view s);

// Opens the file that `rest` (a request path below a folder's prefix, still encoded) names under
// `folder`. Answers 0 with the file and its facts, or the status to answer instead: 403 for a path
// that would leave the folder, by its text or through a symbolic link; 404 for nothing there.
int OpenUnder(const std::string& folder, std::string_view rest, std::shared_ptr<const OpenFile>& file,
              struct stat& st);

enum class RangeKind { None, Ok, Unsatisfiable };
struct ByteRange {
  RangeKind kind = RangeKind::None;
  uint64_t first = 0, last = 0;  // inclusive
};
// One "bytes=" range (N-, N-M, -S) of a body of `size` bytes; anything else is ignored (None), as
// servers may.
ByteRange ParseRange(std::string_view header, uint64_t size);

// "Sun, 06 Nov 1994 08:49:37 GMT", whatever the locale.
std::string HttpDate(time_t t);

// The reason phrase of a status ("OK", "Partial Content", ...); "Unknown" for others.
const char* Reason(int status);

}  // namespace staticfiles
