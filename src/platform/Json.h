#pragma once
// JSON for the whole app. `Json` keeps the text order of object keys, which several answers and
// records depend on. Its objects are searched key by key: read outside texts with ParseJson and
// build large objects with AppendNewKey, and keep the keys of a large object in a map of your
// own before looking many of them up.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace platform {

using Json = nlohmann::ordered_json;

// Arrays and objects nest at most this deep in a text ParseJson accepts.
inline constexpr int kMaxJsonDepth = 512;

// Parses text; nullopt when it is no JSON at all (never throws): also for bytes after the
// value other than white space (a NUL byte included) and for nesting deeper than kMaxJsonDepth.
// Time is linear in the text's size, however many keys an object has (Json's own parse searches
// the keys read so far at each key). A key that an object repeats keeps its first place and
// takes its last value.
std::optional<Json> ParseJson(std::string_view text);

// Appends key: value to `object` (an object, or null, which becomes one) without looking for
// the key: the caller knows it is new, as the keys of a map are. Json's operator[] and emplace
// search the keys already there, so n of them build an object in n^2 steps, n appends in n.
void AppendNewKey(Json& object, std::string key, Json value);

// The checks ParseJson makes before it parses: no NUL byte, nesting at most kMaxJsonDepth.
// For readers that parse with the library themselves.
bool IsAdmissibleJsonText(std::string_view text);

// A JSON value's text form as the app reads configuration values: strings as they are, numbers
// in their decimal text, booleans "true"/"false", null as "".
std::string JsonText(const Json& value);

}  // namespace platform
