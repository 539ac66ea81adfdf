// Decoding and compositing 300 frames of a test timeline (testsrc2 dissolving into smptebars, with a
// picture-in-picture at half opacity in screen blend), beside the ffmpeg program decoding the same
// sources to raw frames in a child process.

#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/derived/TimelineFrames.h"
#include "platform/process/process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace klavora::editor;

constexpr int kFrames = 300;

struct Media {
    fs::path folder;
    fs::path first;
    fs::path second;
    Media() {
        char pattern[] = "/tmp/klavora-bench-playback-XXXXXX";
        folder = ::mkdtemp(pattern);
        first = folder / "testsrc2.mp4";
        second = folder / "smptebars.mp4";
        make("testsrc2=size=1280x720:rate=30:duration=10", first);
        make("smptebars=size=1280x720:rate=30:duration=10", second);
    }
    ~Media() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static void make(const std::string& source, const fs::path& out) {
        platform::process::SpawnOptions options;
        options.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source,
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", out.string()};
        platform::process::run(options, std::chrono::minutes(2));
    }
};

Media& media() {
    static Media made;
    return made;
}

Timeline testTimeline() {
    // The first clip's source plays on under the dissolve from its handle (frames 150 to 179);
    // the second clip and the picture-in-picture show the second file five seconds apart.
    Clip a;
    a.id = "a";
    a.mediaRef = "first";
    a.mediaType = MediaKind::video;
    a.durationFrames = 150;
    a.trimEndFrame = 150;
    Clip b = a;
    b.id = "b";
    b.mediaRef = "second";
    b.startFrame = 150;
    b.incomingTransition = Transition{TransitionKind::crossDissolve, 30, {}};
    Clip pip = a;
    pip.id = "pip";
    pip.mediaRef = "second";
    pip.durationFrames = kFrames;
    pip.trimEndFrame = 0;
    pip.opacity = 0.5;
    pip.blendMode = BlendMode::screen;
    pip.transform = Transform{0.75, 0.25, 0.4, 0.4, 0, false, false};
    Track main;
    main.id = "main";
    main.clips = {a, b};
    Track over;
    over.id = "over";
    over.clips = {pip};
    Timeline timeline;
    timeline.id = "bench";
    timeline.fps = 30;
    timeline.width = 1280;
    timeline.height = 720;
    timeline.tracks = {over, main};  // top first: the picture-in-picture over the main track
    return timeline;
}

void BM_Playback(benchmark::State& state) {
    TimelineLookups lookups;
    lookups.urls = {{"first", media().first.string()}, {"second", media().second.string()}};
    auto composer = std::make_shared<DefaultComposerServices>((media().folder / "derived").string());
    for (auto _ : state) {
        TimelineFrames frames(testTimeline(), lookups, FrameBackend::standard(composer));
        for (int f = 0; f < kFrames; ++f) benchmark::DoNotOptimize(frames.frame(f));
    }
}
BENCHMARK(BM_Playback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Playback_baseline(benchmark::State& state) {
    for (auto _ : state) {
        platform::process::SpawnOptions options;
        options.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i",
                        media().first.string(), "-i", media().second.string(), "-map", "0:v", "-frames:v", "180",
                        "-f", "rawvideo", "-pix_fmt", "bgra", "/dev/null", "-map", "1:v", "-frames:v",
                        std::to_string(kFrames), "-f", "rawvideo", "-pix_fmt", "bgra", "/dev/null"};
        platform::process::run(options, std::chrono::minutes(2));
    }
}
BENCHMARK(BM_Playback_baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
