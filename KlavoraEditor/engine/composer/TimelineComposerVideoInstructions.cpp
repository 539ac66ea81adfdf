// The frame compositor's instructions: every visible clip's layer over its frames, transition layers,
// and the cut of the composition's length into ranges with a fixed stack of layers.
#include "KlavoraEditor/engine/composer/TimelineComposer.h"

#include "KlavoraEditor/engine/composer/ColorFromHex.h"
#include "KlavoraEditor/engine/composer/IntervalSchedule.h"
#include "KlavoraEditor/engine/composer/TransitionHandlePlan.h"

#include <algorithm>
#include <limits>

namespace klavora::editor {

using platform::media::AffineTransform;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::Size;

namespace {

using Slot = TimelineComposer::Slot;
using SlotTable = TimelineComposer::SlotTable;
using Entry = TimelineComposer::Entry;

SlotTable makeSlotTable(const Timeline& timeline, const std::vector<LaneMapping>& lanes,
                        const std::unordered_map<std::string, Size>& sizes,
                        const std::unordered_map<std::string, AffineTransform>& transforms) {
    SlotTable slots;
    slots.reserve(sizes.size() + 16);
    auto put = [&](const std::string& id, const LaneMapping& lane) {
        auto size = sizes.find(id);
        auto transform = transforms.find(id);
        slots[id] = Slot{lane.compositionTrack ? lane.compositionTrack->track_id() : 0,
                         size != sizes.end() ? size->second : lane.naturalSize,
                         transform != transforms.end() ? transform->second : AffineTransform::identity()};
    };
    for (const LaneMapping& lane : lanes) {
        if (!lane.isVideo) continue;
        if (const auto* top = std::get_if<LaneMapping::TimelineLane>(&lane.kind)) {
            if (top->trackIndex < 0 || top->trackIndex >= static_cast<std::int64_t>(timeline.tracks.size())) continue;
            if (top->clipIds) {
                for (const std::string& id : *top->clipIds) put(id, lane);
            } else {
                for (const Clip& clip : timeline.tracks[static_cast<std::size_t>(top->trackIndex)].clips)
                    if (clip.mediaType != MediaKind::text && !clip.solidColorHex) put(clip.id, lane);
            }
        } else if (const auto* nested = std::get_if<LaneMapping::NestedLane>(&lane.kind)) {
            for (const Clip& clip : nested->clips) put(clip.id, lane);
        }
    }
    return slots;
}

bool isDip(TransitionKind kind) { return kind == TransitionKind::dipToBlack || kind == TransitionKind::dipToWhite; }

class EntryBuilder {
public:
    EntryBuilder(const std::shared_ptr<const Timeline>& timeline, const SlotTable& slots,
                 const ResolveTimeline& resolveTimeline, Size renderSize)
        : tracks_(timeline, &timeline->tracks), slots_(slots), resolveTimeline_(resolveTimeline),
          renderSize_(renderSize), fps_(static_cast<std::int32_t>(timeline->fps)) {}

    std::vector<Entry> run() {
        std::size_t clips = 0;
        for (const Track& track : *tracks_) clips += track.clips.size();
        entries_.reserve(clips + clips / 4);
        for (auto track = tracks_->rbegin(); track != tracks_->rend(); ++track) {
            if (track->hidden) continue;
            const std::vector<const Clip*> clips = TimelineComposer::clipsByStartFrame(track->clips);
            std::int64_t covered = std::numeric_limits<std::int64_t>::min();
            for (std::size_t i = 0; i < clips.size(); ++i) visit(*clips[i], i > 0 ? clips[i - 1] : nullptr, covered);
        }
        return std::move(entries_);
    }

private:
    MediaTime at(std::int64_t frame) const { return MediaTime(frame, fps_); }

    void add(std::int64_t start, std::int64_t end, RenderLayerPlan plan) {
        if (start < end) entries_.push_back({at(start), at(end), std::move(plan)});
    }

    void visit(const Clip& original, const Clip* previous, std::int64_t& covered) {
        if (original.durationFrames <= 0) return;
        // Layers share the timeline's clip, or a working copy when its transition is shortened.
        std::shared_ptr<const Clip> working(tracks_, &original);
        if (original.incomingTransition) {
            auto changed = std::make_shared<Clip>(original);
            Clip& clip = *changed;
            std::int64_t t = std::min(clip.incomingTransition->durationFrames, clip.durationFrames);
            if (previous) {
                if (auto handle = transitionHandlePlan(*previous, clip)) {
                    const std::int64_t h = handle->durationFrames;
                    std::int64_t h2 = h;
                    if (isDip(clip.incomingTransition->kind))
                        h2 = h > std::numeric_limits<std::int64_t>::max() / 2 ? t : 2 * h;
                    t = std::min(std::max<std::int64_t>(h2, 1), t);
                }
            }
            clip.incomingTransition->durationFrames = t;
            working = std::move(changed);
        }
        const Clip& clip = *working;
        const std::int64_t start = clip.startFrame;
        const std::int64_t end = clip.endFrame();
        std::optional<TransitionLayerRole> role;
        if (clip.incomingTransition) role = TransitionLayerRole{TransitionLayerRole::Kind::incoming, *clip.incomingTransition};

        if (clip.mediaType == MediaKind::text) {
            if (!clip.textContent || clip.textContent->empty()) return;
            add(start, end, {RenderLayerPlan::TextSource{}, working, renderSize_,
                             AffineTransform::identity(), std::nullopt});
            return;
        }
        if (clip.solidColorHex && colorFromHex(*clip.solidColorHex)) {
            if (start < covered) return;
            covered = end;
            addTransitionEntries(clip, previous);
            if (auto plan = TimelineComposer::solidColorPlan(clip, role, renderSize_)) add(start, end, std::move(*plan));
            return;
        }
        if (clip.mediaType == MediaKind::sequence) {
            if (start < covered) return;
            covered = end;
            std::vector<std::int64_t> cuts{start, end};
            auto inner = TimelineComposer::nestedCutFrames(clip, 0, cache_, resolveTimeline_);
            cuts.insert(cuts.end(), inner.begin(), inner.end());
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
                if (auto group = TimelineComposer::nestedGroupPlan(clip, 0, cuts[i], cuts[i + 1], cache_,
                                                                   resolveTimeline_, slots_))
                    add(cuts[i], cuts[i + 1], std::move(*group));
            return;
        }
        if (start < covered) return;
        auto slot = slots_.find(clip.id);
        if (slot == slots_.end()) return;
        covered = end;
        addTransitionEntries(clip, previous);
        add(start, end, {RenderLayerPlan::TrackSource{slot->second.trackID}, working,
                         slot->second.natSize, slot->second.transform, role});
    }

