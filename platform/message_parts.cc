#include "platform/message_parts.h"

#include <algorithm>

#include "core/big_buffer.h"

namespace tessary {

Result<std::optional<std::string>> MessageParts::add(std::string_view id, size_t index, size_t count,
                                                      std::string text) {
  if (id.empty() || count == 0 || count > kMaxParts || index >= count) {
    return fail("The SQL bridge got a message part out of range");
  }
  auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == id; });
  if (found == pending_.end()) {
    if (pending_.size() == kMaxPending) pending_.pop_front();
    pending_.push_back(Pending{std::string(id), std::vector<std::optional<std::string>>(count), 0});
    found = std::prev(pending_.end());
  }
  Pending& message = *found;
  if (message.parts.size() != count || message.parts[index]) {
    pending_.erase(found);
    return fail("The SQL bridge got message parts that do not fit together");
  }
  message.parts[index] = std::move(text);
  if (++message.arrived < count) return std::optional<std::string>();

  size_t size = 0;
  for (const auto& part : message.parts) size += part->size();
  // Room past the end lets the bridge parse the text where it lies.
  std::string whole;
  whole.reserve(size + kParseRoom);
  advise_huge_pages(whole);
  for (auto& part : message.parts) {
    whole += *part;
    std::string().swap(*part);
  }
  pending_.erase(found);
  return std::optional<std::string>(std::move(whole));
}

}  // namespace tessary
