#include "KlavoraEditor/agent/cliptools/ClipAdjustTool.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/core/model/ClipPropertyMutation.h"
#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/engine/audio/AudioCrossfade.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/TimelineBook.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kFrameLimit = 100000000;
constexpr double kMaxGain = 5.623413251903491;  // +15 dB

// 2 is written 2.0: the shortest form that reads back, always with a decimal point.
std::string real(double value) { return Json(value).dump(); }

struct PointRecord {
    double t = 0;
    double rate = 0;
    static PointRecord decode(const StrictObject& object) {
        return {object.required<double>("t"), object.required<double>("rate")};
    }
};

struct CurveRecord {
    std::optional<std::vector<PointRecord>> points;
    std::optional<std::string> preset;
    static CurveRecord decode(const StrictObject& object) {
        return {object.optional<std::vector<PointRecord>>("points"), object.optional<std::string>("preset")};
    }
};

struct TransformRecord {
    TransformPatch patch;
    static TransformRecord decode(const StrictObject& object) {
        return {{object.optional<double>("centerX"), object.optional<double>("centerY"), object.optional<double>("width"),
                 object.optional<double>("height"), object.optional<bool>("flipHorizontal"),
                 object.optional<bool>("flipVertical")}};
    }
};

struct ClipAdjustmentRequest {
    std::optional<std::vector<std::string>> clipIds;
    std::optional<std::int64_t> durationFrames, trimStartFrame, trimEndFrame, audioCrossfadeFrames;
    std::optional<double> speed, volume, audioPan, opacity;
    std::optional<CurveRecord> speedCurve;
    std::optional<bool> preservesPitch;
    std::optional<TransformRecord> transform;
    std::optional<std::string> blendMode;

    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"clipIds", "durationFrames", "trimStartFrame", "trimEndFrame",
                                                   "speed", "speedCurve", "preservesPitch", "volume", "audioPan",
                                                   "audioCrossfadeFrames", "opacity", "transform", "blendMode"};
        return keys;
    }
    static ClipAdjustmentRequest decode(const StrictObject& o) {
        ClipAdjustmentRequest r;
        r.clipIds = o.optional<std::vector<std::string>>("clipIds");
        r.durationFrames = o.optional<std::int64_t>("durationFrames");
        r.trimStartFrame = o.optional<std::int64_t>("trimStartFrame");
        r.trimEndFrame = o.optional<std::int64_t>("trimEndFrame");
        r.speed = o.optional<double>("speed");
        r.speedCurve = o.optional<CurveRecord>("speedCurve");
        r.preservesPitch = o.optional<bool>("preservesPitch");
        r.volume = o.optional<double>("volume");
        r.audioPan = o.optional<double>("audioPan");
        r.audioCrossfadeFrames = o.optional<std::int64_t>("audioCrossfadeFrames");
        r.opacity = o.optional<double>("opacity");
        r.transform = o.optional<TransformRecord>("transform");
        r.blendMode = o.optional<std::string>("blendMode");
        return r;
    }
    bool writesTiming() const { return durationFrames || trimStartFrame || trimEndFrame || speed || speedCurve; }
};

void rejectUnknownAdjustmentKeys(const ToolArgs& arguments) {
    if (auto transform = arguments.find("transform"); transform != arguments.end() && transform->is_object())
        rejectUnknownToolArguments(*transform, {"centerX", "centerY", "width", "height", "flipHorizontal", "flipVertical"},
                                   "clips_adjust.transform");
    auto curve = arguments.find("speedCurve");
    if (curve == arguments.end() || !curve->is_object()) return;
    rejectUnknownToolArguments(*curve, {"points", "preset"}, "clips_adjust.speedCurve");
    auto points = curve->find("points");
    if (points == curve->end() || !points->is_array()) return;
    for (std::size_t i = 0; i < points->size(); ++i)
        if ((*points)[i].is_object())
            rejectUnknownToolArguments((*points)[i], {"t", "rate"}, "clips_adjust.speedCurve.points[" + std::to_string(i) + "]");
}

