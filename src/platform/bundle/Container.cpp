#include "platform/bundle/Container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <unordered_map>

#include "platform/Ascii.h"
#include "platform/ErrnoText.h"
#include "platform/Files.h"
#include "platform/bundle/Binary.h"

namespace platform::bundle {

namespace {

using detail::Reader;
using detail::Writer;

// The path an asset is stored under.
std::string StoredPath(const AssetData& a) {
  return a.path.empty() ? "assets/" + AsciiLower(a.name) : AsciiLower(a.path);
}

std::string Hex32(uint32_t v) {
  // "0x", eight digits and the terminating zero make 11.
  char buf[11];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// The field order and widths are the format: ParseTable reads them back in exactly this order, so
// a change here needs the same change there and a new format version.
std::string SerializeTable(const BundleContent& content, const std::vector<TocEntry>& entries) {
  Writer w;
  w.Str(content.name);
  w.U32(static_cast<uint32_t>(entries.size()));
  for (const TocEntry& e : entries) {
    w.Str(e.path);
    w.U8(static_cast<uint8_t>(e.type));
    w.Str(e.name);
    w.U64(e.offset);
    w.U64(e.size);
    w.U32(e.crc);
  }
  w.Strs(content.dependencies);
  w.U32(static_cast<uint32_t>(content.references.size()));
  for (const AssetReference& r : content.references) {
    w.Str(r.bundle);
    w.Str(r.asset);
  }
  w.U32(static_cast<uint32_t>(content.scenes.size()));
  for (const SceneDesc& s : content.scenes) {
    w.Str(s.name);
    detail::WriteObjects(w, s.objects);
  }
  w.U8(content.manifest ? 1 : 0);
  if (content.manifest) {
    w.U32(static_cast<uint32_t>(content.manifest->size()));
    for (const ManifestEntry& m : *content.manifest) {
      w.Str(m.bundle);
      w.Strs(m.dependencies);
    }
  }
  return std::move(w.bytes());
}

// The table's entries for the assets, laid out one after another in the data region; their
// CRCs only when asked (the table's size does not depend on them).
std::vector<TocEntry> MakeEntries(const BundleContent& content, bool withCrc) {
  std::vector<TocEntry> entries;
  entries.reserve(content.assets.size());
  uint64_t offset = 0;
  for (const AssetData& a : content.assets) {
    TocEntry e;
    e.path = StoredPath(a);
    e.type = a.type;
    e.name = a.name;
    e.offset = offset;
    e.size = a.bytes.size();
    e.crc = withCrc ? Crc32(a.bytes) : 0;
    offset += e.size;
    entries.push_back(std::move(e));
  }
  return entries;
}

bool ParseTable(std::string_view table, Toc& toc, std::string& error) {
  Reader r(table);
  auto fail = [&] {
    error = "damaged table of contents: " + r.error();
    return false;
  };
  if (!r.Str(toc.bundleName)) return fail();
  if (toc.bundleName.empty()) return r.Fail("the bundle has no name"), fail();
  uint32_t n = 0;
  // path, type, name, offset, size, crc
  if (!r.Count(n, 4 + 1 + 4 + 8 + 8 + 4)) return fail();
  toc.entries.resize(n);
  for (TocEntry& e : toc.entries) {
    uint8_t type = 0;
    if (!r.Str(e.path) || !r.U8(type) || !r.Str(e.name) || !r.U64(e.offset) || !r.U64(e.size) ||
        !r.U32(e.crc))
      return fail();
    if (!IsKnownAssetType(type))
      return r.Fail("an entry has the unknown type " + std::to_string(type)), fail();
    e.type = static_cast<AssetType>(type);
    if (e.name.empty()) return r.Fail("an entry has no name"), fail();
    // Both compared in 64 bits without adding, so no sum can wrap.
    if (e.offset > toc.dataSize || e.size > toc.dataSize - e.offset)
      return r.Fail("entry '" + e.name + "' lies outside the data region"), fail();
    if (e.size > kMaxEntrySize)
      return r.Fail("entry '" + e.name + "' declares " + std::to_string(e.size) +
                    " bytes, more than an asset may have (" + std::to_string(kMaxEntrySize) + ")"),
             fail();
  }
  if (!r.Strs(toc.dependencies)) return fail();
  if (!r.Count(n, 8)) return fail();
  toc.references.resize(n);
  for (AssetReference& ref : toc.references)
    if (!r.Str(ref.bundle) || !r.Str(ref.asset)) return fail();
  if (!r.Count(n, 8)) return fail();
  toc.scenes.resize(n);
  for (SceneDesc& s : toc.scenes)
    if (!r.Str(s.name) || !detail::ReadObjects(r, s.objects)) return fail();
  uint8_t hasManifest = 0;
  if (!r.U8(hasManifest)) return fail();
  if (hasManifest > 1) return r.Fail("bad manifest flag"), fail();
  if (hasManifest) {
    if (!r.Count(n, 8)) return fail();
    toc.manifest.emplace(n);
    for (ManifestEntry& m : *toc.manifest)
      if (!r.Str(m.bundle) || !r.Strs(m.dependencies)) return fail();
  }
  if (!r.atEnd()) return r.Fail("bytes are left over after the table"), fail();
  for (const TocEntry& e : toc.entries)
    if (e.type == AssetType::Manifest && !toc.manifest)
      return r.Fail("manifest entry '" + e.name + "' without manifest data"), fail();
  return true;
}

// Reads `n` bytes at `at`; false when fewer are there.
using ReadAt = std::function<bool(uint64_t at, uint64_t n, std::string& out)>;

std::unique_ptr<Toc> ParseContainer(uint64_t fileSize, uint64_t offset, uint32_t expectedCrc,
                                    const ReadAt& read, std::string& error) {
  if (offset > fileSize || fileSize - offset < kHeaderSize) {
    error = "too short for a bundle (" + std::to_string(fileSize) + " bytes, container expected at byte " +
            std::to_string(offset) + ")";
    return nullptr;
  }
  std::string header;
  if (!read(offset, kHeaderSize, header)) {
    error = "cannot read the header";
    return nullptr;
  }
  if (std::string_view(header).substr(0, 4) != kMagic) {
    error = "not a bundle (bad magic)";
    return nullptr;
  }
  Reader h(std::string_view(header).substr(4));
  auto toc = std::make_unique<Toc>();
  uint16_t flags = 0;
  uint32_t tableSize = 0;
  h.U16(toc->formatVersion);
  h.U16(flags);
  h.U32(tableSize);
  h.U32(toc->crc);
  h.U64(toc->dataSize);
  toc->tableSize = tableSize;
  if (toc->formatVersion != kFormatVersion) {
    error = "unsupported format version " + std::to_string(toc->formatVersion);
    return nullptr;
  }
  if (flags != 0) {
    error = "unknown header flags " + std::to_string(flags);
    return nullptr;
  }
  if (toc->tableSize > kMaxTableSize) {
    error = "a table of contents of " + std::to_string(toc->tableSize) +
            " bytes is declared, more than a bundle may have (" + std::to_string(kMaxTableSize) + ")";
    return nullptr;
  }
  const uint64_t avail = fileSize - offset - kHeaderSize;
  if (toc->tableSize > avail) {
    error = "truncated table of contents (" + std::to_string(toc->tableSize) + " bytes declared, " +
            std::to_string(avail) + " present)";
    return nullptr;
  }
  if (toc->dataSize > avail - toc->tableSize) {
    error = "truncated data (" + std::to_string(toc->dataSize) + " bytes declared, " +
            std::to_string(avail - toc->tableSize) + " present)";
    return nullptr;
  }
  std::string table;
  if (!read(offset + kHeaderSize, toc->tableSize, table)) {
    error = "cannot read the table of contents";
    return nullptr;
  }
  if (Crc32(table) != toc->crc) {
    error = "table checksum mismatch";
    return nullptr;
  }
  if (expectedCrc != 0 && expectedCrc != toc->crc) {
    error = "CRC mismatch (expected " + std::to_string(expectedCrc) + ", table has " +
            std::to_string(toc->crc) + ")";
    return nullptr;
  }
  if (!ParseTable(table, *toc, error)) return nullptr;
  return toc;
}

// Owns one descriptor and closes it on every return path. It may hold -1 after a failed open;
// copying is deleted because two owners would close the same descriptor twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Fills `out` with exactly `n` bytes or returns false, in which case its contents are unusable.
// Reading by position leaves the descriptor's file offset alone.
bool PRead(int fd, uint64_t at, uint64_t n, std::string& out) {
  out.assign(static_cast<size_t>(n), '\0');
  uint64_t done = 0;
  // A read may deliver less than asked: if 4 of 10 bytes arrive, the next round asks for 6 at `at
  // + 4`. An interrupted call is repeated; a result of 0 means the file ended early.
  while (done < n) {
    ssize_t got =
        ::pread(fd, out.data() + done, static_cast<size_t>(n - done), static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

// Opens a regular file for reading; -1 with `error` set otherwise.
int OpenRegular(const std::string& path, uint64_t& size, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = ErrnoText();
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "is a folder, not a bundle file";
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "is not a regular file";
    return -1;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoText();
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "changed while it was opened";
    ::close(fd);
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

// The inversions at both ends let a result be passed back in to continue: Crc32(b, Crc32(a))
// equals the CRC of a followed by b. VerifyPayload relies on this. Empty input returns `crc`
// unchanged.
uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (char ch : bytes)
    crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xff] ^ (crc >> 8);
  return ~crc;
}

std::string CheckContent(const BundleContent& content) {
  std::unordered_map<std::string, std::vector<size_t>> byPath;
  for (size_t i = 0; i < content.assets.size(); ++i) {
    const AssetData& a = content.assets[i];
    if (a.bytes.size() > kMaxEntrySize)
      return "bundle '" + content.name + "': asset '" + a.name + "' has " + std::to_string(a.bytes.size()) +
             " bytes, more than an asset may have (" + std::to_string(kMaxEntrySize) + ")";
    std::vector<size_t>& same = byPath[StoredPath(a)];
    for (size_t j : same) {
      const AssetData& b = content.assets[j];
      if (BaseType(a.type) != BaseType(b.type)) continue;
      return "bundle '" + content.name + "': assets '" + b.name + "' (" + std::string(AssetTypeName(b.type)) +
             ") and '" + a.name + "' (" + std::string(AssetTypeName(a.type)) + ") have the same path '" +
             StoredPath(a) + "'";
    }
    same.push_back(i);
  }
  const uint64_t tableSize = SerializeTable(content, MakeEntries(content, false)).size();
  if (tableSize > kMaxTableSize)
    return "bundle '" + content.name + "': its table of contents has " + std::to_string(tableSize) +
           " bytes, more than a bundle may have (" + std::to_string(kMaxTableSize) + ")";
  return "";
}

std::string WriteBundle(const BundleContent& content, std::string_view prefix) {
  const std::vector<TocEntry> entries = MakeEntries(content, true);
  const uint64_t offset = entries.empty() ? 0 : entries.back().offset + entries.back().size;
  const std::string table = SerializeTable(content, entries);
  Writer w;
  w.Raw(prefix);
  w.Raw(kMagic);
  w.U16(kFormatVersion);
  w.U16(0);
  w.U32(static_cast<uint32_t>(table.size()));
  w.U32(Crc32(table));
  w.U64(offset);
  w.Raw(table);
  for (const AssetData& a : content.assets)
    w.Raw(a.bytes);
  return std::move(w.bytes());
}

std::string WriteBundleFile(const std::string& path, const BundleContent& content, std::string_view prefix) {
  // Returns before the target is touched, so a clash leaves an existing file as it was.
  if (std::string err = CheckContent(content); !err.empty()) return err;
  return Files::WriteAtomic(path, WriteBundle(content, prefix));
}

std::unique_ptr<Toc> ReadToc(const std::string& path, uint64_t offset, uint32_t expectedCrc,
                             std::string& error) {
  uint64_t size = 0;
  Fd fd(OpenRegular(path, size, error));
  if (fd.get() < 0) return nullptr;
  // The lambda borrows `fd`, which stays open until ParseContainer has returned.
  return ParseContainer(
      size, offset, expectedCrc,
      [&](uint64_t at, uint64_t n, std::string& out) { return PRead(fd.get(), at, n, out); }, error);
}

std::unique_ptr<Toc> ParseToc(std::string_view bytes, uint64_t offset, uint32_t expectedCrc,
                              std::string& error) {
  return ParseContainer(
      bytes.size(), offset, expectedCrc,
      [&](uint64_t at, uint64_t n, std::string& out) {
        if (at > bytes.size() || n > bytes.size() - at) return false;
        out.assign(bytes.substr(static_cast<size_t>(at), static_cast<size_t>(n)));
        return true;
      },
      error);
}

std::optional<std::string> ReadEntryBytes(const std::string& path, const Toc& toc, uint64_t containerStart,
                                          const TocEntry& entry, std::string& error) {
  uint64_t size = 0;
  Fd fd(OpenRegular(path, size, error));
  if (fd.get() < 0) return std::nullopt;
  if (entry.size > kMaxEntrySize) {
    error = "asset '" + entry.name + "' declares more bytes than an asset may have";
    return std::nullopt;
  }
  const uint64_t at = toc.DataStart(containerStart) + entry.offset;
  std::string out;
  if (at > size || entry.size > size - at || !PRead(fd.get(), at, entry.size, out)) {
    error = "asset '" + entry.name + "' lies past the end of the file (was the file replaced?)";
    return std::nullopt;
  }
  if (Crc32(out) != entry.crc) {
    error = "asset '" + entry.name + "' is damaged (checksum mismatch)";
    return std::nullopt;
  }
  return out;
}

// Collects the faults of all entries instead of stopping at the first; an empty list means none
// were found. A file that can't be opened gives that error as the only item.
std::vector<std::string> VerifyPayload(const std::string& path, const Toc& toc, uint64_t containerStart) {
  std::vector<std::string> faults;
  std::string error;
  uint64_t size = 0;
  Fd fd(OpenRegular(path, size, error));
  if (fd.get() < 0) return {error};
  const uint64_t dataStart = toc.DataStart(containerStart);
  // Reading in pieces of 1 MiB keeps memory use flat for large assets. One of 2.5 MiB takes three
  // reads, the last of 0.5 MiB, with the CRC carried from piece to piece.
  constexpr uint64_t kPiece = 1 << 20;
  std::string piece;
  for (const TocEntry& e : toc.entries) {
    const std::string what =
        "asset '" + e.name + "' (" + std::string(AssetTypeName(e.type)) + ", " + e.path + ")";
    uint32_t crc = 0;
    bool read = true;
    for (uint64_t done = 0; done < e.size && read; done += kPiece) {
      read = PRead(fd.get(), dataStart + e.offset + done, std::min(kPiece, e.size - done), piece);
      crc = Crc32(piece, crc);
    }
    // Tested first because after a failed read the CRC covers unusable bytes.
    if (!read)
      faults.push_back(what + " lies past the end of the file");
    else if (crc != e.crc)
      faults.push_back(what + " is damaged: its bytes have CRC-32 " + Hex32(crc) + ", the table says " +
                       Hex32(e.crc));
  }
  // ReadToc checked that the data region fits in the file; whatever follows it was not written.
  const uint64_t dataEnd = dataStart + toc.dataSize;
  if (size > dataEnd)
    faults.push_back(std::to_string(size - dataEnd) + " bytes follow the declared data (it ends at byte " +
                     std::to_string(dataEnd) + " of " + std::to_string(size) + ")");
  return faults;
}

}  // namespace platform::bundle
