// One clip edit with its undo registration, and its undo, on timelines of 1,000 and 10,000 clips
// in tracks of 100 clips (goal: the cost per edit grows no more than 1.5 times).

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "platform/foundation/undo_manager.h"

#include <benchmark/benchmark.h>

namespace {

using namespace klavora::editor;

constexpr int kClipsPerTrack = 100;

void fill(EditorSession& session, int clipCount) {
    auto timelines = session.timelines;
    auto& tracks = timelines[0].tracks;
    for (int i = 0; i < clipCount; ++i) {
        if (i % kClipsPerTrack == 0) {
            tracks.emplace_back();
            tracks.back().id = "track-" + std::to_string(i / kClipsPerTrack);
        }
        Clip clip;
        clip.id = "clip-" + std::to_string(i);
        clip.mediaRef = "media-" + std::to_string(i % 50);
        clip.startFrame = (i % kClipsPerTrack) * 120;
        clip.durationFrames = 120;
        tracks.back().clips.push_back(std::move(clip));
    }
    session.assignTimelines(std::move(timelines));
}

void ClipEditWithUndo(benchmark::State& state) {
    const int clipCount = static_cast<int>(state.range(0));
    EditorSession session(false, std::make_shared<MemoryUserDefaults>());
    auto undo = std::make_shared<platform::foundation::UndoManager>();
    session.undoManager = undo;
    fill(session, clipCount);
    const std::string clipId = "clip-" + std::to_string(clipCount / 2);
    double opacity = 0.5;
    for (auto _ : state) {
        opacity = opacity == 0.5 ? 0.25 : 0.5;
        session.editClip(clipId, "Set Opacity", [&](Clip& clip) { clip.opacity = opacity; });
        undo->undo();  // keeps the undo stack from growing between iterations
    }
    benchmark::DoNotOptimize(session.projectRevision);
}
BENCHMARK(ClipEditWithUndo)->Arg(1000)->Arg(10000);

} // namespace
