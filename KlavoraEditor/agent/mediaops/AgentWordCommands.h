#pragma once
// The speech tools that shorten the active timeline: silence_trim takes the quiet stretches
// without speech out of every audio track once each source's speech analysis has finished, as one
// agent edit; transcript_cut checks its word selectors and pacing, then refuses while the editor
// has no speech recognizer.

namespace klavora::editor {

class AgentToolTable;

void addWordCommands(AgentToolTable& table);

}  // namespace klavora::editor
