// Inspecting 100 short clips (length, picture size and rate, codecs, sound) through the decode
// queue, beside spawning ffprobe on each of the same files as `_baseline` (goal: within 1 times).
#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/process/process.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace klavora::editor;

constexpr int kClips = 100;

struct Details {
    double seconds = 0;
    double width = 0;
    double height = 0;
    bool sound = false;
};

// 100 one-second clips with picture and sound, made once per run and removed at exit.
class Clips {
public:
    Clips() {
        std::string pattern = (fs::temp_directory_path() / "klavora-bench-inspect-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
        folder_ = pattern;
        const fs::path first = folder_ / "clip-0.mov";
        platform::process::SpawnOptions make;
        make.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                     "testsrc2=s=320x240:r=30:d=1", "-f", "lavfi", "-i", "sine=f=440:d=1", "-c:v", "libx264",
                     "-c:a", "aac", "-shortest", "--", first.string()};
        if (!platform::process::run(make, std::chrono::seconds(60)).status.success())
            throw std::runtime_error("ffmpeg could not make the clips");
        files_.push_back(first);
        for (int i = 1; i < kClips; ++i) {
            files_.push_back(folder_ / ("clip-" + std::to_string(i) + ".mov"));
            fs::copy_file(first, files_.back());
        }
    }
    ~Clips() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const std::vector<fs::path>& files() const { return files_; }

private:
    fs::path folder_;
    std::vector<fs::path> files_;
};

const Clips& clips() {
    static const Clips made;
    return made;
}

Details inspect(platform::media::AssetLoader& loader, const fs::path& file) {
    return runUnchecked(MediaDecode::decodeQueue(), [&] {
        Details details;
        auto asset = loader.load(file.string());
        details.seconds = asset->duration().seconds();
        for (const auto& track : asset->tracks(platform::media::MediaType::video)) {
            if (auto size = track->natural_size()) {
                details.width = size->width;
                details.height = size->height;
            }
        }
        details.sound = !asset->tracks(platform::media::MediaType::audio).empty();
        return details;
    });
}

void InspectThroughDecodeQueue(benchmark::State& state) {
    const auto& files = clips().files();
    platform::media::ffmpeg::FfmpegAssetLoader loader;
    for (auto _ : state) {
        for (const auto& file : files) {
            auto details = inspect(loader, file);
            if (!details.sound || details.width != 320) state.SkipWithError("a clip was misread");
            benchmark::DoNotOptimize(details);
        }
    }
}
BENCHMARK(InspectThroughDecodeQueue)->Unit(benchmark::kMillisecond);

void InspectThroughDecodeQueue_baseline(benchmark::State& state) {
    const auto& files = clips().files();
    for (auto _ : state) {
        for (const auto& file : files) {
            platform::process::SpawnOptions probe;
            probe.argv = {"ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_type,width,height,r_frame_rate",
                          "-of", "json", "--", file.string()};
            auto result = platform::process::run(probe, std::chrono::seconds(60));
            if (!result.status.success()) state.SkipWithError("ffprobe failed");
            benchmark::DoNotOptimize(result.out);
        }
    }
}
BENCHMARK(InspectThroughDecodeQueue_baseline)->Unit(benchmark::kMillisecond);

}  // namespace
