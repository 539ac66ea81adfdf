#include "KlavoraEditor/agent/cliptools/ClipCutTool.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>

namespace klavora::editor {
namespace {

constexpr const char* kOneMode =
    "clips_cut works in one mode per call: splits, a list of {clipId, atFrame}, or trackIndex with frames, project "
    "frames on that one track.";

struct ExplicitCutRecord {
    static ExplicitCutRecord decode(const StrictObject& object) {
        return {{object.required<std::string>("clipId"), object.required<std::int64_t>("atFrame")}};
    }
    ExplicitCut cut;
};

struct ClipCutRequest {
    std::vector<ExplicitCutRecord> splits;
    std::optional<std::int64_t> trackIndex;
    std::vector<std::int64_t> frames;

    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"splits", "trackIndex", "frames"};
        return keys;
    }
    static ClipCutRequest decode(const StrictObject& object) {
        return {object.optional<std::vector<ExplicitCutRecord>>("splits").value_or(std::vector<ExplicitCutRecord>{}),
                object.optional<std::int64_t>("trackIndex"),
                object.optional<std::vector<std::int64_t>>("frames").value_or(std::vector<std::int64_t>{})};
    }
};

bool holdsInside(const Clip& clip, std::int64_t frame) {
    return clip.startFrame < frame && frame < clip.startFrame + clip.durationFrames;
}

using CutPoint = EditorSession::BladePoint;

void acceptCutPoint(std::int64_t track, std::int64_t frame, const Clip& clip, std::vector<CutPoint>& points) {
    if (!holdsInside(clip, frame))
        throw ToolRefusal("Frame " + std::to_string(frame) + " is not inside clip " + clip.id + ", which spans frames " +
                          std::to_string(clip.startFrame) + " to " + std::to_string(clip.startFrame + clip.durationFrames) +
                          "; a cut has to fall strictly between them.");
    if (std::none_of(points.begin(), points.end(), [&](const CutPoint& p) { return p.trackIndex == track && p.frame == frame; }))
        points.push_back({track, frame});
}

}  // namespace

std::vector<EditorSession::BladePoint> planClipCuts(const std::vector<ExplicitCut>& splits, std::optional<std::int64_t> trackIndex,
                                   const std::vector<std::int64_t>& frames, const EditorSession& session) {
    const auto& tracks = session.activeTimeline().tracks;
    std::vector<CutPoint> points;
    if (!trackIndex) {
        if (splits.empty() == frames.empty()) throw ToolRefusal(kOneMode);
        if (splits.empty()) throw ToolRefusal("clips_cut needs trackIndex alongside frames.");
        for (const auto& cut : splits) {
            const auto location = session.clipLocation(cut.clipId);
            if (!location)
                throw ToolRefusal("No clip " + cut.clipId + " on the active timeline. timeline_read lists its clips.",
                                  RefusalKind::notFound);
            acceptCutPoint(static_cast<std::int64_t>(location->trackIndex), cut.atFrame, tracks[location->trackIndex].clips[location->clipIndex],
                           points);
        }
    } else {
        if (!splits.empty()) throw ToolRefusal(kOneMode);
        const auto count = static_cast<std::int64_t>(tracks.size());
        if (*trackIndex < 0 || *trackIndex >= count)
            throw ToolRefusal("clips_cut.trackIndex " + trackIndexRangeMessage(*trackIndex, count) + ".",
                              RefusalKind::notFound);
        if (frames.empty()) throw ToolRefusal("clips_cut.frames is empty; send the project frames to cut at.");
        const auto track = static_cast<std::size_t>(*trackIndex);
        for (const auto frame : frames) {
            const auto& clips = tracks[track].clips;
            auto hit = std::find_if(clips.begin(), clips.end(), [&](const Clip& c) { return holdsInside(c, frame); });
            if (hit == clips.end())
                throw ToolRefusal("Frame " + std::to_string(frame) + " falls on no clip's interior on track " +
                                  std::to_string(*trackIndex) + ": it is in a gap or exactly on a clip edge.");
            acceptCutPoint(*trackIndex, frame, *hit, points);
        }
    }
    if (points.empty()) throw ToolRefusal("clips_cut found no frame to cut at.");
    return points;
}

ToolReply clipsCut(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    const auto request = decodeStrictToolArguments<ClipCutRequest>(arguments, "clips_cut");
    std::vector<ExplicitCut> splits;
    for (const auto& record : request.splits) splits.push_back(record.cut);
    const auto points = planClipCuts(splits, request.trackIndex, request.frames, session);
    const auto before = AgentMutationDelta::footprints(session);
    const auto name = bladeActionName(static_cast<std::int64_t>(points.size()));
    router.performAgentEdit(session, name, [&] {
        session.applyClipMutation(name, true, false, [&] { session.splitClips(points); });
    });
    return AgentMutationDelta::describe(router, session, before, {}, nlohmann::json::object(), {});
}

}  // namespace klavora::editor
