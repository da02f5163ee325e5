#pragma once
// The data-table parser: turns one data table (Lua-table text written by the table exporter)
// into a dictionary from keys to rows of a row type that the game code declares (LuaRowSchema),
// with child rows under their parent row. One forward pass over the text: six sections closed by
// lines that begin with '}' (header, columns, rows, child rows, child hashes, key hash), each
// line of one fixed form; cells are read in place by the cell rules of the twenty cell types.
//
//   auto heroes = LuaConfigParser::Parse<int32_t, HeroRow>("hero");        // nullopt: no text
//   auto rows = LuaConfigParser::ParseText<int32_t, HeroRow>(text, "hero"); // a text in memory
//
// Errors end the parse with a LuaParseError and no partial result. Every call keeps its working
// state to itself and the text is never copied: ParseText may run on several threads at once;
// Parse reads the table through the engine and the bundle manager's flags, on the main thread.
#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "gamedata/LuaParseError.h"
#include "gamedata/LuaRowSchema.h"

namespace AppEntry {

namespace detail {
template <class T>
struct IsUnorderedMap : std::false_type {};
template <class K, class V, class H, class E, class A>
struct IsUnorderedMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
}  // namespace detail

class LuaConfigParser {
 public:
  static constexpr std::string_view DataPath = "DataTable/";
  static constexpr std::string_view ConfigExt = ".lua";

  template <class K, class V>
  using Table = std::unordered_map<K, std::shared_ptr<V>>;

  // Where a parse puts its keyed rows.
  struct ResultSink {
    bool keyIsText = false;
    std::function<void(size_t capacity)> reset;
    // False when the key is already present.
    std::function<bool(const LuaKey& key, const std::shared_ptr<void>& row)> add;
  };

  // The table `tableName` (GetTextString) as keys K (int32_t or std::string) to rows V;
  // nullopt when no text is had for the name. `keyName` and `doubleKeyName` are not used.
  template <class K, class V>
  static std::optional<Table<K, V>> Parse(std::string_view tableName, std::string_view keyName = {},
                                          std::string_view doubleKeyName = {}) {
    (void)keyName;
    (void)doubleKeyName;
    std::optional<std::string> text = GetTextString(tableName);
    if (!text) return std::nullopt;
    return ParseText<K, V>(*text, tableName);
  }

  // The same over a text in memory; `tableName` only names the table in error texts.
  template <class K, class V>
  static Table<K, V> ParseText(std::string_view text, std::string_view tableName = {}) {
    static_assert(std::is_same_v<K, int32_t> || std::is_same_v<K, std::string>,
                  "table keys are 32-bit integers or texts");
    // Two-level tables (a dictionary as value type) are not supported.
    static_assert(!detail::IsUnorderedMap<V>::value, "two-level tables are not supported");
    Table<K, V> result;
    ResultSink sink;
    sink.keyIsText = std::is_same_v<K, std::string>;
    sink.reset = [&result](size_t capacity) {
      result = {};
      result.reserve(capacity);
    };
    sink.add = [&result](const LuaKey& key, const std::shared_ptr<void>& row) {
      auto value = std::static_pointer_cast<V>(row);
      if constexpr (std::is_same_v<K, std::string>)
        return result.emplace(key.text, std::move(value)).second;
      else
        return result.emplace(key.number, std::move(value)).second;
    };
    ParseInto(text, tableName, V::LuaSchema(), sink);
    return result;
  }

  // Kept for the game code's calls; always nothing.
  static std::any ParseValue(std::string_view tableName, std::string_view keyName, std::string_view colName);
  static std::any ParseValue(std::string_view tableName, std::string_view keyName,
                             std::string_view doubleKeyName, std::string_view colName);

  // The untyped parse under ParseText: rows of `schema` into `sink`.
  static void ParseInto(std::string_view text, std::string_view tableName, const LuaRowSchema& schema,
                        const ResultSink& sink);

  // The table's text: in bundle mode through the game module's hook for "DataTable/" + name,
  // else the file under the app's data path ("/_LuaScripts/DataTable/" + name + ".lua"; a
  // missing file raises FileNotFound). A name that climbs out of the folder has no text in
  // bundle mode and is a missing file in local mode.
  static std::optional<std::string> GetTextString(std::string_view tableName);

  // --- the cell readers (the parser's own; public so that tests can read cells one by one) ---
  // Each reads one cell in place; false when the cell fails its rule.
  static bool isNil(std::string_view cell) { return cell == "nil"; }
  static bool TryParseUint(std::string_view cell, uint32_t& value);
  static bool TryParseInt(std::string_view cell, int32_t& value);
  static bool TryParseInt64(std::string_view cell, int64_t& value);
  static bool TryParseFloat(std::string_view cell, float& value);
  static bool TryParseBool(std::string_view cell, bool& value);
  static bool TryParseString(std::string_view cell, SharedText& value);
  // The text rule without making a text: the run the text consists of.
  static std::string_view StringRun(std::string_view cell);
  static bool TryParseListUint(std::string_view cell, LuaList<uint32_t>& value);
  static bool TryParseListInt(std::string_view cell, LuaList<int32_t>& value);
  static bool TryParseListFloat(std::string_view cell, LuaList<float>& value);
  static bool TryParseListString(std::string_view cell, LuaList<SharedText>& value);
  static bool TryParseVector2Int(std::string_view cell, EliminateCore::Proto::Vector2_Int& value);
  static bool TryParseVector2Float(std::string_view cell, EliminateCore::Proto::Vector2_Float& value);
  static bool TryParseVector3Int(std::string_view cell, EliminateCore::Proto::Vector3_Int& value);
  static bool TryParseVector3Float(std::string_view cell, EliminateCore::Proto::Vector3_Float& value);
  static bool TryParseListVector2Int(std::string_view cell,
                                     LuaList<EliminateCore::Proto::Vector2_Int>& value);
  static bool TryParseListVector2Float(std::string_view cell,
                                       LuaList<EliminateCore::Proto::Vector2_Float>& value);
  static bool TryParseListVector3Int(std::string_view cell,
                                     LuaList<EliminateCore::Proto::Vector3_Int>& value);
  static bool TryParseListVector3Float(std::string_view cell,
                                       LuaList<EliminateCore::Proto::Vector3_Float>& value);
  // Dictionaries raise LuaParseError (Dictionary, DuplicateKey) where the others answer false.
  static LuaDict<int32_t> TryParseDictionaryInt(std::string_view cell);
  static LuaDict<SharedText> TryParseDictionaryString(std::string_view cell);
  // Number of elements of a brace list ("nil" and "{}": 0); nullopt when the cell is no list.
  static std::optional<size_t> CountList(std::string_view cell);

  // Reads the cell by the rule of `type` and, on success, hands the value (a T* of the type's
  // value type) to `setter`. A failed cell calls nothing; a failed dictionary raises.
  static void parseProperty(std::string_view cell, const std::function<void(void* value)>& setter,
                            LuaPropertyType type);
};

}  // namespace AppEntry
