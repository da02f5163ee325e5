#include "platform/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform {
namespace {

// nlohmann's reader takes a NUL byte for the end of the text (and ignores what follows), and it
// nests without a bound, building a value per level. Both are settled before it runs, in one
// pass that steps over strings. JSON text holds no raw NUL, inside strings or out.
bool Admissible(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char ch : text) {
    if (ch == '\0') return false;
    if (inString) {
      if (escaped)
        escaped = false;
      else if (ch == '\\')
        escaped = true;
      else if (ch == '"')
        inString = false;
      continue;
    }
    if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (ch == ']' || ch == '}') {
      --depth;  // an unbalanced close is the parser's to refuse
    }
  }
  return true;
}

using Object = Json::object_t;
// An object's entries as the vector they are: ordered_map's operator[] and emplace take a key
// and search for it.
using Entries = Object::Container;

// The keys of one object being read, by their position in it: an open-addressing table of
// positions tagged with part of their key's hash, so that a key is found with one probe as a
// rule, without a copy of it, and positions stay right when the object's storage grows.
class KeyIndex {
 public:
  // Positions are kept in 32 bits: an object of 2^32 - 1 keys (a text of 16 GB and more) is
  // refused.
  static constexpr size_t kMaxKeys = 0xfffffffe;

  explicit KeyIndex(const Entries& entries) : entries_(&entries) { Rebuild(16); }

  // The position of `key` if the object has it; else nullopt, and `key` is indexed at
  // `position`, where the caller appends it.
  std::optional<size_t> FindOrAdd(std::string_view key, size_t position) {
    if ((used_ + 1) * 2 > slots_.size()) Rebuild(slots_.size() * 2);
    const uint64_t hash = Hash(key);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = Slot(hash, position);
        ++used_;
        return std::nullopt;
      }
      if ((slot >> 32) == (hash >> 32)) {
        const size_t at = static_cast<size_t>(slot & 0xffffffffu) - 1;
        if ((*entries_)[at].first == key) return at;
      }
    }
  }

 private:
  static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  // 0 is an empty slot; else the high half of the key's hash and, below it, the position + 1.
  static uint64_t Slot(uint64_t hash, size_t position) {
    return (hash & 0xffffffff00000000u) | static_cast<uint64_t>(position + 1);
  }
  // Every key of the object anew in a table of `size` slots, in the object's order (its keys
  // are unique: a repeated key never got a place of its own).
  void Rebuild(size_t size) {
    while (size < entries_->size() * 2)
      size *= 2;
    slots_.assign(size, 0);
    used_ = entries_->size();
    const size_t mask = size - 1;
    for (size_t position = 0; position < entries_->size(); ++position) {
      const uint64_t hash = Hash((*entries_)[position].first);
      size_t i = hash & mask;
      while (slots_[i] != 0)
        i = (i + 1) & mask;
      slots_[i] = Slot(hash, position);
    }
  }

  const Entries* entries_;
  std::vector<uint64_t> slots_;  // a power of two in size, at most half used
  size_t used_ = 0;
};

// Builds the value of a text from the parser's events. Json's own reader inserts each key with
// a search of the keys before it, which makes an object of n keys cost n^2; here a key is
// appended, and only objects past a few keys keep a hash index to find a repeated key. A
// repeated key keeps its first place and takes the last value, as Json's reader does.
class Builder : public nlohmann::json_sax<Json> {
 public:
  Json Take() { return std::move(root_); }

  bool null() override { return Put(Json(nullptr)); }
  bool boolean(bool value) override { return Put(Json(value)); }
  bool number_integer(number_integer_t value) override { return Put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Put(Json(value)); }
  bool string(string_t& value) override { return Put(Json(std::move(value))); }
  bool binary(binary_t& value) override { return Put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return Open(Json(Json::value_t::object)); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json(Json::value_t::array)); }
  bool end_array() override { return Close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Objects smaller than this are searched key by key: cheaper than an index for the many small
  // objects of a text.
  static constexpr size_t kIndexFrom = 8;

  struct Level {
    Json* value;                     // inside its parent, which does not change while it is open
    std::unique_ptr<KeyIndex> keys;  // objects of kIndexFrom keys and more
  };

  // Places a value where the text has it and answers its place; null when it has none.
  Json* Place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Level& top = open_.back();
    if (top.value->is_array()) {
      auto& array = top.value->get_ref<Json::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    Entries& object = top.value->get_ref<Object&>();
    if (object.size() >= KeyIndex::kMaxKeys) return nullptr;
    if (std::optional<size_t> at = FindOrAdd(top, object)) {
      object[*at].second = std::move(value);
      return &object[*at].second;
    }
    object.emplace_back(std::move(key_), std::move(value));
    return &object.back().second;
  }
  // The position of the pending key in `object`, or nullopt when it is new; an object that
  // grows past kIndexFrom keys gets its index here.
  std::optional<size_t> FindOrAdd(Level& top, const Entries& object) {
    if (!top.keys) {
      for (size_t i = 0; i < object.size(); ++i)
        if (object[i].first == key_) return i;
      if (object.size() + 1 < kIndexFrom) return std::nullopt;
      top.keys = std::make_unique<KeyIndex>(object);
    }
    return top.keys->FindOrAdd(key_, object.size());
  }
  bool Put(Json&& value) { return Place(std::move(value)) != nullptr; }
  bool Open(Json&& container) {
    Json* placed = Place(std::move(container));
    if (!placed) return false;
    open_.push_back({placed, nullptr});
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Level> open_;
  std::string key_;  // of the value that comes next in an object
};

}  // namespace

bool IsAdmissibleJsonText(std::string_view text) {
  return Admissible(text);
}

std::optional<Json> ParseJson(std::string_view text) {
  if (!Admissible(text)) return std::nullopt;
  Builder builder;
  if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true))
    return std::nullopt;
  return builder.Take();
}

void AppendNewKey(Json& object, std::string key, Json value) {
  if (object.is_null()) object = Json::object();
  static_cast<Entries&>(object.get_ref<Object&>()).emplace_back(std::move(key), std::move(value));
}

std::string JsonText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

}  // namespace platform
