// libFuzzer target for the data-table parser: any bytes, read as a table of rows of every cell
// kind with int-keyed child rows and as one of text-keyed rows and children, must give a table
// or a LuaParseError, never a crash or a read outside the text. Built with -DLAUNCHER_FUZZ=ON;
// run with scripts/fuzz.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/LuaConfigParser.h"
#include "gamedata/LuaTableRows.h"
#include "platform/Log.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

template <class K, class V>
void ParseOnce(std::string_view text) {
  try {
    auto table = AppEntry::LuaConfigParser::ParseText<K, V>(text, "fuzz");
    for (const auto& [key, row] : table)
      Check(row != nullptr);
  } catch (const AppEntry::LuaParseError& e) {
    Check(e.what() != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::Log::SetConsole(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that ASan sees any read one past the text.
  std::vector<char> bytes(data, data + size);
  const std::string_view text(bytes.data(), bytes.size());
  ParseOnce<int32_t, gamedata_test::KindsRow>(text);
  ParseOnce<std::string, gamedata_test::NamedRow>(text);
  return 0;
}
