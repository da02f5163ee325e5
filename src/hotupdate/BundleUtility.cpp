#include "hotupdate/BundleUtility.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "core/AppSettings.h"
#include "core/Debugger.h"
#include "hotupdate/VersionUtils.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace DezezOvuridIrived {
namespace {

using AppEntry::Debugger;

constexpr std::string_view kReadFailed = "Failed resolving version data: ";
constexpr const char* kNoVersion = "0.0.0.0";
constexpr std::string_view kFileFail = "GetMD5HashFromFile() fail,error:";
constexpr std::string_view kBytesFail = "GetMD5HashFromBytes() fail,error:";
// Large enough that the digest, not the system calls, sets the pace.
constexpr size_t kReadBlock = 1 << 20;

// --- computed constants ---

struct Statics {
  std::vector<std::string> roots;
  std::string localAssetBundlePath;
  std::optional<std::string> secretKey;
  std::string testFileUrl;
  std::optional<std::string> assetBundleSecret;
  std::string extensionPatchPath;
};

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
  std::lock_guard lock(StaticsMutex());
  auto& slot = StaticsSlot();
  if (!slot) {
    auto s = std::make_unique<Statics>();
    const std::string& data = platform::App().persistentDataPath();
    if (!data.empty()) s->roots.push_back(data);
    std::string root = s->roots.empty() ? std::string() : s->roots.front();
    s->localAssetBundlePath = root + "/Patches";
    s->secretKey = AppEntry::AppSettings::Get("SecretKey");
    s->testFileUrl = AppEntry::AppSettings::GetOr("TestFileUrl", "");
    s->assetBundleSecret = AppEntry::AppSettings::Get("AssetBundleSecret");
    s->extensionPatchPath = root + "/ExtPatches";
    slot = std::move(s);
  }
  return *slot;
}

// A new engine brings a new data folder: the next test computes the constants again.
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  std::lock_guard lock(StaticsMutex());
  StaticsSlot().reset();
});

// --- text helpers ---

// Decodes as UTF-8 the way the lists were always read: each ill-formed sequence (its maximal
// well-formed prefix) becomes U+FFFD. Valid input is returned as it is, without a copy.
std::string_view DecodeUtf8(std::string_view in, std::string& storage) {
  auto validLength = [&](size_t i, size_t& bad) -> size_t {
    auto c = static_cast<unsigned char>(in[i]);
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c == 0xE0) {
      need = 2, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      need = 2;
    } else if (c == 0xED) {
      need = 2, hi = 0x9F;  // no surrogates
    } else if (c == 0xF0) {
      need = 3, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      need = 3;
    } else if (c == 0xF4) {
      need = 3, hi = 0x8F;
    } else {
      bad = 1;
      return 0;
    }
    size_t j = 1;
    for (; j <= need && i + j < in.size(); ++j) {
      auto d = static_cast<unsigned char>(in[i + j]);
      if (d < (j == 1 ? lo : 0x80) || d > (j == 1 ? hi : 0xBF)) break;
    }
    if (j > need) return need + 1;
    bad = j;
    return 0;
  };

  size_t i = 0;
  size_t bad = 0;
  while (i < in.size()) {
    // Lists are nearly all ASCII: skip eight such bytes at a time.
    if (uint64_t word;
        i + 8 <= in.size() && (std::memcpy(&word, in.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = validLength(i, bad);
    if (n == 0) break;
    i += n;
  }
  if (i == in.size()) return in;

  storage.assign(in.substr(0, i));
  while (i < in.size()) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      storage.push_back(in[i++]);
      continue;
    }
    size_t n = validLength(i, bad);
    if (n) {
      storage.append(in.substr(i, n));
      i += n;
    } else {
      storage.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return storage;
}

// White space as the number rules count it: TAB, LF, VT, FF, CR and space.
bool IsWhite(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A short printable form of a field for error texts.
std::string Quote(std::string_view s) {
  constexpr size_t kMax = 32;
  bool cut = s.size() > kMax;
  if (cut) {
    size_t n = kMax;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
      --n;  // keep characters whole
    s = s.substr(0, n);
  }
  std::string out = "\"";
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out + (cut ? "...\"" : "\"");
}

// A decimal 32-bit signed number with optional sign and surrounding white space.
// Returns the failure's text, empty on success.
std::string ParseInt32(std::string_view s, int32_t& out) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && IsWhite(s[i]))
    ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t digits = i;
  int64_t value = 0;
  bool overflow = false;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (!overflow) value = value * 10 + (s[i] - '0');
    if (value > int64_t{1} << 31) overflow = true;
  }
  const bool hadDigits = i > digits;
  while (i < n && IsWhite(s[i]))
    ++i;
  if (!hadDigits || i != n) return " is not a decimal integer";
  if (negative) value = -value;
  if (overflow || value > INT32_MAX || value < INT32_MIN) return " is outside the 32-bit range";
  out = static_cast<int32_t>(value);
  return {};
}

