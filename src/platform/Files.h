#pragma once
// Whole-file reads and writes for the app. Errors come back as the system's text (empty text:
// success); nothing here throws.
//
//   std::string err = platform::Files::WriteAtomic(path, bytes);  // temp file, fsync, rename
//
// Safe from any thread (no shared state).
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Files {
 public:
  static bool Exists(const std::string& path);
  static bool IsDirectory(const std::string& path);
  // The whole file, or nullopt with `error` set.
  static std::optional<std::string> ReadAll(const std::string& path, std::string* error = nullptr);
  // Replaces the file so that a crash leaves either the old or the new bytes, never a mix.
  static std::string WriteAtomic(const std::string& path, std::string_view bytes);
  // Creates the folder and its missing parents; new folders are private to the user.
  static std::string CreatePrivateDirectory(const std::string& path);
  static std::string Delete(const std::string& path);
};

}  // namespace platform
