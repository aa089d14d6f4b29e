#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessary {

// Big SQL answers (a listing of the whole library runs to hundreds of megabytes) handed to the
// page in parts: the page's engine takes many small answers in parallel several times faster
// than one big one. The first part goes with the reply to the query; the page asks for each of
// the others once. A listing is cut between its rows and every part is a JSON array of whole
// rows, so the page parses each part as it comes instead of joining a text of hundreds of
// megabytes first; the answer is the parts' rows in order. Used by: the main thread only
// (script messages and their replies).
class AnswerParts {
 public:
  static constexpr size_t kPartBytes = 4u << 20;
  // Answers held at once; past this the oldest is dropped (its reader has gone).
  static constexpr size_t kMaxHeld = 4;

  explicit AnswerParts(size_t part_bytes = kPartBytes) : part_bytes_(part_bytes > 0 ? part_bytes : 1) {}

  struct First {
    std::string id;  // names the answer when its other parts are asked for
    size_t count = 0;
    std::string part;
  };
  // Cuts a listing (a JSON array of row objects, as the SQL bridge writes it) between its rows
  // into arrays of about the part size, and keeps all but the first, which it returns. Any
  // other text, or a listing within the part size, is one part; an answer of one part keeps
  // nothing.
  First hold(std::string text);

  // Part `index` of answer `id`, once; a failure when it is not held (never, or not any more).
  Result<std::string> take(std::string_view id, size_t index);

  size_t held() const { return held_.size(); }
  // The page that would have asked for the parts is gone (it reloaded).
  void clear() { held_.clear(); }

 private:
  struct Held {
    std::string id;
    std::string text;
    // Part k is text[starts[k], starts[k + 1] - 1) in brackets, the text's own at either end:
    // each start after 0 is a row's "{" just past the comma before it, and the last entry is
    // the text's size + 1.
    std::vector<size_t> starts;
    std::vector<bool> taken;
    size_t left = 0;
  };
  static std::string part_of(const std::string& text, const std::vector<size_t>& starts, size_t index);

  const size_t part_bytes_;
  size_t made_ = 0;
  std::deque<Held> held_;
};

}  // namespace tessary
