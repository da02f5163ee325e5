#include "hotupdate/BundleUtility.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <istream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "core/AppSettings.h"
#include "core/Debugger.h"
#include "hotupdate/VersionListLines.h"
#include "hotupdate/VersionUtils.h"
#include "platform/Ascii.h"
#include "platform/Engine.h"
#include "platform/ErrnoText.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace DezezOvuridIrived {
namespace {

using AppEntry::Debugger;

constexpr std::string_view kReadFailed = "Failed resolving version data: ";
// The version id each failing reader hands back, so a caller never keeps the id of an earlier list
// after a failed read.
constexpr const char* kNoVersion = "0.0.0.0";
constexpr std::string_view kFileFail = "GetMD5HashFromFile() fail,error:";
constexpr std::string_view kBytesFail = "GetMD5HashFromBytes() fail,error:";
// Large enough that the digest, not the system calls, sets the pace.
constexpr size_t kReadBlock = 1 << 20;

// --- computed constants ---

struct Statics {
  // Holds one entry, or none when the engine reports an empty data path. With none, the saving
  // functions have nowhere to write and return false.
  std::vector<std::string> roots;
  std::string localAssetBundlePath;
  // Stays nullopt when the build setting is absent, which DecryptForReader reports as an error of
  // its own. testFileUrl falls back to an empty string instead.
  std::optional<std::string> secretKey;
  std::string testFileUrl;
  std::optional<std::string> assetBundleSecret;
  std::string extensionPatchPath;
};

// The mutex and the slot are function-local statics, so they exist as soon as they are first asked
// for, even while the static objects of other source files are still being made.
std::mutex& StaticsMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<Statics>& StaticsSlot() {
  static std::unique_ptr<Statics> s;
  return s;
}

// Made in the order of the constants' table; the first line fills the root list.
const Statics& GetStatics() {
  // The lock is held while the values are computed, and std::mutex is not recursive: nothing
  // called in here may ask BundleUtility for one of these constants, or the thread would block on
  // itself.
  std::lock_guard lock(StaticsMutex());
  auto& slot = StaticsSlot();
  if (!slot) {
    auto s = std::make_unique<Statics>();
    const std::string& data = platform::App().persistentDataPath();
    if (!data.empty()) s->roots.push_back(data);
    // For a data path "/data/app" the results are "/data/app/Patches" and "/data/app/ExtPatches".
    // The root carries no trailing slash of its own here, since the suffixes begin with one.
    std::string root = s->roots.empty() ? std::string() : s->roots.front();
    s->localAssetBundlePath = root + "/Patches";
    s->secretKey = AppEntry::AppSettings::Get("SecretKey");
    s->testFileUrl = AppEntry::AppSettings::GetOr("TestFileUrl", "");
    s->assetBundleSecret = AppEntry::AppSettings::Get("AssetBundleSecret");
    s->extensionPatchPath = root + "/ExtPatches";
    // Stored last, so an exception in the lines above leaves the slot empty and the next call
    // starts over instead of seeing half-filled values.
    slot = std::move(s);
  }
  // The reference outlives the lock. That holds because the object is not changed after it is
  // stored; only the test reset destroys it, and references taken before the reset must not be
  // used after it.
  return *slot;
}

// A new engine brings a new data folder: the next test computes the constants again.
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  std::lock_guard lock(StaticsMutex());
  StaticsSlot().reset();
});

