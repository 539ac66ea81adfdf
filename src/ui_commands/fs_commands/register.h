#pragma once
// Registers the file commands that are built so far in a command table.

#include "src/host/dispatch/command.h"
#include "src/ui_commands/fs_commands/dialogs.h"
#include "src/ui_commands/fs_commands/download.h"
#include "src/workspaces/workspace_folders/workspace_folders.h"

namespace klavora::fs_commands {

struct Options {
    DialogService dialogs;       // none: the desktop's own file dialogs
    DownloadOptions downloads;   // the trusted media domain and the size cap of download_media
    // Which workspace folders file writes may go into; empty: the database's projects decide.
    workspace_folders::FolderCheck known_folder;
};

void add_commands(dispatch::CommandTable& table, Options options = {});

}  // namespace klavora::fs_commands
