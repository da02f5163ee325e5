#pragma once
// What a path does when memory runs out, or when outside bytes declare more than memory holds:
// a child process whose address space is limited, and bundle files whose header or entry
// declares far more bytes than were written (sparse files, so the disk holds nothing).
//
//   if (!testsupport::kMemoryLimitWorks) GTEST_SKIP() << testsupport::kNoMemoryLimit;
//   testsupport::InflateEntry(path, 18, 3ull << 30);
//   testsupport::ExpectUnderMemoryLimit(32 << 20, [&]() -> std::string {
//     return bundle->LoadAsset("n1") ? "loaded" : "";
//   });
//
// Main thread only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/bundle/Container.h"

namespace testsupport {

// The sanitizers map their shadow memory up front and end the process on a failed mapping, so an
// address-space limit cannot show a failed allocation under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryLimitWorks = false;
#else
inline constexpr bool kMemoryLimitWorks = true;
#endif
inline constexpr const char* kNoMemoryLimit = "an address-space limit does not work under the sanitizers";

namespace detail {
inline uint64_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}
}  // namespace detail

// Runs `body` in a child process whose address space may grow `headroom` bytes beyond what it
// maps when the body starts, so a larger allocation fails with std::bad_alloc, and expects the
// body's text to be empty (its checks held). An exception that escapes the body, a signal that
// ends the child (std::terminate's abort) or a text fail the test with what the child wrote.
// The child is a fresh run of the test program (a death test in the "threadsafe" style) that
// repeats the test up to this call: a fork would inherit the free heap memory of earlier tests,
// which serves allocations past any limit.
inline void ExpectUnderMemoryLimit(uint64_t headroom, const std::function<std::string()>& body) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string result;
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = detail::MappedBytes() + headroom;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
          result = std::string("setrlimit: ") + std::strerror(errno);
        } else {
          try {
            result = body();
          } catch (const std::exception& e) {
            result = std::string("an exception escaped: ") + e.what();
          } catch (...) {
            result = "an exception escaped";
          }
        }
        std::fputs(result.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(result.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

namespace detail {
inline void PatchLe(int fd, uint64_t at, uint64_t value, int width) {
  char bytes[8];
  for (int i = 0; i < width; ++i)
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  if (::pwrite(fd, bytes, static_cast<size_t>(width), static_cast<off_t>(at)) != width)
    throw std::runtime_error("cannot patch the bundle file");
}
inline uint64_t ReadLe(int fd, uint64_t at, int width) {
  unsigned char bytes[8] = {};
  if (::pread(fd, bytes, static_cast<size_t>(width), static_cast<off_t>(at)) != width)
    throw std::runtime_error("cannot read the bundle file");
  uint64_t v = 0;
  for (int i = 0; i < width; ++i)
    v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return v;
}
struct OpenFile {
  explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd < 0) throw std::runtime_error("cannot open " + path);
  }
  ~OpenFile() { ::close(fd); }
  int fd;
};
}  // namespace detail

// Makes the header of the bundle file (container at `offset`) declare a table of contents of
// `tableSize` bytes and extends the file, sparse, so that table and data fit in it: only the
// declared size can stop a reader.
inline void InflateTable(const std::string& path, uint64_t offset, uint32_t tableSize) {
  detail::OpenFile f(path);
  const uint64_t dataSize = detail::ReadLe(f.fd, offset + 16, 8);
  detail::PatchLe(f.fd, offset + 8, tableSize, 4);
  if (::ftruncate(f.fd, static_cast<off_t>(offset + platform::bundle::kHeaderSize + tableSize + dataSize)) !=
      0)
    throw std::runtime_error("cannot extend " + path);
}

// Makes the only entry of the bundle file declare `size` bytes, with a data region to match and
// the table's checksum fixed, and extends the file, sparse, to hold them: the bundle opens as far
// as its declared sizes let it.
inline void InflateEntry(const std::string& path, uint64_t offset, uint64_t size) {
  std::string error;
  auto toc = platform::bundle::ReadToc(path, offset, 0, error);
  if (!toc || toc->entries.size() != 1) throw std::runtime_error("a bundle of one entry expected: " + error);
  const platform::bundle::TocEntry& e = toc->entries[0];
  // The table: name, entry count, then the entry's path, type, name, offset and size.
  const uint64_t sizeAt = 4 + toc->bundleName.size() + 4 + 4 + e.path.size() + 1 + 4 + e.name.size() + 8;
  const uint64_t tableAt = offset + platform::bundle::kHeaderSize;
  detail::OpenFile f(path);
  detail::PatchLe(f.fd, tableAt + sizeAt, size, 8);
  detail::PatchLe(f.fd, offset + 16, e.offset + size, 8);
  std::string table(static_cast<size_t>(toc->tableSize), '\0');
  if (::pread(f.fd, table.data(), table.size(), static_cast<off_t>(tableAt)) !=
      static_cast<ssize_t>(table.size()))
    throw std::runtime_error("cannot read the table of " + path);
  detail::PatchLe(f.fd, offset + 12, platform::bundle::Crc32(table), 4);
  if (::ftruncate(f.fd, static_cast<off_t>(tableAt + toc->tableSize + e.offset + size)) != 0)
    throw std::runtime_error("cannot extend " + path);
}

}  // namespace testsupport