std::optional<SpeedCurve> resolvedCurve(const CurveRecord& request) {
    if (request.preset) {
        auto preset = SpeedCurvePresets::fromRawValue(*request.preset);
        std::optional<SpeedCurve> curve;
        if (preset && *preset != SpeedCurvePreset::custom) curve = SpeedCurvePresets::curve(*preset);
        if (!curve)
            throw ToolRefusal("speedCurve.preset '" + *request.preset +
                              "' is not one of: montage, hero, bullet, jumpCut, flashIn, flashOut.");
        return curve;
    }
    if (!request.points)
        throw ToolRefusal("speedCurve needs a preset or points. To take a ramp off, send \"points\": [].");
    if (request.points->empty()) return std::nullopt;
    if (request.points->size() == 1) throw ToolRefusal("speedCurve.points needs at least 2 points, or [] to take the ramp off.");
    std::vector<SpeedCurve::Point> points;
    for (const auto& point : *request.points) {
        if (!(point.t >= 0 && point.t <= 1))
            throw ToolRefusal("A speedCurve point has t " + real(point.t) + "; t runs from 0 to 1 along the source.");
        if (!(point.rate >= 0.01 && point.rate <= 1000))
            throw ToolRefusal("A speedCurve point has rate " + real(point.rate) + "; a rate takes 0.01 to 1000.0.");
        points.push_back({point.t, point.rate});
    }
    auto curve = SpeedCurve::normalized(points, std::nullopt);
    if (!curve)
        throw ToolRefusal("speedCurve.points do not describe a ramp; check that they are spread along t rather than stacked at "
                          "one position.");
    return curve;
}

void validateValues(const ClipAdjustmentRequest& r) {
    if (r.audioPan && !(*r.audioPan >= -1 && *r.audioPan <= 1))
        throw ToolRefusal("audioPan takes -1 (left), 0 (center), or 1 (right), including values in between.");
    if (r.audioCrossfadeFrames && (*r.audioCrossfadeFrames < 0 || *r.audioCrossfadeFrames > kFrameLimit))
        throw ToolRefusal("audioCrossfadeFrames must be a nonnegative frame count.");
    if (r.volume && !(*r.volume >= 0 && *r.volume <= kMaxGain))
        throw ToolRefusal("clips_adjust.volume is " + real(*r.volume) +
                          "; it takes 0 (silent) to 5.62 (+15 dB), where 1 plays the clip as recorded.");
    if (r.opacity && !(*r.opacity >= 0 && *r.opacity <= 1))
        throw ToolRefusal("clips_adjust.opacity is " + real(*r.opacity) + "; it takes 0 to 1.");
    if (r.transform) {
        const auto& t = r.transform->patch;
        const std::pair<const char*, std::optional<double>> parts[] = {
            {"centerX", t.centerX}, {"centerY", t.centerY}, {"width", t.width}, {"height", t.height}};
        for (const auto& [key, value] : parts)
            if (value && !(*value >= -100 && *value <= 100))
                throw ToolRefusal(std::string("transform.") + key + " is " + real(*value) + "; it takes -100.0 to 100.0.");
        if (t.width && !(*t.width > 0))
            throw ToolRefusal("transform.width is " + real(*t.width) + "; a size has to be above 0.");
        if (t.height && !(*t.height > 0))
            throw ToolRefusal("transform.height is " + real(*t.height) + "; a size has to be above 0.");
    }
    const std::pair<const char*, std::optional<std::int64_t>> trims[] = {{"trimStartFrame", r.trimStartFrame},
                                                                        {"trimEndFrame", r.trimEndFrame}};
    for (const auto& [key, value] : trims)
        if (value && (*value < 0 || *value > kFrameLimit))
            throw ToolRefusal(std::string("clips_adjust.") + key + " is " + std::to_string(*value) + "; it takes 0 to 100000000.");
}

std::string pastTheEnd(const std::string& id) {
    return "durationFrames would carry clip " + id + " past the last frame a timeline supports.";
}

void requireClipFrameSpan(std::int64_t frames) {
    if (frames > kFrameLimit)
        throw ToolRefusal("clips_adjust: durationFrames spans " + std::to_string(frames) +
                          " frames, past the 100000000-frame limit on one clip.");
}

