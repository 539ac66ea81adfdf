#pragma once
// The timeline's delete command: removes the selected clips and closes the hole behind them on
// their own tracks ("Delete"), or closes the selected gap ("Delete Gap"); sync-locked tracks follow
// or the edit is refused (a warning notice with a beep) and nothing changes. One undo step.

namespace klavora::editor {

class EditorSession;

// With clips selected, deletes them; else, with a gap selected, closes it; else nothing.
void rippleDeleteSelection(EditorSession& session);
void rippleDeleteSelectedClips(EditorSession& session);
void deleteSelectedGap(EditorSession& session);

}  // namespace klavora::editor
