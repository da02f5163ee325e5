#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ScopedUmask.h"
#include "platform/Files.h"
#include "support/EngineFixture.h"

namespace platformtest {
namespace {

using platform::Files;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Directory iteration has no defined order, so comparing the result with an ordered list is sound
// only for at most one entry. That is enough here: an extra name is a leftover temporary file.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

TEST(FilesTest, WriteAtomicReplacesTheContentAndLeavesNoTemporaryFile) {
  testsupport::TempDir dir;
  std::string path = dir.path() + "/data.bin";
  // The length is passed because the literal holds a zero byte; without it the string would end
  // after "one".
  const std::string bytes("one\0two", 7);
  // The first content is longer than the second, so overwriting in place without truncating would
  // leave a visible tail.
  EXPECT_EQ(Files::WriteAtomic(path, "a much longer first content"), "");
  EXPECT_EQ(Files::WriteAtomic(path, bytes), "");
  EXPECT_EQ(Files::ReadAll(path), bytes);
  EXPECT_THAT(Entries(dir.path()), ElementsAre("data.bin"));

  // Empty content is a valid write: the read must give an empty string, not the empty optional
  // that means failure.
  EXPECT_EQ(Files::WriteAtomic(path, ""), "");
  EXPECT_EQ(Files::ReadAll(path), "");
}

TEST(FilesTest, WriteAtomicFromSeveralThreadsLeavesOneWholeWrite) {
  testsupport::TempDir dir;
  std::string path = dir.path() + "/shared.json";
  constexpr int kThreads = 6, kRounds = 30;
  std::vector<std::string> payloads;
  // Each writer has one letter, 'a' to 'f', repeated for 64 KiB, so a mixed or cut file equals
  // none of the payloads.
  for (int t = 0; t < kThreads; ++t)
    payloads.push_back(std::string(64 * 1024, static_cast<char>('a' + t)));
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        std::string err = Files::WriteAtomic(path, payloads[t]);
        // Each thread touches only its own slot of a vector sized beforehand, so no lock is
        // needed. The checks wait until after the joins.
        if (!err.empty()) errors[t] = err;
      }
    });
  for (auto& th : threads)
    th.join();

  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(errors[t], "") << "writer " << t;
  auto text = Files::ReadAll(path);
  ASSERT_TRUE(text);
  // Which writer comes last is up to the scheduler, so any one payload is right as long as it is
  // whole.
  EXPECT_THAT(payloads, testing::Contains(*text));
  EXPECT_THAT(Entries(dir.path()), ElementsAre("shared.json"));
}

// New files and folders take 0666/0777 less the umask, as any program's do (a web server running
// as another user serves a patch folder); Private files stay 0600 whatever the umask. One path is
// written case after case: a replaced file takes the new mode, not the old file's.
TEST(FilesTest, WrittenFilesAndFoldersTakeTheUsualModeAndPrivateFilesStayPrivate) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/data.bin";
  struct Case {
    mode_t umask;
    Files::Access access;
    const char* fileMode;
    const char* folderMode;
  };
  // With umask 027 a usual file gets 0666 & ~027 = 0640 and a folder 0777 & ~027 = 0750. The
  // access choice affects only the file, so folders follow the umask in the Private cases too.
  const Case cases[] = {
      {022, Files::Access::Usual, "0644", "0755"}, {022, Files::Access::Private, "0600", "0755"},
      {027, Files::Access::Usual, "0640", "0750"}, {0, Files::Access::Usual, "0666", "0777"},
      {0, Files::Access::Private, "0600", "0777"}, {077, Files::Access::Usual, "0600", "0700"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.umask << ", case " << std::dec << n);
    ScopedUmask mask(c.umask);
    ASSERT_EQ(Files::WriteAtomic(file, "bytes", c.access), "");
    EXPECT_EQ(ModeOf(file), c.fileMode);
    // A new folder name per case, since a folder that already exists would show the mode of an
    // earlier umask. Two levels let the created parent be checked as well.
    const std::string folder = dir.path() + "/f" + std::to_string(n++) + "/sub";
    ASSERT_EQ(Files::CreateDirectories(folder), "");
    EXPECT_EQ(ModeOf(folder), c.folderMode);
    EXPECT_EQ(ModeOf(std::filesystem::path(folder).parent_path()), c.folderMode);
  }
  EXPECT_EQ(Files::ReadAll(file), "bytes");
}

TEST(FilesTest, WriteAtomicIntoAMissingFolderFails) {
  testsupport::TempDir dir;
  // The write must not create the missing parents, so the temporary folder has to stay empty.
  EXPECT_THAT(Files::WriteAtomic(dir.path() + "/no/such/file", "x"), Not(IsEmpty()));
  EXPECT_THAT(Entries(dir.path()), IsEmpty());
}

