#pragma once
// The downloader's error texts, as the game code sees them in a request's `error`, and the
// wording of a failed file operation, which its transfers and requests share.
//
// Safe from any thread.
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/ErrnoText.h"

namespace REVudid {

struct DownloadErrors {
  // A request that found its file complete (with result Success).
  static constexpr std::string_view NothingToDownload = "Nothing to download.";
  static constexpr std::string_view UserCancel = "User cancelled.";
  static constexpr std::string_view FileNotExist = "File not exist.";
  // {0}: the length found, {1}: the length expected.
  static constexpr std::string_view DownloadSizeMismatch = "Download size {0} mismatch to {1}";
  // {0}: the computed digest, {1}: the expected one.
  static constexpr std::string_view DownloadHashMismatch = "Download hash {0} mismatch to {1}";
  // {0}: the number of members that failed (batches).
  static constexpr std::string_view FailedToDownloadSomeFiles = "Failed to download {0} files.";
  // {0}: the downloader's MaxUnknownSize, which a content of unknown size would pass.
  static constexpr std::string_view UnknownSizePastBound =
      "Download of unknown size passed the bound of {0} bytes";
};

namespace detail {
// "<what> <path>: " and the system's text for errno ("Cannot open /data/a.tmp: Permission denied").
inline std::string SystemError(const std::string& what, const std::string& path) {
  const int error = errno;
  return what + " " + path + ": " + platform::ErrnoText(error);
}
}  // namespace detail

}  // namespace REVudid
