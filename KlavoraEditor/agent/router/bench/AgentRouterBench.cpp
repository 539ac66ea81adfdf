// A read tool and an edit tool on a 1,000-clip project through the router (no HTTP), each beside
// its body called directly as `_baseline` (goal: within 2 times for the read, 1.5 times for the
// edit). The read answers the active timeline's clips as rows; the edit moves one clip as one
// agent undo group and answers with the change report, as the editing tools do.

#include "KlavoraEditor/agent/benchsupport/GridTimeline.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/foundation/undo_manager.h"

#include <benchmark/benchmark.h>

namespace {

using namespace klavora::editor;

constexpr int kClips = 1000;

struct Project {
    EditorSession session{false, std::make_shared<MemoryUserDefaults>()};
    std::shared_ptr<platform::foundation::UndoManager> undo = std::make_shared<platform::foundation::UndoManager>();
    std::shared_ptr<AgentToolTable> tools = std::make_shared<AgentToolTable>();
    std::shared_ptr<AgentCommandRouter> router;
    std::string movedClip = benchsupport::gridUuid(kClips / 2);
    std::int64_t nudge = 0;

    Project() {
        session.scheduler = [](double, std::function<void()>) {};  // no event loop here: lingering labels wait
        session.undoManager = undo;
        benchsupport::fillGridTimeline(session, kClips);
        tools->addSynchronous(ToolWireName::timelineRead, [](ToolCall& call) { return read(call.session); });
        tools->addSynchronous(ToolWireName::clipsMove, [this](ToolCall& call) { return move(call.router, call.session); });
        router = AgentCommandRouter::inApp(session, tools);
    }

    static ToolReply read(const EditorSession& session) {
        nlohmann::json tracks = nlohmann::json::array();
        for (const auto& track : session.activeTimeline().tracks) {
            nlohmann::json clips = nlohmann::json::array();
            for (const auto& clip : track.clips)
                clips.push_back({{"id", clip.id}, {"mediaRef", clip.mediaRef}, {"frames", {clip.startFrame, clip.startFrame + clip.durationFrames}}});
            tracks.push_back({{"trackId", track.id}, {"clips", std::move(clips)}});
        }
        return ToolReply::json({{"tracks", std::move(tracks)}});
    }

    ToolReply move(AgentCommandRouter& r, EditorSession& s) {
        auto before = AgentMutationDelta::footprints(s);
        nudge = nudge == 0 ? 10 : 0;
        r.performAgentEdit(s, "Move Clips", [&] {
            s.editClip(movedClip, "Move Clips", [&](Clip& clip) { clip.startFrame = 50 * 120 + nudge; });
        });
        return AgentMutationDelta::describe(r, s, before, {});
    }

    ToolReply dispatch(const std::string& tool, nlohmann::json args) {
        ToolReply out;
        router->dispatch(tool, std::move(args), "agent", nullptr, [&](ToolReply reply) { out = std::move(reply); });
        return out;
    }
};

void ReadThroughRouter(benchmark::State& state) {
    Project project;
    for (auto _ : state) benchmark::DoNotOptimize(project.dispatch("timeline_read", nlohmann::json::object()));
}
BENCHMARK(ReadThroughRouter);

void ReadThroughRouter_baseline(benchmark::State& state) {
    Project project;
    for (auto _ : state) benchmark::DoNotOptimize(Project::read(project.session));
}
BENCHMARK(ReadThroughRouter_baseline);

void EditThroughRouter(benchmark::State& state) {
    Project project;
    for (auto _ : state) {
        benchmark::DoNotOptimize(project.dispatch("clips_move", nlohmann::json::object()));
        project.undo->removeAllActions();
    }
}
BENCHMARK(EditThroughRouter);

void EditThroughRouter_baseline(benchmark::State& state) {
    Project project;
    for (auto _ : state) {
        benchmark::DoNotOptimize(project.move(*project.router, project.session));
        project.undo->removeAllActions();
    }
}
BENCHMARK(EditThroughRouter_baseline);

}  // namespace