TEST(FilesTest, ReadAllOfAMissingFileOrAFolderFailsWithTheReason) {
  testsupport::TempDir dir;
  // A regular file whose read fails (even for root): it must not read as an empty file.
  std::filesystem::create_symlink("/proc/self/mem", dir.path() + "/unreadable");
  struct Case {
    std::string path;
    std::string reason;
  };
  // The reasons are the system's texts for ENOENT, EISDIR and EIO. The link to the process's
  // memory opens normally; reading from offset 0 fails because nothing is mapped at address zero.
  const Case cases[] = {
      {dir.path() + "/missing.txt", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {dir.path() + "/unreadable", "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string err;
    EXPECT_EQ(Files::ReadAll(c.path, &err), std::nullopt);
    EXPECT_EQ(err, c.reason);
    EXPECT_EQ(Files::ReadAll(c.path), std::nullopt);  // the error text is optional
  }
}

TEST(FilesTest, CreatePrivateDirectoryMakesMissingParentsPrivate) {
  testsupport::TempDir dir;
  std::string deep = dir.path() + "/a/b/c";
  EXPECT_EQ(Files::CreatePrivateDirectory(deep), "");
  // The parents are checked one by one: a private leaf under parents made with the usual mode
  // would pass a check of the leaf alone.
  for (std::string p : {dir.path() + "/a", dir.path() + "/a/b", deep}) {
    SCOPED_TRACE(p);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask removes the file type bits, which st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(Files::CreatePrivateDirectory(deep), "");  // already there

  std::string file = dir.Write("plain", "x");
  // A plain file can neither serve as a parent nor count as a folder that is already there.
  EXPECT_THAT(Files::CreatePrivateDirectory(file + "/sub"), Not(IsEmpty()));
  EXPECT_THAT(Files::CreatePrivateDirectory(file), Not(IsEmpty()));
}

TEST(FilesTest, ListFilesNamesTheFilesOfOneFolderOnly) {
  testsupport::TempDir dir;
  // Created out of order, while the expected list is sorted, so the order of the result is checked
  // too. Links are judged by their target: one to a folder is left out, one to a file stays, and
  // one to nothing is still listed.
  dir.Write("b.bin", "b");
  dir.Write("a", "a");
  dir.Write("sub/inner", "x");
  std::filesystem::create_symlink(dir.path() + "/sub", dir.path() + "/link-to-folder");
  std::filesystem::create_symlink(dir.path() + "/a", dir.path() + "/link-to-file");
  std::filesystem::create_symlink(dir.path() + "/missing", dir.path() + "/dangling");
  // The fallback makes a failed listing show up as a readable mismatch instead of an exception
  // from an empty optional.
  EXPECT_THAT(Files::ListFiles(dir.path()).value_or(std::vector<std::string>{"<failed>"}),
              ElementsAre("a", "b.bin", "dangling", "link-to-file"));
  std::string error;
  EXPECT_FALSE(Files::ListFiles(dir.path() + "/nothing", &error));
  EXPECT_EQ(error, "No such file or directory");
}

TEST(FilesTest, FreeBytesComesFromTheFileSystemOfThePath) {
  testsupport::TempDir dir;
  std::optional<uint64_t> free = Files::FreeBytes(dir.path());
  ASSERT_TRUE(free);
  // Other programs change the free space all the time, so no exact figure can be expected. The
  // test does need a disk that is not full.
  EXPECT_GT(*free, 0u);
  std::string error;
  EXPECT_FALSE(Files::FreeBytes(dir.path() + "/nothing", &error));
  EXPECT_EQ(error, "No such file or directory");
}

TEST(FilesTest, StaysInsideRefusesEveryWayOut) {
  using namespace std::string_literals;
  // A ".." component is refused wherever it stands, even in "a/../b", which would resolve inside;
  // dots within a longer name, as in "..c" or "...", are fine. The s suffix keeps the embedded
  // zero bytes: without it "ok\0" would arrive as the harmless "ok".
  const std::pair<std::string, bool> cases[] = {
      {"a/b.txt", true}, {"a..b/..c", true},     {"./a", true},        {"a/./b/", true},     {"...", true},
      {"", false},       {"..", false},          {"../a", false},      {"a/../../b", false}, {"a/..", false},
      {"a/../b", false}, {"/etc/passwd", false}, {"a/..\0/b"s, false}, {"ok\0"s, false},
  };
  for (const auto& [path, inside] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Files::StaysInside(path), inside);
  }
}

TEST(FilesTest, CombineJoinsWithExactlyTheOneSlashItAdds) {
  struct Case {
    std::string root, relative, joined;
  } cases[] = {
      {"/data/Patches", "version", "/data/Patches/version"},
      {"/data/Patches/", "version", "/data/Patches/version"},
      {"", "version", "version"},
      {"/", "a", "/a"},
      {"root", "", "root/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Files::Combine(c.root, c.relative), c.joined) << c.joined;
}

}  // namespace
}  // namespace platformtest