    void addTransitionEntries(const Clip& clip, const Clip* previous) {
        if (!clip.incomingTransition) return;
        const Transition& transition = *clip.incomingTransition;
        const std::int64_t start = clip.startFrame;
        if (isDip(transition.kind) && transition.durationFrames > 0) {
            const double value = transition.kind == TransitionKind::dipToWhite ? 1 : 0;
            Clip color = clip;
            color.id = clip.id + "#transition-color";
            color.solidColorHex.reset();
            color.solidColorName.reset();
            color.solidColorWidth.reset();
            color.solidColorHeight.reset();
            color.incomingTransition.reset();
            add(start, start + transition.durationFrames,
                {RenderLayerPlan::SolidColorSource{value, value, value}, std::make_shared<const Clip>(std::move(color)),
                 renderSize_, AffineTransform::identity(), std::nullopt});
        }
        if (!previous) return;
        auto handle = transitionHandlePlan(*previous, clip);
        if (!handle) return;
        const TransitionLayerRole outgoing{TransitionLayerRole::Kind::outgoing, transition};
        std::optional<RenderLayerPlan> layer;
        if (handle->solidColorHex) {
            layer = TimelineComposer::solidColorPlan(*handle, outgoing, renderSize_);
        } else if (auto slot = slots_.find(handle->id); slot != slots_.end()) {
            layer = RenderLayerPlan{RenderLayerPlan::TrackSource{slot->second.trackID},
                                    std::make_shared<const Clip>(*handle), slot->second.natSize,
                                    slot->second.transform, outgoing};
        }
        if (layer) add(handle->startFrame, handle->endFrame(), std::move(*layer));
    }

    // The timeline's tracks, kept alive by the layers that point into them.
    std::shared_ptr<const std::vector<Track>> tracks_;
    const SlotTable& slots_;
    const ResolveTimeline& resolveTimeline_;
    Size renderSize_;
    std::int32_t fps_;
    TimelineComposer::FlatteningCache cache_;
    std::vector<Entry> entries_;
};

}  // namespace

std::vector<std::shared_ptr<const FrameRecipe>> TimelineComposer::makeVideoInstructions(
    const Timeline& timeline, const std::vector<LaneMapping>& trackMappings,
    const std::unordered_map<std::string, Size>& clipNaturalSizes,
    const std::unordered_map<std::string, AffineTransform>& clipTransforms, const ResolveTimeline& resolveTimeline,
    const MediaTime& duration, Size renderSize) {
    return makeVideoInstructions(std::make_shared<const Timeline>(timeline), trackMappings, clipNaturalSizes,
                                 clipTransforms, resolveTimeline, duration, renderSize);
}

std::vector<std::shared_ptr<const FrameRecipe>> TimelineComposer::makeVideoInstructions(
    const std::shared_ptr<const Timeline>& shared, const std::vector<LaneMapping>& trackMappings,
    const std::unordered_map<std::string, Size>& clipNaturalSizes,
    const std::unordered_map<std::string, AffineTransform>& clipTransforms, const ResolveTimeline& resolveTimeline,
    const MediaTime& duration, Size renderSize) {
    const Timeline& timeline = *shared;
    std::vector<std::shared_ptr<const FrameRecipe>> out;
    if (timeline.fps < 1 || timeline.fps > std::numeric_limits<std::int32_t>::max()) return out;
    const SlotTable slots = makeSlotTable(timeline, trackMappings, clipNaturalSizes, clipTransforms);
    const std::vector<Entry> entries = EntryBuilder(shared, slots, resolveTimeline, renderSize).run();
    std::vector<IntervalSchedule::Span> spans;
    spans.reserve(entries.size());
    for (const Entry& entry : entries) spans.push_back({entry.start, entry.end});
    IntervalSchedule::sweep(
        spans, MediaTime::zero(), duration, [&](std::size_t count) { out.reserve(count); },
        [&](const MediaTime& start, const MediaTime& end, const std::vector<std::size_t>& active) {
            const MediaTimeRange range = MediaTimeRange::from_start_end(start, end);
            if (!(range.duration() > MediaTime::zero())) return;
            std::vector<RenderLayerPlan> layers;
            layers.reserve(active.size());
            for (std::size_t index : active) layers.push_back(entries[index].plan);
            out.push_back(std::make_shared<const FrameRecipe>(range, std::move(layers), timeline.fps, renderSize));
        });
    return out;
}

}  // namespace klavora::editor
