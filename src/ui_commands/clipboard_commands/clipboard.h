#pragma once
// Plain text onto the desktop clipboard (the GTK clipboard of the display the application runs on).

#include <string_view>

namespace klavora::clipboard_commands {

// Replaces the clipboard's content with `text`, unchanged (an empty text clears it). Runs on the
// main loop's thread and waits for it. Throws AppError "open clipboard: ..." when no display
// clipboard is available.
void clipboard_write_text(std::string_view text);

}  // namespace klavora::clipboard_commands
