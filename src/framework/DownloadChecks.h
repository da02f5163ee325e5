#pragma once
// What both transfers of the downloader accept from a server, so that the threaded and the engine
// transfer take exactly the same answers: how the answer to a ranged GET goes on the temporary
// file, how long a content's file may grow, and the MD5 check of a finished file.
//
//   RangeAnswer answer = CheckRangeAnswer(status, contentRange, offset);
//   if (!answer.error.empty()) Fail(answer.error);          // delete the file: the retry starts fresh
//   if (answer.restart) EmptyTheFile();                     // the body is the whole file
//   DownloadLimit limit{content.size, downloader.MaxUnknownSize};
//   if (std::string e = limit.Check(announced, mismatchText); !e.empty()) Fail(e);
//
// Safe from any thread (CheckFileHash reads the file).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace REVudid {

// How the answer to a GET for the bytes from `offset` on (the whole file when 0) goes on the
// temporary file. A 206 must start at `offset`; a 200 is the whole file, which starts again at
// byte 0; any other status fails the attempt.
struct RangeAnswer {
  bool restart = false;  // empty the file first (a 200 to a ranged request)
  std::string error;     // not empty: nothing of the body may be written
};
RangeAnswer CheckRangeAnswer(long status, const std::optional<std::string>& contentRange, uint64_t offset);

// The first byte of a Content-Range value "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"), or none
// for anything else.
std::optional<uint64_t> ContentRangeStart(std::string_view value);

// The longest that a content's file may become: the size its caller gave (or a transfer learnt
// since), else the downloader's bound for contents of unknown size.
struct DownloadLimit {
  uint64_t size = 0;  // 0: unknown
  uint64_t unknownSizeBound = 0;

  uint64_t most() const { return size != 0 ? size : unknownSizeBound; }
  // Empty when a file of `length` bytes fits. Else the error: for a known size `sizeMismatch`
  // ("... {0} mismatch to {1}": `length`, the size), for an unknown one the bound's text.
  std::string Check(uint64_t length, std::string_view sizeMismatch) const;
};

// Empty when `hash` is empty or is exactly (case included) the MD5 of the file at `path`; else
// "Download hash {0} mismatch to {1}" (an MD5 that could not be computed is empty, so never
// matches).
std::string CheckFileHash(const std::string& path, const std::string& hash);

}  // namespace REVudid
