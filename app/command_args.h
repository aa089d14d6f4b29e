#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary {

// Reads the arguments of one command call. The first problem found is kept; later reads return
// defaults, so a command body is only entered when `error` stayed empty.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& object) : command_(command), object_(object) {}

  std::string text(const char* key);
  std::vector<std::string> text_list(const char* key);
  std::optional<uint32_t> optional_u32(const char* key);
  // Text, or nothing when the key is missing or null.
  std::optional<std::string> optional_text(const char* key);
  // A whole number of at least 0, or `otherwise` when the key is missing or null.
  uint64_t count(const char* key, uint64_t otherwise);
  std::optional<double> optional_number(const char* key);
  // A list of objects each with string members `first` and `second`, as pairs; empty when the
  // key is missing.
  std::vector<std::pair<std::string, std::string>> pairs(const char* key, const char* first, const char* second);
  // true or false; a missing key counts as false.
  bool flag(const char* key);

  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  // The value under `key`, or nothing (and the error) when it is missing or null.
  const nlohmann::json* required(const char* key);
  // The value under `key`, or nothing when it is missing or null.
  const nlohmann::json* optional(const char* key) const;
  void mismatch(const char* key, const char* expected);
  void set_error(const char* key, const std::string& detail);

  std::string_view command_;
  const nlohmann::json& object_;
  std::string error_;
};

}  // namespace tessary
