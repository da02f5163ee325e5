// libFuzzer target for the downloader's reading of a server's Content-Range and of the answer to
// a ranged GET: any bytes give an answer, never a crash, and a range is taken only when the text
// starts with "bytes ", the number it reads and a "-".
// Built with -DLAUNCHER_FUZZ=ON; run with scripts/fuzz.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "framework/DownloadChecks.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

// The first eight bytes are the offset asked for, the next two the status; the rest is the header.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t offset = 0;
  uint16_t status = 206;
  if (size >= 8) {
    std::memcpy(&offset, data, 8);
    data += 8;
    size -= 8;
  }
  if (size >= 2) {
    std::memcpy(&status, data, 2);
    data += 2;
    size -= 2;
  }
  const std::string value(reinterpret_cast<const char*>(data), size);

  std::optional<uint64_t> start = REVudid::ContentRangeStart(value);
  if (start) {
    std::string prefix = "bytes " + std::to_string(*start) + "-";
    // Leading zeros read as the same number: compare digits without them.
    std::string_view digits = std::string_view(value).substr(6);
    while (digits.size() > 1 && digits[0] == '0' && digits[1] >= '0' && digits[1] <= '9')
      digits.remove_prefix(1);
    Check(("bytes " + std::string(digits)).rfind(prefix, 0) == 0);
  }

  REVudid::RangeAnswer answer = REVudid::CheckRangeAnswer(status, value, offset);
  if (status == 206) Check(answer.error.empty() == (start && *start == offset));
  if (status == 200) Check(answer.error.empty() && answer.restart == (offset != 0));
  if (status != 200 && status != 206) Check(!answer.error.empty());
  Check(!(answer.restart && !answer.error.empty()));
  return 0;
}
