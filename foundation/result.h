#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tessary {

// What kind of failure it is, so that code (and the page) decides by kind, never by wording.
enum class ErrorKind {
  kInternal,        // our own fault, or one we have no better word for
  kBadInput,        // what was given is not what it must be (a payload, an argument)
  kNotFound,        // what was asked for is not there (a file in Figma, a row)
  kDamaged,         // a file is not what it should be (a library SQLite cannot read)
  kNewerVersion,    // a file from a newer version of the app
  kOutOfRoom,       // the disk, a quota or a file-size limit had no room
  kRefusedByFigma,  // Figma said no to this sign-in or token (401, 403)
  kRateLimited,     // Figma asks to wait; `retry_after_seconds` says how long when it said
  kUnreachable,     // Figma (or another peer) could not be reached, or did not answer in time
};

// The kind's name as the page reads it ("badInput", "rateLimited", …).
[[nodiscard]] std::string_view kind_name(ErrorKind kind);

// A failure travelling as a value: its kind, and the text that reaches the interface or the log.
struct Error {
  ErrorKind kind = ErrorKind::kInternal;
  std::string message;
  std::optional<int64_t> retry_after_seconds;  // kRateLimited only, when the peer said

  // The same failure with a few words in front of its message, saying where it happened.
  [[nodiscard]] Error prefixed(std::string_view context) const {
    return Error{kind, std::string(context) + message, retry_after_seconds};
  }
};

// Either a value or a failure. libstdc++ 12 has no std::expected.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {
  }  // NOLINT(google-explicit-constructor): returned like a plain value
  Result(Error error)
      : state_(std::in_place_index<1>, std::move(error)) {
  }  // NOLINT(google-explicit-constructor): returned like a plain value

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  // The failure whole, to pass on as it is; its text; its kind.
  const Error& failure() const { return std::get<1>(state_); }
  const std::string& error() const { return failure().message; }
  ErrorKind kind() const { return failure().kind; }

 private:
  std::variant<T, Error> state_;
};

struct Unit {};
using Status = Result<Unit>;

inline Status ok_status() { return Unit{}; }
inline Error fail(std::string message) { return Error{ErrorKind::kInternal, std::move(message), std::nullopt}; }
inline Error fail(ErrorKind kind, std::string message) { return Error{kind, std::move(message), std::nullopt}; }

inline std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kInternal:
      return "internal";
    case ErrorKind::kBadInput:
      return "badInput";
    case ErrorKind::kNotFound:
      return "notFound";
    case ErrorKind::kDamaged:
      return "damaged";
    case ErrorKind::kNewerVersion:
      return "newerVersion";
    case ErrorKind::kOutOfRoom:
      return "outOfRoom";
    case ErrorKind::kRefusedByFigma:
      return "refusedByFigma";
    case ErrorKind::kRateLimited:
      return "rateLimited";
    case ErrorKind::kUnreachable:
      return "unreachable";
  }
  return "internal";
}

}  // namespace tessary
