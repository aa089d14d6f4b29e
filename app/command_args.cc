/*
 * Reads typed values out of the JSON arguments of one command. Each reader looks its key up
 * through `required` or `optional`, checks the JSON type, and either copies the value out or
 * records an error and returns a default. A caller can therefore read several keys in a row and
 * look at `error` once at the end. The command name and the JSON object are only referred to, so
 * both must outlive the reader.
 */
#include "app/command_args.h"

#include <limits>

namespace tessary {

using nlohmann::json;

std::string CommandArgs::text(const char* key) {
  const json* value = required(key);
  if (value == nullptr) return {};
  // The comma operator records the mismatch first and then yields the empty default.
  if (!value->is_string()) return mismatch(key, "a string"), std::string();
  return value->get<std::string>();
}

std::vector<std::string> CommandArgs::text_list(const char* key) {
  const json* value = required(key);
  if (value == nullptr) return {};
  if (!value->is_array()) return mismatch(key, "a sequence"), std::vector<std::string>();
  std::vector<std::string> list;
  list.reserve(value->size());
  for (const auto& item : *value) {
    // One wrong item drops the whole list: ["a", 1] gives an error and an empty list, not ["a"].
    // An empty array is accepted.
    if (!item.is_string()) return mismatch(key, "a sequence of strings"), std::vector<std::string>();
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::optional<uint32_t> CommandArgs::optional_u32(const char* key) {
  const json* value = optional(key);
  if (value == nullptr) return std::nullopt;
  // 4294967295 passes; 4294967296 fails both this test and the signed one below, so it is reported
  // instead of being cut down to 0. A number written as 2.0 is a float to the JSON library and is
  // refused too.
  if (value->is_number_unsigned() && value->get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) {
    return static_cast<uint32_t>(value->get<uint64_t>());
  }
  if (value->is_number_integer() && value->get<int64_t>() >= 0 &&
      value->get<int64_t>() <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    return static_cast<uint32_t>(value->get<int64_t>());
  }
  mismatch(key, "a non-negative integer of 32 bits");
  return std::nullopt;
}

std::optional<std::string> CommandArgs::optional_text(const char* key) {
  const json* value = optional(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return mismatch(key, "a string"), std::nullopt;
  return value->get<std::string>();
}

uint64_t CommandArgs::count(const char* key, uint64_t otherwise) {
  const json* value = optional(key);
  if (value == nullptr) return otherwise;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  // A negative number such as -1 is refused here; the bare cast would turn it into a huge count.
  if (value->is_number_integer() && value->get<int64_t>() >= 0) return static_cast<uint64_t>(value->get<int64_t>());
  mismatch(key, "a non-negative integer");
  return otherwise;
}

std::optional<double> CommandArgs::optional_number(const char* key) {
  const json* value = optional(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) return mismatch(key, "a number"), std::nullopt;
  return value->get<double>();
}

std::vector<std::pair<std::string, std::string>> CommandArgs::pairs(const char* key, const char* first,
                                                                    const char* second) {
  std::vector<std::pair<std::string, std::string>> found;
  const json* value = optional(key);
  if (value == nullptr) return found;
  if (!value->is_array()) return mismatch(key, "a list"), found;
  for (const json& item : *value) {
    // An item that is no object gets `end()` twice; the test below checks `is_object` first, so
    // those iterators are never used.
    auto a = item.is_object() ? item.find(first) : item.end();
    auto b = item.is_object() ? item.find(second) : item.end();
    if (!item.is_object() || a == item.end() || b == item.end() || !a->is_string() || !b->is_string()) {
      mismatch(key, "a list of objects with string members");
      return {};
    }
    found.emplace_back(a->get<std::string>(), b->get<std::string>());
  }
  return found;
}

bool CommandArgs::flag(const char* key) {
  const json* value = optional(key);
  if (value == nullptr) return false;
  if (!value->is_boolean()) return mismatch(key, "true or false"), false;
  return value->get<bool>();
}

const json* CommandArgs::optional(const char* key) const {
  auto it = object_.find(key);
  // An explicit null reads like a missing key: {"depth": null} and {} act alike. The pointer
  // returned leads into the caller's object.
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

const json* CommandArgs::required(const char* key) {
  const json* value = optional(key);
  if (value == nullptr) set_error(key, "command " + std::string(command_) + " missing required key " + key);
  return value;
}

void CommandArgs::mismatch(const char* key, const char* expected) {
  set_error(key, std::string("invalid type: expected ") + expected);
}

void CommandArgs::set_error(const char* key, const std::string& detail) {
  // Only the first problem is kept, so the message names the key that was read first, not the last
  // one that failed.
  if (error_.empty()) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + detail;
  }
}

}  // namespace tessary
