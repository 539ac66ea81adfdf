#include "KlavoraEditor/engine/derived/FrameImageCapture.h"

#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/derived/StillImages.h"
#include "KlavoraEditor/engine/render/ImageOperations.h"
#include "KlavoraEditor/engine/session/ClipDerivationError.h"
#include "KlavoraEditor/engine/session/SourceFileStamp.h"

#include <cmath>
#include <map>

namespace klavora::editor {

namespace {

using platform::media::MediaTime;
using platform::media::VideoFrame;

constexpr const char* kNoVideoToSave = "This source has no video frame to save.";
constexpr const char* kImageUnreadable = "This image could not be read.";
constexpr const char* kSourceChanged =
    "Source media changed while the frame was being rendered. Try saving the frame again.";
constexpr const char* kNotEncoded = "The frame image could not be encoded.";
constexpr const char* kNoVideoToFreeze = "This source has no video frame to freeze.";
constexpr const char* kNoFreezeSize = "This source has no supported frame size to freeze.";
constexpr const char* kNoSourceFrame = "The clip has no playable source frame at this position.";

std::shared_ptr<const platform::media::AssetTrack> firstVideoTrack(const platform::media::Asset& asset) {
    auto tracks = asset.tracks(platform::media::MediaType::video);
    return tracks.empty() ? nullptr : tracks.front();
}

// The decoded picture turned by the track's display matrix, so a portrait phone video comes out upright.
std::shared_ptr<const VideoFrame> upright(std::shared_ptr<const VideoFrame> frame,
                                          const platform::media::AssetTrack& track) {
    const auto matrix = track.preferred_transform();
    if (!frame || !matrix || *matrix == platform::media::AffineTransform{}) return frame;
    render::TileWorkers workers(1);
    const render::RgbaImage image = render::imageFromFrame(*frame, workers);
    const auto placed = matrix->apply(platform::media::Rect{0, 0, double(frame->width), double(frame->height)});
    const auto moved = matrix->then(platform::media::AffineTransform::translation(-placed.x, -placed.y));
    const render::PixelRect bounds{0, 0, static_cast<int>(std::lround(placed.width)),
                                   static_cast<int>(std::lround(placed.height))};
    const render::RgbaImage turned = render::transformImage(image, moved, bounds, workers);
    auto out = render::frameFromImage(turned, bounds, workers);
    out->color = frame->color;
    return out;
}

// The display size of a video track: each side finite and 1 ... 16,384 pixels, truncated.
std::optional<std::pair<int, int>> trackDisplaySize(const platform::media::AssetTrack& track) {
    const auto size = track.display_size();
    if (!size) return std::nullopt;
    const double w = std::abs(size->width);
    const double h = std::abs(size->height);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > 16384 || h > 16384) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(w), static_cast<int>(h)};
}

}  // namespace

FrameImageCapture::Rendered FrameImageCapture::render(const FrameImageCapture& capture, const FrameBackend& backend,
                                                      const std::function<bool()>& isCancelled) {
    std::map<std::filesystem::path, SourceFileStamp> stamps;
    if (const auto* source = std::get_if<SourceFrame>(&capture.what)) stamps[source->url] = statFileStamp(source->url);

    std::shared_ptr<const VideoFrame> picture;
    std::int64_t frame = 0;
    if (const auto* timeline = std::get_if<TimelineFrame>(&capture.what)) {
        frame = timeline->frame;
        TimelineFrames frames(timeline->timeline, timeline->lookups, backend);
        picture = frames.frame(timeline->frame);
    } else {
        const auto& source = std::get<SourceFrame>(capture.what);
        frame = source.frame;
        if (source.kind == MediaKind::image) {
            picture = readImageUpright(source.url);
            if (!picture) throw ClipDerivationError(kImageUnreadable);
        } else {
            const auto asset = backend.composer->assetLoader().load(source.url.string());
            const auto track = firstVideoTrack(*asset);
            if (!track) throw ClipDerivationError(kNoVideoToSave);
            picture = backend.frames->frame(*track, MediaTime::from_seconds(source.seconds, 600'000));
            if (!picture) throw ClipDerivationError(kNoVideoToSave);
            picture = upright(picture, *track);
        }
    }
    if (isCancelled && isCancelled()) throw OperationCancelled();
    for (const auto& [url, stamp] : stamps)
        if (!(statFileStamp(url) == stamp)) throw ClipDerivationError(kSourceChanged);
    auto png = picture ? encodePng(*picture) : std::nullopt;
    if (!png) throw ClipDerivationError(kNotEncoded);
    return Rendered{std::move(*png), frame, picture->width, picture->height};
}

FrameImageCapture::Rendered FrameImageCapture::freezeFrame(const Clip& clip, std::int64_t frame, std::int64_t fps,
                                                           const std::filesystem::path& source,
                                                           const FrameBackend& backend,
                                                           const std::function<bool()>& isCancelled) {
    const auto asset = backend.composer->assetLoader().load(source.string());
    const auto track = firstVideoTrack(*asset);
    if (!track) throw ClipDerivationError(kNoVideoToFreeze);
    const auto size = trackDisplaySize(*track);
    if (!size) throw ClipDerivationError(kNoFreezeSize);

    Clip still;
    still.id = makeUuidString();
    still.mediaRef = clip.mediaRef;
    still.mediaType = MediaKind::video;
    still.durationFrames = clip.durationFrames;
    still.trimStartFrame = clip.trimStartFrame;
    still.trimEndFrame = clip.trimEndFrame;
    still.speed = clip.speed;
    still.speedCurve = clip.speedCurve;
    Track lane;
    lane.id = makeUuidString();
    lane.type = MediaKind::video;
    lane.displayHeight = 50;
    lane.clips = {still};
    Timeline timeline;
    timeline.id = makeUuidString();
    timeline.name = "Timeline 1";
    timeline.fps = fps;
    timeline.width = size->first;
    timeline.height = size->second;
    timeline.settingsConfigured = false;
    timeline.tracks = {lane};

    TimelineLookups lookups;
    lookups.urls[clip.mediaRef] = source.string();
    lookups.sizes[clip.mediaRef] = {double(size->first), double(size->second)};
    TimelineFrames composed(timeline, lookups, backend);

    const MediaTime local(frame - clip.startFrame, static_cast<std::int32_t>(fps));
    for (const auto& lane : composed.composed().trackMappings) {
        if (!lane.isVideo || !std::holds_alternative<LaneMapping::TimelineLane>(lane.kind)) continue;
        for (const auto& segment : lane.compositionTrack->segments()) {
            if (segment.is_empty() || !segment.target.contains(local)) continue;
            const MediaTime at = segment.source_time(local);
            if (!at.is_numeric()) break;
            FrameImageCapture capture{SourceFrame{source, frame, at.seconds(), MediaKind::video}};
            return render(capture, backend, isCancelled);
        }
        break;
    }
    throw ClipDerivationError(kNoSourceFrame);
}

}  // namespace klavora::editor
