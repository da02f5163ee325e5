#pragma once
// How a row type of the data tables describes itself to LuaConfigParser: how to make a default
// row and copy one, its properties by exact name with their cell type and setter, and optionally
// the child dictionary "childDic" that holds its child rows. A row type offers its schema as a
// static member function LuaSchema(), built once with LuaSchemaBuilder:
//
//   struct HeroRow {
//     int32_t id = 0;
//     SharedText name;
//     LuaList<int32_t> skills;
//     static const LuaRowSchema& LuaSchema() {
//       static const LuaRowSchema schema = LuaSchemaBuilder<HeroRow>()
//           .Property("id", &HeroRow::id).Property("name", &HeroRow::name)
//           .Property("skills", &HeroRow::skills).ChildDic(&HeroRow::childDic).Build();
//       return schema;
//     }
//    private:
//     std::unordered_map<int32_t, std::shared_ptr<HeroSkillRow>> childDic;  // may be private
//   };
//
// Rows are copies of the row before them: lists, dictionaries and texts are shared by the copy
// (LuaList, LuaDict, SharedText), never duplicated. Built schemas are immutable: safe to read
// from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "gamedata/LuaDict.h"
#include "gamedata/LuaList.h"
#include "gamedata/SharedText.h"
#include "gamedata/Vector2_Float.h"
#include "gamedata/Vector2_Int.h"
#include "gamedata/Vector3_Float.h"
#include "gamedata/Vector3_Int.h"
#include "gamedata/Vector4_Float.h"

namespace AppEntry {

// The twenty cell types, in the order in which the parser tests them, then the value type that
// is no cell type and every other type.
enum class LuaPropertyType : uint8_t {
  UInt32,
  Int32,
  Int64,
  Float,
  Bool,
  String,
  ListUInt32,
  ListInt32,
  ListFloat,
  ListString,
  Vector2Int,
  Vector2Float,
  Vector3Int,
  Vector3Float,
  ListVector2Int,
  ListVector2Float,
  ListVector3Int,
  ListVector3Float,
  DictStringInt,
  DictStringString,
  Vector4Float,  // a value type, no cell type
  Other,
};

constexpr bool IsLuaCellType(LuaPropertyType t) {
  return t < LuaPropertyType::Vector4Float;
}

template <class T>
constexpr LuaPropertyType LuaPropertyTypeOf() {
  using namespace EliminateCore::Proto;
  if constexpr (std::is_same_v<T, uint32_t>)
    return LuaPropertyType::UInt32;
  else if constexpr (std::is_same_v<T, int32_t>)
    return LuaPropertyType::Int32;
  else if constexpr (std::is_same_v<T, int64_t>)
    return LuaPropertyType::Int64;
  else if constexpr (std::is_same_v<T, float>)
    return LuaPropertyType::Float;
  else if constexpr (std::is_same_v<T, bool>)
    return LuaPropertyType::Bool;
  else if constexpr (std::is_same_v<T, SharedText>)
    return LuaPropertyType::String;
  else if constexpr (std::is_same_v<T, LuaList<uint32_t>>)
    return LuaPropertyType::ListUInt32;
  else if constexpr (std::is_same_v<T, LuaList<int32_t>>)
    return LuaPropertyType::ListInt32;
  else if constexpr (std::is_same_v<T, LuaList<float>>)
    return LuaPropertyType::ListFloat;
  else if constexpr (std::is_same_v<T, LuaList<SharedText>>)
    return LuaPropertyType::ListString;
  else if constexpr (std::is_same_v<T, Vector2_Int>)
    return LuaPropertyType::Vector2Int;
  else if constexpr (std::is_same_v<T, Vector2_Float>)
    return LuaPropertyType::Vector2Float;
  else if constexpr (std::is_same_v<T, Vector3_Int>)
    return LuaPropertyType::Vector3Int;
  else if constexpr (std::is_same_v<T, Vector3_Float>)
    return LuaPropertyType::Vector3Float;
  else if constexpr (std::is_same_v<T, LuaList<Vector2_Int>>)
    return LuaPropertyType::ListVector2Int;
  else if constexpr (std::is_same_v<T, LuaList<Vector2_Float>>)
    return LuaPropertyType::ListVector2Float;
  else if constexpr (std::is_same_v<T, LuaList<Vector3_Int>>)
    return LuaPropertyType::ListVector3Int;
  else if constexpr (std::is_same_v<T, LuaList<Vector3_Float>>)
    return LuaPropertyType::ListVector3Float;
  else if constexpr (std::is_same_v<T, LuaDict<int32_t>>)
    return LuaPropertyType::DictStringInt;
  else if constexpr (std::is_same_v<T, LuaDict<SharedText>>)
    return LuaPropertyType::DictStringString;
  else if constexpr (std::is_same_v<T, Vector4_Float>)
    return LuaPropertyType::Vector4Float;
  else
    return LuaPropertyType::Other;
}

// A hash key as the parser reads it: a 32-bit integer or a text.
struct LuaKey {
  bool isText = false;
  int32_t number = 0;
  std::string text;
};

// Type-erased description of one row type; made by LuaSchemaBuilder.
class LuaRowSchema {
 public:
  struct Property {
    std::string name;
    LuaPropertyType type = LuaPropertyType::Other;
    // Stores the value (a T* of the property's type, moved from) into the row; empty for a
    // property that cannot be set.
    std::function<void(void* row, void* value)> set;
    // The value as a key, for int32 and text properties with a field; empty otherwise.
    std::function<void(const void* row, LuaKey& key)> getKey;
  };
  // The child dictionary of a parent row: cleared and refilled per child-hash line.
  struct Child {
    const LuaRowSchema* schema = nullptr;  // the child row type's
    bool keyIsText = false;                // CK is a text, else a 32-bit integer
    std::function<void(void* row, size_t capacity)> reset;
    // False when the key is already present.
    std::function<bool(void* row, const LuaKey& key, const std::shared_ptr<void>& child)> add;
  };

