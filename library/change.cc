/*
 * Turns a frame's stored tags, a JSON text, into a list of strings or into one string for search.
 * join_stored_tags first tries a quick scan for lists of plain strings and falls back to
 * stored_tags, which parses the JSON and renders each item through javascript_string_of. The scan
 * may give up after writing part of its output, so its caller has to clear that before going on.
 */
#include "library/change.h"

#include <nlohmann/json.hpp>

namespace tessary::library {
namespace {

// The common case, a list of plain texts, read without a JSON library: a big library holds a
// million of them. Anything else is left to the general reader.
bool join_plain_text_list(std::string_view json, std::string& out) {
  size_t i = 0;
  auto skip_space = [&] {
    while (i < json.size() && (json[i] == ' ' || json[i] == '\n' || json[i] == '\r' || json[i] == '\t')) ++i;
  };
  skip_space();
  if (i >= json.size() || json[i] != '[') return false;
  ++i;
  skip_space();
  if (i < json.size() && json[i] == ']') {
    ++i;
    skip_space();
    return i == json.size();
  }
  bool first = true;
  while (i < json.size()) {
    if (json[i] != '"') return false;
    size_t start = ++i;
    while (i < json.size() && json[i] != '"') {
      // An escape would need decoding, and a raw control character is not legal inside a JSON
      // string, so both go to the general reader.
      if (json[i] == '\\' || static_cast<unsigned char>(json[i]) < 0x20) return false;
      ++i;
    }
    if (i >= json.size()) return false;
    if (!first) out.push_back(' ');
    first = false;
    out.append(json.substr(start, i - start));
    ++i;
    skip_space();
    if (i < json.size() && json[i] == ',') {
      ++i;
      skip_space();
      continue;
    }
    if (i < json.size() && json[i] == ']') {
      ++i;
      skip_space();
      return i == json.size();
    }
    return false;
  }
  return false;
}

std::string javascript_string_of(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return value.dump();
  if (value.is_object()) return "[object Object]";
  std::string joined;  // a list reads as its items joined by commas
  bool first = true;
  for (const auto& item : value) {
    if (!first) joined.push_back(',');
    first = false;
    // A null inside a nested list reads as nothing while its commas stay: "a", null, "b" gives
    // a,,b. A null that is itself a tag gives the word null.
    if (!item.is_null()) joined += javascript_string_of(item);
  }
  return joined;
}

}  // namespace

std::vector<std::string> stored_tags(std::string_view tags_json) {
  std::vector<std::string> tags;
  if (tags_json.empty()) return tags;
  auto parsed = nlohmann::json::parse(tags_json, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, broken JSON comes back as a discarded value, which is not an array
  // either.
  if (!parsed.is_array()) return tags;
  for (const auto& tag : parsed) tags.push_back(javascript_string_of(tag));
  return tags;
}

void join_stored_tags(std::string_view tags_json, std::string& out) {
  out.clear();
  if (tags_json.empty() || join_plain_text_list(tags_json, out)) return;
  out.clear();
  bool first = true;
  for (const auto& tag : stored_tags(tags_json)) {
    if (!first) out.push_back(' ');
    first = false;
    out += tag;
  }
}

}  // namespace tessary::library
