#include "platform/answer_parts.h"

#include <algorithm>

namespace tessary {
namespace {

// What opens every row of a listing: "{" and the first column's name as a JSON string, then
// ":"; empty when the text is not a listing of rows with a name this cut can rely on.
//
// The SQL bridge writes no blanks, and no objects but rows. Its rows are joined by "," so
// "}," + this opening stands only between two rows: the quote after the "{" cannot be one inside
// a string (those are escaped), nor one that closes a string, since in this text a closing
// quote is followed by ":", "," or "}" and never by the name's first character, which is none
// of those (nor a quote).
std::string row_opening(const std::string& text) {
  if (text.size() < 4 || text.compare(0, 3, "[{\"") != 0) return {};
  char first = text[3];
  if (first == ':' || first == ',' || first == '}' || first == '"') return {};
  size_t at = 3;
  while (at < text.size()) {
    if (text[at] == '\\') {
      at += 2;
    } else if (text[at] == '"') {
      break;
    } else {
      ++at;
    }
  }
  if (at + 1 >= text.size() || text[at + 1] != ':') return {};
  return text.substr(1, at + 1);
}

}  // namespace

AnswerParts::First AnswerParts::hold(std::string text) {
  std::vector<size_t> starts{0};
  if (text.size() > part_bytes_) {
    std::string opening = row_opening(text);
    if (!opening.empty()) {
      const std::string between = "}," + opening;
      std::string_view whole(text);
      // The last row boundary that keeps the part, brackets and all, within the part size; past
      // it only when a row is longer. A part cut at the boundary at `found` holds
      // text[start, found + 1) and a "]", and a "[" of its own unless it is the first.
      auto own_bracket = [](size_t start) -> size_t { return start > 0 ? 1 : 0; };
      while (text.size() - starts.back() + own_bracket(starts.back()) > part_bytes_) {
        size_t start = starts.back();
        size_t over = 2 + own_bracket(start);
        size_t limit = start + std::max(part_bytes_, over) - over;
        size_t found = whole.rfind(between, limit);
        if (found == std::string_view::npos || found + 2 <= start) found = whole.find(between, limit + 1);
        if (found == std::string_view::npos) break;
        starts.push_back(found + 2);
      }
    }
  }
  starts.push_back(text.size() + 1);

  First first;
  first.id = std::to_string(++made_);
  first.count = starts.size() - 1;
  if (first.count == 1) {
    first.part = std::move(text);
    return first;
  }
  first.part = part_of(text, starts, 0);
  if (held_.size() == kMaxHeld) held_.pop_front();
  Held kept{first.id, std::move(text), std::move(starts), std::vector<bool>(first.count, false), first.count - 1};
  kept.taken[0] = true;
  held_.push_back(std::move(kept));
  return first;
}

std::string AnswerParts::part_of(const std::string& text, const std::vector<size_t>& starts, size_t index) {
  size_t begin = starts[index];
  size_t end = starts[index + 1] - 1;  // the comma after the part's last row, or the text's end
  std::string part;
  part.reserve(end - begin + 2);
  if (index > 0) part.push_back('[');
  part.append(text, begin, end - begin);
  if (index + 2 < starts.size()) part.push_back(']');
  return part;
}

Result<std::string> AnswerParts::take(std::string_view id, size_t index) {
  auto found = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.id == id; });
  if (found == held_.end() || index >= found->taken.size() || found->taken[index]) {
    return fail("The SQL answer part is not held (any more)");
  }
  Held& answer = *found;
  answer.taken[index] = true;
  std::string part = part_of(answer.text, answer.starts, index);
  if (--answer.left == 0) held_.erase(found);
  return part;
}

}  // namespace tessary
