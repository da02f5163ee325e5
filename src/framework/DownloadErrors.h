#pragma once
// The downloader's error texts, as the game code sees them in a request's `error`.
//
// Constants only; safe from any thread.
#include <string_view>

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

}  // namespace REVudid
