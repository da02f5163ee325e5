#include "gamedata/LuaConfigParser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "bundles/ResMgr.h"
#include "core/DllFuncCaller.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Utf.h"

// The float rule fixes its arithmetic step by step in 32 bits; this folder is compiled with
// -ffp-contract=off so that value * 10 + d is never fused (stored data relies on the results).

namespace AppEntry {

using EliminateCore::Proto::Vector2_Float;
using EliminateCore::Proto::Vector2_Int;
using EliminateCore::Proto::Vector3_Float;
using EliminateCore::Proto::Vector3_Int;

namespace {

constexpr std::string_view kLuaScriptsPath = "/_LuaScripts";  // GameResConfig.ConfigPath
constexpr std::string_view kLuaPath = "";                     // GameResConfig.LuaPath

// Nothing in the parse catches this, so the first error ends it. Entries already given to the sink
// or to a parent row stay there.
[[noreturn]] void Fail(LuaParseError::Kind kind, const std::string& text) {
  throw LuaParseError(kind, text);
}
[[noreturn]] void FailIndex() {
  Fail(LuaParseError::Kind::IndexOutOfRange,
       "Index was out of range. Must be non-negative and less than the size of the collection. (Parameter "
       "'index')");
}
[[noreturn]] void FailDuplicate(const LuaKey& key) {
  Fail(LuaParseError::Kind::DuplicateKey, "An item with the same key has already been added. Key: " +
                                              (key.isText ? key.text : std::to_string(key.number)));
}
[[noreturn]] void FailDictionary() {
  Fail(LuaParseError::Kind::Dictionary, "TryParseDictionary: Dictonary value type");
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal digits up to an optional '.', with the limit tested before every character (also
// before the '.'). Accumulates in 64 bits: the limit keeps the value below limit * 10 + 9.
bool ReadDigits(std::string_view s, uint64_t limit, uint64_t& value) {
  value = 0;
  for (char c : s) {
    // The test comes before the multiplication: with a limit of 214748364, "2147483648" is read,
    // while "3000000000" stops before its last digit. "2147483647.5" fails as well, because the
    // value is already past the limit when the '.' is reached.
    if (value > limit) return false;
    // What follows the point is not looked at: "12.x" gives 12.
    if (c == '.') return true;
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // An empty run also ends here and reads as 0.
  return true;
}

// The brace-list walk shared by counting, lists and dictionaries: calls `element` with every
// element run in order (false from it stops the walk and fails); false when the cell is neither
// "nil" nor braced. Never reads outside the cell.
template <class OnElement>
bool WalkList(std::string_view cell, size_t& count, OnElement&& element) {
  count = 0;
  if (LuaConfigParser::isNil(cell)) return true;
  if (cell.size() < 2 || cell.front() != '{' || cell.back() != '}') return false;
  const std::string_view inner = cell.substr(1, cell.size() - 2);
  if (inner.empty()) return true;
  // Commas inside nested braces belong to their element: "{{1,2},{3,4}}" has two elements. Only
  // braces shield a comma here; quotes do not.
  int64_t depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      // Called before `count` moves on, so a callback that shares the counter sees the index of
      // its own element. ReadList relies on this.
      if (!element(inner.substr(start, i - start))) return false;
      ++count;
      start = i + 1;
    }
  }
  // A trailing comma closes the last element and opens no new one: "{1,2}" and "{1,2,}" both count
  // 2.
  if (inner.back() != ',') {
    if (!element(inner.substr(start))) return false;
    ++count;
  }
  return true;
}

// A brace list read by `reader`: sized by a counting walk, filled in place by a second walk of
// the same elements.
template <class T, class Reader>
bool ReadList(std::string_view cell, LuaList<T>& value, Reader&& reader) {
  size_t count = 0;
  if (!WalkList(cell, count, [](std::string_view) { return true; })) return false;
  LuaList<T> list = LuaList<T>::Make(count);
  T* out = list.mutableData();
  size_t filled = 0;
  // `filled` is the walk's counter and, inside the callback, the slot to write.
  const bool ok =
      WalkList(cell, filled, [&](std::string_view e) { return filled < count && reader(e, out[filled]); });
  if (!ok) return false;
  // Assigned only once every element was read; a failure leaves the caller's list as it was.
  value = std::move(list);
  return true;
}

// The vector rule over N slots; items past the last slot go to the last slot.
template <size_t N, class T, class Reader>
bool ReadVector(std::string_view cell, T (&slots)[N], Reader&& reader) {
  // Slots that get no item keep this zero: "{7}" read into two slots gives 7 and 0, and a nil cell
  // succeeds with zeros.
  for (T& s : slots)
    s = T{};
  if (LuaConfigParser::isNil(cell)) return true;
  if (cell.size() < 2 || cell.front() != '{' || cell.back() != '}') return false;
  const std::string_view inner = cell.substr(1, cell.size() - 2);
  size_t item = 0;
  size_t start = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != ',') continue;
    T v{};
    if (!reader(inner.substr(start, i - start), v)) return false;
    // With two slots, "{1,2,3}" ends as 1 and 3.
    slots[std::min(item, N - 1)] = v;
    ++item;
    start = i + 1;
  }
  // "{}" comes here too, and the number readers take its empty run as 0.
  if (inner.empty() || inner.back() != ',') {
    T v{};
    if (!reader(inner.substr(start), v)) return false;
    slots[std::min(item, N - 1)] = v;
  }
  return true;
}

template <class T, class Reader>
LuaDict<T> ReadDictionary(std::string_view cell, Reader&& reader) {
  size_t count = 0;
  if (!WalkList(cell, count, [](std::string_view) { return true; })) FailDictionary();
  auto entries = LuaList<typename LuaDict<T>::Entry>::Make(count);
  if (count == 0) return LuaDict<T>(std::move(entries));
  auto* out = entries.mutableData();
  size_t filled = 0;
  const std::string_view inner = cell.substr(1, cell.size() - 2);
  std::string_view key;
  // Keys seen so far, as runs of the cell: compared in turn while they are few, hashed beyond
  // that, so that a cell of many keys stays linear.
  constexpr size_t kFewKeys = 16;
  std::unordered_set<std::string_view> seen;
  if (count > kFewKeys) seen.reserve(count);
  auto add = [&](std::string_view run) {
    // The value walk splits where the counting walk did, so `filled` stays below `count`.
    if (filled >= count) FailDictionary();
    // The value is read before the key is added: a failing value wins over a duplicate key.
    if (!reader(run, out[filled].second)) FailDictionary();
    const bool duplicate =
        count > kFewKeys ? !seen.insert(key).second
                         : std::any_of(out, out + filled, [&](const auto& e) { return e.first == key; });
    if (duplicate) FailDuplicate(LuaKey{true, 0, std::string(key)});
    out[filled].first.assign(key);
    ++filled;
  };
  int64_t depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (c == '=') {
      key = LuaConfigParser::StringRun(inner.substr(start, i - start));
      start = i + 1;
    } else if (c == ',' && depth == 0) {
      add(inner.substr(start, i - start));
      start = i + 1;
    }
  }
  if (inner.back() != ',') add(inner.substr(start));
  return LuaDict<T>(std::move(entries));
}

