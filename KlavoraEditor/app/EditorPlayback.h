#pragma once
// Playback of the open projects: each document works on a full editing session, and each session
// gets a playback service that composes its active timeline, draws frames through the frame
// compositor and plays the sound (through Qt Multimedia when the editor is visible; a headless
// editor plays silently without a surface). Main thread only.

#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"

#include <memory>

namespace klavora::editor::EditorPlayback {

// The session every document of the running editor works on.
std::unique_ptr<DocumentSession> makeSession();

// Gives the document's session its playback service and composes the active timeline; nothing when
// the session already has one.
void attach(ProjectDocument& document, bool withSound);

// How media services read media in this program (FFmpeg).
std::shared_ptr<const MediaReadBackend> mediaReadBackend();

// Stops the document's playback before the document closes.
void detach(ProjectDocument& document);

}  // namespace klavora::editor::EditorPlayback
