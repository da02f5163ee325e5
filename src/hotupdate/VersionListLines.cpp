#include "hotupdate/VersionListLines.h"

#include <algorithm>
#include <cstring>

#include "platform/Ascii.h"
#include "platform/Format.h"
#include "platform/TextEscape.h"

namespace DezezOvuridIrived {
namespace {

// A short printable form of a field for error texts.
std::string Quote(std::string_view s) {
  constexpr size_t kMax = 32;
  bool cut = s.size() > kMax;
  if (cut) {
    size_t n = kMax;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
      --n;  // keep characters whole
    s = s.substr(0, n);
  }
  return "\"" + platform::EscapeControls(s) + (cut ? "...\"" : "\"");
}

}  // namespace

std::string_view VersionListLines::DecodeUtf8(std::string_view in, std::string& storage) {
  // Gives the length of the character at i, or 0 with bad set to the number of bytes one
  // replacement mark stands for.
  auto validLength = [&](size_t i, size_t& bad) -> size_t {
    auto c = static_cast<unsigned char>(in[i]);
    size_t need = 0;
    // These bounds apply to the second byte only; the narrowed ones exclude overlong forms and
    // values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c == 0xE0) {
      need = 2, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      need = 2;
    } else if (c == 0xED) {
      need = 2, hi = 0x9F;  // no surrogates
    } else if (c == 0xF0) {
      need = 3, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      need = 3;
    } else if (c == 0xF4) {
      need = 3, hi = 0x8F;
    } else {
      bad = 1;
      return 0;
    }
    size_t j = 1;
    for (; j <= need && i + j < in.size(); ++j) {
      auto d = static_cast<unsigned char>(in[i + j]);
      if (d < (j == 1 ? lo : 0x80) || d > (j == 1 ? hi : 0xBF)) break;
    }
    if (j > need) return need + 1;
    // E2 82 followed by 41 stops at j = 2: both bytes become one mark and the 41 is read afresh as
    // "A".
    bad = j;
    return 0;
  };

  size_t i = 0;
  size_t bad = 0;
  while (i < in.size()) {
    // Lists are nearly all ASCII: skip eight such bytes at a time.
    if (uint64_t word;
        i + 8 <= in.size() && (std::memcpy(&word, in.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = validLength(i, bad);
    if (n == 0) break;
    i += n;
  }
  if (i == in.size()) return in;

  // The first malformed byte is at i; the result is now a view of storage, which must outlive it.
  storage.assign(in.substr(0, i));
  while (i < in.size()) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      storage.push_back(in[i++]);
      continue;
    }
    size_t n = validLength(i, bad);
    if (n) {
      storage.append(in.substr(i, n));
      i += n;
    } else {
      storage.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return storage;
}

std::string VersionListLines::ParseInt32(std::string_view s, int32_t& out) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && platform::IsAsciiSpace(s[i]))
    ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t digits = i;
  int64_t value = 0;
  bool overflow = false;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (!overflow) value = value * 10 + (s[i] - '0');
    if (value > int64_t{1} << 31) overflow = true;
  }
  const bool hadDigits = i > digits;
  while (i < n && platform::IsAsciiSpace(s[i]))
    ++i;
  if (!hadDigits || i != n) return " is not a decimal integer";
  if (negative) value = -value;
  if (overflow || value > INT32_MAX || value < INT32_MIN) return " is outside the 32-bit range";
  out = static_cast<int32_t>(value);
  return {};
}

bool VersionListLines::ReadLine(std::string_view piece, VersionListLine& line, std::string& failure) {
  static constexpr const char* kFieldNames[] = {"", "", "size", "location type", "group"};
  std::string_view fields[5];
  int count = 0;
  for (size_t p = 0;;) {
    const size_t tab = piece.find('\t', p);
    fields[count++] = piece.substr(p, tab == std::string_view::npos ? tab : tab - p);
    if (tab == std::string_view::npos) break;
    p = tab + 1;
    if (count == 5) break;  // a sixth field exists; it and the rest are ignored
  }
  // Too few fields leave failure untouched, unlike a bad number, so the caller can tell the two
  // apart.
  if (count < 3) return false;
  int32_t* numbers[] = {&line.size, &line.locationType, &line.group};
  for (int k = 2; k < 5; ++k) {
    *numbers[k - 2] = 0;
    // A missing location type or group stays 0, but one present and empty, as after a trailing
    // tab, is an error.
    if (k >= count) continue;
    std::string bad = ParseInt32(fields[k], *numbers[k - 2]);
    if (!bad.empty()) {
      failure =
          platform::Format("line {0}: the {1} {2}", line.lineNo, kFieldNames[k], Quote(fields[k])) + bad;
      return false;
    }
  }
  line.name = fields[0];
  line.md5 = fields[1];
  return true;
}

}  // namespace DezezOvuridIrived
