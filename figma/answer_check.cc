/*
 * Checks JSON text by running the library's event parser over it with a handler that builds
 * nothing. The parse result decides the outcome: on success the caller gets its own text back
 * unchanged, on failure the message the handler kept becomes the failure text.
 */
#include "figma/answer_check.h"

#include <nlohmann/json.hpp>

namespace tessary::figma {
namespace {

// Accepts every event and keeps the reader's first error message.
class ErrorKeeper final : public nlohmann::json_sax<nlohmann::json> {
 public:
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
  // Returning false ends the parse, so sax_parse reports false and the first message is the one
  // kept.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    message_ = error.what();
    return false;
  }

  [[nodiscard]] const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace

Result<std::string> checked_json(std::string text) {
  ErrorKeeper keeper;
  // The parser is strict by default: it must reach the end of the text, so `{} x` fails just as
  // empty text does.
  bool ok = nlohmann::json::sax_parse(text, &keeper);
  if (!ok) return fail(keeper.message());
  return text;
}

}  // namespace tessary::figma
