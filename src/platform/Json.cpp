#include "platform/Json.h"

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

}  // namespace

bool IsAdmissibleJsonText(std::string_view text) {
  return Admissible(text);
}

std::optional<Json> ParseJson(std::string_view text) {
  if (!Admissible(text)) return std::nullopt;
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string JsonText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

}  // namespace platform