struct Placement {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

void validateTimingOnTimeline(const EditorSession& session, const std::vector<std::string>& named,
                              const std::set<std::string>& linked, const ClipTimingPatch& timing) {
    std::set<std::string> ids(named.begin(), named.end());
    ids.insert(linked.begin(), linked.end());
    const Timeline& timeline = session.activeTimeline();
    std::map<std::size_t, std::map<std::string, Placement>> moved;
    for (const auto& id : ids) {
        const auto location = session.clipLocation(id);
        if (!location) continue;
        const Clip& clip = timeline.tracks[location->trackIndex].clips[location->clipIndex];
        ClipTimingPatch patch = timing;
        if (!std::count(named.begin(), named.end(), id) && clip.mediaType == MediaKind::text)
            patch = ClipTimingPatch{timing.durationFrames, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        if (patch.durationFrames) {
            std::int64_t end = 0;
            if (__builtin_add_overflow(clip.startFrame, *patch.durationFrames, &end)) throw ToolRefusal(pastTheEnd(id));
            requireClipFrameSpan(*patch.durationFrames);
            if (end > kFrameLimit) throw ToolRefusal(pastTheEnd(id));
        }
        Clip copy = clip;
        patch.apply(copy);
        const std::int64_t length = copy.durationFrames;
        requireClipFrameSpan(length);
        std::int64_t end = 0;
        if (copy.startFrame < 0 || length < 1 || __builtin_add_overflow(copy.startFrame, length, &end) || end > kFrameLimit)
            throw ToolRefusal("These timing values would carry clip " + id + " past the last frame a timeline supports.");
        const double used = std::round(copy.speed * static_cast<double>(length));
        std::int64_t total = 0;
        if (!std::isfinite(used) || std::abs(used) > 9.2e18 ||
            __builtin_add_overflow(copy.trimStartFrame, static_cast<std::int64_t>(used), &total) ||
            __builtin_add_overflow(total, copy.trimEndFrame, &total))
            throw ToolRefusal("These timing values ask clip " + id +
                              " for more source frames than a clip can address. Lower durationFrames, speed, trimStartFrame, "
                              "or trimEndFrame.");
        if (length != clip.durationFrames) moved[location->trackIndex][id] = {copy.startFrame, end};
        if (auto source = sourceFrameCount(clip, session); source && total > *source)
            throw ToolRefusal("These timing values reach past the end of clip " + id + "'s source, which holds " +
                              std::to_string(*source) + " frames. Lower durationFrames, speed, trimStartFrame, or trimEndFrame.");
    }
    for (const auto& [trackIndex, changed] : moved) {
        struct Row {
            std::string id;
            std::int64_t start, end;
            bool changed;
        };
        std::vector<Row> rows;
        for (const auto& clip : timeline.tracks[trackIndex].clips) {
            auto it = changed.find(clip.id);
            rows.push_back(it == changed.end() ? Row{clip.id, clip.startFrame, clip.endFrame(), false}
                                               : Row{clip.id, it->second.start, it->second.end, true});
        }
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.start < b.start; });
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const Row& earlier = rows[i - 1];
            const Row& later = rows[i];
            if (later.start >= earlier.end || (!earlier.changed && !later.changed)) continue;
            const Row& grower = earlier.changed ? earlier : later;
            const Row& other = earlier.changed ? later : earlier;
            throw ToolRefusal("Clip " + grower.id + " would grow into " + other.id + " from frame " +
                                  std::to_string(later.start) + " on. Nothing ripples here: move " + other.id +
                                  " later with clips_move first, trim, or send durationFrames to set the length yourself.",
                              RefusalKind::overlap);
        }
    }
}

ClipTimingPatch onlyLength(const ClipTimingPatch& timing) {
    ClipTimingPatch patch;
    patch.durationFrames = timing.durationFrames;
    return patch;
}

// Writes one clip; the timing notes.
std::vector<std::string> writeClip(EditorSession& session, const std::string& id, const ClipTimingPatch& timing,
                                   const ClipVisualPatch* visual) {
    const auto current = session.clip(id);
    if (!current) return {};
    Clip before = *current;
    if (auto drag = session.dragBefore.find(id); drag != session.dragBefore.end()) {
        before = drag->second;
        session.dragBefore.erase(drag);
    }
    Clip copy = *current;
    auto notes = timing.apply(copy);
    if (visual) visual->apply(copy);
    if (copy == *current && copy == before) return notes;
    ClipProperty::writeClip(session, copy, id);
    if (!(copy == before)) ClipProperty::registerEditUndo(session, id, before, copy);
    if (copy.mediaType == MediaKind::text) {
        if (session.playbackEngine) session.makeVideoComposition();
    } else {
        session.refreshPlaybackAfterEdit(true);
    }
    return notes;
}

}  // namespace

