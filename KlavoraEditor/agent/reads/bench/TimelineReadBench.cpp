// timeline_read of a 1,000- and a 10,000-clip timeline (goal: growth at most 11 times), and the
// 1,000-clip read beside writing the same rows as plain JSON (`_baseline`, goal: within 3 times).

#include "KlavoraEditor/agent/reads/TimelineReadTool.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <benchmark/benchmark.h>

namespace {

using namespace klavora::editor;

constexpr int kClipsPerTrack = 100;

std::string uuidOf(int i) {
    char text[37];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", i, i * 7919);
    return text;
}

struct Project {
    EditorSession session{false, std::make_shared<MemoryUserDefaults>()};
    std::shared_ptr<AgentToolTable> tools = std::make_shared<AgentToolTable>();
    std::shared_ptr<AgentCommandRouter> router;

    explicit Project(int clips) {
        EditorLog::setSink([](EditorLog::Level, std::string_view, std::string_view) {});
        auto timelines = session.timelines;
        auto& tracks = timelines[0].tracks;
        for (int i = 0; i < clips; ++i) {
            if (i % kClipsPerTrack == 0) {
                tracks.emplace_back();
                tracks.back().id = uuidOf(1000000 + i);
            }
            Clip clip;
            clip.id = uuidOf(i);
            clip.mediaRef = uuidOf(2000000 + i % 50);
            clip.startFrame = (i % kClipsPerTrack) * 120;
            clip.durationFrames = 100;
            clip.trimStartFrame = i % 7;
            tracks.back().clips.push_back(std::move(clip));
        }
        session.assignTimelines(std::move(timelines));
        addTimelineReadTools(*tools);
        router = AgentCommandRouter::inApp(session, tools);
    }

    ToolReply read() {
        ToolReply out;
        router->dispatch("timeline_read", nlohmann::json::object(), "agent", nullptr,
                         [&](ToolReply reply) { out = std::move(reply); });
        return out;
    }

    // The same rows written plainly: id, media, frames and trims per clip.
    std::string plainRows() const {
        nlohmann::json tracks = nlohmann::json::array();
        for (const auto& track : session.activeTimeline().tracks) {
            nlohmann::json clips = nlohmann::json::array();
            for (const auto& clip : track.clips)
                clips.push_back({clip.id, clip.mediaRef, clip.startFrame, clip.startFrame + clip.durationFrames,
                                 clip.trimStartFrame, clip.trimEndFrame});
            tracks.push_back({{"trackId", track.id}, {"clips", std::move(clips)}});
        }
        return nlohmann::json{{"tracks", std::move(tracks)}}.dump();
    }
};

void TimelineRead(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(project.read());
}
BENCHMARK(TimelineRead)->Arg(1000)->Arg(10000);

void TimelineRead_baseline(benchmark::State& state) {
    Project project(1000);
    for (auto _ : state) benchmark::DoNotOptimize(project.plainRows());
}
BENCHMARK(TimelineRead_baseline);

}  // namespace
