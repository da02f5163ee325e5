/*
 * Turns the launcher's argument list into a filled options struct, or into a help or error outcome
 * that the caller acts on. ParseOptions walks the arguments once, left to right, and stops at the
 * first bad one; its number and name checks return an empty optional on refusal, which it turns
 * into the error text. Only after the whole list has passed are the folders completed and made
 * absolute. The language lookup and the usage text walk the same enumeration, so the names printed
 * are the ones accepted.
 */
#include "Options.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

namespace launcher {
namespace {

// Both limits fit in an int, so the narrowing casts from long in ParseOptions lose nothing.
constexpr int kMaxFps = 1000;
constexpr int kMaxScreenSide = 100000;

// Digits only: no sign, point, exponent or blanks, so "0.5", "1e3", "-1" and " 5" are refused
// rather than read as a part of them.
std::optional<long> WholeNumber(std::string_view text, long min, long max) {
  // The empty test is needed on its own: searching an empty text also finds no wrong character.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits too many for a long come back as an error code here, so a huge number is refused, not
  // wrapped.
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
    return std::nullopt;
  return value;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

ParseResult Fail(std::string error) {
  return {ParseOutcome::Error, std::move(error)};
}

}  // namespace

// An empty variable counts as unset. With only HOME=/home/u the result is
// /home/u/.local/share/strategy-launcher; with neither it is relative, and ParseOptions makes it
// absolute.
std::string DefaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/strategy-launcher";
}

std::optional<platform::SystemLanguage> LanguageFromName(const std::string& name) {
  // Relies on the enumerators running without gaps from 0 to Unknown, which is itself included.
  for (int i = 0; i <= static_cast<int>(platform::SystemLanguage::Unknown); ++i) {
    auto language = static_cast<platform::SystemLanguage>(i);
    if (SameLetters(name, platform::SystemLanguageName(language))) return language;
  }
  return std::nullopt;
}

std::string UsageText() {
  std::string text =
      "usage: launcher [options]\n"
      "  --package DIR     package folder (resources/ and assets/); default: the demo package\n"
      "  --data DIR        writable data folder; default: $XDG_DATA_HOME/strategy-launcher\n"
      "  --fast            run on the virtual clock as fast as possible\n"
      "  --frames N        stop after N frames, N whole from 1 (default: when the app quits)\n"
      "  --fps N           wall-clock frame rate, N whole from 1 to 1000 (default 30)\n"
      "  --language NAME   system language to report, any letter case (default English)\n"
      "  --screen WxH      screen size in whole pixels (default 1080x1920)\n"
      "  --dump-ui         print the UI tree as text at exit\n"
      "  --help            print this text\n"
      "System languages for --language:\n";
  std::string line = "   ";
  for (int i = 0; i <= static_cast<int>(platform::SystemLanguage::Unknown); ++i) {
    std::string name = platform::SystemLanguageName(static_cast<platform::SystemLanguage>(i));
    // Wraps at 78 columns, counting the blank before the name: after 70 characters a name of 7
    // still fits, one of 8 starts the next line.
    if (line.size() + 1 + name.size() > 78) {
      text += line + "\n";
      line = "   ";
    }
    line += " " + name;
  }
  return text + line + "\n";
}

ParseResult ParseOptions(const std::vector<std::string>& args, Options& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    // Moves the loop's own index on, so the value is not read again as an option. It is taken as
    // it stands, even when it begins with dashes.
    auto next = [&]() {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    bool takesValue = a == "--package" || a == "--data" || a == "--frames" || a == "--fps" ||
                      a == "--language" || a == "--screen";
    if (takesValue && !next()) return Fail(a + " needs a value");

    if (a == "--package" || a == "--data") {
      // An empty name would quietly mean the default folder (or the working folder).
      if (v.empty()) return Fail(a + " needs a folder name, not an empty text");
      (a == "--package" ? o.package : o.data) = v;
    } else if (a == "--fast") {
      o.fast = true;
    } else if (a == "--frames") {
      std::optional<long> n = WholeNumber(v, 1, std::numeric_limits<long>::max());
      if (!n) return Fail("--frames takes a whole number of frames, 1 or more (not " + Quoted(v) + ")");
      o.frames = *n;
    } else if (a == "--fps") {
      std::optional<long> n = WholeNumber(v, 1, kMaxFps);
      if (!n)
        return Fail("--fps takes a whole number of frames per second from 1 to " + std::to_string(kMaxFps) +
                    " (not " + Quoted(v) + ")");
      o.fps = static_cast<int>(*n);
    } else if (a == "--language") {
      o.language = LanguageFromName(v);
      if (!o.language)
        return Fail("--language: no system language is called " + Quoted(v) + " (names below)");
    } else if (a == "--screen") {
      // Splits at the first small x: "10x20x30" leaves "20x30" as the height, which is refused.
      // Without an x both sides stay empty and fail below.
      size_t x = v.find('x');
      std::optional<long> w, h;
      if (x != std::string::npos) {
        w = WholeNumber(std::string_view(v).substr(0, x), 1, kMaxScreenSide);
        h = WholeNumber(std::string_view(v).substr(x + 1), 1, kMaxScreenSide);
      }
      if (!w || !h)
        return Fail("--screen takes WIDTHxHEIGHT in whole pixels from 1 to " +
                    std::to_string(kMaxScreenSide) + ", e.g. 1080x1920 (not " + Quoted(v) + ")");
      o.screenWidth = static_cast<int>(*w);
      o.screenHeight = static_cast<int>(*h);
    } else if (a == "--dump-ui") {
      o.dumpUi = true;
    } else if (a == "--help" || a == "-h") {
      // Returns at once: later arguments go unchecked and the folders are not completed.
      return {ParseOutcome::Help, ""};
    } else {
      return Fail("unknown option " + a);
    }
  }
  if (o.data.empty()) o.data = DefaultDataDir();
  // The app builds file URLs and store paths from these: a relative name is taken from the
  // working folder now, once.
  for (std::string* folder : {&o.package, &o.data}) {
    // With an error code the call reports failure through it, so a failed lookup becomes a normal
    // parse error instead of a filesystem exception.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(*folder, ec);
    if (ec) return Fail("cannot make " + Quoted(*folder) + " absolute: " + ec.message());
    *folder = absolute.string();
  }
  return {};
}

}  // namespace launcher
