#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"

#include "KlavoraEditor/engine/session/backends/StandardSessionBackends.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

#include <gtest/gtest.h>

namespace klavora::editor::routertest {

using test_support::makeClip;
using test_support::makeTrack;

void addSampleTimelines(EditorSession& session) {
    Timeline first;
    first.id = "tl-1";
    first.tracks.push_back(makeTrack("v1", {makeClip("a", 0, 50), makeClip("b", 100, 50)}));
    Timeline second;
    second.id = "tl-2";
    second.name = "Timeline 2";
    session.assignTimelines({first, second});
    session.assignActiveTimelineId("tl-1");
}

void moveClip(AgentCommandRouter& router, EditorSession& session, const std::string& clipId, std::int64_t toFrame) {
    router.performAgentEdit(session, "Move Clips", [&] {
        if (!session.editClip(clipId, "Move Clips", [&](Clip& clip) { clip.startFrame = toFrame; }))
            throw ToolRefusal("clips_move: no clip " + clipId + " moved.", RefusalKind::notFound);
    });
}

TestTools::TestTools() {
    table->addSynchronous(ToolWireName::timelineRead, [this](ToolCall& call) {
        ++readCalls;
        std::size_t clips = 0;
        for (const auto& track : call.session.activeTimeline().tracks) clips += track.clips.size();
        return ToolReply::json({{"clipCount", clips}, {"arguments", call.arguments}});
    });
    table->addSynchronous(ToolWireName::clipsMove, [](ToolCall& call) {
        rejectUnknownToolArguments(call.arguments, {"clipId", "toFrame"}, "clips_move");
        moveClip(call.router, call.session, toolArgumentString("clipId", call.arguments),
                 toolArgumentRequiredInt("toFrame", call.arguments));
        return ToolReply::json({{"moved", call.arguments["clipId"]}});
    });
    table->add(ToolWireName::timelineView, [this](ToolCall&, ToolOutcome outcome) { heldViews.push_back(outcome); });
    addRouterTools(*table);
}

ToolReply dispatchNow(AgentCommandRouter& router, const std::string& tool, ToolArgs args, const std::string& client,
                      const std::function<void()>& pump) {
    std::optional<ToolReply> reply;
    router.dispatch(tool, std::move(args), client, nullptr, [&](ToolReply r) { reply = std::move(r); });
    if (!reply && pump) pump();
    EXPECT_TRUE(reply.has_value()) << tool << " did not answer";
    return reply.value_or(ToolReply::error("no reply"));
}

ToolReply dispatchAndWait(AgentCommandRouter& router, const std::string& tool, ToolArgs args, const std::string& client) {
    std::optional<ToolReply> reply;
    router.dispatch(tool, std::move(args), client, nullptr, [&](ToolReply r) { reply = std::move(r); });
    EXPECT_TRUE(documenttest::spinUntil([&] { return reply.has_value(); })) << tool << " did not answer";
    return reply.value_or(ToolReply::error("no reply"));
}

AgentUsageRecorder UsageCapture::recorder() {
    return [this](const std::string& event, const nlohmann::json& properties) { events.emplace_back(event, properties); };
}

std::vector<nlohmann::json> UsageCapture::named(const std::string& event) const {
    std::vector<nlohmann::json> out;
    for (const auto& [name, properties] : events)
        if (name == event) out.push_back(properties);
    return out;
}

LogCapture::LogCapture() {
    previous_ = EditorLog::setSink([this](EditorLog::Level level, std::string_view category, std::string_view message) {
        if (category == "tools") lines.emplace_back(level, std::string(message));
    });
}

LogCapture::~LogCapture() { EditorLog::setSink(previous_); }

void TestShell::saveNow(ProjectDocument& document, std::function<void(std::exception_ptr)> done) {
    if (failNextSave) {
        done(std::exchange(failNextSave, nullptr));
        return;
    }
    AgentProjectShell::saveNow(document, std::move(done));
}

struct SavedProject::Home {
    documenttest::PrivateHome home;
};

SavedProject::SavedProject() : home_(std::make_unique<Home>()) {
    documenttest::ensureApplication();
    package = home_->home / "Agent Cut.klproject";
    auto session = std::make_unique<EditorSession>(false, std::make_shared<MemoryUserDefaults>(), standardSessionBackends());
    document = std::make_unique<ProjectDocument>(std::move(session));
    document->setFileType(ProjectDocument::projectTypeIdentifier);
    document->materializeForEditing();
    addSampleTimelines(this->session());
    bool done = false;
    std::exception_ptr error;
    document->saveToURL(package, ProjectDocument::projectTypeIdentifier, ProjectDocument::SaveOperation::save,
                        [&](std::exception_ptr e) {
                            error = e;
                            done = true;
                        });
    EXPECT_TRUE(documenttest::spinUntil([&] { return done; }));
    EXPECT_FALSE(error);
}

SavedProject::~SavedProject() {
    if (document) document->close();
}

EditorSession& SavedProject::session() { return dynamic_cast<EditorSession&>(document->sessionModel()); }

Timeline SavedProject::savedActiveTimeline() const {
    auto project = ProjectPackageStore::read(package).projectFile;
    for (const auto& timeline : project.timelines)
        if (timeline.id == project.activeTimelineId.value_or("")) return timeline;
    return {};
}

}  // namespace klavora::editor::routertest
