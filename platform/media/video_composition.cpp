#include "platform/media/video_composition.h"

#include <algorithm>

namespace platform::media {

const SourceFrameRef* FrameRequest::source(std::int32_t track_id) const {
    for (const SourceFrameRef& ref : sources)
        if (ref.track_id == track_id) return &ref;
    return nullptr;
}

std::shared_ptr<const VideoCompositionInstruction> VideoComposition::instruction_at(const MediaTime& time) const {
    auto it = std::upper_bound(instructions.begin(), instructions.end(), time,
                               [](const MediaTime& t, const auto& i) { return t < i->time_range.start(); });
    if (it == instructions.begin()) return nullptr;
    --it;
    return (*it)->time_range.contains(time) ? *it : nullptr;
}

std::shared_ptr<FrameRequest> make_frame_request(const Composition& composition,
                                                 const VideoComposition& video_composition, const MediaTime& time,
                                                 FrameSource* frames) {
    auto instruction = video_composition.instruction_at(time);
    if (!instruction) return nullptr;
    auto request = std::make_shared<FrameRequest>();
    request->composition_time = time;
    request->render_size = video_composition.render_size;
    request->instruction = instruction;
    for (std::int32_t id : instruction->required_source_track_ids) {
        SourceFrameRef ref;
        ref.track_id = id;
        if (auto track = composition.track(id)) {
            if (const CompositionSegment* segment = track->segment_at(time); segment && !segment->is_empty()) {
                ref.source = segment->source;
                ref.source_time = segment->source_time(time);
                if (frames) ref.frame = frames->frame(*ref.source, ref.source_time);
            }
        }
        request->sources.push_back(std::move(ref));
    }
    return request;
}

std::shared_ptr<const VideoFrame> render_frame(const Composition& composition,
                                               const VideoComposition& video_composition, const MediaTime& time,
                                               FrameSource* frames) {
    if (!video_composition.compositor) return nullptr;
    auto request = make_frame_request(composition, video_composition, time, frames);
    return request ? video_composition.compositor->render(*request) : nullptr;
}

std::vector<std::string> validate(const VideoComposition& video_composition, const Composition& composition) {
    std::vector<std::string> problems;
    if (!(video_composition.render_size.width > 0 && video_composition.render_size.height > 0))
        problems.push_back("The render size is not positive.");
    if (!video_composition.frame_duration.is_numeric() || video_composition.frame_duration <= MediaTime::zero())
        problems.push_back("The frame duration is not a positive time.");
    MediaTime expected = MediaTime::zero();
    for (std::size_t i = 0; i < video_composition.instructions.size(); ++i) {
        const auto& instruction = video_composition.instructions[i];
        const std::string where = "Instruction " + std::to_string(i) + " " +
                                  (instruction ? instruction->time_range.to_string() : std::string("(none)"));
        if (!instruction || !instruction->time_range.is_numeric() ||
            instruction->time_range.duration() <= MediaTime::zero()) {
            problems.push_back(where + " does not have a positive numeric range.");
            continue;
        }
        if (instruction->time_range.start() < expected) problems.push_back(where + " overlaps the one before it.");
        if (instruction->time_range.start() > expected)
            problems.push_back(where + " leaves a gap after the one before it.");
        expected = instruction->time_range.end();
        for (std::int32_t id : instruction->required_source_track_ids) {
            auto track = composition.track(id);
            if (!track || track->media_type() != MediaType::video)
                problems.push_back(where + " needs track " + std::to_string(id) +
                                   ", which is not a video track of the composition.");
        }
    }
    const MediaTime duration = composition.duration();
    if (expected < duration)
        problems.push_back("The instructions end at " + expected.to_string() + ", before the composition's end " +
                           duration.to_string() + ".");
    else if (expected > duration)
        problems.push_back("The instructions run to " + expected.to_string() + ", past the composition's end " +
                           duration.to_string() + ".");
    return problems;
}

}  // namespace platform::media