// Steps 3 and 4 of the full read, over valid UTF-8 text. Returns the failure's text, empty on
// success; entries of the lines before a failing line stay in the map.
std::string ReadEntries(std::string_view text, AssetInfoMap& map, std::string& versionID) {
  // A text without a line feed is all version id: find gives npos and substr then takes
  // everything. The caller replaces this id when a later line fails.
  versionID.assign(text.substr(0, text.find('\n')));
  // An entry line takes at least six bytes ("a\tb\t1\n"); the cap keeps a hostile text of line
  // feeds from reserving much more than its lines can fill.
  constexpr size_t kMinEntryLine = 6, kMaxReserve = size_t{1} << 20;
  // The smallest of three bounds wins. For 600 bare line feeds they are 601 by lines, 101 by bytes
  // (600 / 6 + 1) and 1048576 by the cap, so 101 places are reserved.
  map.reserve(std::min({static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
                        text.size() / kMinEntryLine + 1, kMaxReserve}));
  return VersionListLines::ForEachEntry(text, [&map](const VersionListLine& line) {
    if (map.contains(line.name)) return;  // the first line of a name wins
    map.Add(AssetInfo{std::string(line.name), std::string(line.md5), line.size,
                      static_cast<ABLocationType>(line.locationType), line.group});
  });
}

// The DES layer for the readers: the plain bytes, or nullopt with `error` set.
std::optional<std::string> DecryptForReader(std::string_view bytes, std::optional<std::string>& error) {
  const std::optional<std::string>& key = BundleUtility::SecretKey();
  if (!key) {
    error = std::string(kReadFailed) + "the DES key (build setting \"SecretKey\") is missing";
    return std::nullopt;
  }
  // The cipher reports a bad key or bad padding by throwing, while the readers report by return
  // value; the exception is turned into an error text here and goes no further.
  try {
    return BundleUtility::Decrypt(bytes, *key);
  } catch (const std::exception& e) {
    error = std::string(kReadFailed) + e.what();
    return std::nullopt;
  }
}

// Writes all bytes, replacing the file's content. Returns the failure's text, empty on success.
std::string WriteFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return detail::FileErrnoText("Could not open file", path);
  std::string err;
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = detail::FileErrnoText("Could not write file", path);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err.empty()) err = detail::FileErrnoText("Could not close file", path);
  return err;
}

// A read buffer on a page boundary: the kernel copies file data into a buffer that is not
// cache-line aligned about a quarter slower on some machines.
class ReadBuffer {
 public:
  static constexpr std::align_val_t kAlign{4096};
  ReadBuffer() : data_(static_cast<char*>(::operator new(kReadBlock, kAlign))) {}
  // Memory from the aligned operator new must go back through the aligned operator delete with the
  // same alignment; the plain form would be undefined behaviour. Copying is deleted because two
  // owners would free the block twice.
  ~ReadBuffer() { ::operator delete(data_, kAlign); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  char* get() const { return data_; }

 private:
  char* data_;
};

// Owns the descriptor from construction on and closes it on each way out of the scope, including
// an exception from the buffer allocation or the digest.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;

 private:
  int fd_;
};

// The file's MD5 in hex, or nullopt with `cause` set. No shared state: one digest, one
// descriptor and one buffer per call.
std::optional<std::string> Md5OfFile(const std::string& path, std::string& cause) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    cause = detail::FileErrnoText("Could not open file", path);
    return std::nullopt;
  }
  FdGuard guard(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  ReadBuffer buffer;
  platform::Md5 md5;
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kReadBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      cause = detail::FileErrnoText("Could not read file", path);
      return std::nullopt;
    }
    if (n == 0) break;
    md5.Update(buffer.get(), static_cast<size_t>(n));
  }
  return platform::ToHexLower(md5.Final());
}

}  // namespace

// --- constants ---

const std::string& BundleUtility::LocalAssetBundlePath() {
  return GetStatics().localAssetBundlePath;
}
const std::optional<std::string>& BundleUtility::SecretKey() {
  return GetStatics().secretKey;
}
const std::string& BundleUtility::TestFileUrl() {
  return GetStatics().testFileUrl;
}
const std::optional<std::string>& BundleUtility::AssetBundleSecret() {
  return GetStatics().assetBundleSecret;
}
const std::string& BundleUtility::ExtensionPatchPath() {
  return GetStatics().extensionPatchPath;
}

// --- version-list readers ---

