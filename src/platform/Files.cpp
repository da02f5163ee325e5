/*
 * Reads, replaces, lists and deletes files through POSIX calls and hands system failures back as
 * text. Where a function returns a string, "" means success; where it returns an optional, nullopt
 * means failure and `error`, if given, holds the reason. A file is replaced by filling a temporary
 * neighbour and renaming it over the target, so a reader finds either the old content or the new.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/ErrnoText.h"

namespace platform {
namespace {
// One write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4
// with 6 left.
std::string WriteAllFd(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoText();
    }
    done += static_cast<size_t>(n);
  }
  return "";
}

// Creates `path` + ".tmp." + a random suffix, open for writing, with `mode` less the umask (the
// kernel applies it; mkostemp would always give 0600). The suffix is unique per call, so two
// writers of one file (threads of one process) never share a temporary file. -1 with errno set.
int CreateTemporary(const std::string& path, mode_t mode, std::string& tmp) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      if (errno == EINTR) continue;
      return -1;
    }
    tmp = path + ".tmp.";
    for (unsigned char r : random)
      tmp += kDigits[r % 36];
    // O_EXCL makes a taken name fail with EEXIST, which draws a new suffix; any other error goes
    // straight back with errno intact.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Builds the path up part by part: "a/b/c" tries "a", "a/b", "a/b/c". `mode` applies to folders
// made here; existing ones keep theirs.
std::string MakeDirectories(const std::string& path, mode_t mode) {
  if (Files::IsDirectory(path)) return "";
  std::filesystem::path cur;
  for (auto& part : std::filesystem::path(path)) {
    cur /= part;
    if (cur.empty() || Files::IsDirectory(cur.string())) continue;
    // EEXIST is no failure, as another thread or process may have made the folder since the check.
    // If a plain file holds the name, the final check reports it.
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return ErrnoText();
  }
  return Files::IsDirectory(path) ? "" : "not a directory";
}
}  // namespace

std::string Files::Combine(const std::string& root, const std::string& relative) {
  if (root.empty()) return relative;
  if (root.back() == '/') return root + relative;
  return root + "/" + relative;
}

// stat follows links, so a link to a regular file counts, while a folder or a dangling link does
// not.
bool Files::Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Files::IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> Files::ReadAll(const std::string& path, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<std::string> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(ErrnoText());
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Taken before close, which may overwrite errno.
    std::string text = ErrnoText();
    ::close(fd);
    return fail(text);
  }
  // Opening a folder read-only succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail("Is a directory");
  }
  // A read error must never pass for a short or empty file.
  std::string out;
  // The size is only a hint for the allocation; the loop reads until end of file, even if the file
  // grew or reports size 0.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string text = ErrnoText();
      ::close(fd);
      return fail(text);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string Files::WriteAtomic(const std::string& path, std::string_view bytes, Access access) {
  std::filesystem::path target(path);
  std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string tmp;
  // With umask 022, 0666 gives 0644. The target ends up with this mode, not that of the file it
  // replaces.
  int fd = CreateTemporary(path, access == Access::Private ? 0600 : 0666, tmp);
  if (fd < 0) return ErrnoText();
  std::string err = WriteAllFd(fd, bytes);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (err.empty() && ::fsync(fd) != 0) err = ErrnoText();
  // Closes even after a failure, but the first error is the one kept.
  if (::close(fd) != 0 && err.empty()) err = ErrnoText();
  if (err.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) err = ErrnoText();
  if (!err.empty()) {
    ::unlink(tmp.c_str());
    return err;
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return "";
}

std::string Files::CreateDirectories(const std::string& path) {
  return MakeDirectories(path, 0777);
}

std::string Files::CreatePrivateDirectory(const std::string& path) {
  return MakeDirectories(path, 0700);
}

std::string Files::Delete(const std::string& path) {
  // A file that is already gone counts as deleted.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ErrnoText();
  return "";
}

std::optional<std::vector<std::string>> Files::ListFiles(const std::string& folder, std::string* error) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (error) *error = ErrnoText();
    return std::nullopt;
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and errno alone tells them apart. It is
  // cleared again after each entry because IsDirectory may set it.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // d_type is not filled on every file system: ask the inode when it is unknown or a link.
    bool folderEntry = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
      folderEntry = IsDirectory(folder + "/" + name);
    if (!folderEntry) names.push_back(name);
    errno = 0;
  }
  const int readErrno = errno;
  ::closedir(dir);
  if (readErrno != 0) {
    if (error) *error = ErrnoText(readErrno);
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<uint64_t> Files::FreeBytes(const std::string& path, std::string* error) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) {
    if (error) *error = ErrnoText();
    return std::nullopt;
  }
  // Widened before multiplying, so the product is computed in 64 bits: 1000 blocks of 4096 give
  // 4096000.
  return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

// Judges the text alone: "a/../b" is refused although it would resolve inside, while "a..b" passes
// because only a whole ".." part counts.
bool Files::StaysInside(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos)
    return false;
  for (size_t at = 0; at <= relative.size();) {
    size_t slash = relative.find('/', at);
    if (slash == std::string_view::npos) slash = relative.size();
    if (relative.substr(at, slash - at) == "..") return false;
    at = slash + 1;
  }
  return true;
}

}  // namespace platform
