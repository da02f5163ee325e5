/*
 * Turns values into text and puts those texts into numbered places of a format string. Both
 * floating-point overloads go through FloatText, which takes the shortest digits from
 * std::to_chars and lays them out again itself, differing only in the precision limit. FormatList
 * works on finished texts, so it knows nothing about the argument types.
 */
#include "platform/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform {

std::string ToText(std::string_view s) {
  return std::string(s);
}
std::string ToText(bool b) {
  return b ? "True" : "False";
}

namespace {
// The invariant general form: the shortest round-trip digits, written in fixed notation unless
// the exponent is below -5 or beyond the type's precision (7 for float, 15 for double), then as
// "1E+07" / "1E-05".
template <typename F>
std::string FloatText(F f, int precision) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  if (f == 0) return "0";  // also -0
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // "-d.ddde+XX"
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view expText = sci.substr(e + 1);
  // std::from_chars does not accept a leading plus sign.
  if (expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
  int n = static_cast<int>(digits.size());
  int scale = exponent + 1;  // digits before the decimal point
  // For float, 1e7 has one digit and scale 8, above 7, so it becomes "1E+07". 16777216 also has
  // scale 8 but needs 8 digits, so it stays fixed. At the small end 0.0001 has scale -3 and stays
  // fixed, while 0.00001 becomes "1E-05".
  if (scale > std::max(n, precision) || scale < -3) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += exponent < 0 ? "E-" : "E+";
    int a = exponent < 0 ? -exponent : exponent;
    if (a < 10) out += '0';
    out += std::to_string(a);
  } else if (scale <= 0) {
    // 0.05 has digits "5" and scale -1, so one zero goes between the point and the digit.
    out += "0." + std::string(static_cast<size_t>(-scale), '0') + digits;
  } else if (scale >= n) {
    // 1500 has digits "15" and scale 4, so two zeros are appended.
    out += digits + std::string(static_cast<size_t>(scale - n), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(scale)) + "." + digits.substr(static_cast<size_t>(scale));
  }
  return out;
}
}  // namespace

std::string ToText(float f) {
  return FloatText(f, 7);
}
std::string ToText(double d) {
  return FloatText(d, 15);
}
std::string ToText(long long v) {
  return std::to_string(v);
}
std::string ToText(unsigned long long v) {
  return std::to_string(v);
}

// One pass from left to right; inserted arguments are not scanned again, so braces inside them
// stay. Doubled braces are tested first: "{{0}}" gives "{0}" whatever the arguments are.
std::string FormatList(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c == '{' && i + 1 < format.size() && format[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
      out += '}';
      i += 2;
      continue;
    }
    if (c == '{') {
      size_t close = format.find('}', i + 1);
      if (close != std::string_view::npos) {
        std::string_view inner = format.substr(i + 1, close - i - 1);
        size_t index = 0;
        auto [ptr, ec] = std::from_chars(inner.data(), inner.data() + inner.size(), index);
        // The whole text between the braces must be an index in range. For "{0:x}", "{}" or "{5}"
        // with one argument, only the opening brace is copied below and scanning resumes right
        // after it.
        if (ec == std::errc() && ptr == inner.data() + inner.size() && !inner.empty() &&
            index < args.size()) {
          out += args[index];
          i = close + 1;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace platform
