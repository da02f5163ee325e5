#pragma once
// Whole-file reads and writes for the app and the content tools. Errors come back as the
// system's text (empty text: success); nothing here throws.
//
//   std::string err = platform::Files::WriteAtomic(path, bytes);  // temp file, fsync, rename
//   Files::WriteAtomic(prefsPath, json, Files::Access::Private);   // 0600 whatever the umask
//
// Modes: new files and folders take the usual mode, 0666 (folders 0777) less the process's
// umask, as any program's do, so that a patch folder can be served by a web server running as
// another user. The kernel applies the umask when the file is created with that mode; nothing
// here reads or changes the umask, so no thread can see it changed.
//
// Safe from any thread (no shared state).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Files {
 public:
  static bool Exists(const std::string& path);
  static bool IsDirectory(const std::string& path);
  // The whole file, or nullopt with `error` set.
  static std::optional<std::string> ReadAll(const std::string& path, std::string* error = nullptr);
  // Who may read a file that is written.
  enum class Access {
    Usual,    // 0666 less the umask (0644 under umask 022)
    Private,  // 0600: the user's own data (preferences)
  };
  // Replaces the file so that a crash leaves either the old or the new bytes, never a mix: a
  // temporary file in the same folder, written, fsynced, renamed over `path`. The file gets the
  // mode `access` asks for, not the mode of the file it replaces.
  static std::string WriteAtomic(const std::string& path, std::string_view bytes,
                                 Access access = Access::Usual);
  // Create the folder and its missing parents; existing folders keep their mode.
  // CreateDirectories: the usual mode (0777 less the umask). CreatePrivateDirectory: 0700.
  static std::string CreateDirectories(const std::string& path);
  static std::string CreatePrivateDirectory(const std::string& path);
  static std::string Delete(const std::string& path);
  // The names of the entries directly in `folder` that are not folders (files, and links that do
  // not lead to a folder), sorted; sub-folders are not entered. nullopt with `error` set when the
  // folder cannot be read.
  static std::optional<std::vector<std::string>> ListFiles(const std::string& folder,
                                                           std::string* error = nullptr);
  // Bytes an unprivileged writer may still use on the file system that holds `path` (statvfs);
  // nullopt with `error` set when the system cannot tell.
  static std::optional<uint64_t> FreeBytes(const std::string& path, std::string* error = nullptr);

  // `relative` below `root`, joined by one "/" unless `root` is empty or already ends in one; no
  // other check (a name from outside passes StaysInside first).
  static std::string Combine(const std::string& root, const std::string& relative);

  // Whether a path taken from content or callers names something below the folder it is joined
  // to: not empty, not absolute, no ".." component and no NUL byte (which would cut the path the
  // system sees). Names that fail it are refused, never joined.
  static bool StaysInside(std::string_view relative);
};

}  // namespace platform
