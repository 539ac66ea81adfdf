// Exporting 10 seconds of a 1920x1080 30 fps timeline of two clips with their sound to H.264 and AAC
// (the composer, the frame compositor and the FFmpeg writers), beside the ffmpeg program joining the
// same two sources and encoding them with the same codec settings in a child process.

#include "KlavoraEditor/engine/export/VideoDeliveryTransaction.h"
#include "KlavoraEditor/engine/export/ffmpeg/FfmpegExportBackend.h"
#include "platform/process/process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace klavora::editor;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kClipFrames = 150;

struct Media {
    fs::path folder;
    fs::path first;
    fs::path second;
    Media() {
        char pattern[] = "/tmp/klavora-bench-export-XXXXXX";
        folder = ::mkdtemp(pattern);
        first = folder / "testsrc2.mp4";
        second = folder / "smptebars.mp4";
        make("testsrc2", 440, first);
        make("smptebars", 660, second);
    }
    ~Media() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static void make(const std::string& source, int tone, const fs::path& out) {
        platform::process::SpawnOptions options;
        options.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        source + "=size=1920x1080:rate=30:duration=5", "-f", "lavfi", "-i",
                        "sine=frequency=" + std::to_string(tone) + ":sample_rate=48000:duration=5", "-c:v", "libx264",
                        "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", out.string()};
        platform::process::run(options, std::chrono::minutes(2));
    }
};

Media& media() {
    static Media made;
    return made;
}

Clip clip(const std::string& id, const std::string& mediaRef, MediaKind kind, std::int64_t start) {
    Clip c;
    c.id = id;
    c.mediaRef = mediaRef;
    c.mediaType = kind;
    c.sourceClipType = kind;
    c.startFrame = start;
    c.durationFrames = kClipFrames;
    return c;
}

Track track(const std::string& id, MediaKind kind, std::vector<Clip> clips) {
    Track t;
    t.id = id;
    t.type = kind;
    t.clips = std::move(clips);
    return t;
}

AssetManifestEntry entry(const std::string& id, const fs::path& file) {
    AssetManifestEntry e;
    e.id = id;
    e.name = file.filename().string();
    e.duration = 5;
    e.sourceWidth = kWidth;
    e.sourceHeight = kHeight;
    e.sourceFPS = 30;
    e.hasAudio = true;
    e.url = file;
    return e;
}

VideoDeliveryRequest request() {
    VideoDeliveryRequest request;
    Timeline& timeline = request.timeline;
    timeline.id = "bench";
    timeline.fps = 30;
    timeline.width = kWidth;
    timeline.height = kHeight;
    timeline.tracks = {
        track("V1", MediaKind::video, {clip("a", "A", MediaKind::video, 0), clip("b", "B", MediaKind::video, kClipFrames)}),
        track("A1", MediaKind::audio, {clip("a-sound", "A", MediaKind::audio, 0), clip("b-sound", "B", MediaKind::audio, kClipFrames)})};
    request.resolver.entries = {entry("A", media().first), entry("B", media().second)};
    request.format = DeliveryFormat::h264;
    request.outputURL = media().folder / "export.mp4";
    request.overwriteExisting = true;
    return request;
}

ExportBackend backend() { return ffmpegExportBackend(media().folder / "derived"); }

DeliveryRunCallbacks quietCallbacks() {
    DeliveryRunCallbacks callbacks;
    callbacks.checkCancellation = [] {};
    callbacks.setPhase = [](DeliveryPhase) {};
    callbacks.setProgress = [](double) {};
    callbacks.installCancellation = [](std::function<void()>) {};
    callbacks.clearCancellation = [] {};
    callbacks.markOutputCommitted = [] {};
    callbacks.recordSourceOutcome = [](ExportSourceOutcome) {};
    callbacks.sourceActivity = [] {};
    return callbacks;
}

void BM_Export(benchmark::State& state) {
    const auto made = request();
    const auto exportBackend = backend();
    const auto callbacks = quietCallbacks();
    for (auto _ : state) benchmark::DoNotOptimize(VideoDelivery::deliverVideo(made, callbacks, exportBackend));
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Export_baseline(benchmark::State& state) {
    for (auto _ : state) {
        platform::process::SpawnOptions options;
        options.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", media().first.string(), "-i",
                        media().second.string(), "-filter_complex", "[0:v][0:a][1:v][1:a]concat=n=2:v=1:a=1[v][a]",
                        "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", "medium", "-crf", "18",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", (media().folder / "baseline.mp4").string()};
        platform::process::run(options, std::chrono::minutes(5));
    }
}
BENCHMARK(BM_Export_baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
