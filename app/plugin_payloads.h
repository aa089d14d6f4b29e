#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/library_in_use.h"
#include "loopback/bridge/bridge_inbox.h"
#include "loopback/bridge/bridge_service.h"

namespace tessary {

// Saves a payload the plugin posted into the inbox's workspace and notes the file for the page;
// gives the file's row id.
[[nodiscard]] Result<std::string> save_plugin_payload(LibraryInUse& library, BridgeInbox& inbox, std::string buffer,
                                                      size_t offset);
// The same, as the bridge answers it: a payload the library refuses is the plugin's mistake
// (400); anything else is ours (500).
[[nodiscard]] std::optional<ImportRefusal> import_plugin_payload(LibraryInUse& library, BridgeInbox& inbox,
                                                                 std::string buffer, size_t offset);

// Plugin payloads keep going to the workspace the page named before the last quit.
void recall_plugin_workspace(LibraryInUse& library, BridgeInbox& inbox);

}  // namespace tessary
