#pragma once
// The video composition: a render size, a frame period and a list of instructions that together
// cover the composition's duration. At each composition time the instruction covering it names the
// composition tracks whose frames it needs; make_frame_request names, for each of them, the source
// track and source time shown there, and render_frame hands that request to a custom VideoCompositor.
// Editors subclass VideoCompositionInstruction to carry their own layer descriptions.

#include "platform/media/asset.h"
#include "platform/media/composition.h"
#include "platform/media/geometry.h"
#include "platform/media/media_time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::media {

// A composition track drawn with a transform and opacity (the built-in layered form).
struct LayerInstruction {
    std::int32_t track_id = 0;
    AffineTransform transform;
    float opacity = 1;
    bool operator==(const LayerInstruction&) const = default;
};

class VideoCompositionInstruction {
public:
    VideoCompositionInstruction() = default;
    explicit VideoCompositionInstruction(MediaTimeRange time_range) : time_range(std::move(time_range)) {}
    virtual ~VideoCompositionInstruction() = default;

    MediaTimeRange time_range;
    bool enable_post_processing = true;
    bool contains_tweening = true;                        // frames differ even when the sources hold still
    std::int32_t passthrough_track_id = 0;                // 0: none
    std::vector<std::int32_t> required_source_track_ids;  // each once, in the order the layers need them
    std::vector<LayerInstruction> layer_instructions;     // bottom first
};

// How a picture's colour is to be read: primaries, transfer curve and YCbCr matrix, by their
// FFmpeg names ("bt709", "bt2020", "smpte2084", "arib-std-b67", "bt2020nc", ...); empty when unknown.
struct ColorDescription {
    std::string primaries;
    std::string transfer;
    std::string matrix;
    static ColorDescription bt709() { return {"bt709", "bt709", "bt709"}; }
    bool operator==(const ColorDescription&) const = default;
};

// A 4:2:0 picture as three planes of samples, row by row.
template <class Sample>
struct PlanarPicture {
    int width = 0;
    int height = 0;
    std::vector<Sample> y;
    std::vector<Sample> cb;
    std::vector<Sample> cr;
};
// 8 bits in limited-range BT.709 YCbCr as a decoder gave it: `y` holds width x height samples,
// `cb` and `cr` each (width + 1) / 2 x (height + 1) / 2.
using PlanarPicture8 = PlanarPicture<std::uint8_t>;

// A decoded picture: 8-bit BGRA rows of `stride` bytes. A picture from FrameSource::planar_frame holds
// `planar` instead (no `pixels`, stride 0).
struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
    std::optional<ColorDescription> color;  // absent when the source says nothing
    std::shared_ptr<const PlanarPicture8> planar;
};

// What a composition track shows at the request's time.
struct SourceFrameRef {
    std::int32_t track_id = 0;                 // the composition track
    std::shared_ptr<const AssetTrack> source;  // null where the track is empty or has ended
    MediaTime source_time;                     // invalid when `source` is null
    std::shared_ptr<const VideoFrame> frame;   // filled when the request was made with a frame source
};

struct FrameRequest {
    MediaTime composition_time;
    Size render_size;
    std::shared_ptr<const VideoCompositionInstruction> instruction;
    std::vector<SourceFrameRef> sources;  // one per required track id, in the instruction's order

    const SourceFrameRef* source(std::int32_t track_id) const;
};

// Supplies decoded source pictures for a request; backends implement it.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The picture of `track` presented at `time`; null when there is none.
    virtual std::shared_ptr<const VideoFrame> frame(const AssetTrack& track, const MediaTime& time) = 0;
    // The same picture as a planar-only frame when the source holds it as a PlanarPicture8, so it can
    // reach an encoder of that format unconverted; null otherwise (callers then ask `frame`).
    virtual std::shared_ptr<const VideoFrame> planar_frame(const AssetTrack&, const MediaTime&) { return nullptr; }
};

// Draws one output frame from a request.
class VideoCompositor {
public:
    virtual ~VideoCompositor() = default;
    virtual std::shared_ptr<const VideoFrame> render(const FrameRequest& request) = 0;
    // The track whose source picture `render` would hand back unchanged for this instruction at `time`
    // (when that picture has the render size and no transparency, or is planar-only); none when the
    // frame needs drawing.
    virtual std::optional<std::int32_t> unchanged_source_track(const VideoCompositionInstruction&, const MediaTime&) const {
        return std::nullopt;
    }
};

struct VideoComposition {
    Size render_size;
    MediaTime frame_duration;
    std::vector<std::shared_ptr<const VideoCompositionInstruction>> instructions;  // in time order
    std::shared_ptr<VideoCompositor> compositor;

    // The instruction whose range contains `time`, or null.
    std::shared_ptr<const VideoCompositionInstruction> instruction_at(const MediaTime& time) const;
};

// The request for the frame at `time`: null when no instruction covers it. Required track ids that name
// no track of the composition get a ref without a source. With `frames`, each source picture is fetched.
std::shared_ptr<FrameRequest> make_frame_request(const Composition& composition,
                                                 const VideoComposition& video_composition, const MediaTime& time,
                                                 FrameSource* frames = nullptr);
// make_frame_request handed to the video composition's compositor; null without a compositor or instruction.
std::shared_ptr<const VideoFrame> render_frame(const Composition& composition,
                                               const VideoComposition& video_composition, const MediaTime& time,
                                               FrameSource* frames = nullptr);

// Problems of a video composition for a composition, one sentence each; empty when sound: a positive
// render size and frame period, instructions with positive numeric ranges that follow each other without
// gap or overlap from zero to the composition's duration, and required tracks that are video tracks of it.
std::vector<std::string> validate(const VideoComposition& video_composition, const Composition& composition);

}  // namespace platform::media
