#pragma once
// How the curve editors reach the frame under the playhead: the playback service's histograms of
// the colour tools, asked for after the current event (never while the timeline plays), and the
// session changes that make a fresh histogram worth asking for.

#include <QObject>

#include <functional>

namespace klavora::editor {
class EditorSession;
class PlaybackService;
}  // namespace klavora::editor

namespace klavora::editor::gradeui {

// The session's playback service, when the session has one.
PlaybackService* playbackServiceOf(EditorSession& session);

// Calls `refresh` whenever the render revision or the playhead frame changes, or playback stops;
// the watch ends with `owner`.
void watchFrameChanges(EditorSession& session, QObject* owner, std::function<void()> refresh);

}  // namespace klavora::editor::gradeui
