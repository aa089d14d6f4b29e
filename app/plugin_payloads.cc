/*
 * Carries payloads from the plugin's inbox into the library, in the workspace the inbox names at
 * that moment. A successful save is noted in the inbox first and then told to the library's own
 * listeners; a failed one reaches neither.
 */
#include "app/plugin_payloads.h"

namespace tessary {

Result<std::string> save_plugin_payload(LibraryInUse& library, BridgeInbox& inbox, std::string buffer, size_t offset) {
  auto open = library.get();
  if (!open) return open.failure();
  auto saved = open.value()->save(std::move(buffer), offset, inbox.workspace());
  if (!saved) return saved;
  inbox.saved(saved.value());
  library.saved();
  return saved;
}

std::optional<ImportRefusal> import_plugin_payload(LibraryInUse& library, BridgeInbox& inbox, std::string buffer,
                                                   size_t offset) {
  auto saved = save_plugin_payload(library, inbox, std::move(buffer), offset);
  if (saved) return std::nullopt;
  return ImportRefusal{saved.kind() == ErrorKind::kBadInput ? http::kBadRequest : http::kInternalError, saved.error()};
}

// Without an open library or a kept workspace, the inbox stays with the one it has.
void recall_plugin_workspace(LibraryInUse& library, BridgeInbox& inbox) {
  auto open = library.get();
  if (!open) return;
  if (auto kept = open.value()->state(BridgeInbox::kWorkspaceKey); kept && kept.value())
    inbox.use_workspace(*kept.value());
}

}  // namespace tessary
