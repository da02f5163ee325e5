#pragma once
// Comparison of version texts ("1.2", "1.2.0", "1.2.0.0"): whether an app version lies in a
// range "min-max" of the version rules, is above it, or is newer than another. The version
// check and the hot update use it.
//
//   if (VersionUtils::IsSuperVersion(appVersion, "1.0.0-1.4.9")) ...   // above the range
//
// A version text has 2 to 4 components of non-negative decimal 32-bit numbers (white space
// around each and a leading "+" tolerated). A text that is not one, and a range without "-",
// throw std::invalid_argument: the comparisons never answer false for them.
// Safe from any thread (no state).
#include <compare>
#include <cstdint>
#include <string_view>

namespace DezezOvuridIrived {

class VersionUtils {
 public:
  // A parsed version text. An absent build or revision is -1, lower than any present value.
  struct Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = -1;
    int32_t revision = -1;
    auto operator<=>(const Version&) const = default;
  };

  // min <= version <= max for the range "min-max" (all three texts are parsed first).
  static bool IsValidateVersion(std::string_view version, std::string_view appRange);
  // version > max of the range; min is not parsed.
  static bool IsSuperVersion(std::string_view version, std::string_view appRange);
  // curVersion > compareVersion.
  static bool IsNewVersion(std::string_view curVersion, std::string_view compareVersion);

  // Throws std::invalid_argument for a text that is not a version text.
  static Version Parse(std::string_view text);
  static bool IsVersionText(std::string_view text);
};

}  // namespace DezezOvuridIrived
