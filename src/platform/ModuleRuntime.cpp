#include "platform/ModuleRuntime.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/ErrnoText.h"
#include "platform/ModuleAbi.h"
#include "platform/TestReset.h"

namespace platform {
namespace {

// Bounds on what a module's table may declare: far above any real hook table, low enough that a
// broken table cannot make the launcher copy without end.
constexpr size_t kMaxTypes = 4096;
constexpr size_t kMaxFunctions = 4096;
constexpr size_t kMaxNameLength = 1024;

// Every module file made so far, with what its load gave (null: refused for good). The bytes are
// compared, not a digest of them: a first load then costs no hash, and the sealed file cannot
// change under the comparison.
struct LoadedFile {
  // SameBytes maps this descriptor on later loads, so it must stay open as long as the entry
  // exists.
  int fd;
  size_t size;
  std::shared_ptr<const LoadedModule> module;
};

std::vector<LoadedFile>& LoadedFiles() {
  static std::vector<LoadedFile> files;
  return files;
}

bool SameBytes(const LoadedFile& file, std::span<const uint8_t> bytes) {
  if (file.size != bytes.size()) return false;
  // mmap refuses a length of zero, so empty input is settled before it.
  if (bytes.empty()) return true;
  void* mapped = ::mmap(nullptr, file.size, PROT_READ, MAP_SHARED, file.fd, 0);
  // A failed mapping counts as a mismatch, and Load goes on as if the bytes were new.
  if (mapped == MAP_FAILED) return false;
  const bool same = std::memcmp(mapped, bytes.data(), bytes.size()) == 0;
  ::munmap(mapped, file.size);
  return same;
}

std::set<std::string, std::less<>>& Metadata() {
  static std::set<std::string, std::less<>> names;
  return names;
}
// Clears only the metadata names; the list of loaded files outlives a reset.
[[maybe_unused]] const bool kReset = TestReset::Register([] { Metadata().clear(); });

// The loader maps what the program headers ask for; a file cut short would fault on first use
// instead of failing to load. So a module must be a 64-bit shared object of this machine whose
// headers and loaded segments all lie inside its bytes.
bool IsWholeSharedObject(std::span<const uint8_t> bytes, std::string& why) {
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
    why = "the module's bytes are no shared object";
    return false;
  }
  // Copied out, not cast in place, because the span's bytes need not be aligned for the ELF
  // structures.
  std::memcpy(&header, bytes.data(), sizeof header);
  // The entry size must match because the loop below steps through the program headers by
  // sizeof(Elf64_Phdr).
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN || header.e_machine != EM_X86_64 ||
      header.e_phentsize != sizeof(Elf64_Phdr)) {
    why = "the module is no 64-bit shared object of this machine";
    return false;
  }
  const uint64_t size = bytes.size();
  auto inside = [size](uint64_t offset, uint64_t length) {
    // Compares by subtraction because offset + length could wrap around. With size 100, offset 90
    // and length 20, 90 <= 100 holds but 20 <= 10 does not, so the range is refused.
    return offset <= size && length <= size - offset;
  };
  // Section headers are checked only when the file declares some, as a shared object can load
  // without them.
  if (!inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr)) ||
      (header.e_shnum && !inside(header.e_shoff, uint64_t{header.e_shnum} * header.e_shentsize))) {
    why = "the module's headers lie outside its bytes (a cut file?)";
    return false;
  }
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    // Tests the size in the file, not in memory: a segment may be larger in memory, where the rest
    // is zero-filled and has no bytes here.
    if (segment.p_type == PT_LOAD && !inside(segment.p_offset, segment.p_filesz)) {
      why = "a segment of the module lies outside its bytes (a cut file?)";
      return false;
    }
  }
  return true;
}

// Always returns false, so a check can report and leave in one statement. A null `error` drops the
// text.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// A C string of the table, copied when it is present and of a sane length.
bool CopyName(const char* text, std::string& out) {
  if (!text) return false;
  // Looks one byte past the limit to tell a name that just fits from a longer one: 1024 characters
  // give 1024 and pass, 1025 or more give 1025 and are refused.
  const size_t n = ::strnlen(text, kMaxNameLength + 1);
  if (n == 0 || n > kMaxNameLength) return false;
  out.assign(text, n);
  return true;
}

// Copies names and signatures, but the function addresses still point into the module's code and
// hold only while it stays loaded. On failure `types` may be left partly filled, so the caller
// must drop it.
bool ReadTable(const LauncherModuleTable* table, std::vector<ModuleType>& types, std::string* error) {
  if (!table) return Fail(error, "the module's table is missing");
  // Checked before the other fields, since their layout is only known for this version.
  if (table->abiVersion != LAUNCHER_MODULE_ABI_VERSION)
    return Fail(error, "the module's table has version " + std::to_string(table->abiVersion) + ", not " +
                           std::to_string(LAUNCHER_MODULE_ABI_VERSION));
  // A null array is accepted when its count is zero.
  if (table->typeCount > kMaxTypes || (table->typeCount > 0 && !table->types))
    return Fail(error, "the module's table of types is malformed");
  for (size_t t = 0; t < table->typeCount; ++t) {
    const LauncherModuleType& in = table->types[t];
    ModuleType type;
    if (!CopyName(in.name, type.name)) return Fail(error, "a type of the module has no valid name");
    if (in.functionCount > kMaxFunctions || (in.functionCount > 0 && !in.functions))
      return Fail(error, "the functions of type " + type.name + " are malformed");
    for (size_t f = 0; f < in.functionCount; ++f) {
      ModuleFunction fn;
      if (!CopyName(in.functions[f].name, fn.name) || !CopyName(in.functions[f].signature, fn.signature) ||
          !in.functions[f].address)
        return Fail(error, "a function of type " + type.name + " is malformed");
      fn.address = in.functions[f].address;
      type.functions.push_back(std::move(fn));
    }
    types.push_back(std::move(type));
  }
  return true;
}

}  // namespace

