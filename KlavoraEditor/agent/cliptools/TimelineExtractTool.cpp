#include "KlavoraEditor/agent/cliptools/TimelineExtractTool.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/engine/editplanning/RangeRippleDelete.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <cmath>

namespace klavora::editor {
namespace {

struct ExtractRecord {
    TimelineExtractRequest request;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"clipId", "trackIndex", "ranges", "units", "ignoreSyncLockedTracks"};
        return keys;
    }
    static ExtractRecord decode(const StrictObject& object) {
        return {{object.optional<std::string>("clipId"), object.optional<std::int64_t>("trackIndex"),
                 object.required<std::vector<std::vector<double>>>("ranges"), object.optional<std::string>("units"),
                 object.optional<std::vector<std::int64_t>>("ignoreSyncLockedTracks")}};
    }
};

// 12.0, 3.5: a real in its shortest form.
std::string real(double value) { return nlohmann::json(value).dump(); }

std::int64_t rounded(double value) { return static_cast<std::int64_t>(std::llround(value)); }

// A source second of the clip as a project frame.
double frameForSourceSeconds(const Clip& clip, double seconds, std::int64_t fps) {
    const double sourceSpan = static_cast<double>(std::max<std::int64_t>(1, rounded(clip.speed * static_cast<double>(clip.durationFrames))));
    double p = std::clamp((seconds * static_cast<double>(fps) - static_cast<double>(clip.trimStartFrame)) / sourceSpan, 0.0, 1.0);
    if (clip.speedCurve && !clip.speedCurve->isConstant()) p = clip.speedCurve->outputPosition(p);
    return p * static_cast<double>(clip.durationFrames) + static_cast<double>(clip.startFrame);
}

void keepClamped(TimelineExtractPlan& plan, std::int64_t low, std::int64_t high, double a, double b) {
    const auto start = clampedRoundedInt(low, high, a);
    const auto end = clampedRoundedInt(low, high, b);
    if (start >= end)
        ++plan.droppedRanges;
    else
        plan.ranges.push_back({start, end});
}

}  // namespace

TimelineExtractPlan planTimelineExtract(const TimelineExtractRequest& request, const EditorSession& session) {
    if (request.ranges.empty()) throw ToolRefusal("timeline_extract.ranges is empty; send at least one [start, end] pair.");
    const std::string units = request.units.value_or("frames");
    if (units != "frames" && units != "seconds")
        throw ToolRefusal("timeline_extract.units '" + units + "' is not one of: frames, seconds.");
    if (request.clipId.has_value() == request.trackIndex.has_value())
        throw ToolRefusal("timeline_extract takes clipId or trackIndex, one of the two: clipId cuts inside one clip and also "
                          "reads seconds; trackIndex cuts project-frame ranges across a whole track.");
    for (std::size_t i = 0; i < request.ranges.size(); ++i) {
        const auto& range = request.ranges[i];
        const std::string label = "ranges[" + std::to_string(i) + "]";
        if (range.size() != 2)
            throw ToolRefusal(label + " holds " + std::to_string(range.size()) + " value" + (range.size() == 1 ? "" : "s") +
                              "; a range is [start, end].");
        if (!(range[0] < range[1]))
            throw ToolRefusal(label + " ends at " + real(range[1]) + ", which is not after its start, " + real(range[0]) + ".");
    }
    TimelineExtractPlan plan;
    if (request.ignoreSyncLockedTracks)
        plan.exemptTracks.insert(request.ignoreSyncLockedTracks->begin(), request.ignoreSyncLockedTracks->end());
    const Timeline& timeline = session.activeTimeline();
    if (request.clipId) {
        const auto location = session.clipLocation(*request.clipId);
        if (!location)
            throw ToolRefusal("No clip " + *request.clipId + " on the active timeline. timeline_read lists its clips.",
                              RefusalKind::notFound);
        plan.trackIndex = location->trackIndex;
        const Clip& clip = timeline.tracks[location->trackIndex].clips[location->clipIndex];
        for (const auto& range : request.ranges) {
            double a = range[0];
            double b = range[1];
            if (units == "seconds") {
                a = frameForSourceSeconds(clip, a, timeline.fps);
                b = frameForSourceSeconds(clip, b, timeline.fps);
            }
            keepClamped(plan, clip.startFrame, clip.endFrame(), a, b);
        }
        if (plan.ranges.empty())
            throw ToolRefusal("None of the ranges touches clip " + *request.clipId + ", which shows frames " +
                              std::to_string(clip.startFrame) + " to " + std::to_string(clip.endFrame()) + ". In " + units +
                              ", each range has to overlap what the clip shows.");
        return plan;
    }
    if (units != "frames")
        throw ToolRefusal("Seconds are source seconds, so they need a clipId to map through. With trackIndex, send ranges in "
                          "project frames.");
    const auto count = static_cast<std::int64_t>(timeline.tracks.size());
    if (*request.trackIndex < 0 || *request.trackIndex >= count)
        throw ToolRefusal("timeline_extract.trackIndex " + trackIndexRangeMessage(*request.trackIndex, count) + ".",
                          RefusalKind::notFound);
    plan.trackIndex = static_cast<std::size_t>(*request.trackIndex);
    const std::int64_t end = timelineEndFrame(timeline.tracks);
    for (const auto& range : request.ranges) keepClamped(plan, 0, end, range[0], range[1]);
    if (plan.ranges.empty())
        throw ToolRefusal("Every range lies outside the timeline's " + std::to_string(end) +
                          " frames, so nothing was removed from track " + std::to_string(*request.trackIndex) + ".");
    return plan;
}

ToolReply timelineExtract(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    const auto request = decodeStrictToolArguments<ExtractRecord>(arguments, "timeline_extract").request;
    const auto plan = planTimelineExtract(request, session);
    const auto before = AgentMutationDelta::footprints(session);
    const auto name = AgentCommandRouter::agentActionName(deleteRangesActionName(plan.ranges.size()));
    std::set<std::string> ignored;
    const auto& tracks = session.activeTimeline().tracks;
    for (const auto index : plan.exemptTracks)
        if (index >= 0 && index < static_cast<std::int64_t>(tracks.size())) ignored.insert(tracks[static_cast<std::size_t>(index)].id);
    std::optional<RangeRemovalReport> report;
    router.performAgentEdit(session, name, [&] {
        auto result = rippleDeleteRanges(session, plan.trackIndex, plan.ranges, ignored, name);
        if (!result.ok()) throw ToolRefusal(std::get<std::string>(result.outcome));
        report = std::get<RangeRemovalReport>(result.outcome);
    });
    std::set<std::string> reported;
    for (const auto& fragment : report->resultingFragments) reported.insert(fragment.clipId);
    nlohmann::json fields = {{"removedFrames", report->removedFrames}};
    if (plan.droppedRanges > 0) fields["rangesIgnored"] = plan.droppedRanges;
    return AgentMutationDelta::describe(router, session, before, reported, std::move(fields));
}

}  // namespace klavora::editor
