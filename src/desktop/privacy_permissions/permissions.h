#pragma once
// Whether the application can read the user's Desktop, Documents and Downloads folders, and the
// privacy panes of the system settings. Linux has no privacy panes: opening one fails with a
// sentence saying so.

#include "src/host/dispatch/command.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace klavora::privacy_permissions {

// "allowed", "denied" or "missing" for the result of listing a folder.
std::string folder_access(const std::error_code& listing_error);
std::string access_of(const std::filesystem::path& folder);

// `permissions_request_folders`, `permissions_recheck_folders`, `permissions_open_privacy_pane` and
// `permissions_open_microphone_settings`.
void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::privacy_permissions
