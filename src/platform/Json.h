#pragma once
// JSON for the whole app. `Json` keeps the text order of object keys, which several answers and
// records depend on.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace platform {

using Json = nlohmann::ordered_json;

// Arrays and objects nest at most this deep in a text ParseJson accepts.
inline constexpr int kMaxJsonDepth = 512;

// Parses text; nullopt when it is no JSON at all (never throws): also for bytes after the
// value other than white space (a NUL byte included) and for nesting deeper than kMaxJsonDepth.
std::optional<Json> ParseJson(std::string_view text);

// The checks ParseJson makes before it parses: no NUL byte, nesting at most kMaxJsonDepth.
// For readers that parse with the library themselves.
bool IsAdmissibleJsonText(std::string_view text);

// A JSON value's text form as the app reads configuration values: strings as they are, numbers
// in their decimal text, booleans "true"/"false", null as "".
std::string JsonText(const Json& value);

}  // namespace platform
