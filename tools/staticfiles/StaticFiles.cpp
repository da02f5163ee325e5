/*
 * Turns a request path and a Range header into an open descriptor and the span of bytes to send
 * from it. OpenUnder goes first: it decodes the path through PercentDecode, checks it, and fills
 * the stat whose size ParseRange needs. HttpDate and Reason supply text for the answer.
 */
#include "staticfiles/StaticFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace staticfiles {

OpenFile::~OpenFile() {
  ::close(fd);
}

// One "bytes=" range (N-, N-M, -S); anything else is ignored, as servers may.
ByteRange ParseRange(std::string_view header, uint64_t size) {
  ByteRange r;
  // A comma means several ranges; the result stays None, and Serve then sends the whole file with
  // 200.
  if (!header.starts_with("bytes=") || header.find(',') != std::string_view::npos) return r;
  std::string value(header.substr(6));
  auto dash = value.find('-');
  if (dash == std::string::npos) return r;
  std::string a = value.substr(0, dash), b = value.substr(dash + 1);
  auto digits = [](const std::string& s) {
    // At most 18 digits, so std::stoull below can't overflow and throw.
    return !s.empty() && s.size() < 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (a.empty()) {
    if (!digits(b)) return r;
    uint64_t suffix = std::stoull(b);
    // An empty body has to leave here, since size - 1 would wrap around.
    if (suffix == 0 || size == 0) return {RangeKind::Unsatisfiable};
    // With size 1000, "-200" gives 800 to 999, and "-5000" is cut to 0 to 999.
    return {RangeKind::Ok, size - std::min(suffix, size), size - 1};
  }
  if (!digits(a) || (!b.empty() && !digits(b))) return r;
  uint64_t first = std::stoull(a);
  // For size 0 this wraps, but the next check returns before last is used.
  uint64_t last = b.empty() ? size - 1 : std::stoull(b);
  if (first >= size) return {RangeKind::Unsatisfiable};
  if (last < first) return r;
  // "900-5000" of 1000 bytes becomes 900 to 999.
  return {RangeKind::Ok, first, std::min(last, size - 1)};
}

// "Sun, 06 Nov 1994 08:49:37 GMT", whatever the locale.
std::string HttpDate(time_t t) {
  // Both tables follow the zero-based tm_wday (Sunday first) and tm_mon, so their order matters.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm g{};
  gmtime_r(&t, &g);
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[g.tm_wday], g.tm_mday,
                kMonths[g.tm_mon], g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
  return out;
}

// "%xx" decoded; nothing for a broken escape or a NUL.
std::optional<std::string> PercentDecode(std::string_view s) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // An escape cut off by the end of the text leaves hi at -1, and lo is then -1 without
      // reading further. "%2F" gives 2 * 16 + 15 = 47, a slash.
      int hi = i + 2 < s.size() ? hex(s[i + 1]) : -1, lo = hi >= 0 ? hex(s[i + 2]) : -1;
      if (lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so "%00" is caught too; a NUL would cut the path short at c_str().
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

// Opens the file that `rest` (a request path below a folder's prefix, still encoded) names under
// `folder`. Answers 0 with the file and its facts, or the status to answer instead: 403 for a path
// that would leave the folder, by its text or through a symbolic link; 404 for nothing there.
int OpenUnder(const std::string& folder, std::string_view rest, std::shared_ptr<const OpenFile>& file,
              struct stat& st) {
  // Decoded before the checks, so "%2e%2e" is seen as "..".
  std::optional<std::string> relative = PercentDecode(rest);
  if (!relative || relative->empty()) return 404;
  if (relative->front() == '/') return 403;
  // Compares whole components: "a/../b" is refused, "a..b" passes.
  for (size_t start = 0; start <= relative->size();) {
    size_t end = std::min(relative->find('/', start), relative->size());
    if (relative->compare(start, end - start, "..") == 0) return 403;
    start = end + 1;
  }
  char* rootPath = ::realpath(folder.c_str(), nullptr);
  if (!rootPath) return 404;
  std::string root = rootPath;
  std::free(rootPath);
  char* resolvedPath = ::realpath((root + "/" + *relative).c_str(), nullptr);
  if (!resolvedPath) return errno == EACCES ? 403 : 404;
  std::string resolved = resolvedPath;
  std::free(resolvedPath);
  // The trailing slash keeps "/srv/cdn-old" from matching the root "/srv/cdn". A root of "/" would
  // become "//" and match nothing, hence its exception.
  if (root != "/" && resolved.compare(0, root.size() + 1, root + "/") != 0) return 403;
  int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? 403 : 404;
  // Owned before fstat, so the early return below can't leak the descriptor. Folders can be opened
  // read-only too; S_ISREG turns them into 404.
  file = std::make_shared<const OpenFile>(fd);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 404;
  return 0;
}

// Returns string literals, so callers never free the result.
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

}  // namespace staticfiles