std::optional<std::int64_t> sourceFrameCount(const Clip& clip, const EditorSession& session) {
    switch (clip.sourceClipType) {
    case MediaKind::image:
    case MediaKind::text: return std::nullopt;
    case MediaKind::sequence: {
        const Timeline* nested = TimelineBook::timelineNamed(clip.mediaRef, session.timelines);
        if (!nested) return std::nullopt;
        const auto end = timelineEndFrame(nested->tracks);
        return end > 0 ? std::optional(end) : std::nullopt;
    }
    default: break;
    }
    const auto& assets = session.mediaAssetsById();
    auto asset = assets.find(clip.mediaRef);
    if (asset == assets.end() || !asset->second || !(asset->second->durationSeconds > 0)) return std::nullopt;
    const auto frames = framesForSeconds(static_cast<double>(session.activeTimeline().fps), asset->second->durationSeconds);
    return frames < 1 ? std::nullopt : std::optional(frames);
}

ClipAdjustmentPlan planClipAdjustment(const EditorSession& session, const ToolArgs& arguments) {
    rejectUnknownAdjustmentKeys(arguments);
    const auto request = decodeStrictToolArguments<ClipAdjustmentRequest>(arguments, "clips_adjust");
    if (!request.clipIds || request.clipIds->empty()) throw ToolRefusal("clips_adjust.clipIds is empty; name at least one clip.");
    const bool transformWrites = request.transform && !request.transform->patch.empty();
    const bool otherWrites = request.writesTiming() || request.preservesPitch || request.volume || request.audioPan ||
                             request.audioCrossfadeFrames || request.opacity || request.blendMode;
    if (!otherWrites && !transformWrites)
        throw ToolRefusal("clips_adjust has nothing to write. Send at least one property alongside clipIds.");
    if (request.durationFrames && *request.durationFrames < 1)
        throw ToolRefusal("clips_adjust.durationFrames is " + std::to_string(*request.durationFrames) +
                          "; a clip needs at least 1 frame.");
    if (request.speed && !(*request.speed >= 0.01 && *request.speed <= 1000))
        throw ToolRefusal("clips_adjust.speed is " + real(*request.speed) + "; it takes 0.01 to 1000.0.");
    ClipAdjustmentPlan plan;
    if (request.speedCurve) plan.timing.speedCurve = ClipTimingPatch::CurveWrite{resolvedCurve(*request.speedCurve)};
    validateValues(request);

    plan.explicitClipIds = *request.clipIds;
    plan.timing.durationFrames = request.durationFrames;
    plan.timing.trimStartFrame = request.trimStartFrame;
    plan.timing.trimEndFrame = request.trimEndFrame;
    plan.timing.speed = request.speed;
    plan.writesTiming = request.writesTiming();
    plan.visual.preservesPitch = request.preservesPitch;
    plan.visual.volume = request.volume;
    plan.visual.audioPan = request.audioPan;
    plan.visual.audioCrossfadeFrames = request.audioCrossfadeFrames;
    plan.visual.opacity = request.opacity;
    if (request.transform) plan.visual.transform = request.transform->patch;

    std::map<std::string, MediaKind> kinds;
    for (const auto& id : plan.explicitClipIds) {
        const auto clip = session.clip(id);
        if (!clip) throw ToolRefusal("No clip " + id + " on the active timeline. timeline_read lists its clips.", RefusalKind::notFound);
        kinds[id] = clip->mediaType;
    }
    if (plan.writesTiming) {
        const auto index = linkGroupIndex(session.activeTimeline().tracks);
        for (const auto& id : plan.explicitClipIds)
            for (const auto& partner : linkedPartnerIds(id, index))
                if (!kinds.contains(partner)) plan.linkedTimingClipIds.insert(partner);
    }
    if (request.blendMode) {
        std::string notVisual;
        for (const auto& [id, kind] : kinds)
            if (kind == MediaKind::audio || kind == MediaKind::text) notVisual += (notVisual.empty() ? "" : ", ") + id;
        if (!notVisual.empty())
            throw ToolRefusal("blendMode works on video and image clips, and these are not: " + notVisual + ".");
        plan.visual.writesBlendMode = true;
        if (*request.blendMode != "normal") {
            auto mode = blendModeFromString(*request.blendMode);
            if (!mode)
                throw ToolRefusal("blendMode '" + *request.blendMode +
                                  "' is not one of: normal, darken, multiply, colorBurn, lighten, screen, colorDodge, overlay, "
                                  "softLight, hardLight, difference, exclusion, hue, saturation, color, luminosity.");
            plan.visual.blendMode = *mode;
        }
    }
    validateTimingOnTimeline(session, plan.explicitClipIds, plan.linkedTimingClipIds, plan.timing);
    if ((request.audioPan || request.audioCrossfadeFrames) &&
        std::any_of(kinds.begin(), kinds.end(), [](const auto& entry) { return entry.second != MediaKind::audio; }))
        throw ToolRefusal("audioPan and audioCrossfadeFrames apply to audio clips. Select their audio clips first.");
    if (request.audioCrossfadeFrames) {
        // Tried on a copy with the new timing, so a cut without an outgoing clip or without spare
        // source is refused before anything is written; the copy is dropped.
        Timeline trial = session.activeTimeline();
        std::set<std::string> retimed(plan.explicitClipIds.begin(), plan.explicitClipIds.end());
        retimed.insert(plan.linkedTimingClipIds.begin(), plan.linkedTimingClipIds.end());
        for (auto& track : trial.tracks)
            for (auto& clip : track.clips)
                if (retimed.contains(clip.id)) plan.timing.apply(clip);
        AudioCrossfade::setDuration(*request.audioCrossfadeFrames,
                                    std::set<std::string>(plan.explicitClipIds.begin(), plan.explicitClipIds.end()), trial);
    }

    std::string keyed;
    for (const auto& id : plan.explicitClipIds) {
        const auto clip = session.clip(id);
        if (!clip) continue;
        if ((request.volume && clip->volumeTrack) || (request.opacity && clip->opacityTrack))
            keyed += (keyed.empty() ? "" : ", ") + id;
    }
    if (!keyed.empty()) plan.initialNotes.push_back("A fixed value replaced the keyframes on " + keyed + ".");
    return plan;
}

