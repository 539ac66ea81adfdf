#pragma once
// Registers the file commands that are built so far in a command table.

#include "src/host/dispatch/command.h"
#include "src/ui_commands/fs_commands/dialogs.h"
#include "src/ui_commands/fs_commands/download.h"

namespace klavora::fs_commands {

struct Options {
    DialogService dialogs;       // none: the desktop's own file dialogs
    DownloadOptions downloads;   // the trusted media domain and the size cap of download_media
};

void add_commands(dispatch::CommandTable& table, Options options = {});

}  // namespace klavora::fs_commands
