#pragma once
// Real exports for tests: the FFmpeg backend, a main thread the test pumps, short timelines made of
// ffmpeg test sources, and ffprobe on what was written.

#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/tests/MainQueue.h"
#include "KlavoraEditor/engine/export/ffmpeg/FfmpegExportBackend.h"
#include "KlavoraEditor/engine/render/tests/RenderTestMedia.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/ffmpeg/ffmpeg_movie_writer.h"
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace klavora::editor::exporttest {

namespace fs = std::filesystem;

using deliverytest::MainQueue;

inline ExportBackend ffmpegBackend(const fs::path& derived) { return ffmpegExportBackend(derived); }

inline Clip audioClip(const std::string& id, const std::string& media, std::int64_t start, std::int64_t duration) {
    Clip c = rendertest::videoClip(id, media, start, duration);
    c.mediaType = MediaKind::audio;
    c.sourceClipType = MediaKind::audio;
    return c;
}

inline Track audioTrack(const std::string& id, std::vector<Clip> clips) {
    Track t = rendertest::videoTrack(id, std::move(clips));
    t.type = MediaKind::audio;
    return t;
}

inline AssetManifestEntry entry(const std::string& id, const fs::path& file, double seconds, MediaKind type = MediaKind::video) {
    AssetManifestEntry e;
    e.id = id;
    e.name = file.filename().string();
    e.type = type;
    e.duration = seconds;
    e.url = file;
    e.hasAudio = true;
    if (type != MediaKind::audio) {
        e.sourceWidth = 320;
        e.sourceHeight = 240;
        e.sourceFPS = 30;
    }
    return e;
}

// Two one-second clips of test sources with tones, one after the other, their sound on an audio
// track, and a title above them: 60 frames at 30 fps, 320 by 240.
struct TwoClipTimeline {
    Timeline timeline;
    AssetResolver resolver;
    fs::path first;
    fs::path second;

    explicit TwoClipTimeline(const fs::path& dir) {
        first = rendertest::makeMovie(dir, "first", "testsrc2", 1, 320, 240, 440);
        second = rendertest::makeMovie(dir, "second", "smptebars", 1, 320, 240, 660);
        timeline.id = "T1";
        timeline.name = "Main";
        timeline.fps = 30;
        timeline.width = 320;
        timeline.height = 240;
        Clip title = rendertest::videoClip("title", "title-media", 0, 60);
        title.mediaType = MediaKind::text;
        title.sourceClipType = MediaKind::text;
        title.textContent = "Hello";
        timeline.tracks.push_back(rendertest::videoTrack("V2", {title}));
        timeline.tracks.push_back(rendertest::videoTrack("V1", {rendertest::videoClip("a", "A", 0, 30), rendertest::videoClip("b", "B", 30, 30)}));
        timeline.tracks.push_back(audioTrack("A1", {audioClip("a-audio", "A", 0, 30), audioClip("b-audio", "B", 30, 30)}));
        resolver.entries = {entry("A", first, 1), entry("B", second, 1)};
    }
};

// The library entries of a session's manifest naming the resolver's files by absolute path.
inline nlohmann::json libraryEntries(const AssetResolver& resolver) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : resolver.entries)
        entries.push_back({{"id", e.id}, {"name", e.name}, {"type", "video"}, {"duration", e.duration},
                           {"sourceWidth", 320}, {"sourceHeight", 240}, {"sourceFPS", 30.0}, {"hasAudio", true},
                           {"source", {{"external", {{"absolutePath", e.url->string()}}}}}});
    return entries;
}

// ffprobe's JSON description of a file's streams and format.
inline nlohmann::json probe(const fs::path& file) {
    platform::process::SpawnOptions options;
    options.argv = {"ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_format", "--", file.string()};
    const auto result = platform::process::run(options, std::chrono::seconds(60));
    EXPECT_TRUE(result.status.success()) << result.err;
    return nlohmann::json::parse(result.out.empty() ? "{}" : result.out);
}

inline const nlohmann::json* streamOf(const nlohmann::json& probed, const std::string& type) {
    if (!probed.contains("streams")) return nullptr;
    for (const auto& stream : probed["streams"])
        if (stream.value("codec_type", "") == type) return &stream;
    return nullptr;
}

// Files in `dir` whose names hold ".partial".
inline std::vector<std::string> partialFiles(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(dir))
        if (item.path().filename().string().find(".partial") != std::string::npos) found.push_back(item.path().filename().string());
    return found;
}

// Mean absolute difference of the colour channels of two BGRA pictures of one size (255 when they differ in size).
inline double meanDifference(const platform::media::VideoFrame& a, const platform::media::VideoFrame& b) {
    if (a.width != b.width || a.height != b.height) return 255;
    double total = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                total += std::abs(int(a.pixels[std::size_t(y * a.stride + x * 4 + c)]) - int(b.pixels[std::size_t(y * b.stride + x * 4 + c)]));
    return total / (double(a.width) * a.height * 3);
}

// Pixels whose colour moved by more than `threshold` in some channel (a title drawn over a picture).
inline int changedPixels(const platform::media::VideoFrame& a, const platform::media::VideoFrame& b, int threshold) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height;
    int changed = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a.pixels[std::size_t(y * a.stride + x * 4 + c)]) - int(b.pixels[std::size_t(y * b.stride + x * 4 + c)])) >
                    threshold) {
                    ++changed;
                    break;
                }
    return changed;
}

// The picture shown at `seconds` in a movie file, decoded.
inline std::shared_ptr<const platform::media::VideoFrame> frameAt(const fs::path& file, double seconds) {
    platform::media::ffmpeg::FfmpegAssetLoader loader;
    auto asset = loader.load(file.string());
    auto track = asset->tracks(platform::media::MediaType::video).at(0);
    platform::media::ffmpeg::FfmpegFrameSource source;
    return source.frame(*track, platform::media::MediaTime::from_seconds(seconds, 600));
}

}  // namespace klavora::editor::exporttest