std::vector<std::string> applyClipAdjustment(EditorSession& session, const ClipAdjustmentPlan& plan) {
    auto notes = plan.initialNotes;
    for (const auto& id : plan.explicitClipIds)
        for (const auto& note : writeClip(session, id, plan.timing, &plan.visual)) notes.push_back(id + ": " + note);
    for (const auto& id : plan.linkedTimingClipIds) {
        const auto clip = session.clip(id);
        if (!clip) continue;
        writeClip(session, id, clip->mediaType == MediaKind::text ? onlyLength(plan.timing) : plan.timing, nullptr);
    }
    return notes;
}

ToolReply clipsAdjust(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    const auto plan = planClipAdjustment(session, arguments);
    const auto before = AgentMutationDelta::footprints(session);
    const auto count = plan.explicitClipIds.size();
    const std::string name =
        count == 1 ? "Edit Clip Property" : "Edit Properties of " + std::to_string(count) + " Clips";
    std::vector<std::string> notes;
    router.performAgentEdit(session, name, [&] {
        const auto& tracks = session.activeTimeline().tracks;
        const bool crossfades = std::any_of(tracks.begin(), tracks.end(), [](const Track& track) {
            return std::any_of(track.clips.begin(), track.clips.end(), [](const Clip& c) { return c.audioCrossfadeFrames >= 1; });
        });
        if (plan.writesTiming && session.timelineSwapDepth == 0 && crossfades)
            session.applyClipMutation(name, true, false, [&] { notes = applyClipAdjustment(session, plan); });
        else
            notes = applyClipAdjustment(session, plan);
    });
    std::set<std::string> changed(plan.explicitClipIds.begin(), plan.explicitClipIds.end());
    changed.insert(plan.linkedTimingClipIds.begin(), plan.linkedTimingClipIds.end());
    return AgentMutationDelta::describe(router, session, before, changed, Json::object(), notes);
}

}  // namespace klavora::editor
