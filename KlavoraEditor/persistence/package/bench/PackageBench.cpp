// Decoding, encoding and saving a project of 10,000 clips, each beside the plain JSON parse, dump
// or single-fsync write of the same bytes.
#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace {

using namespace klavora::editor;

constexpr int kTracks = 10;
constexpr int kClipsPerTrack = 1000;

const ProjectFormat& project() {
    static const ProjectFormat value = [] {
        ProjectFormat p;
        Timeline timeline;
        timeline.id = "T1";
        for (int t = 0; t < kTracks; ++t) {
            Track track;
            track.id = "V" + std::to_string(t);
            for (int c = 0; c < kClipsPerTrack; ++c) {
                Clip clip;
                clip.id = "clip-" + std::to_string(t) + "-" + std::to_string(c);
                clip.mediaRef = "media/" + std::to_string(c % 97) + ".mov";
                clip.startFrame = c * 48;
                clip.durationFrames = 48;
                clip.trimStartFrame = c % 11;
                clip.speed = 1.25;
                clip.opacity = 0.875;
                clip.transform.centerX = 0.4 + c * 1e-5;
                clip.fadeInFrames = 3;
                track.clips.push_back(std::move(clip));
            }
            timeline.tracks.push_back(std::move(track));
        }
        p.timelines.push_back(std::move(timeline));
        p.activeTimelineId = "T1";
        return p;
    }();
    return value;
}

const std::string& text() {
    static const std::string value = ProjectFormat::encode(project());
    return value;
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "klavora-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void ProjectDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ProjectFormat::decode(text()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void ProjectDecode_baseline(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void ProjectEncode(benchmark::State& state) {
    const auto& value = project();
    for (auto _ : state) benchmark::DoNotOptimize(ProjectFormat::encode(value));
}

void ProjectEncode_baseline(benchmark::State& state) {
    auto parsed = nlohmann::json::parse(text());
    for (auto _ : state) benchmark::DoNotOptimize(parsed.dump());
}

void ProjectSave(benchmark::State& state) {
    ScratchFolder folder;
    PackageSnapshot snapshot;
    snapshot.timeline = text();
    auto package = folder.path() / "Bench.klproject";
    for (auto _ : state) ProjectPackageStore::save(snapshot, package);
}

void ProjectSave_baseline(benchmark::State& state) {
    ScratchFolder folder;
    auto path = folder.path() / "document.json";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const auto& bytes = text();
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
}

}  // namespace

BENCHMARK(ProjectDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectDecode_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectEncode_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectSave)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectSave_baseline)->Unit(benchmark::kMillisecond);
