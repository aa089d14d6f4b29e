/*
 * Gathers texts from other threads and hands them over in one go. Both public takes drain the
 * queue through take_entries, then cut or join the texts after the lock is released, so a long
 * join does not hold up a push. Nothing here parses the texts, so the joined array is only as
 * valid as what was pushed.
 */
#include "loopback/bridge_queue.h"

#include <system_error>

#include "core/big_buffer.h"

namespace tessary {

Status BridgeQueue::push(std::string buffer, size_t offset) {
  // Past the end, the size sum in take_as_json_array would wrap around and its append would throw.
  if (offset > buffer.size()) offset = buffer.size();
  try {
    std::lock_guard lock(mutex_);
    items_.push_back(Entry{std::move(buffer), offset});
  } catch (const std::system_error&) {
    return fail("Bridge queue locked");
  }
  return ok_status();
}

Result<std::vector<BridgeQueue::Entry>> BridgeQueue::take_entries() {
  std::vector<Entry> taken;
  try {
    std::lock_guard lock(mutex_);
    // The swap empties the queue at a cost that does not grow with the payloads waiting.
    taken.swap(items_);
  } catch (const std::system_error& error) {
    return fail(std::string("Bridge queue could not be locked: ") + error.what());
  }
  return taken;
}

Result<std::vector<std::string>> BridgeQueue::take() {
  auto taken = take_entries();
  if (!taken) return fail(taken.error());
  std::vector<std::string> texts;
  texts.reserve(taken.value().size());
  for (auto& entry : taken.value()) {
    entry.buffer.erase(0, entry.offset);
    texts.push_back(std::move(entry.buffer));
  }
  return texts;
}

Result<std::string> BridgeQueue::take_as_json_array() {
  auto taken = take_entries();
  if (!taken) return fail(taken.error());
  auto& entries = taken.value();
  if (entries.empty()) return std::string("[]");
  if (entries.size() == 1 && entries[0].offset >= 1) {
    // The common case, one payload: wrap it in place.
    Entry& only = entries[0];
    // The byte before the text becomes the bracket: "ab7" with offset 2 turns into "a[7]", and the
    // erase leaves "[7]".
    only.buffer[only.offset - 1] = '[';
    only.buffer.push_back(']');
    only.buffer.erase(0, only.offset - 1);
    return std::move(only.buffer);
  }
  size_t total = 2;
  for (const auto& entry : entries) total += entry.buffer.size() - entry.offset + 1;
  std::string out;
  out.reserve(total);
  advise_huge_pages(out);
  out.push_back('[');
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(entries[i].buffer, entries[i].offset);
    std::string().swap(entries[i].buffer);  // release each payload as soon as it is copied
  }
  out.push_back(']');
  return out;
}

}  // namespace tessary