bool ReadText(std::string_view cell, SharedText& value) {
  return LuaConfigParser::TryParseString(cell, value);
}

// The dispatch of parseProperty, in the order of the twenty cell types.
template <class Set>
void Dispatch(std::string_view cell, Set&& set, LuaPropertyType type) {
  using T = LuaPropertyType;
  using P = LuaConfigParser;
  // A failed read calls no setter, so the row keeps the value it had. The pointer leads to a local
  // of the case that called: the setter must take the value out before it returns, and must cast
  // to exactly the type that case declares.
  auto apply = [&](auto&& value, bool ok) {
    if (ok) set(static_cast<void*>(&value));
  };
  switch (type) {
    case T::UInt32: {
      uint32_t v = 0;
      return apply(v, P::TryParseUint(cell, v));
    }
    case T::Int32: {
      int32_t v = 0;
      return apply(v, P::TryParseInt(cell, v));
    }
    case T::Int64: {
      int64_t v = 0;
      return apply(v, P::TryParseInt64(cell, v));
    }
    case T::Float: {
      float v = 0;
      return apply(v, P::TryParseFloat(cell, v));
    }
    case T::Bool: {
      bool v = false;
      return apply(v, P::TryParseBool(cell, v));
    }
    case T::String: {
      SharedText v;
      return apply(v, P::TryParseString(cell, v));
    }
    case T::ListUInt32: {
      LuaList<uint32_t> v;
      return apply(v, P::TryParseListUint(cell, v));
    }
    case T::ListInt32: {
      LuaList<int32_t> v;
      return apply(v, P::TryParseListInt(cell, v));
    }
    case T::ListFloat: {
      LuaList<float> v;
      return apply(v, P::TryParseListFloat(cell, v));
    }
    case T::ListString: {
      LuaList<SharedText> v;
      return apply(v, P::TryParseListString(cell, v));
    }
    case T::Vector2Int: {
      Vector2_Int v;
      return apply(v, P::TryParseVector2Int(cell, v));
    }
    case T::Vector2Float: {
      Vector2_Float v;
      return apply(v, P::TryParseVector2Float(cell, v));
    }
    case T::Vector3Int: {
      Vector3_Int v;
      return apply(v, P::TryParseVector3Int(cell, v));
    }
    case T::Vector3Float: {
      Vector3_Float v;
      return apply(v, P::TryParseVector3Float(cell, v));
    }
    case T::ListVector2Int: {
      LuaList<Vector2_Int> v;
      return apply(v, P::TryParseListVector2Int(cell, v));
    }
    case T::ListVector2Float: {
      LuaList<Vector2_Float> v;
      return apply(v, P::TryParseListVector2Float(cell, v));
    }
    case T::ListVector3Int: {
      LuaList<Vector3_Int> v;
      return apply(v, P::TryParseListVector3Int(cell, v));
    }
    case T::ListVector3Float: {
      LuaList<Vector3_Float> v;
      return apply(v, P::TryParseListVector3Float(cell, v));
    }
    // The dictionary readers throw on a bad cell, so getting as far as apply already means
    // success.
    case T::DictStringInt: {
      LuaDict<int32_t> v = P::TryParseDictionaryInt(cell);
      return apply(v, true);
    }
    case T::DictStringString: {
      LuaDict<SharedText> v = P::TryParseDictionaryString(cell);
      return apply(v, true);
    }
    default:
      Fail(LuaParseError::Kind::Dispatch, "parseProperty");
  }
}

