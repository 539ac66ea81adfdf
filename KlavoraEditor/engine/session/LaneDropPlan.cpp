#include "KlavoraEditor/engine/session/LaneDropPlan.h"

#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>

namespace klavora::editor {
namespace {

using Kind = LaneDropTarget::Kind;

LaneDropTarget existing(int64_t index) { return {Kind::existingTrack, index}; }
LaneDropTarget fresh(int64_t index) { return {Kind::newTrackAt, index}; }

bool isSoundLane(const std::vector<Track>& tracks, int64_t index) {
    return tracks[static_cast<std::size_t>(index)].type == MediaKind::audio;
}

}  // namespace

LaneDropPlan LaneDropPlan::make(const EditorSession& session, LaneDropTarget target, const LaneAssets& assets,
                                int64_t startFrame, const std::map<std::string, std::pair<double, double>>& ranges) {
    LaneDropPlan plan;
    const double fps = static_cast<double>(session.activeTimeline().fps);
    int64_t cursor = startFrame;
    for (const auto& asset : assets) {
        auto range = ranges.find(asset->id);
        const double seconds = range == ranges.end() ? asset->durationSeconds : range->second.second - range->second.first;
        Placement placement;
        placement.asset = asset;
        placement.startFrame = cursor;
        placement.durationFrames = std::max<int64_t>(1, framesForSeconds(fps, seconds));
        placement.hasVisual = asset->type != MediaKind::audio;
        placement.hasAudio = asset->type == MediaKind::audio || (asset->type == MediaKind::video && asset->hasAudio);
        cursor += placement.durationFrames;
        plan.placements.push_back(std::move(placement));
    }
    const auto bounds = session.trackZoneBounds();
    const auto count = static_cast<int64_t>(bounds.count);
    const auto boundary = static_cast<int64_t>(bounds.boundary);
    const auto& tracks = session.activeTimeline().tracks;
    auto any = [&](bool Placement::*flag) {
        return std::any_of(plan.placements.begin(), plan.placements.end(), [&](const Placement& p) { return p.*flag; });
    };
    if (any(&Placement::hasVisual)) plan.visualTarget = visualDropLane(target, tracks, count, boundary);
    if (any(&Placement::hasAudio)) plan.audioTarget = audioDropLane(target, tracks, count, boundary);
    return plan;
}

LaneAssets LaneDropPlan::visualAssets() const {
    LaneAssets out;
    for (const auto& placement : placements)
        if (placement.hasVisual) out.push_back(placement.asset);
    return out;
}

LaneAssets LaneDropPlan::audioOnlyAssets() const {
    LaneAssets out;
    for (const auto& placement : placements)
        if (!placement.hasVisual && placement.hasAudio) out.push_back(placement.asset);
    return out;
}

int64_t LaneDropPlan::audioOnlyFrames() const {
    int64_t frames = 0;
    for (const auto& placement : placements)
        if (!placement.hasVisual && placement.hasAudio) frames += placement.durationFrames;
    return frames;
}

LaneDropTarget visualDropLane(LaneDropTarget target, const std::vector<Track>& tracks, int64_t count, int64_t boundary) {
    if (count <= 0) return fresh(0);
    if (target.kind == Kind::newTrackAt)
        return target.index <= boundary ? target : fresh(std::max<int64_t>(0, 2 * boundary - target.index));
    if (target.index < 0 || target.index >= count) return fresh(0);
    if (!isSoundLane(tracks, target.index)) return target;
    // As far before the boundary as the sound lane is after it.
    const int64_t mirrored = 2 * boundary - 1 - target.index;
    if (mirrored >= 0 && mirrored < boundary) return existing(mirrored);
    return boundary > 0 ? existing(0) : fresh(0);
}

LaneDropTarget audioDropLane(LaneDropTarget target, const std::vector<Track>& tracks, int64_t count, int64_t boundary) {
    if (count <= 0) return fresh(1);
    if (target.kind == Kind::newTrackAt)
        return target.index > boundary ? target : fresh(boundary + std::min(boundary - target.index, count - boundary));
    if (target.index < 0 || target.index >= count || boundary >= count) return fresh(count);
    if (isSoundLane(tracks, target.index)) return target;
    const int64_t mirrored = 2 * boundary - 1 - target.index;
    return mirrored >= boundary && mirrored < count ? existing(mirrored) : existing(boundary);
}

std::pair<std::optional<int64_t>, std::optional<int64_t>> resolveLaneDropTargets(EditorSession& session,
                                                                                 std::optional<LaneDropTarget> visual,
                                                                                 std::optional<LaneDropTarget> audio) {
    std::optional<int64_t> picture;
    if (visual && visual->kind == Kind::newTrackAt) {
        picture = static_cast<int64_t>(session.addTrack(MediaKind::video, visual->index));
        if (audio && audio->index >= visual->index) ++audio->index;
    } else if (visual) {
        picture = visual->index;
    }
    if (!audio) return {picture, std::nullopt};
    if (audio->kind == Kind::existingTrack) return {picture, audio->index};
    return {picture, static_cast<int64_t>(session.addTrack(MediaKind::audio, audio->index))};
}

std::optional<LaneDropTarget> shiftedAudioDropTarget(std::optional<LaneDropTarget> visual,
                                                     std::optional<LaneDropTarget> audio) {
    if (audio && visual && visual->kind == Kind::newTrackAt && audio->index >= visual->index) ++audio->index;
    return audio;
}

}  // namespace klavora::editor
