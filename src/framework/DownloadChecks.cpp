/*
 * Judges a server's answer by its status and range start, a file's length by its limit, and a
 * finished file by its MD5. Apart from the parser, which yields an optional, failures come back as
 * text for the caller to act on.
 */
#include "framework/DownloadChecks.h"

#include <charconv>
#include <system_error>

#include "framework/DownloadErrors.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Format.h"

namespace REVudid {

std::optional<uint64_t> ContentRangeStart(std::string_view v) {
  constexpr std::string_view kUnit = "bytes ";
  if (v.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  v.remove_prefix(kUnit.size());
  uint64_t start = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), start);
  if (ec != std::errc() || end == v.data() || end == v.data() + v.size() || *end != '-') return std::nullopt;
  return start;
}

RangeAnswer CheckRangeAnswer(long status, const std::optional<std::string>& contentRange, uint64_t offset) {
  if (status == 200) return {.restart = offset != 0, .error = {}};
  if (status == 206) {
    // A 206 without the header is refused just like one with a wrong start.
    std::optional<uint64_t> start = contentRange ? ContentRangeStart(*contentRange) : std::nullopt;
    if (start && *start == offset) return {};
    return {.restart = false,
            .error = "The server answered with another range than bytes=" + std::to_string(offset) + "-"};
  }
  return {.restart = false,
          .error = "The server answered the download with status " + std::to_string(status)};
}

std::string DownloadLimit::Check(uint64_t length, std::string_view sizeMismatch) const {
  // The limit itself still fits: with size 100, length 100 passes and 101 fails.
  if (length <= most()) return "";
  if (size != 0) return platform::Format(sizeMismatch, length, size);
  return platform::Format(DownloadErrors::UnknownSizePastBound, unknownSizeBound);
}

std::string CheckFileHash(const std::string& path, const std::string& hash) {
  if (hash.empty()) return "";
  std::string md5 = DezezOvuridIrived::BundleUtility::GetMD5HashFromFile(path);
  if (md5 == hash) return "";
  return platform::Format(DownloadErrors::DownloadHashMismatch, md5, hash);
}

}  // namespace REVudid