std::string PropertyTypeName(LuaPropertyType t) {
  return t == LuaPropertyType::Vector4Float ? "EliminateCore.Proto.Vector4_Float"
                                            : "unsupported property type";
}

// The characters the row walk acts on.
constexpr auto kRowSpecial = [] {
  // Indexed by unsigned char, so bytes from 0x80 up stay inside the table.
  std::array<bool, 256> t{};
  for (unsigned char c : {'\\', '"', '{', '}', ','})
    t[c] = true;
  return t;
}();

// One parse: the working state of a call, on the caller's stack.
class ParseRun {
 public:
  // Only views and references are kept: the text, the name, the schema and the sink must outlive
  // Run. The counters are never set back, so one object serves one parse.
  ParseRun(std::string_view text, std::string_view tableName, const LuaRowSchema& schema,
           const LuaConfigParser::ResultSink& sink)
      : text_(text), tableName_(tableName), v_(schema), c_(schema.child.schema), sink_(sink) {}

  void Run() {
    // The sink is reset even if the text turns out to have no key hash; KeyHashLine resets it
    // again with the number of parent rows.
    sink_.reset(0);
    // These stand in for the previous row when the first row of a kind is copied.
    parentProto_ = v_.make();
    if (c_) childProto_ = c_->make();
    Scan();
  }

 private:
  struct Column {
    const LuaRowSchema::Property* property = nullptr;  // null: a name the row types lack
    bool child = false;                                // found in the child row type
  };
  // Set once a column's type and setter have been checked, so those checks run only for the first
  // cell that reaches them.
  struct Setter {
    bool resolved = false;
  };
  struct Row {
    std::shared_ptr<void> row;
    bool child;
  };

