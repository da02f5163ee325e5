// bundletool: builds bundles and bundle stores in the project's container format, and prints
// and checks a bundle's table of contents. `bundletool --help` prints the usage with the JSON
// description format (Description.cpp).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bundletool/Description.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/bundle/Container.h"
#include "platform/bundle/StoreWriter.h"

namespace {

using DezezOvuridIrived::BundleUtility;
namespace pb = platform::bundle;

// Kept apart from the JSON format text so that wrong usage can print this short part alone. The
// prefix length, default offset and exit codes stated here must follow the code below when it
// changes.
constexpr const char* kCommands =
    "usage:\n"
    "  bundletool pack <description.json> <out-file>\n"
    "  bundletool store <description.json> (--package <package-dir> | --server <patch-dir>)\n"
    "                   [--res-version <v>]\n"
    "  bundletool dump <bundle-file> [--offset <n>]\n"
    "  bundletool help | --help | <command> --help\n"
    "\n"
    "pack   writes one bundle file: the 18-byte prefix, then the container.\n"
    "store  writes a whole bundle store: every bundle named by its MD5, the platform bundle with\n"
    "       the manifest, and the version list.\n"
    "       --package writes <package-dir>/assets/Patches/<md5>... and .../Patches/version;\n"
    "       --server writes <patch-dir>/Resources/<md5>... and .../Resources/version_<v>\n"
    "       (v: --res-version, else the description's \"version\").\n"
    "dump   prints a bundle's table of contents (the container at byte <n>, default 18) and\n"
    "       checks every asset's bytes against its CRC-32.\n"
    "Written files take the usual mode (0644 under umask 022), folders likewise (0755).\n"
    "Exit status: 0 done, 1 failed (a bad description, a file that cannot be read or\n"
    "written, a damaged bundle), 2 wrong usage.\n"
    "\n";

std::string UsageText() {
  return kCommands + bundletool::DescriptionHelp();
}

// Wrong usage: the commands on standard error (the description format only on --help), exit 2.
int Usage() {
  std::cerr << kCommands << "bundletool --help also shows the JSON description format.\n";
  return 2;
}

bool IsHelp(const std::string& arg) {
  return arg == "--help" || arg == "-h";
}

// An argument that looks like an option where a file name is expected (name such a file ./-x).
bool IsOption(const std::string& arg) {
  // A lone "-" does not count as an option and is taken as a file name, as is an empty argument.
  return arg.size() > 1 && arg.front() == '-';
}

// Gives two results: the parsed JSON, and through `baseDir` the folder that relative "file"
// entries start from.
platform::Json ReadDescription(const std::string& path, std::string& baseDir) {
  std::string error;
  auto text = platform::Files::ReadAll(path, &error);
  if (!text) throw std::runtime_error("cannot read " + path + ": " + error);
  auto json = platform::ParseJson(*text);
  if (!json) throw std::runtime_error(path + " is not valid JSON");
  // Made absolute first, because "desc.json" alone has an empty parent path, and joining "" + "/"
  // + "a.txt" would then look in the root folder.
  baseDir = std::filesystem::absolute(path).parent_path().string();
  return *json;
}

std::string Prefix() {
  return std::string(BundleUtility::AssetBundleOffsetSign);
}

int Pack(const std::vector<std::string>& args) {
  if (args.size() != 2 || IsOption(args[0]) || IsOption(args[1])) return Usage();
  std::string baseDir;
  // `baseDir` is filled by the inner call and read by the outer one. This works because
  // ParseBundle takes it by reference and runs after its arguments are evaluated; taken by value,
  // it could be copied while still empty.
  pb::BundleContent content = bundletool::ParseBundle(ReadDescription(args[0], baseDir), baseDir);
  // Checked before the output is opened, so content that is refused leaves an existing file at
  // args[1] untouched.
  if (std::string err = pb::CheckContent(content); !err.empty()) throw std::runtime_error(err);
  if (std::string err = pb::WriteBundleFile(args[1], content, Prefix()); !err.empty())
    throw std::runtime_error("cannot write " + args[1] + ": " + err);
  std::cout << "packed " << content.name << " (" << content.assets.size() << " assets) into " << args[1]
            << "\n";
  return 0;
}

int Store(const std::vector<std::string>& args) {
  if (args.empty() || IsOption(args[0])) return Usage();
  std::string package, server, resVersion;
  for (size_t i = 1; i < args.size(); ++i) {
    // Options come in pairs, so one at the end without a value is wrong usage. The next line steps
    // onto the value, which leaves the option's name at i - 1.
    if (i + 1 >= args.size()) return Usage();
    const std::string& v = args[++i];
    if (args[i - 1] == "--package")
      package = v;
    else if (args[i - 1] == "--server")
      server = v;
    else if (args[i - 1] == "--res-version")
      resVersion = v;
    else
      return Usage();
  }
  // Exactly one target must be given: the two are equal here when both are missing or both are
  // set. An empty value counts as missing, and a repeated option keeps its last value.
  if (package.empty() == server.empty()) return Usage();
  std::string baseDir;
  bundletool::StoreDescription desc = bundletool::ParseStore(ReadDescription(args[0], baseDir), baseDir);
  pb::StoreOptions o;
  o.prefix = Prefix();
  o.manifestBundle = desc.manifestBundle;
  if (!package.empty()) {
    o.folder = package + "/assets/Patches";
    o.versionFile = BundleUtility::VersionFileName;
    o.versionId = desc.version;
  } else {
    // --res-version matters only for a server store; a package store takes the description's
    // version. With "--server out" and version "7", the files go to out/Resources and the list's
    // name ends in "_7".
    if (resVersion.empty()) resVersion = desc.version;
    o.folder = server + "/Resources";
    o.versionFile = std::string(BundleUtility::VersionFileName) + "_" + resVersion;
    o.versionId = resVersion;
  }
  pb::StoreResult r = pb::WriteStore(o, desc.bundles);
  // The listing below is printed only after the whole store has been written without an error.
  if (!r.error.empty()) throw std::runtime_error(r.error);
  for (const auto& e : r.entries)
    std::cout << e.name << "\t" << e.md5 << "\t" << e.size << "\n";
  std::cout << "version list " << r.versionFile << "\n";
  return 0;
}

// The table of contents on standard output; then every asset's bytes are checked, and each
// fault found goes to standard error with exit 1.
int Dump(const std::vector<std::string>& args) {
  if (args.empty() || IsOption(args[0])) return Usage();
  // Accepts the file alone or the file followed by --offset and a number, in that order only.
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--offset")) return Usage();
  uint64_t offset = BundleUtility::AssetBundleOffset;
  if (args.size() == 3) {
    char* end = nullptr;
    offset = std::strtoull(args[2].c_str(), &end, 10);
    // The number must use up the whole text: "18x" stops at the x and is wrong usage. An empty
    // text needs its own test, since there `end` also points at the terminator.
    if (args[2].empty() || *end != '\0') return Usage();
  }
  std::string error;
  auto toc = pb::ReadToc(args[0], offset, 0, error);
  if (!toc) throw std::runtime_error(args[0] + ": " + error);
  // Flushed so that the table is out before any faults appear on standard error, even when both
  // streams go to one terminal.
  std::cout << bundletool::Dump(*toc) << std::flush;
  // Takes the same offset as ReadToc, so both work from the same container start.
  std::vector<std::string> faults = pb::VerifyPayload(args[0], *toc, offset);
  if (faults.empty()) {
    std::cout << "checked " << toc->entries.size() << " assets: every CRC-32 matches\n";
    return 0;
  }
  for (const std::string& f : faults)
    std::cerr << "bundletool dump: " << args[0] << " is damaged: " << f << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Guards argv[1] and the start of the argument range below, which needs at least two entries.
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  // Asked-for help goes to standard output with exit 0, before any argument is read as a file.
  const bool known = command == "pack" || command == "store" || command == "dump";
  // A help option counts at any position after a known command, so "pack a.json --help" prints
  // help and writes nothing. After an unknown command it is ignored, and the call ends as wrong
  // usage.
  if (command == "help" || IsHelp(command) || (known && std::any_of(args.begin(), args.end(), IsHelp))) {
    std::cout << UsageText();
    return 0;
  }
  // Failures inside a command arrive as exceptions and give exit 1; wrong usage is returned as 2
  // without throwing, which keeps the two apart for scripts.
  try {
    if (command == "pack") return Pack(args);
    if (command == "store") return Store(args);
    if (command == "dump") return Dump(args);
  } catch (const std::exception& e) {
    std::cerr << "bundletool " << command << ": " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