bool BundleUtility::ResolveVersionData(bool isEncrypt, std::optional<std::string_view> bytes,
                                       std::shared_ptr<AssetInfoMap>& assetBundleInfos,
                                       std::string& versionID, std::optional<std::string>& error) {
  if (isEncrypt) return ResolveEncryptedVersionData(bytes, assetBundleInfos, versionID, error);
  return ResolveDecryptedVersionData(bytes, assetBundleInfos, versionID, error);
}

// A map passed in is reused, not replaced, so other holders of the same shared pointer see it
// cleared and refilled.
bool BundleUtility::ResolveDecryptedVersionData(std::optional<std::string_view> bytes,
                                                std::shared_ptr<AssetInfoMap>& assetBundleInfos,
                                                std::string& versionID, std::optional<std::string>& error) {
  // 1. An existing map is cleared, a missing one created.
  if (assetBundleInfos)
    assetBundleInfos->clear();
  else
    assetBundleInfos = std::make_shared<AssetInfoMap>();
  // 2. No bytes.
  if (!bytes || bytes->empty()) {
    error = std::string(kReadFailed) + "bytes is null";
    versionID = kNoVersion;
    return false;
  }
  // 3, 4 and 6. Read the lines; a failure keeps the entries before it.
  std::string failure;
  try {
    // Declared outside the call so that it lives as long as the decoded text, which ReadEntries
    // walks as a view.
    std::string storage;
    failure = ReadEntries(VersionListLines::DecodeUtf8(*bytes, storage), *assetBundleInfos, versionID);
  } catch (const std::exception& e) {  // out of memory
    failure = e.what();
  }
  // The map can hold entries here even though the read failed. Callers must go by the returned
  // bool, not by whether the map is empty.
  if (!failure.empty()) {
    error = std::string(kReadFailed) + failure;
    versionID = kNoVersion;
    return false;
  }
  // 5.
  error = std::nullopt;
  return true;
}

bool BundleUtility::ResolveEncryptedVersionData(std::optional<std::string_view> bytes,
                                                std::shared_ptr<AssetInfoMap>& assetBundleInfos,
                                                std::string& versionID, std::optional<std::string>& error) {
  // Null bytes go to the plain reader, which then sets the map, the id and the error in one place.
  // Empty bytes are different: they reach Decrypt, which throws on them.
  if (!bytes) return ResolveDecryptedVersionData(bytes, assetBundleInfos, versionID, error);
  std::optional<std::string> plain = DecryptForReader(*bytes, error);
  if (!plain) {
    // Leaves the map as the plain reader would on unusable input, present and empty, so callers
    // may dereference it after a failure.
    if (assetBundleInfos)
      assetBundleInfos->clear();
    else
      assetBundleInfos = std::make_shared<AssetInfoMap>();
    versionID = kNoVersion;
    return false;
  }
  return ResolveDecryptedVersionData(*plain, assetBundleInfos, versionID, error);
}

bool BundleUtility::ResolveDecryptedVersionData(std::optional<std::string_view> bytes, std::string& versionID,
                                                std::optional<std::string>& error) {
  // Only null fails here. Empty bytes succeed with an empty id, unlike in the overload that fills
  // a map, where they are an error.
  if (!bytes) {
    error = std::string(kReadFailed) + "bytes is null";
    versionID = kNoVersion;
    return false;
  }
  // LF never ends an ill-formed sequence, so decoding line 1 alone gives the same text.
  std::string storage;
  versionID.assign(VersionListLines::DecodeUtf8(bytes->substr(0, bytes->find('\n')), storage));
  error = std::nullopt;
  return true;
}

bool BundleUtility::ResolveEncryptedVersionData(std::optional<std::string_view> bytes, std::string& versionID,
                                                std::optional<std::string>& error) {
  if (!bytes) return ResolveDecryptedVersionData(bytes, versionID, error);
  // The whole list is decrypted although just its first line is needed, because the padding that
  // proves a sound decryption sits in the last block.
  std::optional<std::string> plain = DecryptForReader(*bytes, error);
  if (!plain) {
    versionID = kNoVersion;
    return false;
  }
  return ResolveDecryptedVersionData(*plain, versionID, error);
}

