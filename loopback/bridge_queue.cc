#include "loopback/bridge_queue.h"

#include <system_error>

namespace tessary {

Status BridgeQueue::push(std::string json_text) {
  try {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(json_text));
  } catch (const std::system_error&) {
    return fail("Bridge queue locked");
  }
  return ok_status();
}

Result<std::vector<std::string>> BridgeQueue::take() {
  std::vector<std::string> taken;
  try {
    std::lock_guard lock(mutex_);
    taken.swap(items_);
  } catch (const std::system_error& error) {
    return fail(std::string("Bridge queue could not be locked: ") + error.what());
  }
  return taken;
}

Result<std::string> BridgeQueue::take_as_json_array() {
  auto taken = take();
  if (!taken) return fail(taken.error());
  size_t total = 2;
  for (const auto& item : taken.value()) total += item.size() + 1;
  std::string out;
  out.reserve(total);
  out.push_back('[');
  for (size_t i = 0; i < taken.value().size(); ++i) {
    if (i > 0) out.push_back(',');
    out += taken.value()[i];
    std::string().swap(taken.value()[i]);  // release each payload as soon as it is copied
  }
  out.push_back(']');
  return out;
}

}  // namespace tessary
