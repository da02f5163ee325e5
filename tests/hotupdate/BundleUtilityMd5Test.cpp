/*
 * Checks MD5 digests taken from files, open streams and memory buffers, and the test for
 * well-formed digest text. Expected values come from two known digests or from hashing the same
 * bytes in a single update, so the chunked reading of files is compared with a path that has no
 * chunks. The file call reports failure with an empty string and one error line, while the stream
 * call throws with the same message prefix.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hotupdate/BundleUtility.h"
#include "platform/Crypto.h"
#include "support/EngineFixture.h"

namespace DezezOvuridIrived {
namespace {

using ::testing::StartsWith;

// The standard MD5 values of zero bytes and of the three bytes "abc".
constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";

// A fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low eight bits of one generator output.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng());
  return s;
}

std::string OneShotMd5(const std::string& bytes) {
  platform::Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return platform::ToHexLower(md5.Final());
}

using BundleUtilityMd5Test = testsupport::EngineTest;

TEST_F(BundleUtilityMd5Test, FileDigestsSmallEmptyAndMultiBlockFiles) {
  testsupport::TempDir dir;
  EXPECT_EQ(BundleUtility::GetMD5HashFromFile(dir.Write("empty", "")), kEmptyMd5);
  EXPECT_EQ(BundleUtility::GetMD5HashFromFile(dir.Write("abc", "abc")), kAbcMd5);
  // Crosses several read blocks and ends inside one.
  std::string big = RandomBytes((3 << 20) + 12345, 7);
  // The size is 3 * 1048576 + 12345 = 3158073 bytes, so the last read comes up short for any
  // power-of-two block size above one byte.
  EXPECT_EQ(BundleUtility::GetMD5HashFromFile(dir.Write("big", big)), OneShotMd5(big));
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(BundleUtilityMd5Test, FileFailureLogsOneLineAndGivesEmptyText) {
  testsupport::TempDir dir;
  // A folder path exists, so this case fails differently from a missing file but must look the
  // same to the caller.
  for (const std::string& path : {dir.path() + "/missing", dir.path()}) {  // no file, a folder
    log_->Clear();
    EXPECT_EQ(BundleUtility::GetMD5HashFromFile(path), "");
    auto lines = log_->Lines();
    ASSERT_EQ(lines.size(), 1u) << path;
    EXPECT_EQ(lines[0].level, platform::LogLevel::Error);
    EXPECT_THAT(lines[0].text, StartsWith("GetMD5HashFromFile() fail,error:"));
    // Longer than the bare prefix, so a reason must follow it.
    EXPECT_GT(lines[0].text.size(), std::string("GetMD5HashFromFile() fail,error:").size());
  }
}

TEST_F(BundleUtilityMd5Test, FileDigestFromSeveralThreadsAtOnce) {
  testsupport::TempDir dir;
  std::vector<std::string> files, expected;
  for (unsigned i = 0; i < 4; ++i) {
    // Each file has its own seed and length (1048576, 1049576 and so on), so digests mixed up
    // between threads cannot match.
    std::string bytes = RandomBytes((1 << 20) + i * 1000, i);
    files.push_back(dir.Write("f" + std::to_string(i), bytes));
    expected.push_back(OneShotMd5(bytes));
  }
  // Sized before the threads start: each thread writes only its own element and the vector never
  // reallocates. The index is captured by value because the loop changes it.
  std::vector<std::string> got(files.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < files.size(); ++i)
    threads.emplace_back([&, i] { got[i] = BundleUtility::GetMD5HashFromFile(files[i]); });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(got, expected);
}

TEST_F(BundleUtilityMd5Test, StreamDigestRunsFromItsPositionAndLeavesItOpen) {
  testsupport::TempDir dir;
  std::string path = dir.Write("s", "xxabc");
  std::ifstream in(path, std::ios::binary);
  // Skips "xx", so only "abc" is left to hash.
  in.seekg(2);
  EXPECT_EQ(BundleUtility::GetMD5HashFromFileStream(in), kAbcMd5);
  EXPECT_TRUE(in.is_open());
  // Reading to the end would normally set the end and fail bits; the call must leave them clear.
  // The position then stays at 5, the end of the data.
  EXPECT_TRUE(in.good());
  EXPECT_EQ(in.tellg(), 5);

  std::istringstream empty;
  EXPECT_EQ(BundleUtility::GetMD5HashFromFileStream(empty), kEmptyMd5);
}

TEST_F(BundleUtilityMd5Test, StreamFailureThrowsWithTheFileMessage) {
  // Opening fails without an exception, so the stream reaches the call already in a failed state.
  std::ifstream missing("/nonexistent/file");
  try {
    BundleUtility::GetMD5HashFromFileStream(missing);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), StartsWith("GetMD5HashFromFile() fail,error:"));
  }
}

TEST_F(BundleUtilityMd5Test, BufferDigest) {
  EXPECT_EQ(BundleUtility::GetMD5HashFromBuffer(std::string_view("abc")), kAbcMd5);
  EXPECT_EQ(BundleUtility::GetMD5HashFromBuffer(platform::Bytes{}), kEmptyMd5);
}

TEST(BundleUtilityValidMd5Test, OnlyThirtyTwoLowerCaseHexDigits) {
  EXPECT_TRUE(BundleUtility::IsValidMD5(kEmptyMd5));
  // Besides the empty, 31-digit and 33-digit texts, the entries are 32 characters long, so a
  // length check alone would let them through: upper case, a path, a "g" and a trailing carriage
  // return.
  for (const char* bad : {"", "d41d8cd98f00b204e9800998ecf8427", "d41d8cd98f00b204e9800998ecf8427e0",
                          "D495655882F9D46F63A4F23FEACB0C09", "/../../../../../../../etc/passwd",
                          "d41d8cd98f00b204e9800998ecf8427g", "d41d8cd98f00b204e9800998ecf8427\r"})
    EXPECT_FALSE(BundleUtility::IsValidMD5(bad)) << bad;
}

}  // namespace
}  // namespace DezezOvuridIrived
