#pragma once
// Real media for render and playback tests: clips made with ffmpeg's test sources, a timeline composed
// over them with the FFmpeg-backed composer services, and frames drawn by the frame compositor.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/engine/render/FrameCompositor.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "testsupport/ffmpeg.h"

#include <filesystem>
#include <map>
#include <string>

namespace klavora::editor::rendertest {

// A 320x240, 30 fps H.264 movie of `seconds` from the lavfi source `source` (e.g. "testsrc2"), with a
// sine tone when `tone` is above 0.
inline std::string makeMovie(const std::filesystem::path& dir, const std::string& name, const std::string& source,
                             double seconds, int width = 320, int height = 240, double tone = 0) {
    const std::string path = (dir / (name + ".mp4")).string();
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     source + "=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                         ":rate=30:duration=" + std::to_string(seconds)};
    if (tone > 0) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(tone) + ":sample_rate=48000:duration=" +
                                     std::to_string(seconds)});
    }
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p"});
    if (tone > 0) args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k"});
    args.push_back(path);
    testsupport::run_ffmpeg(args);
    return path;
}

inline Clip videoClip(const std::string& id, const std::string& media, std::int64_t start, std::int64_t duration) {
    Clip c;
    c.id = id;
    c.mediaRef = media;
    c.mediaType = MediaKind::video;
    c.sourceClipType = MediaKind::video;
    c.startFrame = start;
    c.durationFrames = duration;
    return c;
}

inline Track videoTrack(const std::string& id, std::vector<Clip> clips) {
    Track t;
    t.id = id;
    t.type = MediaKind::video;
    t.clips = std::move(clips);
    return t;
}

// Composes `timeline` over files named by media id, with derived files in `derived`.
inline ComposedTimeline compose(const Timeline& timeline, const std::map<std::string, std::string>& files,
                                const std::filesystem::path& derived) {
    std::filesystem::create_directories(derived);
    DefaultComposerServices services(derived.string());
    ResolveURL url = [files](const std::string& ref) -> std::optional<std::string> {
        auto it = files.find(ref);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    return TimelineComposer::build(timeline, {double(timeline.width), double(timeline.height)}, url,
                                   TimelineComposer::noSourceSize(), TimelineComposer::noTimeline(), {}, false,
                                   services);
}

// The composed frame at timeline frame `frame` as BGRA.
inline std::shared_ptr<const platform::media::VideoFrame> renderFrame(const ComposedTimeline& composed,
                                                                      std::int64_t frame, std::int64_t fps,
                                                                      platform::media::FrameSource& source,
                                                                      render::FrameCompositor& compositor) {
    auto request = platform::media::make_frame_request(*composed.composition, *composed.videoComposition,
                                                       platform::media::MediaTime(frame, static_cast<std::int32_t>(fps)),
                                                       &source);
    if (!request) return nullptr;
    return compositor.render(*request);
}

}  // namespace klavora::editor::rendertest
