/*
 * Reads which part of a message a request carries from its query, and joins the parts into one
 * text once the last has come. part_address() checks only the form of the query, while add()
 * checks the numbers against each other and against the parts already held. A message waits in
 * pending_ from its first part until it is complete, contradicted or pushed out by newer ones.
 */
#include "app/message_parts.h"

#include <simdjson.h>

#include <algorithm>

#include "foundation/big_buffer.h"

namespace tessary {

static_assert(MessageParts::kParseRoom >= simdjson::SIMDJSON_PADDING,
              "a save from the page is parsed in place only with this room");

namespace {
bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Takes plain digits only, so a sign or a space is refused. Six digits at most keep the value at
// 999999 or below, so the sum cannot overflow; "007" gives 7.
std::optional<size_t> number_of(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return value;
}
}  // namespace

Result<std::optional<PartAddress>> part_address(std::string_view uri) {
  size_t mark = uri.find('?');
  if (mark == std::string_view::npos) return std::optional<PartAddress>();
  std::string_view query = uri.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  if (query.empty()) return std::optional<PartAddress>();

  std::optional<std::string_view> id;
  std::optional<size_t> index, count;
  // The three keys may come in any order but each only once: a repeated key, an unknown one, a bad
  // value or the empty pair after a trailing '&' falls through to the last branch.
  // "part=0&of=2&message=a" is read as part 0 of 2 of message "a".
  bool well_formed = true;
  while (well_formed) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t equals = pair.find('=');
    std::string_view key = pair.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (key == "message" && !id && !value.empty() && value.size() <= 64 &&
        std::all_of(value.begin(), value.end(), is_id_character)) {
      id = value;
    } else if (key == "part" && !index && (index = number_of(value))) {
    } else if (key == "of" && !count && (count = number_of(value))) {
    } else {
      well_formed = false;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!well_formed || !id || !index || !count) {
    return fail("A payload part names message=, part= and of= together");
  }
  return std::optional<PartAddress>(PartAddress{std::string(*id), *index, *count});
}

Result<std::optional<std::string>> MessageParts::add(std::string_view id, size_t index, size_t count,
                                                     std::string text) {
  // The count comes from the request and sizes the vector below, so it is bounded before anything
  // is allocated.
  if (id.empty() || count == 0 || count > kMaxParts || index >= count) {
    return fail("A payload part is out of range");
  }
  auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == id; });
  if (found == pending_.end()) {
    if (pending_.size() == kMaxPending) pending_.pop_front();
    pending_.push_back(Pending{std::string(id), std::vector<std::optional<std::string>>(count), 0});
    found = std::prev(pending_.end());
  }
  Pending& message = *found;
  // A part that contradicts the earlier ones costs the whole message, not just itself; the sender
  // has to begin again. The reference is dead after the erase, so nothing may use it past this
  // point.
  if (message.parts.size() != count || message.parts[index]) {
    pending_.erase(found);
    return fail("The payload parts do not fit together");
  }
  message.parts[index] = std::move(text);
  // A slot is filled only once, so arrived reaches count exactly when no slot is empty, and the
  // loops below may read every part unchecked.
  if (++message.arrived < count) return std::optional<std::string>();

  size_t size = 0;
  for (const auto& part : message.parts) size += part->size();
  // Room past the end lets the bridge parse the text where it lies.
  std::string whole;
  // Reserved in one go before the first append, so the text never moves while it grows and the
  // spare room is still there at the end.
  whole.reserve(size + kParseRoom);
  advise_huge_pages(whole);
  for (auto& part : message.parts) {
    whole += *part;
    // Swapping with an empty string gives the part's memory back at once, where clear() could keep
    // it, so a big message is not held twice until the end.
    std::string().swap(*part);
  }
  pending_.erase(found);
  return std::optional<std::string>(std::move(whole));
}

}  // namespace tessary
