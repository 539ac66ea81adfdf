#include "KlavoraEditor/agent/reads/TimelineReadTool.h"

#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;
using routertest::dispatchAndWait;
using routertest::dispatchNow;

// A saved project served by a connection router with the read tools.
struct ReadFixture {
    routertest::SavedProject project;
    std::shared_ptr<routertest::TestShell> shell = std::make_shared<routertest::TestShell>();
    std::shared_ptr<AgentToolTable> table = std::make_shared<AgentToolTable>();
    std::shared_ptr<AgentCommandRouter> router;

    ReadFixture() {
        addTimelineReadTools(*table);
        addRouterTools(*table);
        shell->documents = {project.document.get()};
        router = AgentCommandRouter::connection(shell, project.document.get(), nullptr, table);
    }
    EditorSession& session() { return project.session(); }
    Json read(Json args = Json::object()) {
        auto reply = dispatchNow(*router, "timeline_read", std::move(args), "mcp");
        EXPECT_FALSE(reply.isError) << reply.firstText();
        auto parsed = Json::parse(reply.firstText());
        parsed.erase("revision");
        return parsed;
    }
};

TEST(TimelineReadTool, ReadsTheActiveTimelineAsRows) {
    ReadFixture fixture;
    const Json reply = fixture.read();
    EXPECT_EQ(reply["id"], "tl-1");
    EXPECT_EQ(reply["totalFrames"], 150);
    EXPECT_DOUBLE_EQ(reply["durationSeconds"].get<double>(), 5.0);
    EXPECT_EQ(reply["currentFrame"], 0);
    EXPECT_FALSE(reply.contains("formatConfirmed"));
    EXPECT_FALSE(reply.contains("window"));
    EXPECT_FALSE(reply.contains("selection"));
    ASSERT_EQ(reply["tracks"].size(), 1u);
    EXPECT_EQ(reply["tracks"][0]["clips"][1]["frames"], (Json{100, 150}));
    EXPECT_EQ(reply["tracks"][0]["gaps"], (Json{{50, 100}}));
    ASSERT_EQ(reply["timelines"].size(), 2u);
    EXPECT_EQ(reply["timelines"][0]["active"], true);
    EXPECT_FALSE(reply["timelines"][1].contains("active"));
}

TEST(TimelineReadTool, WindowsAndTheirRefusals) {
    ReadFixture fixture;
    EXPECT_EQ(fixture.read({{"startFrame", 200}})["window"], (Json{200, 150}));
    auto endOnly = fixture.read({{"endFrame", 50}});
    EXPECT_EQ(endOnly["window"], (Json{0, 50}));
    EXPECT_EQ(endOnly["tracks"][0]["clips"].size(), 1u);
    EXPECT_EQ(endOnly["tracks"][0]["totalClips"], 2);
    EXPECT_EQ(fixture.read({{"startFrame", 12.0}, {"endFrame", 13}})["window"], (Json{12, 13}));

    struct Case {
        Json args;
        std::string message;
        std::optional<RefusalKind> kind;
    };
    const std::vector<Case> cases = {
        {{{"startFrame", 100}, {"endFrame", 100}}, "The window [100, 100) is empty: startFrame has to come before endFrame.",
         RefusalKind::other},
        {{{"endFrame", 0}}, "The window [0, 0) is empty: startFrame has to come before endFrame.", RefusalKind::other},
        {{{"startFrame", 12.5}}, "startFrame takes a whole number.", RefusalKind::invalidValue},
        {{{"trackIndex", 1}},
         "timeline_read does not take 'trackIndex'. It takes: captionDetail, endFrame, startFrame.",
         RefusalKind::unknownField},
    };
    for (const auto& test : cases) {
        auto reply = dispatchNow(*fixture.router, "timeline_read", test.args, "mcp");
        EXPECT_TRUE(reply.isError);
        EXPECT_EQ(reply.firstText(), test.message);
        EXPECT_EQ(reply.refusal, test.kind);
    }
}

