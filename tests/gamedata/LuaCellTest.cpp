// The cell rules of the data tables, one table of cases: cell text, property type, and the value
// read (rendered as text; floats as their bits), "fail" when the setter is not called, or the
// error kind raised.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gamedata/LuaConfigParser.h"

namespace {

using AppEntry::LuaConfigParser;
using AppEntry::LuaDict;
using AppEntry::LuaList;
using AppEntry::LuaParseError;
using AppEntry::SharedText;
using T = AppEntry::LuaPropertyType;
namespace P = EliminateCore::Proto;

// Two floats that print alike can still differ in their last bits: 0x40490fce and 0x40490fd0 both
// come out as 3.141590 from std::to_string, so the cases compare the bit pattern. The text is ten
// characters and a NUL, which fits the buffer.
std::string Bits(float f) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", std::bit_cast<uint32_t>(f));
  return buf;
}
std::string Text(const SharedText& s) {
  return s.str();
}
// The branch is picked at compile time, so v.x and v.z are compiled just for the vector types.
// Vectors render each component through Item again, which gives float vectors bit patterns and int
// vectors decimal numbers: {1,2,3} read as Vector2Int shows as (1,3), because the third item
// overwrites the last slot.
template <class V>
std::string Item(const V& v) {
  if constexpr (std::is_same_v<V, float>)
    return Bits(v);
  else if constexpr (std::is_same_v<V, SharedText>)
    return Text(v);
  else if constexpr (std::is_same_v<V, P::Vector2_Int> || std::is_same_v<V, P::Vector2_Float>)
    return "(" + Item(v.x) + "," + Item(v.y) + ")";
  else if constexpr (std::is_same_v<V, P::Vector3_Int> || std::is_same_v<V, P::Vector3_Float>)
    return "(" + Item(v.x) + "," + Item(v.y) + "," + Item(v.z) + ")";
  else
    return std::to_string(v);
}
// V must be the element type the parser stored for the property type, since the cast from void* is
// not checked. The bar between items shows where the reader split the cell: {"a,b"} comes out as
// ["a|b"], two items, because a comma splits even inside quotes. An empty text item leaves nothing
// between two bars.
template <class V>
std::string List(const void* value) {
  const auto& list = *static_cast<const LuaList<V>*>(value);
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i)
    out += (i ? "|" : "") + Item(list[i]);
  return out + "]";
}
template <class V>
std::string Dict(const void* value) {
  const auto& dic = *static_cast<const LuaDict<V>*>(value);
  // The sorted copy makes the text independent of the order in which the dictionary yields its
  // entries. Each entry ends in a semicolon, so an empty key stays visible: {5} has no '=' and
  // renders as {=5;}.
  std::map<std::string, std::string> sorted;
  for (const auto& [k, v] : dic)
    sorted[k] = Item(v);
  std::string out = "{";
  for (const auto& kv : sorted)
    out += kv.first + "=" + kv.second + ";";
  return out + "}";
}

// Turns the setter's untyped pointer back into the type that belongs to the property type. Each
// case has to name exactly the type the parser passes for it, because a wrong cast compiles and
// then reads foreign memory. A new property type needs its case here, or its cells render as "?".
std::string Render(T type, const void* v) {
  switch (type) {
    case T::UInt32:
      return Item(*static_cast<const uint32_t*>(v));
    case T::Int32:
      return Item(*static_cast<const int32_t*>(v));
    case T::Int64:
      return Item(*static_cast<const int64_t*>(v));
    case T::Float:
      return Bits(*static_cast<const float*>(v));
    case T::Bool:
      return *static_cast<const bool*>(v) ? "true" : "false";
    case T::String:
      // The single quotes set an empty text apart from no text at all and make a double quote that
      // was kept in the value easy to see.
      return "'" + Text(*static_cast<const SharedText*>(v)) + "'";
    case T::ListUInt32:
      return List<uint32_t>(v);
    case T::ListInt32:
      return List<int32_t>(v);
    case T::ListFloat:
      return List<float>(v);
    case T::ListString:
      return List<SharedText>(v);
    case T::Vector2Int:
      return Item(*static_cast<const P::Vector2_Int*>(v));
    case T::Vector2Float:
      return Item(*static_cast<const P::Vector2_Float*>(v));
    case T::Vector3Int:
      return Item(*static_cast<const P::Vector3_Int*>(v));
    case T::Vector3Float:
      return Item(*static_cast<const P::Vector3_Float*>(v));
    case T::ListVector2Int:
      return List<P::Vector2_Int>(v);
    case T::ListVector2Float:
      return List<P::Vector2_Float>(v);
    case T::ListVector3Int:
      return List<P::Vector3_Int>(v);
    case T::ListVector3Float:
      return List<P::Vector3_Float>(v);
    case T::DictStringInt:
      return Dict<int32_t>(v);
    case T::DictStringString:
      return Dict<SharedText>(v);
    default:
      return "?";
  }
}