  const std::type_info* rowType = nullptr;
  std::string rowTypeName;
  std::shared_ptr<void> (*make)() = nullptr;
  std::shared_ptr<void> (*copy)(const void* row) = nullptr;
  std::vector<Property> properties;
  Child child;  // child.schema null: no "childDic"

  bool hasChildDic() const { return child.schema != nullptr; }
  const Property* Find(std::string_view name) const {
    for (const Property& p : properties)
      if (p.name == name) return &p;
    return nullptr;
  }
};

template <class Row>
class LuaSchemaBuilder {
 public:
  explicit LuaSchemaBuilder(std::string rowTypeName = typeid(Row).name()) {
    schema_.rowType = &typeid(Row);
    schema_.rowTypeName = std::move(rowTypeName);
    schema_.make = [] { return std::static_pointer_cast<void>(std::make_shared<Row>()); };
    schema_.copy = [](const void* row) {
      return std::static_pointer_cast<void>(std::make_shared<Row>(*static_cast<const Row*>(row)));
    };
  }

  // A property stored in a field (which may be private: the schema is built inside the class).
  template <class T>
  LuaSchemaBuilder& Property(std::string name, T Row::*field) {
    LuaRowSchema::Property p;
    p.name = std::move(name);
    p.type = LuaPropertyTypeOf<T>();
    p.set = [field](void* row, void* value) {
      static_cast<Row*>(row)->*field = std::move(*static_cast<T*>(value));
    };
    if constexpr (std::is_same_v<T, int32_t>) {
      p.getKey = [field](const void* row, LuaKey& key) {
        key.isText = false;
        key.number = static_cast<const Row*>(row)->*field;
      };
    } else if constexpr (std::is_same_v<T, SharedText>) {
      p.getKey = [field](const void* row, LuaKey& key) {
        key.isText = true;
        key.text.assign((static_cast<const Row*>(row)->*field).view());
      };
    }
    schema_.properties.push_back(std::move(p));
    return *this;
  }

  // A property set through a member function taking the value.
  template <class T>
  LuaSchemaBuilder& Property(std::string name, void (Row::*setter)(T)) {
    using V = std::remove_cvref_t<T>;
    LuaRowSchema::Property p;
    p.name = std::move(name);
    p.type = LuaPropertyTypeOf<V>();
    p.set = [setter](void* row, void* value) {
      (static_cast<Row*>(row)->*setter)(std::move(*static_cast<V*>(value)));
    };
    schema_.properties.push_back(std::move(p));
    return *this;
  }

  // A property the parser finds but cannot set: a table that gives it a cell fails.
  template <class T>
  LuaSchemaBuilder& ReadOnly(std::string name) {
    LuaRowSchema::Property p;
    p.name = std::move(name);
    p.type = LuaPropertyTypeOf<T>();
    schema_.properties.push_back(std::move(p));
    return *this;
  }

  // The child dictionary: child rows of type C under a key of type CK (int32_t or std::string),
  // the value of their first child column.
  template <class CK, class C>
  LuaSchemaBuilder& ChildDic(std::unordered_map<CK, std::shared_ptr<C>> Row::*field) {
    static_assert(std::is_same_v<CK, int32_t> || std::is_same_v<CK, std::string>,
                  "child keys are 32-bit integers or texts");
    schema_.child.schema = &C::LuaSchema();
    schema_.child.keyIsText = std::is_same_v<CK, std::string>;
    schema_.child.reset = [field](void* row, size_t capacity) {
      auto& dic = static_cast<Row*>(row)->*field;
      dic = {};
      dic.reserve(capacity);
    };
    schema_.child.add = [field](void* row, const LuaKey& key, const std::shared_ptr<void>& child) {
      auto& dic = static_cast<Row*>(row)->*field;
      auto value = std::static_pointer_cast<C>(child);
      if constexpr (std::is_same_v<CK, std::string>)
        return dic.emplace(key.text, std::move(value)).second;
      else
        return dic.emplace(key.number, std::move(value)).second;
    };
    return *this;
  }

  LuaRowSchema Build() { return std::move(schema_); }

 private:
  LuaRowSchema schema_;
};

}  // namespace AppEntry
