#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tessary {

// Where the plugin's payloads go and what came of them: the workspace the page last named, and
// the files saved since the page last looked, which it opens. Thread-safe.
class BridgeInbox {
 public:
  // The key its workspace is kept under in the library, for the next start.
  static constexpr char kWorkspaceKey[] = "bridge_workspace";

  [[nodiscard]] std::string workspace() const;
  // Names the workspace; true when that changed it (so it is to be kept).
  bool use_workspace(const std::string& workspace_id);
  void saved(std::string file_id);
  // The files saved since the last take, oldest first, as a JSON list.
  [[nodiscard]] std::string take_saves_json();

 private:
  mutable std::mutex mutex_;
  std::string workspace_ = "local-workspace";  // guarded by mutex_
  std::vector<std::string> saves_;             // guarded by mutex_
};

}  // namespace tessary
