#pragma once
// The line and number rules of the version-list text, shared by the two readers of a list: the
// hot update's full reader (BundleUtility) and the bundle manager's runtime table (ResVersionBase).
// Lines end at LF only and nothing is trimmed; a line of three or more TAB-separated fields is an
// entry (line 1 included); fields 3 to 5 are 32-bit decimal numbers with an optional sign and
// surrounding white space; fields past the fifth are ignored.
//
//   std::string storage;
//   std::string_view text = VersionListLines::DecodeUtf8(bytes, storage);
//   std::string failure = VersionListLines::ForEachEntry(text, [&](const VersionListLine& line) {
//     table.Add(line);
//   });
//   if (!failure.empty()) ...   // "line 7: the size \"1x\" is not a decimal integer"
//
// Stateless; safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace DezezOvuridIrived {

// One entry line; the views point into the text given to ForEachEntry.
struct VersionListLine {
  int lineNo = 0;  // from 1
  std::string_view name;
  std::string_view md5;
  int32_t size = 0;
  int32_t locationType = 0;
  int32_t group = 0;
};

class VersionListLines {
 public:
  // The text as UTF-8, each ill-formed sequence (its maximal well-formed prefix) replaced by
  // U+FFFD. Valid input comes back as it is, without a copy; otherwise `storage` holds the result.
  static std::string_view DecodeUtf8(std::string_view in, std::string& storage);

  // A decimal 32-bit signed number with an optional sign and surrounding white space. Returns
  // the failure's text (" is not a decimal integer", " is outside the 32-bit range"), empty on
  // success.
  static std::string ParseInt32(std::string_view text, int32_t& out);

  // Calls `onEntry` for every entry line in file order. Every number of a line is parsed before
  // `onEntry` sees it, so a bad number fails the walk even on a line the caller would skip.
  // Returns the failure's text with its line number, empty when every line was read; the lines
  // before a failing one have been handed over.
  template <class OnEntry>
  static std::string ForEachEntry(std::string_view text, OnEntry&& onEntry) {
    VersionListLine line;
    size_t pos = 0;
    for (int lineNo = 1;; ++lineNo) {
      const size_t end = text.find('\n', pos);
      const std::string_view piece = text.substr(pos, end == std::string_view::npos ? end : end - pos);
      line.lineNo = lineNo;
      std::string failure;
      if (ReadLine(piece, line, failure)) onEntry(static_cast<const VersionListLine&>(line));
      if (!failure.empty()) return failure;
      if (end == std::string_view::npos) return {};
      pos = end + 1;
    }
  }

 private:
  // True when `piece` is an entry, with `line` filled; `failure` set for a bad number.
  static bool ReadLine(std::string_view piece, VersionListLine& line, std::string& failure);
};

}  // namespace DezezOvuridIrived