// What parseProperty hands the setter, "fail" when it calls nothing, "error:<kind>" when it raises.
std::string Read(std::string_view cell, T type) {
  // This start value survives only when parseProperty returns without calling the setter, which is
  // how a cell that does not read shows itself.
  std::string out = "fail";
  try {
    // The value is rendered inside the setter call, so the pointer is not used after parseProperty
    // returns.
    LuaConfigParser::parseProperty(
        cell, [&](void* value) { out = Render(type, value); }, type);
  } catch (const LuaParseError& e) {
    // An error replaces whatever the setter may have written to out. Dispatch also carries the
    // message, so the Vector4Float case pins both the kind and its text, "parseProperty".
    switch (e.kind()) {
      case LuaParseError::Kind::Dictionary:
        return "error:dictionary";
      case LuaParseError::Kind::DuplicateKey:
        return "error:duplicate";
      case LuaParseError::Kind::Dispatch:
        return "error:" + std::string(e.what());
      default:
        return "error:other";
    }
  }
  return out;
}

// The cell is a C string and ends at its first NUL, so a cell with an embedded NUL cannot be
// written in this table.
struct Case {
  const char* cell;
  T type;
  const char* expected;
};

// The UInt32 limit traced: before the tenth character the value so far is compared with 214748364.
// 2147483649 has exactly that after nine digits and passes, while 2147483650 has 214748365 and
// fails. In 2147483647.5 the '.' comes after ten digits, so the value is already over the limit
// and the cell fails, although its whole part alone would read.
const Case kCases[] = {
    // integers: the '.' rule, signs, the empty cell
    {"3.99", T::Int32, "3"},
    {"-7", T::Int32, "-7"},
    {"+7", T::Int32, "7"},
    {"", T::Int32, "0"},
    {"-", T::Int32, "0"},
    {"", T::UInt32, "0"},
    {"", T::Int64, "0"},
    {"3.x", T::UInt32, "3"},
    {"7a", T::Int32, "fail"},
    {" 7", T::Int32, "fail"},
    {"-1", T::UInt32, "fail"},
    {"+1", T::UInt32, "fail"},
    // integer limits: 214748364 is tested before every further character, also before '.'
    {"2147483647", T::Int32, "2147483647"},
    {"-2147483648", T::Int32, "-2147483648"},
    {"2147483648", T::Int32, "fail"},
    {"-2147483649", T::Int32, "fail"},
    {"2147483649", T::UInt32, "2147483649"},
    {"2147483650", T::UInt32, "fail"},
    {"2147483647.5", T::Int32, "fail"},
    {"2147483647.5", T::UInt32, "fail"},
    {"99999999999999999999", T::UInt32, "fail"},
    {"-1", T::Int64, "fail"},
    {"9223372036854775807", T::Int64, "9223372036854775807"},
    {"9223372036854775808", T::Int64, "fail"},
    {"9223372036854775809", T::Int64, "fail"},
    {"92233720368547758070", T::Int64, "fail"},
    {"12.9", T::Int64, "12"},
    // float32, in the rule's own arithmetic (3.14159 and 9.87654321 differ from the correctly
    // rounded 0x40490fd0 and 0x411e0652)
    {"", T::Float, "0x00000000"},
    {"0.5", T::Float, "0x3f000000"},
    {"-", T::Float, "0x80000000"},
    {".", T::Float, "0x00000000"},
    {"+2", T::Float, "0x40000000"},
    {"1.2.3", T::Float, "0x3f9d70a4"},
    {"3.14159", T::Float, "0x40490fce"},
    {"9.87654321", T::Float, "0x411e0651"},
    {"16777217", T::Float, "0x4b800000"},
    {"1e5", T::Float, "fail"},
    {"0.5 ", T::Float, "fail"},
    // bool
    {"true", T::Bool, "true"},
    {"false", T::Bool, "false"},
    {"True", T::Bool, "fail"},
    {"1", T::Bool, "fail"},
    {"", T::Bool, "fail"},
    // text: quotes stripped only in pairs, nothing unescaped
    {"", T::String, "''"},
    {"nil", T::String, "''"},
    {"\"a\\\"b\"", T::String, "'a\\\"b'"},
    {"\"", T::String, "'\"'"},
    {"\"\"", T::String, "''"},
    {"\"abc", T::String, "'\"abc'"},
    {"abc", T::String, "'abc'"},
    // brace lists
    {"{1,2,}", T::ListInt32, "[1|2]"},
    {"{1,2}", T::ListInt32, "[1|2]"},
    {"{1,,2}", T::ListInt32, "[1|0|2]"},
    {"{,}", T::ListInt32, "[0]"},
    {"{}", T::ListInt32, "[]"},
    {"nil", T::ListInt32, "[]"},
    {"", T::ListInt32, "fail"},
    {"{", T::ListInt32, "fail"},
    {"}", T::ListInt32, "fail"},
    {"{1", T::ListInt32, "fail"},
    {"{ 1}", T::ListInt32, "fail"},
    {"{1,x}", T::ListInt32, "fail"},
    {"{4,2147483649}", T::ListUInt32, "[4|2147483649]"},
    {"{0.5,-2}", T::ListFloat, "[0x3f000000|0xc0000000]"},
    {"{\"a,b\"}", T::ListString, "[\"a|b\"]"},
    {"{x,,\"y\"}", T::ListString, "[x||y]"},
    {"{{1,2},{3,4},}", T::ListVector2Int, "[(1,2)|(3,4)]"},
    {"{{1,2},nil,}", T::ListVector2Int, "[(1,2)|(0,0)]"},
    {"{{1,2},{3}}", T::ListVector3Int, "[(1,2,0)|(3,0,0)]"},
    {"{{0.5,1},}", T::ListVector2Float, "[(0x3f000000,0x3f800000)]"},
    {"{{1,2,3}}", T::ListVector3Float, "[(0x3f800000,0x40000000,0x40400000)]"},
    {"{{1,2},{x,1}}", T::ListVector2Int, "fail"},
    // vectors: items past the last field go to the last slot
    {"{1,2,}", T::Vector2Int, "(1,2)"},
    {"{1,2}", T::Vector2Int, "(1,2)"},
    {"{}", T::Vector2Int, "(0,0)"},
    {"{5}", T::Vector2Int, "(5,0)"},
    {"{1,2,3}", T::Vector2Int, "(1,3)"},
    {"{1,2,3,4}", T::Vector3Int, "(1,2,4)"},
    {"{1,2,3,4,}", T::Vector3Int, "(1,2,4)"},
    {"nil", T::Vector3Int, "(0,0,0)"},
    {"", T::Vector2Int, "fail"},
    {"{", T::Vector2Int, "fail"},
    {"{1,x}", T::Vector2Int, "fail"},
    {"{1, 2}", T::Vector2Int, "fail"},
    {"{0.5,-1}", T::Vector2Float, "(0x3f000000,0xbf800000)"},
    {"{1,2,3}", T::Vector3Float, "(0x3f800000,0x40000000,0x40400000)"},
    // dictionaries raise where the other types fail
    {"{a=1,b=2,}", T::DictStringInt, "{a=1;b=2;}"},
    {"{a=1,b=2}", T::DictStringInt, "{a=1;b=2;}"},
    {"{\"q\"=1}", T::DictStringInt, "{q=1;}"},
    {"{[1]=2}", T::DictStringInt, "{[1]=2;}"},
    {"{5}", T::DictStringInt, "{=5;}"},
    {"nil", T::DictStringInt, "{}"},
    {"{}", T::DictStringInt, "{}"},
    {"{a=1,2}", T::DictStringInt, "error:duplicate"},
    {"{a=1,a=2}", T::DictStringInt, "error:duplicate"},
    {"{a=1,a=x}", T::DictStringInt, "error:dictionary"},  // the value is read before the key is added
    {"{a=x}", T::DictStringInt, "error:dictionary"},
    {"", T::DictStringInt, "error:dictionary"},
    {"a=1", T::DictStringString, "error:dictionary"},
    {"{a=\"x\",b=y,}", T::DictStringString, "{a=x;b=y;}"},
    {"{a={1,2},}", T::DictStringString, "{a={1,2};}"},
    // not a cell type
    {"{1,2,3,4}", T::Vector4Float, "error:parseProperty"},
};

