#pragma once
// The error that ends a data-table parse (LuaConfigParser): its text and the kind of failure, so
// that callers and tests tell a malformed row from a bad hash without reading the text.
//
//   try { auto rows = LuaConfigParser::Parse<int32_t, HeroRow>("hero"); }
//   catch (const LuaParseError& e) { if (e.kind() == LuaParseError::Kind::Line) ...; }
//
// A value; safe from any thread.
#include <stdexcept>
#include <string>

namespace AppEntry {

class LuaParseError : public std::runtime_error {
 public:
  enum class Kind {
    Line,             // "line error:" and the row line
    NullReference,    // "file:{0}, line:{1}": a cell beyond the last column, a child row without child type
    KeyNotFound,      // a column whose property type is no cell type
    Dictionary,       // "TryParseDictionary: Dictonary value type"
    HashKey,          // "Lua parse : hash key error"
    HashBracket,      // "Lua parse : hash error": '=' or ',' inside the brackets of a key
    HashRowNumber,    // "Lua parse: hash error": a row number that is no integer
    MissingKey,       // an argument error: a keyed element without key
    DuplicateKey,     // a key added twice to a hash or a dictionary cell
    IndexOutOfRange,  // a row or column position outside the table
    InvalidCast,      // a row of the other row type where the table needs this one
    NoSetter,         // an argument error: a column's property cannot be set
    FileNotFound,     // the local table file is missing
    Dispatch,         // "parseProperty": a property type that no cell rule reads
  };

  LuaParseError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace AppEntry