// --- DES layer ---

std::string BundleUtility::Decrypt(std::string_view bytes, std::string_view key) {
  // PKCS#7 output is at least one block; say so rather than rely on the cipher's wording.
  if (bytes.empty()) throw platform::PaddingError("DES: the ciphertext is empty");
  // The same bytes are passed for both key arguments. Encrypt does likewise, and the two must stay
  // in step or existing lists can no longer be read.
  platform::ByteSpan k = platform::AsBytes(key);
  platform::Bytes out = platform::DesCbcDecrypt(platform::AsBytes(bytes), k, k);
  return std::string(out.begin(), out.end());
}

std::string BundleUtility::Encrypt(std::string_view bytes, std::string_view key) {
  platform::ByteSpan k = platform::AsBytes(key);
  platform::Bytes out = platform::DesCbcEncrypt(platform::AsBytes(bytes), k, k);
  return std::string(out.begin(), out.end());
}

// --- MD5 ---

std::string BundleUtility::GetMD5HashFromFile(const std::string& filePath) {
  // Unlike the stream and buffer versions, this one does not pass failures on as exceptions: it
  // logs the cause and returns an empty string, which IsValidMD5 rejects and no real digest
  // equals.
  std::string cause;
  try {
    if (auto hex = Md5OfFile(filePath, cause)) return *hex;
  } catch (const std::exception& e) {
    cause = e.what();
  } catch (...) {
    cause = "unknown error";
  }
  platform::Log::Error(std::string(kFileFail) + cause);
  return {};
}

std::string BundleUtility::GetMD5HashFromFileStream(std::istream& stream) {
  try {
    if (stream.fail()) throw std::runtime_error("the stream is not readable");
    ReadBuffer buffer;
    platform::Md5 md5;
    while (stream) {
      // The last read usually comes up short and sets the fail bit, yet its bytes count. With 1.5
      // MiB left, the first pass hashes 1048576 bytes, the second 524288, and the loop ends.
      // Hashing starts at the stream's current position.
      stream.read(buffer.get(), kReadBlock);
      if (stream.gcount() > 0) md5.Update(buffer.get(), static_cast<size_t>(stream.gcount()));
    }
    // End of data sets the fail bit as well, so only the bad bit tells a real read error from a
    // normal end.
    if (stream.bad()) throw std::runtime_error("the stream could not be read");
    stream.clear();  // at its end and still usable, as an open stream should be
    return platform::ToHexLower(md5.Final());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(kFileFail) + e.what());
  }
}

std::string BundleUtility::GetMD5HashFromBuffer(platform::ByteSpan bytes) {
  try {
    platform::Md5 md5;
    md5.Update(bytes);
    return platform::ToHexLower(md5.Final());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(kBytesFail) + e.what());
  }
}

std::string BundleUtility::GetMD5HashFromBuffer(std::string_view bytes) {
  return GetMD5HashFromBuffer(platform::AsBytes(bytes));
}

bool BundleUtility::IsValidMD5(std::string_view text) {
  return platform::IsLowerHex(text, 32);
}

std::optional<std::string> BundleUtility::GetPlatformName() {
  const std::string& running = platform::App().platform();
  for (const char* name : {"Android", "iOS", "OSX", "Windows", "WebGL"})
    if (running == name) return running;
  return std::nullopt;
}

// --- writable paths ---

const std::vector<std::string>& BundleUtility::persistentDataPaths() {
  return GetStatics().roots;
}

std::optional<std::string> BundleUtility::persistentDataPath() {
  const auto& roots = persistentDataPaths();
  if (roots.empty()) return std::nullopt;
  return roots.front();
}

