// The rules both transfers apply to a server's answer: which answers to a ranged GET go on the
// file, and how long a content's file may grow.
#include "framework/DownloadChecks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using REVudid::CheckRangeAnswer;
using REVudid::DownloadLimit;

TEST(DownloadChecksTest, AnAnswerGoesOnTheFileOnlyFromTheByteAskedFor) {
  struct Case {
    long status;
    // Empty when the answer has no Content-Range header, which a 206 cannot do without: its first
    // byte must equal `offset`.
    std::optional<std::string> contentRange;
    uint64_t offset;
    bool ok;
    // Set just for a 200 at a non-zero offset: the body begins at byte 0, so adding it to the 100
    // bytes present would misplace it. At offset 0 there is nothing to discard. A refused answer
    // leaves it false.
    bool restart;
  } cases[] = {
      {206, "bytes 100-199/200", 100, true, false},
      {206, "bytes 100-199/*", 100, true, false},
      {206, "bytes 0-199/200", 0, true, false},  // a range nobody asked for, from the start
      {206, "bytes 0-199/200", 100, false, false},
      {206, "bytes 101-199/200", 100, false, false},
      {206, std::nullopt, 100, false, false},
      {206, "bytes -100/200", 100, false, false},
      {206, "bytes 100", 100, false, false},
      {206, "items 100-199/200", 100, false, false},
      {206, "bytes 18446744073709551616-1/2", 0, false, false},  // past 64 bits
      {200, std::nullopt, 100, true, true},                      // the whole file: start again
      {200, std::nullopt, 0, true, false},
      {204, std::nullopt, 0, false, false},
      {203, std::nullopt, 100, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.contentRange.value_or("-") + " at " +
                 std::to_string(c.offset));
    auto answer = CheckRangeAnswer(c.status, c.contentRange, c.offset);
    // An empty error text is how the check reports acceptance.
    EXPECT_EQ(answer.error.empty(), c.ok) << answer.error;
    EXPECT_EQ(answer.restart, c.restart);
  }
  // The text names the range that was requested, built from the offset 40, and not the 0-9 that
  // came back.
  EXPECT_EQ(CheckRangeAnswer(206, "bytes 0-9/10", 40).error,
            "The server answered with another range than bytes=40-");
}

TEST(DownloadChecksTest, AGivenSizeOrElseTheBoundLimitsTheFile) {
  constexpr std::string_view kMismatch = "Download lenght {0} mismatch to {1}";
  // The bound is far below the size on purpose: 5,000 passing shows that a given size overrules
  // it.
  DownloadLimit known{.size = 5'000, .unknownSizeBound = 100};
  EXPECT_EQ(known.Check(5'000, kMismatch), "");
  EXPECT_EQ(known.Check(5'001, kMismatch), "Download lenght 5001 mismatch to 5000");
  // The count must stay unsigned in both comparison and text; as a signed value it would be -1 and
  // pass.
  EXPECT_EQ(known.Check(UINT64_MAX, kMismatch), "Download lenght 18446744073709551615 mismatch to 5000");
  // Size 0 means unknown, so the bound decides, inclusively, and the error no longer uses the
  // caller's template.
  DownloadLimit unknown{.size = 0, .unknownSizeBound = 100};
  EXPECT_EQ(unknown.Check(100, kMismatch), "");
  EXPECT_EQ(unknown.Check(101, kMismatch), "Download of unknown size passed the bound of 100 bytes");
}

}  // namespace
