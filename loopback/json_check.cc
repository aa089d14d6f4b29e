#include "loopback/json_check.h"

#include <simdjson.h>

#include <nlohmann/json.hpp>

static_assert(tessary::kJsonPadding >= simdjson::SIMDJSON_PADDING);

namespace tessary {
namespace {

// Line and column (both from 1, columns in bytes) of a byte offset.
std::string position_text(std::string_view text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The offset at which nesting first passes the limit, if it does.
std::optional<size_t> too_deep_at(std::string_view text) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// Accepts every event; keeps the parser's message. nlohmann's SAX parser keeps its own stack
// on the heap, so hostile nesting cannot exhaust the thread's stack here.
struct MessageOnly : nlohmann::json_sax<nlohmann::json> {
  std::string message;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    message = error.what();
    if (message.rfind("[json.exception.", 0) == 0) {
      size_t close = message.find("] ");
      if (close != std::string::npos) message.erase(0, close + 2);
    }
    return false;
  }
};

std::optional<std::string> slow_path_error(std::string_view text) {
  if (auto deep = too_deep_at(text)) {
    return "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels at " + position_text(text, *deep);
  }
  MessageOnly handler;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &handler, nlohmann::json::input_format_t::json, true);
  if (ok) return std::nullopt;
  return handler.message.empty() ? std::string("syntax error") : handler.message;
}
}  // namespace

std::optional<std::string> json_syntax_error(std::string_view text, bool padded) {
  simdjson::dom::parser parser;
  auto error = parser.allocate(std::max<size_t>(text.size(), 64), kMaxJsonDepth);
  if (error == simdjson::SUCCESS) {
    auto parsed = parser.parse(text.data(), text.size(), /*realloc_if_needed=*/!padded);
    if (parsed.error() == simdjson::SUCCESS) return std::nullopt;
  }
  // Rare path: find the exact reason and where it is (and accept what only the fast parser
  // refused, such as numbers beyond its range).
  return slow_path_error(text);
}

}  // namespace tessary