  // --- the line scanner ---
  // Lengths count the characters of the text as 16-bit units: a character outside the 16-bit
  // range counts two, a byte that is no UTF-8 reads as one replacement character.
  void Scan() {
    const size_t n = text_.size();
    size_t pos = 0, lineStart = 0;
    size_t lineUnits = 0;     // counted units of the line
    size_t countedBytes = 0;  // bytes of the counted characters
    size_t countedEnd = 0;    // end of the last counted character
    tokenStart_ = 0;
    while (pos < n) {
      // Rows and hashes need no character of a line until its end: when a line holds no NUL
      // and no carriage return but the one before its line feed, and does not close a section,
      // take it whole; the character loop below does the same one character at a time.
      if (section_ >= 3 && pos == lineStart && text_[pos] != '}') {
        const char* begin = text_.data() + pos;
        const void* lf = std::memchr(begin, '\n', n - pos);
        const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text_.data()) : n;
        size_t stop = end;
        if (stop > pos && text_[stop - 1] == '\r') --stop;
        if (!std::memchr(begin, '\r', stop - pos) && !std::memchr(begin, '\0', stop - pos)) {
          // The counted run is the line's content; two units are all the short-line test needs.
          lineUnits = Utf16Units(text_.substr(pos, stop - pos), 2);
          countedBytes = stop - pos;
          countedEnd = stop;
          pos = end;
          if (pos >= n) break;
        }
      }
      const char ch = text_[pos];
      if (ch == '\r') {
        ++pos;
        continue;
      }
      if (ch == '\0') break;
      if (ch == '\n') {
        // Lines shorter than two units are ignored in the row and hash sections.
        if (section_ >= 3 && lineUnits >= 2)
          OnLine(LineContent(lineStart, lineUnits, countedBytes, countedEnd));
        ++lineNo_;
        lineUnits = countedBytes = 0;
        lineStart = countedEnd = tokenStart_ = pos + 1;
        ++pos;
        continue;
      }
      if (ch == '}' && lineUnits == 0) {
        // Closes the section with the character after it; the loop's bound checks the end.
        ++section_;
        ++pos;
        if (pos < n && platform::NextCodePoint(text_, pos) > 0xFFFF) ++lineUnits;  // its second unit stays
        continue;
      }
      if (section_ <= 2) {
        if (ch == ',') {
          OnToken(text_.substr(tokenStart_, pos - tokenStart_));
          quoted_ = false;
          tokenStart_ = pos + 1;
        } else if (ch == '"') {
          quoted_ = true;
        }
      }
      const size_t at = pos;
      if (static_cast<unsigned char>(ch) < 0x80) {
        ++pos;
        ++lineUnits;
      } else {
        lineUnits += platform::NextCodePoint(text_, pos) > 0xFFFF ? 2 : 1;
      }
      countedBytes += pos - at;
      countedEnd = pos;
    }
  }

  // Units of `s`, counted up to `cap`.
  static size_t Utf16Units(std::string_view s, size_t cap) {
    size_t units = 0;
    for (size_t i = 0; i < s.size() && units < cap;)
      units += platform::NextCodePoint(s, i) > 0xFFFF ? 2 : 1;
    return units;
  }

  // The line's content: its first `units` units from the line start. That is the counted run
  // itself unless a character before the last counted one was skipped (a carriage return inside
  // the line, a section-closing '}' with the character after it).
  std::string_view LineContent(size_t lineStart, size_t units, size_t countedBytes, size_t countedEnd) const {
    if (countedEnd - lineStart == countedBytes) return text_.substr(lineStart, countedBytes);
    size_t end = lineStart, taken = 0;
    while (end < text_.size()) {
      size_t next = end;
      taken += platform::NextCodePoint(text_, next) > 0xFFFF ? 2 : 1;
      if (taken > units) break;  // a character the count ends inside of stays out
      end = next;
    }
    return text_.substr(lineStart, end - lineStart);
  }

  void OnLine(std::string_view line) {
    switch (section_) {
      case 3:
        return ParseRow(line, false);
      case 4:
        return ParseRow(line, true);
      case 5:
        if (v_.hasChildDic()) ChildHashLine(line);
        return;
      case 6:
        return KeyHashLine(line);
      default:
        return;
    }
  }

  void OnToken(std::string_view token) {
    if (quoted_) token = token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string_view();
    if (section_ == 1) {
      int32_t v = 0;
      if (!LuaConfigParser::TryParseInt(token, v)) v = 0;
      // -1 means not given yet: the first number goes to setApart_, the next to childIndex_. A
      // number that cannot be read counts as 0.
      if (setApart_ == -1)
        setApart_ = v;
      else
        childIndex_ = v;
    } else if (section_ == 2) {
      const int64_t i = static_cast<int64_t>(fields_.size());
      Column col;
      // With childIndex_ 3, columns 0 to 2 are looked up in the parent type and those from 3 on in
      // the child type.
      if (c_ && childIndex_ >= 0 && i >= childIndex_) {
        col.property = c_->Find(token);
        col.child = true;
      } else {
        col.property = v_.Find(token);
      }
      // An unknown name still takes a place, because cells find their column by position.
      fields_.push_back(col);
      delegates_.push_back(Setter{});
    }
  }

  // --- rows ---
  [[noreturn]] void FailAtLine() {
    Fail(LuaParseError::Kind::NullReference, platform::Format("file:{0}, line:{1}", tableName_, lineNo_));
  }

  void ParseRow(std::string_view line, bool child) {
    if (line.empty() || line.front() != '{' || !line.ends_with("},"))
      Fail(LuaParseError::Kind::Line, "line error:" + std::string(line));
    if (child && !c_) FailAtLine();  // no child row type to copy
    const LuaRowSchema& schema = child ? *c_ : v_;
    std::shared_ptr<void>& proto = child ? childProto_ : parentProto_;
    std::shared_ptr<void> row = schema.copy(proto.get());
    const int64_t startColumn = child ? std::max<int64_t>(childIndex_, 0) : 0;

    const std::string_view body = line.substr(1, line.size() - 3);
    int64_t depth = 0;
    bool inQuote = false;
    size_t cellStart = 0;
    int64_t cellNo = 0;
    for (size_t i = 0; i < body.size(); ++i) {
      const char c = body[i];
      if (!kRowSpecial[static_cast<unsigned char>(c)]) continue;
      if (c == '\\' && i + 1 < body.size() && body[i + 1] == '"') {
        ++i;
      } else if (c == '"') {
        inQuote = !inQuote;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}') {
        --depth;
      } else if (c == ',' && depth == 0 && !inQuote) {
        Cell(body.substr(cellStart, i - cellStart), startColumn + cellNo, row.get(), child);
        ++cellNo;
        cellStart = i + 1;
      }
    }
    objects_.push_back(Row{row, child});
    proto = std::move(row);
    if (!child) ++parentCount_;
  }

  void Cell(std::string_view cell, int64_t column, void* row, bool childRow) {
    // More cells than column names is an error. Fewer is not: the columns left out keep their
    // copied values.
    if (column < 0 || column >= static_cast<int64_t>(fields_.size())) FailAtLine();
    const size_t index = static_cast<size_t>(column);
    const Column& col = fields_[index];
    if (!col.property) return;
    if (!delegates_[index].resolved) {
      if (!IsLuaCellType(col.property->type))
        Fail(LuaParseError::Kind::KeyNotFound, "The given key '" + PropertyTypeName(col.property->type) +
                                                   "' was not present in the dictionary.");
      if (!col.property->set) Fail(LuaParseError::Kind::NoSetter, "Property set method not found.");
      delegates_[index].resolved = true;
    }
    // A column writes only into rows of the type it was found in.
    if (col.child != childRow)
      Fail(LuaParseError::Kind::InvalidCast,
           platform::Format("file:{0}, line:{1}: column {2} belongs to the {3} rows", tableName_, lineNo_,
                            column, col.child ? "child" : "parent"));
    const LuaRowSchema::Property& p = *col.property;
    Dispatch(
        cell, [&](void* value) { p.set(row, value); }, p.type);
  }

  // --- keys and hashes ---
  // The key at the start of `run`; `next` is set past the first '=' at depth 0 (at a ',' it
  // stays on it). False when no separator gives a key.
  bool ParseKey(std::string_view run, bool keyIsText, LuaKey& key, size_t& next) {
    // Brackets and quotes are taken off the key: "[12]=3," gives 12 with `next` at the 3, and
    // ["a"]=3 gives the text a.
    int64_t depth = 0;
    bool bracketed = false;
    bool haveNext = false;
    next = run.size();
    for (size_t i = 0; i < run.size(); ++i) {
      const char c = run[i];
      if (c == '[') {
        ++depth;
        bracketed = true;
      } else if (c == ']') {
        --depth;
      } else if (c == '=' || c == ',') {
        // A key may therefore hold neither '=' nor ',' between its brackets.
        if (depth > 0) Fail(LuaParseError::Kind::HashBracket, "Lua parse : hash error");
        if (depth < 0) continue;
        // Only the first separator sets `next`. If the text before it is no integer, the walk
        // tries again at later separators, but `next` stays.
        if (!haveNext) {
          next = c == '=' ? i + 1 : i;
          haveNext = true;
        }
        std::string_view text = run.substr(0, i);
        if (bracketed) text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
        key.isText = keyIsText;
        if (keyIsText) {
          key.text.assign(LuaConfigParser::StringRun(text));
          return true;
        }
        if (LuaConfigParser::TryParseInt(text, key.number)) return true;
      }
    }
    return false;
  }

  // The row at `firstRow - 1 + n`, which must be a row of the wanted kind.
  const Row& RowAt(int64_t firstRow, int64_t n, bool wantChild) {
    // Row numbers in the text start at 1. The key hash passes 0 as firstRow, so row 1 is index 0.
    // A child hash passes the parent count: with 10 parents, child row 1 is index 10. The lookup
    // of a parent passes 1 with a number that starts at 0.
    const int64_t index = firstRow - 1 + n;
    if (index < 0 || index >= static_cast<int64_t>(objects_.size())) FailIndex();
    const Row& row = objects_[static_cast<size_t>(index)];
    if (row.child != wantChild)
      Fail(LuaParseError::Kind::InvalidCast,
           platform::Format("file:{0}: hash row {1} is not of the value type", tableName_, n));
    return row;
  }

  // A hash: keyed ('[' key ']' '=' row, ...) or positional (row, ...), each row number counted
  // from `firstRow`. With a key property, each row's value of it is its key.
  template <class Add>
  void ParseHash(std::string_view run, bool keyIsText, int64_t firstRow, bool wantChild,
                 const LuaRowSchema::Property* keyProperty, Add&& add) {
    // Takes off the outer braces: "{[1]=1,[2]=2,}," becomes "[1]=1,[2]=2,".
    if (run.size() >= 3 && run.front() == '{' && run.ends_with("},")) run = run.substr(1, run.size() - 3);
    // The first character decides the form for the whole run. In the positional run "3,5," row 3
    // gets key 1 and row 5 gets key 2.
    const bool keyed = !run.empty() && run.front() == '[';
    size_t pos = 0;
    int32_t count = 0;
    LuaKey key;
    while (pos < run.size()) {
      bool haveKey = true;
      const std::string_view rest = run.substr(pos);
      size_t numberStart = 0;
      if (keyed) {
        haveKey = ParseKey(rest, keyIsText, key, numberStart);
      } else {
        key.isText = false;
        key.number = ++count;
      }
      const size_t comma = rest.find(',', numberStart);
      const size_t numberEnd = comma == std::string_view::npos ? rest.size() : comma;
      int32_t n = 0;
      if (!LuaConfigParser::TryParseInt(rest.substr(numberStart, numberEnd - numberStart), n))
        Fail(LuaParseError::Kind::HashRowNumber, "Lua parse: hash error");
      // Steps over the comma, so a trailing comma ends the loop without an empty item.
      pos += comma == std::string_view::npos ? rest.size() : comma + 1;
      const Row& row = RowAt(firstRow, n, wantChild);
      // The row's own value replaces the key from the text, even one that could not be read; the
      // text then supplies only the row number.
      if (keyProperty) {
        if (!keyProperty->getKey)
          Fail(LuaParseError::Kind::MissingKey, "Value cannot be null. (Parameter 'key')");
        keyProperty->getKey(row.row.get(), key);
        haveKey = true;
      }
      if (!haveKey) Fail(LuaParseError::Kind::MissingKey, "Value cannot be null. (Parameter 'key')");
      // Positional keys are numbers, so a positional hash needs a key property when the keys are
      // text.
      if (key.isText != keyIsText)
        Fail(LuaParseError::Kind::MissingKey,
             platform::Format(
                 "The value \"{0}\" is not of the key type and cannot be used in this generic collection. "
                 "(Parameter 'key')",
                 key.isText ? key.text : std::to_string(key.number)));
      if (!add(key, row.row)) FailDuplicate(key);
    }
  }

  void ChildHashLine(std::string_view line) {
    const LuaRowSchema::Child& child = v_.child;
    LuaKey lineKey;
    size_t next = 0;
    // The key has to be readable but does not choose the parent row; the call is needed for
    // `next`, where the hash begins.
    if (!ParseKey(line, child.keyIsText, lineKey, next))
      Fail(LuaParseError::Kind::HashKey, "Lua parse : hash key error");
    // The first child column names the property whose value keys each child row.
    if (childIndex_ < 0 || childIndex_ >= static_cast<int64_t>(fields_.size())) FailIndex();
    const Column& keyColumn = fields_[static_cast<size_t>(childIndex_)];
    const LuaRowSchema::Property* keyProperty = keyColumn.child ? keyColumn.property : nullptr;
    // The parent row by position: the e-th child-hash line belongs to the e-th parent row.
    const int64_t e = childHashLines_++;
    const Row& parent = RowAt(1, e, false);
    const std::string_view hash = line.substr(next);
    size_t capacity = 0;
    // The closing comma is cut so that the run ends in its brace: "{1,2,}," is counted as "{1,2,}"
    // and gives 2. A run that is no brace list counts as 0.
    if (!hash.empty() && hash.back() == ',') capacity = CountList(hash.substr(0, hash.size() - 1));
    void* parentRow = parent.row.get();
    // Comes before the adds below, and the capacity is capped by the number of rows stored.
    child.reset(parentRow, std::min(capacity, objects_.size()));
    ParseHash(
        hash, child.keyIsText, static_cast<int64_t>(parentCount_), true, keyProperty,
        [&](const LuaKey& key, const std::shared_ptr<void>& row) { return child.add(parentRow, key, row); });
  }

  // The row numbers here may name parent rows only. No key property is passed, so the keys come
  // from the text, or from the position in the positional form.
  void KeyHashLine(std::string_view line) {
    sink_.reset(parentCount_);
    ParseHash(line, sink_.keyIsText, 0, false, nullptr, sink_.add);
  }

  static size_t CountList(std::string_view run) { return LuaConfigParser::CountList(run).value_or(0); }

  std::string_view text_;
  std::string_view tableName_;
  const LuaRowSchema& v_;
  const LuaRowSchema* c_;  // the child row type's schema, or null
  const LuaConfigParser::ResultSink& sink_;

  std::vector<Column> fields_;
  std::vector<Setter> delegates_;
  std::vector<Row> objects_;  // all parent rows, then all child rows
  // Moved on only by Scan, at each closing brace that starts a line.
  int section_ = 1;
  int64_t lineNo_ = 1;
  size_t tokenStart_ = 0;
  // A quote was seen in the current header token; cleared when the token ends.
  bool quoted_ = false;
  int32_t setApart_ = -1;
  // Index of the first child column, which is also the column that keys the child rows; -1 until
  // it is read.
  int64_t childIndex_ = -1;
  size_t parentCount_ = 0;
  int64_t childHashLines_ = 0;
  std::shared_ptr<void> parentProto_;
  std::shared_ptr<void> childProto_;
};

}  // namespace

