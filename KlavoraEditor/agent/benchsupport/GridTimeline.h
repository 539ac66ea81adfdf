#pragma once
// The timeline the agent tool benchmarks measure: a grid of clips, 100 to a track, each 100 frames
// long with 20 frames between them, ids in the UUID form the editor makes, media cycling through
// 50 items and source trims through 0 to 6 frames.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <string>

namespace klavora::editor::benchsupport {

constexpr int kGridClipsPerTrack = 100;

// A fixed id in UUID form for a number; distinct numbers give distinct ids.
std::string gridUuid(int number);

// Puts `clips` clips on the session's active timeline as its only tracks, and silences the editor
// log so that the measured work writes nothing. Clip k has the id gridUuid(k).
void fillGridTimeline(EditorSession& session, int clips);

}  // namespace klavora::editor::benchsupport
