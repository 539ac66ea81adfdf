// Build time of a timeline's composition as the number of clips grows.
#include "KlavoraEditor/engine/composer/tests/ComposerTestSupport.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <benchmark/benchmark.h>

namespace {

using namespace klavora::editor;
using namespace klavora::editor::test_support;

// Half the clips on a video track, half on an audio track, twenty sources shared among them, with
// a speed change, a fade and a dissolve now and then.
Timeline benchTimeline(int clips, TestComposerServices& services) {
    for (int m = 0; m < 20; ++m) services.addMovie("m" + std::to_string(m), 600);
    std::vector<Clip> video;
    std::vector<Clip> audio;
    std::int64_t frame = 0;
    for (int i = 0; i < clips / 2; ++i) {
        Clip v = videoClip("v" + std::to_string(i), "m" + std::to_string(i % 20), frame, 45);
        v.trimStartFrame = 30;
        v.trimEndFrame = 30;
        if (i % 7 == 3) v.speed = 2;
        if (i % 11 == 5) v.incomingTransition = Transition{TransitionKind::crossDissolve, 10, {}};
        Clip a = audioClip("a" + std::to_string(i), "m" + std::to_string((i + 3) % 20), frame, 45);
        if (i % 5 == 2) a.fadeInFrames = 10;
        video.push_back(v);
        audio.push_back(a);
        frame += 45;
    }
    return timeline({track(MediaKind::video, video), track(MediaKind::audio, audio)});
}

void BM_ComposeTimeline(benchmark::State& state) {
    EditorLog::setSink([](EditorLog::Level, std::string_view, std::string_view) {});
    TestComposerServices services;
    const Timeline tl = benchTimeline(static_cast<int>(state.range(0)), services);
    for (auto _ : state) {
        // The build takes its timeline by value; the caller's copy is not part of it.
        state.PauseTiming();
        Timeline copy = tl;
        state.ResumeTiming();
        auto composed = std::make_unique<ComposedTimeline>(compose(std::move(copy), services));
        benchmark::DoNotOptimize(composed->videoComposition->instructions.size());
        // Build time only: releasing the result is the caller's business.
        state.PauseTiming();
        composed.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ComposeTimeline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
