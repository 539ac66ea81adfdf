#pragma once
// The part of the editing session that the clip model's edits run on: the open project's
// timelines, the active one, the gesture table, revisions, the undo manager, and hooks for the
// work that belongs to playback and the user interface. The editor's session derives from it.
//
// Main thread only.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/CropRatioLock.h"
#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::foundation {
class UndoManager;
}

namespace klavora::editor {

// Session state whose changes observers hear about.
enum class SessionProperty {
    timelines, activeTimelineId, dragBefore, pendingDebouncedCommits, timelineRenderRevision, projectRevision,
    mediaPanelToast
};

// A notice shown in the media panel.
struct LibraryToast {
    enum class Kind { info, warning, error };
    Kind kind = Kind::info;
    std::string message;
    bool operator==(const LibraryToast&) const = default;
};

// A task that runs later on the main thread unless cancelled first.
class PendingTask {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    bool cancelled_ = false;
};

class EditingSession {
public:
    EditingSession();
    virtual ~EditingSession();
    EditingSession(const EditingSession&) = delete;
    EditingSession& operator=(const EditingSession&) = delete;

    std::vector<Timeline> timelines;
    std::string activeTimelineId;
    std::map<std::string, Clip> dragBefore;  // clip state before the running gesture's first live edit
    std::map<std::string, std::shared_ptr<PendingTask>> pendingDebouncedCommits;
    int64_t timelineRenderRevision = 0;
    int64_t projectRevision = 0;
    bool revisionTrackingEnabled = true;
    int64_t timelineSwapDepth = 0;  // depth of running grouped mutations
    std::optional<LibraryToast> mediaPanelToast;
    CropRatioLock cropAspectLock = CropRatioLock::free;
    int64_t playheadFrame = 0;
    std::weak_ptr<platform::foundation::UndoManager> undoManager;

    // The timeline whose id is activeTimelineId, else the first. A session always has one.
    Timeline& activeTimeline();
    const Timeline& activeTimeline() const;
    std::size_t activeTimelineIndex() const;
    std::optional<ClipLocation> clipLocation(std::string_view clipId) const;
    const Clip* findClip(std::string_view clipId) const;

    // Replaces the clip at a location of the active timeline; raises the render and project revisions.
    void writeClipAt(const ClipLocation& location, const Clip& clip);
    void bumpProjectRevision();
    void bumpRenderRevision();
    void setActiveTimelineId(const std::string& id);

    // Registers an undo step with the session as target; when it runs, the timeline that was active
    // at registration becomes active again (when it still exists) before the handler. Without an
    // undo manager nothing is registered.
    void registerTimelineUndo(std::function<void(EditingSession&)> handler);
    // Sets the undo manager's action name when there is an undo manager.
    void setUndoActionName(const std::string& name);
    bool isUndoRegistrationEnabled() const;

    // After a timeline change: nothing while undo registration is disabled, else refreshes playback.
    void refreshPlaybackAfterEdit(bool immediate);

    // Runs `body` as one grouped mutation: registration off while it runs, one undo step named
    // `actionName` restoring the timelines afterwards when they changed (inside a group when
    // `grouping`), playback refreshed when `refresh`. A body that throws leaves the timelines as they
    // were and registers nothing.
    void applyClipMutation(const std::string& actionName, bool refresh, bool grouping,
                           const std::function<void()>& body);

    // Re-sorts a track of the active timeline by start frame (stable).
    void sortClipsOfActiveTrack(std::size_t trackIndex);
    // Removes tracks without clips from the active timeline.
    virtual void pruneEmptyTracks();
    // Removes the clips of the set from the active timeline leaving a gap, as one undo step.
    virtual void mutateClips(const std::set<std::string>& clipIds, bool pruneEmpty);
    // Cuts the clip in two at a frame strictly inside it ("Blade"); the right part gets a new id.
    virtual std::vector<std::string> bladeClip(const std::string& clipId, int64_t frame);

    // Inserts one clip per asset back to back from `startFrame` on the track (at least one frame
    // each); with `linkAudio` and a video track, video and sequence items with sound also get a
    // linked audio clip on the audio track.
    virtual void insertAssetClips(const std::vector<PlacementAsset>& assets, std::size_t trackIndex,
                                  int64_t startFrame, bool linkAudio, std::optional<std::size_t> linkedAudioTrackIndex,
                                  const SourceRanges& sourceRanges);

    // Keyframe-aware setters: plain property without keys, else a key at the playhead while the
    // playhead lies within the clip.
    virtual void setOpacityKeyed(Clip& clip, double opacity) const;
    virtual void setRotationKeyed(Clip& clip, double degrees) const;
    virtual void setVolumeDecibelsKeyed(Clip& clip, double decibels) const;
    virtual void setScaleWidthKeyed(Clip& clip, double width) const;
    virtual void setCropKeyed(Clip& clip, double left, double top, double right, double bottom) const;
    virtual void setTransformKeyed(Clip& clip, double centerX, double centerY, double width, double height,
                                   double rotation) const;

    // Hooks of playback and the user interface; no-ops by default.
    virtual void makeVideoComposition() {}
    virtual void refreshPlayback(bool /*immediate*/) {}
    virtual void schedulePlaybackRebuild(double /*delaySeconds*/) {}
    virtual void beep() {}
    // Fits a text clip's box to its text for the canvas size. The editing session measures the
    // text; a bare model cannot, so its frame keeps its size and the editor log says so.
    virtual void applyTextStyle(Clip& clip, double canvasWidth, double canvasHeight) const;
    // Width / height of the clip's picture relative to the canvas's; none when unknown.
    virtual std::optional<double> clipAspectRelativeToCanvas(const Clip& /*clip*/) const { return std::nullopt; }
    // A corrected state after a grouped mutation: each audio crossfade is limited to what its adjacent
    // outgoing sound's unused source and its own length allow (0 without one); none when nothing changes.
    // The editor's session applies its full crossfade rules instead.
    virtual std::optional<std::vector<Timeline>> reconcileAudioCrossfades(const std::vector<Timeline>& before,
                                                                          const std::vector<Timeline>& after);
    virtual void willChange(SessionProperty /*property*/) {}
    virtual void didChange(SessionProperty /*property*/) {}

    // Runs `work` on the main thread after the delay, unless the task is cancelled first. The
    // editor's session runs it from its event loop; `work` checks the task's state itself.
    virtual void runOnMainThreadAfter(double delaySeconds, std::function<void()> work) = 0;

    // Shared with scheduled work so that it can tell whether the session still exists.
    std::weak_ptr<EditingSession*> lifetime() const { return lifetime_; }

    void showWarningToast(const std::string& message);

private:
    void registerTimelinesRestore(std::vector<Timeline> restore, std::string actionName);

    std::shared_ptr<EditingSession*> lifetime_;
};

// The two pieces of a clip cut at a frame strictly inside it: the left keeps the id, the right gets
// a new one; trims, speed, fades, keyframes and words are shared out. None on or outside its ends.
std::optional<std::pair<Clip, Clip>> splitClipAtFrame(const Clip& clip, int64_t frame);

// A whole timelines change wrapped in the session's change announcements.
class SessionChange {
public:
    SessionChange(EditingSession& session, SessionProperty property);
    ~SessionChange();
    SessionChange(const SessionChange&) = delete;
    SessionChange& operator=(const SessionChange&) = delete;

private:
    EditingSession& session_;
    SessionProperty property_;
};

} // namespace klavora::editor