const ModuleFunction* ModuleType::FindFunction(std::string_view functionName) const {
  // Duplicates in the table are not refused; the first one listed wins. The pointer leads into
  // this type's own vector.
  for (const ModuleFunction& f : functions)
    if (f.name == functionName) return &f;
  return nullptr;
}

const ModuleType* LoadedModule::FindType(std::string_view typeName) const {
  for (const ModuleType& t : types_)
    if (t.name == typeName) return &t;
  return nullptr;
}

std::shared_ptr<const LoadedModule> LoadedModule::Load(std::span<const uint8_t> bytes, std::string* error) {
  auto& loaded = LoadedFiles();
  for (const LoadedFile& file : loaded)
    if (SameBytes(file, bytes)) {
      if (!file.module) Fail(error, "these bytes were refused as a module before");
      return file.module;
    }
  if (std::string why; !IsWholeSharedObject(bytes, why)) {
    Fail(error, why);
    return nullptr;
  }

  // A sealed in-memory file: nothing can change the code between this check and the loader.
  const int fd = ::memfd_create("game-module", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    Fail(error, "cannot make the module's file: " + ErrnoText());
    return nullptr;
  }
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(error, "cannot write the module's file: " + ErrnoText());
      ::close(fd);
      return nullptr;
    }
    done += static_cast<size_t>(n);
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    Fail(error, "cannot seal the module's file: " + ErrnoText());
    ::close(fd);
    return nullptr;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    Fail(error, std::string("the loader refused the module: ") + (why ? why : "unknown error"));
    ::close(fd);
    return nullptr;
  }
  auto module = std::shared_ptr<LoadedModule>(new LoadedModule());
  module->handle_ = handle;
  module->fd_ = fd;
  auto tableOf = reinterpret_cast<LauncherModuleTableFunction>(::dlsym(handle, LAUNCHER_MODULE_TABLE_SYMBOL));
  if (!tableOf) {
    Fail(error, std::string("the module exports no ") + LAUNCHER_MODULE_TABLE_SYMBOL);
    loaded.push_back({fd, bytes.size(), nullptr});  // loaded once, and refused for good
    return nullptr;
  }
  if (!ReadTable(tableOf(), module->types_, error)) {
    loaded.push_back({fd, bytes.size(), nullptr});
    return nullptr;
  }
  loaded.push_back({fd, bytes.size(), module});
  return module;
}

const char* HomologousImageModeName(HomologousImageMode mode) {
  return mode == HomologousImageMode::SuperSet ? "SuperSet" : "Consistent";
}

const char* LoadImageErrorCodeName(LoadImageErrorCode code) {
  switch (code) {
    case LoadImageErrorCode::OK:
      return "OK";
    case LoadImageErrorCode::BAD_IMAGE_FORMAT:
      return "BAD_IMAGE_FORMAT";
    case LoadImageErrorCode::NOT_IMPLEMENT:
      return "NOT_IMPLEMENT";
    case LoadImageErrorCode::AOT_ASSEMBLY_NOT_FIND:
      return "AOT_ASSEMBLY_NOT_FIND";
    case LoadImageErrorCode::HOMOLOGOUS_ONLY_SUPPORT_AOT_ASSEMBLY:
      return "HOMOLOGOUS_ONLY_SUPPORT_AOT_ASSEMBLY";
    case LoadImageErrorCode::HOMOLOGOUS_ASSEMBLY_HAS_LOADED:
      return "HOMOLOGOUS_ASSEMBLY_HAS_LOADED";
    case LoadImageErrorCode::INVALID_HOMOLOGOUS_MODE:
      return "INVALID_HOMOLOGOUS_MODE";
  }
  // Reached only by a value cast from outside the enum.
  return "UNKNOWN";
}

// Expects kMagic, then the assembly name up to the first newline: kMagic followed by "Core\n"
// registers "Core". What follows the newline is not examined, and the mode is only checked for
// being one of the two known values.
LoadImageErrorCode AotMetadata::LoadMetadataForAOTAssembly(std::span<const uint8_t> image,
                                                           HomologousImageMode mode) {
  if (mode != HomologousImageMode::SuperSet && mode != HomologousImageMode::Consistent)
    return LoadImageErrorCode::INVALID_HOMOLOGOUS_MODE;
  const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
  if (!text.starts_with(kMagic)) return LoadImageErrorCode::BAD_IMAGE_FORMAT;
  const size_t end = text.find('\n', kMagic.size());
  if (end == std::string_view::npos) return LoadImageErrorCode::BAD_IMAGE_FORMAT;
  const std::string_view name = text.substr(kMagic.size(), end - kMagic.size());
  if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string_view::npos)
    return LoadImageErrorCode::BAD_IMAGE_FORMAT;
  // emplace leaves the set unchanged when the name is already there, so a second image with the
  // same name is reported as loaded even if its other bytes differ.
  if (!Metadata().emplace(name).second) return LoadImageErrorCode::HOMOLOGOUS_ASSEMBLY_HAS_LOADED;
  return LoadImageErrorCode::OK;
}

bool AotMetadata::IsRegistered(std::string_view assemblyName) {
  return Metadata().contains(assemblyName);
}

size_t AotMetadata::RegisteredCount() {
  return Metadata().size();
}

}  // namespace platform
