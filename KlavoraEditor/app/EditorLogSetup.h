#pragma once
// The editor log on this system: every line (level, category, message) goes to standard error
// and to <logs>/KlavoraEditor/editor.log; fatal signals write a stack to fatal-errors.log beside
// it, safely inside the signal handler, before the process ends with the same signal.

namespace klavora::editor::EditorLogSetup {

void start();  // once, before anything logs

}  // namespace klavora::editor::EditorLogSetup
