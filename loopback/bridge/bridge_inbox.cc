/*
 * Keeps the current workspace and the ids of saved files behind one mutex. Ids gather through
 * saved() and leave together in one JSON list, so each is handed out once.
 */
#include "loopback/bridge/bridge_inbox.h"

#include "foundation/json_text.h"

namespace tessary {

std::string BridgeInbox::workspace() const {
  std::lock_guard lock(mutex_);
  return workspace_;
}

bool BridgeInbox::use_workspace(const std::string& workspace_id) {
  std::lock_guard lock(mutex_);
  if (workspace_ == workspace_id) return false;
  workspace_ = workspace_id;
  return true;
}

void BridgeInbox::saved(std::string file_id) {
  std::lock_guard lock(mutex_);
  saves_.push_back(std::move(file_id));
}

std::string BridgeInbox::take_saves_json() {
  std::vector<std::string> taken;
  {
    // Swapping empties the list under the lock; the JSON is built after its release.
    std::lock_guard lock(mutex_);
    taken.swap(saves_);
  }
  std::string out = "[";
  for (const auto& id : taken) {
    if (out.size() > 1) out.push_back(',');
    append_json_string(out, id);
  }
  out.push_back(']');
  return out;
}

}  // namespace tessary
