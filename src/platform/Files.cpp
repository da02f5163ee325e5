#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform {
namespace {
std::string ErrnoText() {
  return std::strerror(errno);
}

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
}  // namespace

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
    std::string text = ErrnoText();
    ::close(fd);
    return fail(text);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail("Is a directory");
  }
  // A read error must never pass for a short or empty file.
  std::string out;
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

std::string Files::WriteAtomic(const std::string& path, std::string_view bytes) {
  std::filesystem::path target(path);
  std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // A unique name per call: two writers of one file (threads of one process) must not share it.
  std::string tmp = path + ".tmp.XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return ErrnoText();
  std::string err = WriteAllFd(fd, bytes);
  if (err.empty() && ::fsync(fd) != 0) err = ErrnoText();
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

std::string Files::CreatePrivateDirectory(const std::string& path) {
  if (IsDirectory(path)) return "";
  std::filesystem::path p(path);
  std::string err;
  std::filesystem::path cur;
  for (auto& part : p) {
    cur /= part;
    if (cur.empty() || IsDirectory(cur.string())) continue;
    if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoText();
  }
  return IsDirectory(path) ? "" : "not a directory";
}

std::string Files::Delete(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ErrnoText();
  return "";
}

}  // namespace platform
