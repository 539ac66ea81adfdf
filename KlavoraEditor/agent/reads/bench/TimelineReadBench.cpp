// timeline_read of a 1,000- and a 10,000-clip timeline (goal: growth at most 11 times), and the
// 1,000-clip read beside writing the same rows as plain JSON (`_baseline`, goal: within 3 times).

#include "KlavoraEditor/agent/benchsupport/GridTimeline.h"
#include "KlavoraEditor/agent/reads/TimelineReadTool.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <benchmark/benchmark.h>

namespace {

using namespace klavora::editor;

struct Project {
    EditorSession session{false, std::make_shared<MemoryUserDefaults>()};
    std::shared_ptr<AgentToolTable> tools = std::make_shared<AgentToolTable>();
    std::shared_ptr<AgentCommandRouter> router;

    explicit Project(int clips) {
        benchsupport::fillGridTimeline(session, clips);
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
