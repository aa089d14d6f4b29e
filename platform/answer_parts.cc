#include "platform/answer_parts.h"

#include <algorithm>

namespace tessary {

AnswerParts::First AnswerParts::hold(std::string text) {
  auto continues = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  std::vector<size_t> starts{0};
  while (text.size() - starts.back() > part_bytes_) {
    size_t start = starts.back();
    size_t cut = start + part_bytes_;
    // Never inside a character: back to where it starts (at most three bytes back), or past
    // its end when that would leave the part empty.
    // Text that is not UTF-8 at all is cut where it falls.
    size_t back = cut;
    while (back > start && back + 3 > cut && continues(back)) --back;
    if (back > start && !continues(back)) {
      cut = back;
    } else {
      size_t forward = cut;
      while (forward < text.size() && forward < cut + 3 && continues(forward)) ++forward;
      if (forward == text.size() || !continues(forward)) cut = forward;
    }
    if (cut == text.size()) break;
    starts.push_back(cut);
  }
  starts.push_back(text.size());

  First first;
  first.id = std::to_string(++made_);
  first.count = starts.size() - 1;
  first.part = text.substr(0, starts[1]);
  if (first.count == 1) return first;
  if (held_.size() == kMaxHeld) held_.pop_front();
  Held kept{first.id, std::move(text), std::move(starts), std::vector<bool>(first.count, false), first.count - 1};
  kept.taken[0] = true;
  held_.push_back(std::move(kept));
  return first;
}

Result<std::string> AnswerParts::take(std::string_view id, size_t index) {
  auto found = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.id == id; });
  if (found == held_.end() || index >= found->taken.size() || found->taken[index]) {
    return fail("The SQL answer part is not held (any more)");
  }
  Held& answer = *found;
  answer.taken[index] = true;
  std::string part = answer.text.substr(answer.starts[index], answer.starts[index + 1] - answer.starts[index]);
  if (--answer.left == 0) held_.erase(found);
  return part;
}

}  // namespace tessary