// An entry read from a line, before it goes into the map.
struct PendingEntry {
  // The name's first 32 bytes, big-endian and zero-padded: comparing these orders entries as
  // their names compare (ties aside) without reading the text, which for a large list is far
  // from the cache.
  uint64_t prefix[4];
  std::string_view name;
  std::string_view md5;
  int32_t numbers[3];  // size, location type, group
};

void SetPrefix(PendingEntry& e) {
  unsigned char bytes[sizeof e.prefix] = {};
  std::memcpy(bytes, e.name.data(), std::min(e.name.size(), sizeof bytes));
  for (size_t w = 0; w < 4; ++w) {
    uint64_t v = 0;
    for (size_t b = 0; b < 8; ++b)
      v = (v << 8) | bytes[w * 8 + b];
    e.prefix[w] = v;
  }
}

bool NameLess(const PendingEntry& a, const PendingEntry& b) {
  for (size_t w = 0; w < 4; ++w)
    if (a.prefix[w] != b.prefix[w]) return a.prefix[w] < b.prefix[w];
  return a.name < b.name;
}

// Adds the entries in name order, so that each insertion lands at the end of the tree and the
// nodes are made in order; inserting in file order chases pointers through the whole tree for
// every line (a 50k list read about four times slower). The order only saves the search:
// emplace_hint is correct for any hint. The sort is stable, so among lines of one name the
// first stays first and wins, as it does in file order.
void AddEntries(std::vector<PendingEntry>& pending, AssetInfoMap& map) {
  if (!std::is_sorted(pending.begin(), pending.end(), NameLess))
    std::stable_sort(pending.begin(), pending.end(), NameLess);
  const std::string_view* previous = nullptr;
  for (const PendingEntry& e : pending) {
    if (previous && *previous == e.name) continue;
    previous = &e.name;
    AssetInfo info{std::string(e.name), std::string(e.md5), e.numbers[0],
                   static_cast<ABLocationType>(e.numbers[1]), e.numbers[2]};
    map.emplace_hint(map.end(), std::string(e.name), std::move(info));  // keeps an existing name
  }
  pending.clear();
}

// Steps 3 and 4 of the full read, over valid UTF-8 text. Returns the failure's text, empty on
// success; entries of the lines before a failing line stay in the map.
std::string ReadEntries(std::string_view text, AssetInfoMap& map, std::string& versionID) {
  versionID.assign(text.substr(0, text.find('\n')));
  static constexpr const char* kFieldNames[] = {"", "", "size", "location type", "group"};
  std::vector<PendingEntry> pending;
  pending.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t pos = 0;
  for (int lineNo = 1;; ++lineNo) {
    const size_t end = text.find('\n', pos);
    const std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);

    std::string_view fields[5];
    int count = 0;
    for (size_t p = 0;;) {
      const size_t tab = line.find('\t', p);
      fields[count++] = line.substr(p, tab == std::string_view::npos ? tab : tab - p);
      if (tab == std::string_view::npos) break;
      p = tab + 1;
      if (count == 5) {  // a sixth field exists; it and the rest are ignored
        ++count;
        break;
      }
    }

    if (count >= 3) {
      // Every number of the line is parsed before its name is looked at.
      PendingEntry entry{{0, 0, 0, 0}, fields[0], fields[1], {0, 0, 0}};
      for (int k = 2; k < std::min(count, 5); ++k) {
        std::string failure = ParseInt32(fields[k], entry.numbers[k - 2]);
        if (!failure.empty()) {
          AddEntries(pending, map);
          return platform::Format("line {0}: the {1} {2}", lineNo, kFieldNames[k], Quote(fields[k])) +
                 failure;
        }
      }
      SetPrefix(entry);
      pending.push_back(entry);
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  AddEntries(pending, map);
  return {};
}

// The DES layer for the readers: the plain bytes, or nullopt with `error` set.
std::optional<std::string> DecryptForReader(std::string_view bytes, std::optional<std::string>& error) {
  const std::optional<std::string>& key = BundleUtility::SecretKey();
  if (!key) {
    error = std::string(kReadFailed) + "the DES key (build setting \"SecretKey\") is missing";
    return std::nullopt;
  }
  try {
    return BundleUtility::Decrypt(bytes, *key);
  } catch (const std::exception& e) {
    error = std::string(kReadFailed) + e.what();
    return std::nullopt;
  }
}

std::string Combine(const std::string& root, const std::string& relative) {
  if (root.empty()) return relative;
  if (root.back() == '/') return root + relative;
  return root + "/" + relative;
}

std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " '" + path + "': " + std::strerror(errno);
}