// --- cell readers ---

bool LuaConfigParser::TryParseUint(std::string_view cell, uint32_t& value) {
  value = 0;
  uint64_t v = 0;
  if (!ReadDigits(cell, 214748364, v)) return false;
  value = static_cast<uint32_t>(v);  // at most 2147483649
  return true;
}

bool LuaConfigParser::TryParseInt(std::string_view cell, int32_t& value) {
  value = 0;
  bool negative = false;
  if (!cell.empty() && (cell.front() == '-' || cell.front() == '+')) {
    negative = cell.front() == '-';
    cell.remove_prefix(1);
  }
  uint64_t v = 0;
  if (!ReadDigits(cell, 214748364, v)) return false;
  const int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  // ReadDigits can return up to 2147483649, so the range is tested after the sign is applied:
  // "-2147483648" passes, "2147483648" fails and leaves 0.
  if (s < std::numeric_limits<int32_t>::min() || s > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(s);
  return true;
}

bool LuaConfigParser::TryParseInt64(std::string_view cell, int64_t& value) {
  value = 0;
  uint64_t v = 0;
  if (!ReadDigits(cell, 922337203685477580ULL, v)) return false;
  // The last digit can carry the value to 9223372036854775809, two past the largest int64_t.
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  value = static_cast<int64_t>(v);
  return true;
}

bool LuaConfigParser::TryParseFloat(std::string_view cell, float& value) {
  value = 0;
  const bool negative = !cell.empty() && cell.front() == '-';
  if (!cell.empty() && (cell.front() == '-' || cell.front() == '+')) cell.remove_prefix(1);
  float v = 0.0f;
  float scale = 1.0f;
  bool fraction = false;
  // "1.25" is built as 1, then 0.1 * 2 + 1, then 0.01 * 5 + 1.2. Every step rounds, so changing
  // the order or form of these operations can change the result. There is no exponent form: an 'e'
  // fails the cell.
  for (char c : cell) {
    if (c == '.') {
      fraction = true;
    } else if (IsDigit(c)) {
      const float d = static_cast<float>(c - '0');
      if (!fraction) {
        v = v * 10.0f + d;
      } else {
        scale = scale / 10.0f;
        v = scale * d + v;
      }
    } else {
      return false;
    }
  }
  value = negative ? -v : v;
  return true;
}

bool LuaConfigParser::TryParseBool(std::string_view cell, bool& value) {
  value = false;
  if (cell == "true") {
    value = true;
    return true;
  }
  // Only the two exact lower-case words are read; any other cell fails.
  return cell == "false";
}

std::string_view LuaConfigParser::StringRun(std::string_view cell) {
  // The result is a view into the cell and must not outlive it. Escapes between the quotes stay as
  // written.
  if (isNil(cell)) return {};
  // A lone quote is its own first and last character: it reads verbatim.
  if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') return cell.substr(1, cell.size() - 2);
  return cell;
}

bool LuaConfigParser::TryParseString(std::string_view cell, SharedText& value) {
  value = SharedText(StringRun(cell));
  // No text is refused, so a string cell always reaches its setter; nil arrives there as an empty
  // text.
  return true;
}

// A nil list succeeds without elements and so replaces the copied value of the row, whereas a nil
// number fails and keeps it.
bool LuaConfigParser::TryParseListUint(std::string_view cell, LuaList<uint32_t>& value) {
  return ReadList(cell, value, TryParseUint);
}
bool LuaConfigParser::TryParseListInt(std::string_view cell, LuaList<int32_t>& value) {
  return ReadList(cell, value, TryParseInt);
}
bool LuaConfigParser::TryParseListFloat(std::string_view cell, LuaList<float>& value) {
  return ReadList(cell, value, TryParseFloat);
}
bool LuaConfigParser::TryParseListString(std::string_view cell, LuaList<SharedText>& value) {
  return ReadList(cell, value, ReadText);
}

bool LuaConfigParser::TryParseVector2Int(std::string_view cell, Vector2_Int& value) {
  // Needs no start value, because ReadVector zeroes the slots before it can return.
  int32_t s[2];
  const bool ok = ReadVector(cell, s, TryParseInt);
  value = ok ? Vector2_Int(s[0], s[1]) : Vector2_Int();
  return ok;
}
bool LuaConfigParser::TryParseVector2Float(std::string_view cell, Vector2_Float& value) {
  float s[2];
  const bool ok = ReadVector(cell, s, TryParseFloat);
  value = ok ? Vector2_Float(s[0], s[1]) : Vector2_Float();
  return ok;
}
bool LuaConfigParser::TryParseVector3Int(std::string_view cell, Vector3_Int& value) {
  int32_t s[3];
  const bool ok = ReadVector(cell, s, TryParseInt);
  value = ok ? Vector3_Int(s[0], s[1], s[2]) : Vector3_Int();
  return ok;
}
bool LuaConfigParser::TryParseVector3Float(std::string_view cell, Vector3_Float& value) {
  float s[3];
  const bool ok = ReadVector(cell, s, TryParseFloat);
  value = ok ? Vector3_Float(s[0], s[1], s[2]) : Vector3_Float();
  return ok;
}

bool LuaConfigParser::TryParseListVector2Int(std::string_view cell, LuaList<Vector2_Int>& value) {
  // The list walk keeps each inner brace pair whole and the vector reader splits it:
  // "{{1,2},{3,4}}" gives (1,2) and (3,4).
  return ReadList(cell, value, TryParseVector2Int);
}
bool LuaConfigParser::TryParseListVector2Float(std::string_view cell, LuaList<Vector2_Float>& value) {
  return ReadList(cell, value, TryParseVector2Float);
}
bool LuaConfigParser::TryParseListVector3Int(std::string_view cell, LuaList<Vector3_Int>& value) {
  return ReadList(cell, value, TryParseVector3Int);
}
bool LuaConfigParser::TryParseListVector3Float(std::string_view cell, LuaList<Vector3_Float>& value) {
  return ReadList(cell, value, TryParseVector3Float);
}

LuaDict<int32_t> LuaConfigParser::TryParseDictionaryInt(std::string_view cell) {
  return ReadDictionary<int32_t>(cell, TryParseInt);
}
LuaDict<SharedText> LuaConfigParser::TryParseDictionaryString(std::string_view cell) {
  return ReadDictionary<SharedText>(cell, ReadText);
}

std::optional<size_t> LuaConfigParser::CountList(std::string_view cell) {
  size_t count = 0;
  // nullopt tells a cell that is no list from an empty list, which gives 0.
  if (!WalkList(cell, count, [](std::string_view) { return true; })) return std::nullopt;
  return count;
}

void LuaConfigParser::parseProperty(std::string_view cell, const std::function<void(void* value)>& setter,
                                    LuaPropertyType type) {
  Dispatch(cell, setter, type);
}

// --- the parse ---

void LuaConfigParser::ParseInto(std::string_view text, std::string_view tableName, const LuaRowSchema& schema,
                                const ResultSink& sink) {
  // The state lives in a temporary, so separate calls share nothing through it.
  ParseRun(text, tableName, schema, sink).Run();
}

std::any LuaConfigParser::ParseValue(std::string_view, std::string_view, std::string_view) {
  return {};
}
std::any LuaConfigParser::ParseValue(std::string_view, std::string_view, std::string_view, std::string_view) {
  return {};
}

std::optional<std::string> LuaConfigParser::GetTextString(std::string_view tableName) {
  // Tested on the bare name, before it is joined to a folder. A name that leads outside gives
  // nullopt in bundle mode and fails as a missing file otherwise.
  const bool inside = platform::Files::StaysInside(tableName);
  const std::string relative = std::string(DataPath) + std::string(tableName);
  if (DezezOvuridIrived::ResMgr::IS_AB_MODE && !DezezOvuridIrived::ResMgr::IsLuaDebugMode) {
    if (!inside) return std::nullopt;
    // Returned as it comes; the byte-order marks are handled only for files read below.
    return DllFuncCaller::ReadLuaFileStringFromAssetBundle(relative);
  }
  const std::string path = platform::App().dataPath() + std::string(kLuaScriptsPath) + "/" +
                           std::string(kLuaPath) + relative + std::string(ConfigExt);
  std::optional<std::string> bytes;
  if (inside && platform::Files::Exists(path)) bytes = platform::Files::ReadAll(path);
  if (!bytes) Fail(LuaParseError::Kind::FileNotFound, "Could not find file '" + path + "'.");
  // UTF-8 unless a byte-order mark names UTF-16.
  std::string_view b = *bytes;
  if (b.starts_with("\xEF\xBB\xBF")) return bytes->substr(3);
  const bool le = b.starts_with("\xFF\xFE"), be = b.starts_with("\xFE\xFF");
  if (le || be) {
    std::u16string units;
    units.reserve(b.size() / 2);
    // Starts behind the two-byte mark. The bytes FF FE 41 00 give lo 0x41 and hi 0, the letter A;
    // the big-endian mark swaps the two. A single byte left over at the end is dropped.
    for (size_t i = 2; i + 1 < b.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(b[le ? i : i + 1]);
      const auto hi = static_cast<unsigned char>(b[le ? i + 1 : i]);
      units.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return platform::Utf16ToUtf8(units);
  }
  return bytes;
}

}  // namespace AppEntry
