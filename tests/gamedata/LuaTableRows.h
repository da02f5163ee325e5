#pragma once
// Row types of every cell kind for the data-table parser's tests, fuzzer and benchmark, and a
// writer of the table format (valid Lua too) for the round trip and the generated tables.
//
//   std::string text = LuaTableWriter::Write(rows, children, childHashes, keyHash);
//   auto table = LuaConfigParser::ParseText<int32_t, KindsRow>(text, "kinds");
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gamedata/LuaConfigParser.h"

namespace gamedata_test {

using AppEntry::LuaDict;
using AppEntry::LuaList;
using AppEntry::LuaRowSchema;
using AppEntry::LuaSchemaBuilder;
using AppEntry::SharedText;
using EliminateCore::Proto::Vector2_Float;
using EliminateCore::Proto::Vector2_Int;
using EliminateCore::Proto::Vector3_Float;
using EliminateCore::Proto::Vector3_Int;

// A child row: keyed by its first column, cid.
struct KindsChild {
  int32_t cid = 0;
  SharedText ctext;
  float cf = 0;
  LuaList<int32_t> cli;

  static const LuaRowSchema& LuaSchema() {
    static const LuaRowSchema schema = LuaSchemaBuilder<KindsChild>("KindsChild")
                                           .Property("cid", &KindsChild::cid)
                                           .Property("ctext", &KindsChild::ctext)
                                           .Property("cf", &KindsChild::cf)
                                           .Property("cli", &KindsChild::cli)
                                           .Build();
    return schema;
  }
};

// A parent row with one property of each of the twenty cell types, one that is no cell type
// (v4) and one of another type (d), and int-keyed child rows.
struct KindsRow {
  uint32_t u = 0;
  int32_t i = 0;
  int64_t l = 0;
  float f = 0;
  bool b = false;
  SharedText s;
  LuaList<uint32_t> lu;
  LuaList<int32_t> li;
  LuaList<float> lf;
  LuaList<SharedText> ls;
  Vector2_Int v2i;
  Vector2_Float v2f;
  Vector3_Int v3i;
  Vector3_Float v3f;
  LuaList<Vector2_Int> lv2i;
  LuaList<Vector2_Float> lv2f;
  LuaList<Vector3_Int> lv3i;
  LuaList<Vector3_Float> lv3f;
  LuaDict<int32_t> di;
  LuaDict<SharedText> ds;
  EliminateCore::Proto::Vector4_Float v4;
  double d = 0;

  const std::unordered_map<int32_t, std::shared_ptr<KindsChild>>& children() const { return childDic; }

  static const LuaRowSchema& LuaSchema() {
    static const LuaRowSchema schema = LuaSchemaBuilder<KindsRow>("KindsRow")
                                           .Property("u", &KindsRow::u)
                                           .Property("i", &KindsRow::i)
                                           .Property("l", &KindsRow::l)
                                           .Property("f", &KindsRow::f)
                                           .Property("b", &KindsRow::b)
                                           .Property("s", &KindsRow::s)
                                           .Property("lu", &KindsRow::lu)
                                           .Property("li", &KindsRow::li)
                                           .Property("lf", &KindsRow::lf)
                                           .Property("ls", &KindsRow::ls)
                                           .Property("v2i", &KindsRow::v2i)
                                           .Property("v2f", &KindsRow::v2f)
                                           .Property("v3i", &KindsRow::v3i)
                                           .Property("v3f", &KindsRow::v3f)
                                           .Property("lv2i", &KindsRow::lv2i)
                                           .Property("lv2f", &KindsRow::lv2f)
                                           .Property("lv3i", &KindsRow::lv3i)
                                           .Property("lv3f", &KindsRow::lv3f)
                                           .Property("di", &KindsRow::di)
                                           .Property("ds", &KindsRow::ds)
                                           .Property("v4", &KindsRow::v4)
                                           .Property("d", &KindsRow::d)
                                           .ChildDic(&KindsRow::childDic)
                                           .Build();
    return schema;
  }

 private:
  std::unordered_map<int32_t, std::shared_ptr<KindsChild>> childDic;  // found by the parser only
};

// The twenty cell columns of KindsRow in table order, then the child columns.
inline const std::vector<std::string>& KindsColumns() {
  static const std::vector<std::string> names = {"u",    "i",    "l",   "f",   "b",   "s",     "lu",   "li",
                                                 "lf",   "ls",   "v2i", "v2f", "v3i", "v3f",   "lv2i", "lv2f",
                                                 "lv3i", "lv3f", "di",  "ds",  "cid", "ctext", "cf",   "cli"};
  return names;
}
constexpr int kKindsChildColumn = 20;

// Text-keyed children, keyed by a text first child column; parent rows without a child hash
// leave their dictionary empty.
struct NamedChild {
  SharedText name;
  int32_t n = 0;
  static const LuaRowSchema& LuaSchema() {
    static const LuaRowSchema schema = LuaSchemaBuilder<NamedChild>("NamedChild")
                                           .Property("name", &NamedChild::name)
                                           .Property("n", &NamedChild::n)
                                           .Build();
    return schema;
  }
};

struct NamedRow {
  int32_t id = 0;
  SharedText title;
  const std::unordered_map<std::string, std::shared_ptr<NamedChild>>& children() const { return childDic; }
  static const LuaRowSchema& LuaSchema() {
    static const LuaRowSchema schema = LuaSchemaBuilder<NamedRow>("NamedRow")
                                           .Property("id", &NamedRow::id)
                                           .Property("title", &NamedRow::title)
                                           .ChildDic(&NamedRow::childDic)
                                           .Build();
    return schema;
  }

 private:
  std::unordered_map<std::string, std::shared_ptr<NamedChild>> childDic;
};

// Writes the six sections. `rows` and `children` are row lines' cells (each cell written as
// given, each followed by ','); `childHashes` whole child-hash lines; `keyHash` the key-hash
// line. `eol` "\n" or "\r\n".
struct LuaTableWriter {
  static std::string Write(int childColumn, const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows,
                           const std::vector<std::vector<std::string>>& children,
                           const std::vector<std::string>& childHashes, const std::string& keyHash,
                           const std::string& eol = "\n") {
    std::string out;
    auto line = [&](const std::string& s) { out += s + eol; };
    line("return {");
    line("{");
    line(childColumn >= 0 ? "1," + std::to_string(childColumn) + "," : "1,");
    line("},");
    line("{");
    std::string names;
    for (const auto& c : columns)
      names += "\"" + c + "\",";
    line(names);
    line("},");
    auto rowLines = [&](const std::vector<std::vector<std::string>>& list) {
      line("{");
      for (const auto& r : list) {
        std::string l = "{";
        for (const auto& cell : r)
          l += cell + ",";
        line(l + "},");
      }
      line("},");
    };
    rowLines(rows);
    rowLines(children);
    line("{");
    for (const auto& h : childHashes)
      line(h);
    line("},");
    line("{");
    line(keyHash);
    line("},");
    out += "}" + eol;
    return out;
  }
};

}  // namespace gamedata_test
