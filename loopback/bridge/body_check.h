#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

inline constexpr size_t kMaxJsonDepth = 1024;

// Stretches of a large text checked ahead of the main check by a helper thread: each from the
// comma between two objects in an array to the bracket that closes the array. The main check
// passes over each one it meets where the helper began it; the answer is the same as without.
// Used by two threads: the helper calls check(), the main check the rest.
class JsonStretches {
 public:
  // Stretches begin at or after `from`. `text` must outlive the helper's check. With `utf8`,
  // they are checked as json_and_utf8_sound checks.
  JsonStretches(std::string_view text, size_t from, bool utf8 = false);

  bool utf8() const { return utf8_; }

  // The helper's work: checks stretch after stretch to the end of the text, or until abandoned.
  void check();
  // Stops the helper after the stretch in hand.
  void abandon();

  struct Stretch {
    bool sound = false;
    size_t close = 0;  // the closing bracket
    size_t depth = 0;  // the deepest nesting within, the array itself counting 1
  };
  // Where stretch `index` begins (SIZE_MAX: no such stretch), once the one before is known.
  size_t start_of(size_t index);
  // Waits for stretch `index` to be checked; an unsound one when the helper ended without it.
  Stretch wait_for(size_t index);

 private:
  std::string_view text_;
  bool utf8_;
  size_t first_start_;
  std::atomic<bool> abandoned_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Stretch> checked_;
  std::vector<size_t> starts_;  // after each checked stretch, where the next begins
  bool finished_ = false;
};

// Checks that `text` is exactly one JSON value (white space around it allowed), nested at most
// kMaxJsonDepth deep, without building a document. Returns a message naming the line and
// column of the first problem when it is not. `stretches`, when given, are taken from a helper
// checking the same text.
std::optional<std::string> json_syntax_error(std::string_view text, JsonStretches* stretches = nullptr);

// Whether `text` is both well-formed UTF-8 and JSON as json_syntax_error has it, in one pass and
// without wording anything: when it is not, the two checks tell what is wrong. `stretches`
// count only when they were made with `utf8`.
bool json_and_utf8_sound(std::string_view text, JsonStretches* stretches = nullptr);

}  // namespace tessary
