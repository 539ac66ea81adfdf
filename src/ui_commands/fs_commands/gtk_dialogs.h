#pragma once
// The desktop's file dialogs (GTK file choosers, shown through the desktop portal where one
// runs), opened on the main loop's thread.

#include "src/ui_commands/fs_commands/dialogs.h"

namespace klavora::fs_commands {

// Without a display the dialog cannot open: the hand-off then ends without an answer.
DialogService gtk_dialog_service();

}  // namespace klavora::fs_commands
