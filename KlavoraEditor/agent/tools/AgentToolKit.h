#pragma once
// What the editing tools share: counted action names, media kind names, link groups of the active
// timeline, the source-span rule and frame limit of new clips, new clips themselves, committing a
// timeline edit as one undo step, and the canvas notice of placed media.

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class EditorSession;

namespace AgentToolKit {

inline constexpr std::int64_t kFrameLimit = 100'000'000;

// "video", "audio", "image", "text", "lottie", "sequence".
std::string kindName(MediaKind kind);
// Audio goes only with audio; every other kind goes with every kind but audio.
bool mediaKindsCompatible(MediaKind from, MediaKind to);

// ---- Link groups of the active timeline ----
struct PartnerShift {
    std::int64_t landingFrame = 0;
    std::vector<std::pair<std::string, std::int64_t>> carried;  // partner id, new start
};
// The landing frame of a clip asked to start at `requested`, and its partners (outside
// `requestedIds`) carried by the same shift, raised so that none starts before frame 0.
PartnerShift linkedPartnerShift(const EditorSession& session, const std::string& clipId, std::int64_t requested,
                                const std::set<std::string>& requestedIds);

// ---- New clips ----
struct SourceSpan {
    std::int64_t trimStart = 0;
    std::int64_t durationFrames = 1;
};
// Which part of the asset plays and for how long, from an optional duration and an optional
// [startSeconds, endSeconds] source; refuses in the words of the clip tools.
SourceSpan resolveSourceSpan(const LibraryAsset& asset, std::int64_t fps, std::optional<std::int64_t> duration,
                             const std::optional<std::vector<double>>& source, const std::string& label,
                             const std::string& durationKey);
void checkClipFrameLimit(std::int64_t frames, const std::string& label, const std::string& durationKey);
// A new clip of the asset over [start, start + duration) playing from `trimStart`, fitted to the canvas.
Clip newAssetClip(const EditorSession& session, const LibraryAsset& asset, std::int64_t start, std::int64_t duration,
                  std::int64_t trimStart);
// The linked sound of a picture clip: same span, trims and link group, on an audio track.
Clip linkedAudioPartner(const Clip& picture);
// Whether a clip of this asset on a track of this kind takes a linked audio partner.
bool takesLinkedAudio(const LibraryAsset& asset, MediaKind trackKind);

// ---- Committing ----
// Runs `body` on the session with undo registration off, then registers one undo step that puts
// the active timeline back as it was (when it changed) and refreshes playback. Call inside an
// agent edit; a body that throws leaves undo registration as it found it.
void commitTimelineEdit(EditorSession& session, const std::string& actionName, const std::function<void()>& body);
// Tracks that held clips before and hold none now are removed, or held while pruning is deferred.
void pruneEmptiedTracks(EditorSession& session, const std::set<std::string>& tracksWithClipsBefore);
std::set<std::string> tracksWithClips(const Timeline& timeline);

// The canvas of the active timeline settled for media about to be placed, and what happened to
// it in words (none when there is nothing to say). A canvas change is an undo step of its own, so
// call it inside the agent edit but outside commitTimelineEdit.
std::optional<std::string> canvasAdoptionNotice(EditorSession& session, const std::vector<std::shared_ptr<LibraryAsset>>& assets);

// The first clip with that id on the active timeline.
const Clip* activeClip(const EditorSession& session, const std::string& clipId);
std::string noClipMessage(const std::string& clipId);

}  // namespace AgentToolKit
}  // namespace klavora::editor
