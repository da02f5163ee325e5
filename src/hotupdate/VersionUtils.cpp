/*
 * Turns version texts into four-number values and answers range and newer-than questions by
 * comparing those values field by field from the major number down. Each public comparison goes
 * through Parse, which turns the empty result of the internal parser into an exception, while
 * IsVersionText reports the same result as a bool. Nothing is kept between calls.
 */
#include "hotupdate/VersionUtils.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/Ascii.h"

namespace DezezOvuridIrived {
namespace {

std::optional<int32_t> ParseComponent(std::string_view s) {
  s = platform::TrimAscii(s);
  size_t b = 0, e = s.size();
  if (b < e && s[b] == '+') ++b;
  // Rejects an empty component, as in "1..2", and a lone "+". A minus sign fails the digit test
  // below.
  if (b == e) return std::nullopt;
  int64_t value = 0;
  for (size_t i = b; i < e; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    value = value * 10 + (s[i] - '0');
    // Tested after each digit, so the product above starts from at most 2147483647 and cannot
    // overflow 64 bits, however long the text is.
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

std::optional<VersionUtils::Version> TryParse(std::string_view text) {
  // Absent trailing parts stay -1, so "1.2" sorts below "1.2.0".
  int32_t parts[4] = {0, 0, -1, -1};
  int count = 0;
  for (size_t pos = 0;;) {
    size_t dot = text.find('.', pos);
    // Reached only with another component still to read, so "1.2.3.4.5" fails before parts[4]
    // could be written.
    if (count == 4) return std::nullopt;
    auto value = ParseComponent(text.substr(pos, dot == std::string_view::npos ? dot : dot - pos));
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  if (count < 2) return std::nullopt;
  return VersionUtils::Version{parts[0], parts[1], parts[2], parts[3]};
}

// The range's first two pieces at "-"; further pieces are ignored.
std::pair<std::string_view, std::string_view> SplitRange(std::string_view range) {
  size_t dash = range.find('-');
  if (dash == std::string_view::npos)
    throw std::invalid_argument("not a version range (no \"-\"): \"" + std::string(range) + "\"");
  std::string_view max = range.substr(dash + 1);
  return {range.substr(0, dash), max.substr(0, max.find('-'))};
}

}  // namespace

VersionUtils::Version VersionUtils::Parse(std::string_view text) {
  if (auto v = TryParse(text)) return *v;
  throw std::invalid_argument("not a version text: \"" + std::string(text) + "\"");
}

bool VersionUtils::IsVersionText(std::string_view text) {
  return TryParse(text).has_value();
}

bool VersionUtils::IsValidateVersion(std::string_view version, std::string_view appRange) {
  auto [minText, maxText] = SplitRange(appRange);
  Version v = Parse(version);
  Version min = Parse(minText);
  Version max = Parse(maxText);
  return min <= v && v <= max;
}

bool VersionUtils::IsSuperVersion(std::string_view version, std::string_view appRange) {
  Version v = Parse(version);
  Version max = Parse(SplitRange(appRange).second);
  return v > max;
}

bool VersionUtils::IsNewVersion(std::string_view curVersion, std::string_view compareVersion) {
  return Parse(curVersion) > Parse(compareVersion);
}

}  // namespace DezezOvuridIrived