TEST(LuaCellTest, EveryRuleAndLimit) {
  // EXPECT lets the remaining cases run after a mismatch. All of them fail on the same source
  // line, so the message has to name the cell and the type number.
  for (const Case& c : kCases)
    EXPECT_EQ(Read(c.cell, c.type), c.expected)
        << "cell [" << c.cell << "] type " << static_cast<int>(c.type);
}

// Dictionaries of many keys: every key kept, a duplicate found wherever it stands, and a
// duplicate whose value fails raises the value's error.
TEST(LuaCellTest, LargeDictionaries) {
  // The cell is left without its closing brace so that the checks below can each append their own
  // ending.
  std::string cell = "{";
  for (int k = 0; k < 500; ++k)
    cell += "k" + std::to_string(k) + "=" + std::to_string(k) + ",";
  const std::string distinct = cell + "}";
  const auto dic = LuaConfigParser::TryParseDictionaryInt(distinct);
  ASSERT_EQ(dic.size(), 500u);
  // The result of find dereferences to the value itself, not to a pair of key and value.
  EXPECT_EQ(*dic.find("k0"), 0);
  EXPECT_EQ(*dic.find("k499"), 499);
  EXPECT_EQ(Read(cell + "k250=1}", T::DictStringInt), "error:duplicate");
  // The last item is wrong twice, as k0 is already present and x is no integer. The value is read
  // first, so the dictionary error wins over the duplicate.
  EXPECT_EQ(Read(cell + "k0=x}", T::DictStringInt), "error:dictionary");
  // substr(1) drops the opening brace so that k7 can stand in front. The repeat then comes with
  // the ninth item, near the start, where the k250 check has it at the very end.
  EXPECT_EQ(Read("{k7=7," + cell.substr(1) + "}", T::DictStringInt), "error:duplicate");
}

