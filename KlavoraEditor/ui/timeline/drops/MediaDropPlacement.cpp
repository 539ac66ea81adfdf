// The drop paths of media, nested timelines and file manager files.

#include "KlavoraEditor/ui/timeline/drops/MediaDropPlacement.h"

#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/LaneDropPlan.h"
#include "KlavoraEditor/engine/session/RippleInsertWorkflow.h"
#include "KlavoraEditor/ui/timeline/drops/TimelineDropCoordinator.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <cctype>

namespace klavora::editor {
namespace {

constexpr const char* kNestAction = "Nest Timeline";
constexpr const char* kSubtitleImportNotBuilt =
    "Subtitle files cannot become captions yet: this editor has no caption import.";

std::vector<PlacementAsset> placementAssets(const LaneAssets& assets) {
    std::vector<PlacementAsset> out;
    for (const auto& asset : assets) out.push_back({asset->id, asset->type, asset->durationSeconds, asset->hasAudio});
    return out;
}

bool fitsTimeline(int64_t start, int64_t length) {
    return start >= 0 && length >= 0 && length <= kSupportedTimelineFrames && start <= kSupportedTimelineFrames - length;
}

// One group of a drop on its track; true when it was refused for room.
bool placeGroup(EditorSession& session, const LaneAssets& group, int64_t track, std::optional<int64_t> partnerTrack,
                int64_t frame, const std::map<std::string, std::pair<double, double>>& segments, bool rippleInsert) {
    if (rippleInsert) {
        const auto length = RippleInsertWorkflow::insertedLength(session, group, segments);
        std::vector<std::size_t> moving;
        const auto& tracks = session.activeTimeline().tracks;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (static_cast<int64_t>(i) == track || tracks[i].syncLocked) moving.push_back(i);
        const bool fits = RippleInsertWorkflow::insertFits(tracks, moving, frame, length);
        RippleInsertWorkflow::rippleInsertAssets(session, group, track, frame, segments, partnerTrack);
        return !fits;
    }
    const bool fits = fitsTimeline(frame, RippleInsertWorkflow::insertedLength(session, group, segments));
    SourceRanges ranges;
    for (const auto& [id, segment] : segments) ranges[id] = SourceRange{segment.first, segment.second};
    ClipPlacement::placeClips(session, placementAssets(group), track, frame, partnerTrack, ranges);
    return !fits;
}

bool isSubtitleFile(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::error_code error;
    return (extension == ".srt" || extension == ".vtt") && !std::filesystem::is_directory(file, error);
}

bool hasAudioContent(const std::vector<Track>& tracks) {
    return std::any_of(tracks.begin(), tracks.end(),
                       [](const Track& t) { return t.type == MediaKind::audio && !t.clips.empty(); });
}

}  // namespace

bool placeDroppedAssets(EditorSession& session, LaneDropTarget lane,
                        const std::vector<std::shared_ptr<LibraryAsset>>& assets, int64_t frame,
                        const std::map<std::string, std::pair<double, double>>& segments, bool rippleInsert) {
    auto manager = session.undoManager.lock();
    if (manager) manager->beginUndoGrouping();
    const LaneDropPlan plan = LaneDropPlan::make(session, lane, assets, frame, segments);
    const auto [pictureTrack, soundTrack] = resolveLaneDropTargets(session, plan.visualTarget, plan.audioTarget);
    bool refused = false;
    const auto pictures = plan.visualAssets();
    if (!pictures.empty() && pictureTrack)
        refused |= placeGroup(session, pictures, *pictureTrack, soundTrack, frame, segments, rippleInsert);
    const auto sounds = plan.audioOnlyAssets();
    if (!sounds.empty() && soundTrack)
        refused |= placeGroup(session, sounds, *soundTrack, std::nullopt, frame, segments, rippleInsert);
    if (manager) {
        manager->endUndoGrouping();
        manager->setActionName(kAddClipsAction);
    }
    return refused;
}

void TimelineDropCoordinator::dropAssets(const Assets& assets, const Segments& segments, LaneDropTarget lane,
                                         int64_t frame, bool rippleInsert) {
    EditorSession& editor = session();
    if (const auto mismatch = editor.clipSettingsMismatch(assets, true)) {
        // The placement waits for the canvas question; it runs only while that timeline stays active.
        std::weak_ptr<EditingSession*> alive = editor.lifetime();
        EditorSession* target = &editor;
        editor.pendingSettingsContinuation = editor.guardedSettingsContinuation(
            editor.activeTimelineId, [target, alive, assets, segments, lane, frame, rippleInsert] {
                if (!alive.expired()) placeDroppedAssets(*target, lane, assets, frame, segments, rippleInsert);
            });
        editor.setPendingSettingsMismatch(CanvasMismatch{makeUuidString(), mismatch->fps, mismatch->width,
                                                         mismatch->height, editor.activeTimelineId});
    } else if (placeDroppedAssets(editor, lane, assets, frame, segments, rippleInsert) && !rippleInsert) {
        view_.beep();  // a refused ripple insert has sounded through the session already
    }
    redisplay();
}

void TimelineDropCoordinator::nestDroppedTimelines(const std::vector<std::string>& timelineIds, LaneDropTarget lane,
                                                   int64_t frame) {
    EditorSession& editor = session();
    int64_t running = frame;
    for (const std::string& id : timelineIds) {
        const auto found = std::find_if(editor.timelines.begin(), editor.timelines.end(),
                                        [&](const Timeline& t) { return t.id == id; });
        if (found == editor.timelines.end()) continue;
        const Timeline nested = *found;
        if (const auto refusal = editor.nestRefusal(id)) {
            editor.showMediaPanelToast(*refusal);
            continue;
        }
        const int64_t length = timelineEndFrame(nested.tracks);
        const int64_t start = std::max<int64_t>(running, 0);
        if (!fitsTimeline(start, length)) {
            editor.showMediaPanelToast("There is not enough space here for \"" + nested.name +
                                       "\". Drop it earlier in the timeline.");
            continue;
        }
        editor.trackUsage("nestCreated", {{"via", "timeline"}});
        editor.applyClipMutation(kNestAction, true, false, [&] {
            const auto& tracks = editor.activeTimeline().tracks;
            int64_t videoTrack = 0;
            if (lane.isNewTrack()) {
                videoTrack = static_cast<int64_t>(editor.addTrack(MediaKind::video, lane.index));
            } else if (lane.index >= 0 && lane.index < static_cast<int64_t>(tracks.size()) &&
                       tracks[static_cast<std::size_t>(lane.index)].type == MediaKind::video) {
                videoTrack = lane.index;
            } else {
                videoTrack = static_cast<int64_t>(editor.addTrack(MediaKind::video, 0));
            }
            std::optional<int64_t> audioTrack;
            if (hasAudioContent(nested.tracks)) {
                if (const auto free = editor.freeAudioTrack(start, length)) {
                    audioTrack = static_cast<int64_t>(*free);
                } else {
                    audioTrack = static_cast<int64_t>(
                        editor.addTrack(MediaKind::audio, static_cast<int64_t>(editor.activeTimeline().tracks.size())));
                }
            }
            editor.placeNestClips(nested, start, length, videoTrack, audioTrack);
        });
        const auto again = std::find_if(editor.timelines.begin(), editor.timelines.end(),
                                        [&](const Timeline& t) { return t.id == id; });
        if (again != editor.timelines.end()) running += timelineEndFrame(again->tracks);
    }
}

bool TimelineDropCoordinator::importFinderFiles(const TimelineDragInfo& drag, LaneDropTarget lane, int64_t frame) {
    if (drag.files.empty()) return false;
    std::vector<std::filesystem::path> subtitles;
    std::vector<std::filesystem::path> media;
    for (const auto& file : drag.files) (isSubtitleFile(file) ? subtitles : media).push_back(file);
    EditorSession& editor = session();
    if (!subtitles.empty()) editor.showMediaPanelToast(kSubtitleImportNotBuilt);
    if (!media.empty()) {
        const bool rippleInsert = drag.insertKey;
        const std::string timelineId = editor.activeTimelineId;
        std::weak_ptr<TimelineDropCoordinator*> coordinator = alive_;
        std::weak_ptr<EditingSession*> alive = editor.lifetime();
        EditorSession* target = &editor;
        editor.importIntoCurrentFolder(media)->whenDone(
            [target, alive, coordinator, timelineId, lane, frame, rippleInsert](const EditorSession::AssetList& assets) {
                if (alive.expired() || assets.empty() || target->activeTimelineId != timelineId) return;
                const auto self = coordinator.lock();
                if (!self) return;
                (*self)->dropAssets(assets, {}, lane, frame, rippleInsert);
            });
    }
    return true;
}

}  // namespace klavora::editor