// A name that climbs out of the data folder ("..", absolute) is refused with one error.
std::optional<std::string> BundleUtility::GetPersistentFile(const std::string& relativePath) {
  if (relativePath.empty()) return std::nullopt;
  if (!platform::Files::StaysInside(relativePath)) {
    platform::Log::Error("refused a data file outside the data folder: " + relativePath);
    return std::nullopt;
  }
  for (const std::string& root : persistentDataPaths())
    if (FileExists(root, relativePath)) return platform::Files::Combine(root, relativePath);
  return std::nullopt;
}

bool BundleUtility::FileExists(const std::string& path, const std::string& relativePath) {
  return platform::Files::IsDirectory(path) &&
         platform::Files::Exists(platform::Files::Combine(path, relativePath));
}

bool BundleUtility::SaveData(const std::string& relativePath, std::string_view data) {
  if (!relativePath.empty() && !platform::Files::StaysInside(relativePath)) {
    platform::Log::Error("couldn't save data outside the data folder: " + relativePath);
    return false;
  }
  // A file that already exists is overwritten where it is. If that fails it is deleted and the
  // save starts again from the first root, so no stale or partial copy hides the new one.
  if (std::optional<std::string> path = GetPersistentFile(relativePath)) {
    std::string err = WriteFile(*path, data);
    if (err.empty()) return true;
    platform::Log::Warning("couldn't save data to: " + *path);
    platform::Log::Error(err);
    ::unlink(path->c_str());
  }
  return SaveData(relativePath, data, 0);
}

bool BundleUtility::SaveData(const std::string& relativePath, std::string_view data, size_t pathIndex) {
  if (!relativePath.empty() && !platform::Files::StaysInside(relativePath)) {
    platform::Log::Error("couldn't save data outside the data folder: " + relativePath);
    return false;
  }
  const auto& roots = persistentDataPaths();
  for (size_t i = pathIndex; i < roots.size(); ++i) {
    std::string path = platform::Files::Combine(roots[i], relativePath);
    std::string folder = std::filesystem::path(path).parent_path().string();
    std::string err;
    if (!folder.empty() && !platform::Files::IsDirectory(folder)) {
      platform::Log::Info("creating directory: " + folder);
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec) err = "Could not create directory '" + folder + "': " + ec.message();
    }
    if (err.empty()) err = WriteFile(path, data);
    if (err.empty()) return true;
    platform::Log::Warning("couldn't save data to: " + path);
    platform::Log::Error(err);
    ::unlink(path.c_str());
  }
  platform::Log::Warning("couldn't save data to any persistent data path");
  return false;
}

std::optional<std::string> BundleUtility::GetPersistentDataPath(const std::vector<std::string>& components) {
  std::string path;
  for (const std::string& c : components)
    path.append("/").append(c);  // not "/" + c: GCC 12 warns falsely (-Wrestrict) on that at -O3
  if (path.empty()) path = "/";
  try {
    // Only the last folder is ever created. For {"data", "app"} the path is "/data/app", and a
    // missing "/data" gives nullopt instead of a new tree.
    std::string parent = std::filesystem::path(path).parent_path().string();
    if (!platform::Files::IsDirectory(parent)) return std::nullopt;
    if (!platform::Files::IsDirectory(path)) {
      platform::Log::Info("creating directory: " + path);
      std::filesystem::create_directory(path);
    }
    if (IsDirectoryWritable(path)) return path;
    platform::Log::Warning("persistent data path not writable: " + path);
  } catch (const std::exception& e) {
    platform::Log::Error(e.what());
  }
  return std::nullopt;
}

bool BundleUtility::IsDirectoryWritable(const std::string& path) {
  if (!platform::Files::IsDirectory(path)) return false;
  std::string probe = platform::Files::Combine(path, ".writable-XXXXXX");
  int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool closed = ::close(fd) == 0;
  bool deleted = ::unlink(probe.c_str()) == 0;
  return closed && deleted;
}