// Writes all bytes, replacing the file's content. Returns the failure's text, empty on success.
std::string WriteFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return ErrnoText("Could not open file", path);
  std::string err;
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = ErrnoText("Could not write file", path);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err.empty()) err = ErrnoText("Could not close file", path);
  return err;
}

// A read buffer on a page boundary: the kernel copies file data into a buffer that is not
// cache-line aligned about a quarter slower on some machines.
class ReadBuffer {
 public:
  static constexpr std::align_val_t kAlign{4096};
  ReadBuffer() : data_(static_cast<char*>(::operator new(kReadBlock, kAlign))) {}
  ~ReadBuffer() { ::operator delete(data_, kAlign); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  char* get() const { return data_; }

 private:
  char* data_;
};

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
    cause = ErrnoText("Could not open file", path);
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
      cause = ErrnoText("Could not read file", path);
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
    std::string storage;
    failure = ReadEntries(DecodeUtf8(*bytes, storage), *assetBundleInfos, versionID);
  } catch (const std::exception& e) {  // out of memory
    failure = e.what();
  }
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
  if (!bytes) return ResolveDecryptedVersionData(bytes, assetBundleInfos, versionID, error);
  std::optional<std::string> plain = DecryptForReader(*bytes, error);
  if (!plain) {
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
  if (!bytes) {
    error = std::string(kReadFailed) + "bytes is null";
    versionID = kNoVersion;
    return false;
  }
  // LF never ends an ill-formed sequence, so decoding line 1 alone gives the same text.
  std::string storage;
  versionID.assign(DecodeUtf8(bytes->substr(0, bytes->find('\n')), storage));
  error = std::nullopt;
  return true;
}

bool BundleUtility::ResolveEncryptedVersionData(std::optional<std::string_view> bytes, std::string& versionID,
                                                std::optional<std::string>& error) {
  if (!bytes) return ResolveDecryptedVersionData(bytes, versionID, error);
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
      stream.read(buffer.get(), kReadBlock);
      if (stream.gcount() > 0) md5.Update(buffer.get(), static_cast<size_t>(stream.gcount()));
    }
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
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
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

std::optional<std::string> BundleUtility::GetPersistentFile(const std::string& relativePath) {
  if (relativePath.empty()) return std::nullopt;
  for (const std::string& root : persistentDataPaths())
    if (FileExists(root, relativePath)) return Combine(root, relativePath);
  return std::nullopt;
}

bool BundleUtility::FileExists(const std::string& path, const std::string& relativePath) {
  return platform::Files::IsDirectory(path) && platform::Files::Exists(Combine(path, relativePath));
}

bool BundleUtility::SaveData(const std::string& relativePath, std::string_view data) {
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
  const auto& roots = persistentDataPaths();
  for (size_t i = pathIndex; i < roots.size(); ++i) {
    std::string path = Combine(roots[i], relativePath);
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
    path += "/" + c;
  if (path.empty()) path = "/";
  try {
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
  std::string probe = Combine(path, ".writable-XXXXXX");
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
      size_t b = 0, e = line.size();
      while (b < e && IsWhite(line[b]))
        ++b;
      while (e > b && IsWhite(line[e - 1]))
        --e;
      std::string_view trimmed = line.substr(b, e - b);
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
  if (!bytes || !ResolveEncryptedVersionData(*bytes, infos, versionID, error)) {
    Debugger::LogError(platform::Format("resolve local version file failed: {0}", error.value_or("")));
    return false;
  }
  for (const auto& [name, info] : *infos) {
    if (!name.ends_with(".zip")) continue;
    // The MD5 becomes a file name: a list never chooses a path outside the store.
    if (!IsValidMD5(info.MD5)) {
      Debugger::LogError(platform::Format("CheckZipFile: {0} has no valid MD5; skipped", name));
      continue;
    }
    if (platform::Files::Exists(platform::Format("{0}/{1}", store, info.MD5)))
      zipAssetInfos->emplace(name, info);
  }
  return zipAssetInfos->empty();
}

void BundleUtility::PrintAssetBundleInfos(const AssetInfoMap* entries) {
  if (!entries) return;
  std::string text = "PrintAssetBundleInfos";
  for (const auto& [name, info] : *entries)
    text += platform::Format("name: {0}, MD5: {1}, size: {2}\n", name, info.MD5, info.Size);
  Debugger::Log(text);
}

bool BundleUtility::IsAcceptableVersionList(const std::shared_ptr<AssetInfoMap>& assetBundleInfos,
                                            std::string_view versionID) {
  return assetBundleInfos && !assetBundleInfos->empty() && VersionUtils::IsVersionText(versionID);
}

}  // namespace DezezOvuridIrived