// Every reader walks exactly its cell: a cell cut out of a longer text reads the same between
// other neighbours ('7', a digit that every numeric reader would take) and as an exact copy,
// past whose ends ASan reports any read.
TEST(LuaCellTest, ReadsStayInsideTheirCell) {
  // The 15 characters give 135 cells, counting the empty one at each start. Among them are whole
  // values such as {1,2} and nil, and cut ones such as a lone brace or a single quote.
  const std::string text = "{1,2}}{,\"\"{nil}";
  for (size_t start = 0; start < text.size(); ++start)
    for (size_t len = 0; start + len <= text.size(); ++len) {
      const std::string_view inPlace = std::string_view(text).substr(start, len);
      // A reader that ran past the end of the cell "2" would take 2777 here, and one that started
      // too early would see the sevens in front.
      const std::string padded = "777" + std::string(inPlace) + "777";
      // The vector holds just the cell's characters with no NUL after them, so a reader that looks
      // for a terminator leaves the allocation.
      const std::vector<char> exact(inPlace.begin(), inPlace.end());
      // The loop runs over the enum's numbers from 0 up to DictStringString, so a type numbered
      // above that is not covered until the bound is moved.
      for (int t = 0; t <= static_cast<int>(T::DictStringString); ++t) {
        const T type = static_cast<T>(t);
        const std::string read = Read(inPlace, type);
        EXPECT_EQ(Read(std::string_view(padded).substr(3, len), type), read) << inPlace << " as " << t;
        EXPECT_EQ(Read(std::string_view(exact.data(), exact.size()), type), read) << inPlace << " as " << t;
      }
    }
}

}  // namespace