TEST(TimelineReadTool, SelectionNamesWhatTheUserPicked) {
    ReadFixture fixture;
    auto& session = fixture.session();
    session.selectedClipIds.set({"b", "a", "elsewhere"});
    session.setSelectedTimelineRange(SequenceRangeSelection{120, 40});
    session.selectedGap.set(SelectedGap{5, {50, 100}});
    const Json selection = fixture.read()["selection"];
    EXPECT_EQ(selection["clipIds"], (Json{"a", "b"}));
    EXPECT_EQ(selection["range"], (Json{{"endFrame", 120}, {"startFrame", 40}}));
    EXPECT_FALSE(selection.contains("gap"));  // track 5 does not exist
    EXPECT_EQ(selection["visible"], false);
}

TEST(TimelineReadTool, CreateAndActivateTimelines) {
    ReadFixture fixture;
    auto& session = fixture.session();
    auto created = dispatchAndWait(*fixture.router, "timeline_create", Json::object(), "mcp");
    ASSERT_FALSE(created.isError) << created.firstText();
    auto reply = Json::parse(created.firstText());
    EXPECT_EQ(reply["name"], "Timeline 3");
    // Replies show identifiers in their short form, and arguments take them back.
    const std::string createdId = AgentShortIdentifiers::resolveArgumentIds({{"timelineId", reply["timelineId"]}}, session)["timelineId"];
    EXPECT_EQ(session.activeTimelineId, createdId);
    EXPECT_EQ(session.timelines.size(), 3u);
    EXPECT_EQ(fixture.project.savedActiveTimeline().id, createdId);  // saved at once

    auto copy = Json::parse(dispatchAndWait(*fixture.router, "timeline_create", {{"from", "tl-1"}, {"name", "Cut B"}}, "mcp").firstText());
    EXPECT_EQ(copy["name"], "Cut B");
    const auto& active = session.activeTimeline();
    EXPECT_EQ(active.tracks.size(), 1u);
    EXPECT_NE(active.tracks[0].clips[0].id, "a");

    auto missing = dispatchAndWait(*fixture.router, "timeline_create", {{"from", "nope"}}, "mcp");
    EXPECT_EQ(missing.firstText(), "No timeline has id 'nope'. media_list lists the project's timelines.");
    EXPECT_EQ(session.timelines.size(), 4u);

    auto activated = Json::parse(dispatchAndWait(*fixture.router, "timeline_activate", {{"timelineId", "tl-1"}}, "mcp").firstText());
    EXPECT_EQ(activated["trackCount"], 1);
    EXPECT_EQ(activated["totalFrames"], 150);
    EXPECT_EQ(session.activeTimelineId, "tl-1");
    auto again = Json::parse(dispatchAndWait(*fixture.router, "timeline_activate", {{"timelineId", "tl-1"}}, "mcp").firstText());
    EXPECT_EQ(again["note"], "That timeline was already active.");
    auto none = dispatchAndWait(*fixture.router, "timeline_activate", {{"timelineId", ""}}, "mcp");
    EXPECT_EQ(none.firstText(), "timeline_activate needs timelineId.");
    EXPECT_EQ(dispatchAndWait(*fixture.router, "timeline_activate", {{"timelineId", "x"}}, "mcp").refusal, RefusalKind::notFound);
}

TEST(TimelineReadTool, OneUndoTakesBackANewTimeline) {
    ReadFixture fixture;
    auto& session = fixture.session();
    ASSERT_FALSE(dispatchAndWait(*fixture.router, "timeline_create", {{"name", "Scratch"}}, "mcp").isError);
    ASSERT_EQ(session.timelines.size(), 3u);
    auto undone = dispatchAndWait(*fixture.router, "undo", Json::object(), "mcp");
    EXPECT_FALSE(undone.isError) << undone.firstText();
    EXPECT_EQ(session.timelines.size(), 2u);
    EXPECT_EQ(session.activeTimelineId, "tl-1");
}

}  // namespace
}  // namespace klavora::editor
