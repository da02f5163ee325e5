// The system's errno texts: the ones strerror gives, unknown values included, and errno itself
// when no value is named.
#include "platform/ErrnoText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

TEST(ErrnoTextTest, GivesTheSystemsTextAndReadsErrnoByDefault) {
  EXPECT_EQ(ErrnoText(ENOENT), "No such file or directory");
  for (int value : {0, EACCES, ENOSPC, 4095, -1})
    EXPECT_EQ(ErrnoText(value), std::strerror(value)) << value;
  errno = EEXIST;
  EXPECT_EQ(ErrnoText(), "File exists");
}

}  // namespace
}  // namespace platform
