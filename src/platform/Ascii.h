#pragma once
// Byte-wise ASCII helpers for the names, schemes, header fields, numbers and hex texts that the
// app compares and parses: they never consult the C locale, so no locale can change a bundle
// name or a parse, and bytes outside ASCII pass through unchanged.
//
//   platform::AsciiLower("UI/Main_FUI");                    // "ui/main_fui"
//   platform::TrimAscii(" 42\r\n");                         // "42"
//   platform::TrimAscii(" a\v", platform::kHeaderSpace);    // "a\v": HTTP keeps a VT
//   platform::HexDigitValue('f');                           // 15 (-1 for no hex digit)
//
// No state; safe from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// What isspace takes in the C locale: space, TAB, LF, VT, FF and CR.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";
// Around the parts of a header line as libcurl hands it over: space, TAB and the line's CR LF
// (HTTP does not count VT or FF as white space).
inline constexpr std::string_view kHeaderSpace = " \t\r\n";

constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// `text` less the leading and trailing characters that are in `chars`.
constexpr std::string_view TrimAscii(std::string_view text, std::string_view chars = kAsciiSpace) {
  const size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = AsciiLower(c);
  return out;
}

constexpr bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// 0 to 15 for a hex digit of either case, -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly `digits` characters, each 0-9 or a-f.
constexpr bool IsLowerHex(std::string_view text, size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Appends the byte as two upper-case hex digits.
inline void AppendUpperHex(std::string& out, unsigned char byte) {
  out += kUpperHexDigits[byte >> 4];
  out += kUpperHexDigits[byte & 0xF];
}

}  // namespace platform