std::optional<std::string> BundleUtility::persistentDataPathInternal() {
  return platform::App().persistentDataPath();
}

std::optional<std::string> BundleUtility::persistentDataPathExternal() {
  return std::nullopt;
}

// --- other ---

bool BundleUtility::ResolveVersionInfos(std::optional<std::string_view> text,
                                        std::vector<std::string>& versionInfos,
                                        std::optional<std::string>& error) {
  versionInfos.clear();
  if (!text) {
    error = std::string(kReadFailed) + "text is null";
    return false;
  }
  std::unordered_set<std::string_view> seen;
  size_t pos = 0;
  for (;;) {
    size_t end = text->find('\n', pos);
    std::string_view line = text->substr(pos, end == std::string_view::npos ? end : end - pos);
    if (!line.empty()) {
      const std::string_view trimmed = platform::TrimAscii(line);
      if (seen.insert(trimmed).second) versionInfos.emplace_back(trimmed);
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  error = std::nullopt;
  return true;
}

bool BundleUtility::CheckZipFile(std::shared_ptr<AssetInfoMap>& zipAssetInfos) {
  if (zipAssetInfos)
    zipAssetInfos->clear();
  else
    zipAssetInfos = std::make_shared<AssetInfoMap>();
  const std::string& store = LocalAssetBundlePath();
  const std::string file = store + "/" + VersionFileName;
  if (!platform::Files::Exists(file)) {
    Debugger::LogError(platform::Format("File dosen't exist: {0}", VersionFileName));
    return false;
  }
  std::string readError;
  std::optional<std::string> bytes = platform::Files::ReadAll(file, &readError);
  std::shared_ptr<AssetInfoMap> infos;
  std::string versionID;
  std::optional<std::string> error;
  if (!bytes) error = std::string(kReadFailed) + readError;
  // A failed file read short-circuits the test, so its own error text is the one logged and the
  // list reader is not run on missing bytes.
  if (!bytes || !ResolveEncryptedVersionData(*bytes, infos, versionID, error)) {
    Debugger::LogError(platform::Format("resolve local version file failed: {0}", error.value_or("")));
    return false;
  }
  for (const AssetInfo& info : *infos) {
    const std::string& name = info.AssetBundleName;
    if (!name.ends_with(".zip")) continue;
    // The MD5 becomes a file name: a list never chooses a path outside the store.
    if (!IsValidMD5(info.MD5)) {
      Debugger::LogError(platform::Format("CheckZipFile: {0} has no valid MD5; skipped", name));
      continue;
    }
    if (platform::Files::Exists(platform::Format("{0}/{1}", store, info.MD5))) zipAssetInfos->Add(info);
  }
  // True means the list was read and none of its valid zip entries is in the store. False covers
  // both a failed read, with an empty map, and zips found, with a filled map; the map tells the
  // two apart.
  return zipAssetInfos->empty();
}

void BundleUtility::PrintAssetBundleInfos(const AssetInfoMap* entries) {
  if (!entries) return;
  std::string text = "PrintAssetBundleInfos";
  for (const AssetInfo& info : *entries)
    text += platform::Format("name: {0}, MD5: {1}, size: {2}\n", info.AssetBundleName, info.MD5, info.Size);
  Debugger::Log(text);
}

// Guards against a text that parses but is no usable list: a null or empty map is refused, and so
// is a first line that is not a version.
bool BundleUtility::IsAcceptableVersionList(const std::shared_ptr<AssetInfoMap>& assetBundleInfos,
                                            std::string_view versionID) {
  return assetBundleInfos && !assetBundleInfos->empty() && VersionUtils::IsVersionText(versionID);
}

std::string detail::FileErrnoText(const char* what, const std::string& path) {
  const int error = errno;
  return std::string(what) + " '" + path + "': " + platform::ErrnoText(error);
}

}  // namespace DezezOvuridIrived
