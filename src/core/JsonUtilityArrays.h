#pragma once
// Arrays to and from JSON for the game code, in the wrapped form {"Items":[...]} (the engine's
// serialiser cannot write a bare array). Elements go through nlohmann's to_json/from_json of T;
// an element type with ordered-JSON converters keeps its field order, one with only the plain
// nlohmann::json converters (NLOHMANN_DEFINE_TYPE_*) gets that serialiser's key order.
//
//   std::string text = JsonUtilityArrays::ToJson(rewards);         // {"Items":[...]}
//   auto back = JsonUtilityArrays::FromJson<Reward>(text);
//
// Keeps no state; safe from any thread.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Json.h"

namespace AppEntry {

class JsonUtilityArrays {
 public:
  // The serialised record: one field, Items.
  template <class T>
  struct Wrapper {
    std::vector<T> Items;
  };

  // Compact text, or indented by 4 spaces when prettyPrint.
  template <class T>
  static std::string ToJson(const std::vector<T>& array, bool prettyPrint = false) {
    JsonFor<T> wrapper = JsonFor<T>::object();
    wrapper["Items"] = array;
    return prettyPrint ? wrapper.dump(4) : wrapper.dump();
  }

  // The Items of the wrapper in `json`; empty when the object has no (or a null) Items. Text that
  // is no JSON, or no JSON object, or whose items do not convert to T throws (nlohmann's
  // exceptions, std::invalid_argument for a non-object or for text that holds a NUL byte or nests
  // deeper than platform::kMaxJsonDepth), and the exception reaches the caller.
  template <class T>
  static std::vector<T> FromJson(std::string_view json) {
    if (!platform::IsAdmissibleJsonText(json))
      throw std::invalid_argument("JSON text holds a NUL byte or nests too deep.");
    JsonFor<T> parsed;
    if constexpr (std::is_same_v<JsonFor<T>, platform::Json>) {
      // The linear reader; on a failure the library's, for the error it throws.
      std::optional<platform::Json> read = platform::ParseJson(json);
      parsed = read ? std::move(*read) : JsonFor<T>::parse(json);
    } else {
      parsed = JsonFor<T>::parse(json);
    }
    if (!parsed.is_object()) throw std::invalid_argument("JSON must represent an object type.");
    Wrapper<T> wrapper;
    auto items = parsed.find("Items");
    if (items != parsed.end() && !items->is_null()) wrapper.Items = items->template get<std::vector<T>>();
    return std::move(wrapper.Items);
  }

 private:
  // The ordered JSON when T converts to it, else plain nlohmann::json.
  template <class T>
  using JsonFor =
      std::conditional_t<std::is_constructible_v<platform::Json, const T&>, platform::Json, nlohmann::json>;
};

}  // namespace AppEntry
