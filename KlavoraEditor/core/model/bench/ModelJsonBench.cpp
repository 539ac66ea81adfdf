// Decoding and encoding a project of 10,000 clips through the model records, beside a plain JSON
// parse and dump of the same text (goal: within 2 times).

#include "KlavoraEditor/core/model/Timeline.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using klavora::editor::Timeline;
using nlohmann::json;

std::string projectText(int clipCount) {
    json tracks = json::array();
    const int perTrack = 1000;
    for (int t = 0; t * perTrack < clipCount; ++t) {
        json clips = json::array();
        for (int i = 0; i < perTrack && t * perTrack + i < clipCount; ++i) {
            json clip = {{"id", "clip-" + std::to_string(t) + "-" + std::to_string(i)},
                         {"mediaRef", "media-" + std::to_string(i % 50)},
                         {"mediaType", "video"},
                         {"sourceKind", "video"},
                         {"startFrame", i * 120},
                         {"durationFrames", 120},
                         {"trimStartFrame", 10},
                         {"trimEndFrame", 4},
                         {"speed", 1.25},
                         {"preservesPitch", true},
                         {"volume", 0.8},
                         {"fadeInFrames", 5},
                         {"fadeOutFrames", 5},
                         {"fadeInCurve", "smooth"},
                         {"fadeOutCurve", "linear"},
                         {"opacity", 1},
                         {"transform", {{"centerX", 0.5}, {"centerY", 0.5}, {"width", 1}, {"height", 1},
                                        {"rotation", 0}, {"flipHorizontal", false}, {"flipVertical", false}}},
                         {"crop", {{"left", 0}, {"top", 0}, {"right", 0}, {"bottom", 0}}}};
            if (i % 4 == 0) {
                clip["keyframes"] = {{"opacity", {{"keyframes", json::array({{{"frame", 0}, {"value", 0}, {"interpolationOut", "smooth"}},
                                                                             {{"frame", 30}, {"value", 1}, {"interpolationOut", "linear"}}})}}}};
            }
            clips.push_back(std::move(clip));
        }
        tracks.push_back({{"id", "track-" + std::to_string(t)}, {"type", "video"}, {"clips", std::move(clips)}});
    }
    json document = {{"timelines", json::array({{{"id", "T"}, {"name", "Main"}, {"fps", 30}, {"width", 1920},
                                                 {"height", 1080}, {"tracks", std::move(tracks)}}})}};
    return document.dump();
}

const std::string& text() {
    static const std::string project = projectText(10'000);
    return project;
}

void DecodeEncodeProject(benchmark::State& state) {
    (void)text();
    for (auto _ : state) {
        json parsed = json::parse(text());
        std::vector<Timeline> timelines;
        for (const auto& t : parsed["timelines"]) timelines.push_back(t.get<Timeline>());
        json out = json::object();
        out["timelines"] = timelines;
        benchmark::DoNotOptimize(out.dump());
    }
}

void DecodeEncodeProject_baseline(benchmark::State& state) {
    (void)text();
    for (auto _ : state) {
        json parsed = json::parse(text());
        benchmark::DoNotOptimize(parsed.dump());
    }
}

// The two halves on their own.
void DecodeProject(benchmark::State& state) {
    json parsed = json::parse(text());
    for (auto _ : state) {
        std::vector<Timeline> timelines;
        for (const auto& t : parsed["timelines"]) timelines.push_back(t.get<Timeline>());
        benchmark::DoNotOptimize(timelines);
    }
}

void EncodeProject(benchmark::State& state) {
    const json parsed = json::parse(text());
    std::vector<Timeline> timelines;
    for (const auto& t : parsed["timelines"]) timelines.push_back(t.get<Timeline>());
    for (auto _ : state) {
        json out = json::object();
        out["timelines"] = timelines;
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(DecodeEncodeProject)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeProject)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeProject)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeEncodeProject_baseline)->Unit(benchmark::kMillisecond);

} // namespace
