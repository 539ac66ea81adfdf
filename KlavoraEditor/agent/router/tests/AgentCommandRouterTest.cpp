#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using routertest::dispatchNow;

class RouterDispatch : public ::testing::Test {
protected:
    void SetUp() override { routertest::addSampleTimelines(s()); }
    EditorSession& s() { return *f.session; }
    std::shared_ptr<AgentCommandRouter> inApp() { return AgentCommandRouter::inApp(s(), tools.table, nullptr, usage.recorder()); }

    test_support::SessionFixture f;
    routertest::TestTools tools;
    routertest::UsageCapture usage;
};

TEST_F(RouterDispatch, ClosedGateAnswersEveryCallAndReportsNothing) {
    bool accepting = false;
    auto shell = std::make_shared<routertest::TestShell>();
    auto router =
        AgentCommandRouter::connection(shell, nullptr, [&] { return accepting; }, tools.table, nullptr, usage.recorder());
    for (const char* tool : {"timeline_read", "no_such_tool"}) {
        auto reply = dispatchNow(*router, tool, json::object(), "mcp");
        EXPECT_EQ(reply, ToolReply::error("Klavora Editor is shutting down and takes no more commands."));
    }
    EXPECT_TRUE(usage.events.empty());
}

TEST_F(RouterDispatch, UnknownAndUnbuiltToolsAreRefusedAndCounted) {
    auto router = inApp();
    auto unknown = dispatchNow(*router, "timelineRead", json::object(), "mcp");
    EXPECT_EQ(unknown, ToolReply::error("No tool is named 'timelineRead'. The tool list this server advertised names "
                                        "every tool."));
    ASSERT_EQ(usage.named("agent_tool_called").size(), 1u);
    EXPECT_EQ(usage.named("agent_tool_called")[0]["tool"], "unknown");
    EXPECT_EQ(usage.named("agent_tool_called")[0]["outcome"], "unknown_tool");
    EXPECT_EQ(usage.named("agent_tool_called")[0]["refusal"], "unsupported");
    EXPECT_TRUE(usage.named("mcp_session_started").empty());

    auto unbuilt = dispatchNow(*router, "color_scopes", json::object(), "mcp");
    EXPECT_TRUE(unbuilt.isError);
    EXPECT_EQ(unbuilt.refusal, RefusalKind::unsupported);
    EXPECT_EQ(unbuilt.firstText(), "color_scopes is not built yet in this editor, so it is not in the tool list. Use "
                                   "the tools this server advertised.");
    ASSERT_EQ(usage.named("mcp_session_started").size(), 1u);
    EXPECT_EQ(usage.named("mcp_session_started")[0]["tool"], "color_scopes");

    dispatchNow(*router, "timeline_read", json::object(), "mcp");
    EXPECT_EQ(usage.named("mcp_session_started").size(), 1u);  // once per router
}

TEST_F(RouterDispatch, WithoutASessionEachRouterSaysWhatToDo) {
    auto shell = std::make_shared<routertest::TestShell>();
    auto connection = AgentCommandRouter::connection(shell, nullptr, nullptr, tools.table, nullptr, usage.recorder());
    auto reply = dispatchNow(*connection, "timeline_read");
    EXPECT_EQ(reply.firstText(), "No project is open for this session. Call project_control with action='open' to open "
                                 "one, or action='list' to see the projects. From the klavora-editor command line, "
                                 "pass --project with each call.");
    EXPECT_FALSE(reply.refusal);
    EXPECT_EQ(usage.named("agent_tool_called").back()["outcome"], "no_editor");
    EXPECT_EQ(usage.named("agent_tool_called").back()["refusal"], "no_project");

    auto session = std::make_unique<EditorSession>(false, std::make_shared<MemoryUserDefaults>());
    auto router = AgentCommandRouter::inApp(*session, tools.table);
    session.reset();
    EXPECT_EQ(dispatchNow(*router, "timeline_read"), ToolReply::error("No editor is available."));
}

TEST_F(RouterDispatch, ReadsAreStampedAndKeepIfRevision) {
    auto router = inApp();
    s().assignProjectRevision(12);
    auto reply = dispatchNow(*router, "timeline_read", {{"ifRevision", 3}});
    ASSERT_FALSE(reply.isError);
    auto body = json::parse(reply.firstText());
    EXPECT_EQ(body["revision"], 12);
    EXPECT_EQ(body["clipCount"], 2);
    EXPECT_EQ(body["arguments"]["ifRevision"], 3);  // reading tools are not guarded
    EXPECT_EQ(s().agentActivityCount(), 0);
    EXPECT_EQ(usage.named("agent_tool_called").back()["client"], "in_app");
    EXPECT_EQ(usage.named("agent_tool_called").back()["changed_timeline"], false);
}

TEST_F(RouterDispatch, IfRevisionIsCheckedThenRemoved) {
    auto router = inApp();
    s().assignProjectRevision(3);
    const std::string refusal = "ifRevision takes a whole number, 0 or more.";
    for (const json& bad : {json(3.5), json("3"), json(true), json(-1), json(nullptr)}) {
        auto reply = dispatchNow(*router, "clips_move", {{"clipId", "a"}, {"toFrame", 10}, {"ifRevision", bad}});
        EXPECT_EQ(reply, ToolReply::error(refusal)) << bad.dump();
    }
    EXPECT_EQ(usage.named("agent_tool_called").back()["outcome"], "stale_refused");
    EXPECT_EQ(usage.named("agent_tool_called").back()["refusal"], "stale_context");
    auto stale = dispatchNow(*router, "clips_move", {{"clipId", "a"}, {"toFrame", 10}, {"ifRevision", 2}});
    EXPECT_EQ(stale.firstText(),
              "ifRevision 2 is out of date; the project is at revision 3 now. Re-read it before editing.");
    EXPECT_EQ(s().activeTimeline().tracks[0].clips[0].startFrame, 0);

    // 3.0 counts as 3; the tool never sees the key (it would refuse it as unknown).
    auto moved = dispatchNow(*router, "clips_move", {{"clipId", "a"}, {"toFrame", 10}, {"ifRevision", 3.0}});
    ASSERT_FALSE(moved.isError) << moved.firstText();
    EXPECT_EQ(s().activeTimeline().tracks[0].clips[0].startFrame, 10);
}

TEST_F(RouterDispatch, EditsElsewhereSinceTheLastReadAreRefused) {
    auto router = inApp();
    ASSERT_FALSE(dispatchNow(*router, "clips_move", {{"clipId", "a"}, {"toFrame", 5}}).isError);  // nothing seen yet
    dispatchNow(*router, "timeline_read");
    s().editClip("b", "Move Clip", [](Clip& clip) { clip.startFrame = 120; });  // the user
    auto refused = dispatchNow(*router, "clips_move", {{"clipId", "a"}, {"toFrame", 6}});
    EXPECT_EQ(refused.firstText(), "The timeline was edited elsewhere since this session last read it (the project is at "
                                   "revision " +
                                       std::to_string(s().projectRevision) +
                                       " now). Re-read it with timeline_read before editing.");
    // An explicit current revision lets it through; undo and timeline_activate never meet the timeline check.
    EXPECT_FALSE(dispatchNow(*router, "clips_move", {{"clipId", "a"}, {"toFrame", 6}, {"ifRevision", s().projectRevision}}).isError);
    dispatchNow(*router, "timeline_read");
    s().assignActiveTimelineId("tl-2");
    EXPECT_TRUE(dispatchNow(*router, "clips_move", {{"clipId", "a"}, {"toFrame", 7}}).isError);
    auto undo = dispatchNow(*router, "undo");
    EXPECT_EQ(undo.firstText().rfind("The latest change", 0), std::string::npos) << undo.firstText();
}

TEST_F(RouterDispatch, ReadsWhoseTimelineMovedMeanwhileAreDropped) {
    auto router = inApp();
    std::optional<ToolReply> reply;
    auto start = [&] { router->dispatch("timeline_view", json::object(), "agent", nullptr, [&](ToolReply r) { reply = r; }); };

    dispatchNow(*router, "timeline_read");
    const auto seen = TimelineStamp::of(s());
    start();
    s().assignActiveTimelineId("tl-2");
    tools.heldViews.back()(ToolReply::json({{"frames", 1}}), nullptr);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, ToolReply::error("The timeline changed while timeline_view was reading it, so that out-of-date "
                                       "answer was dropped. Run timeline_view again.",
                                       RefusalKind::staleContext));
    EXPECT_EQ(router->sessionObserved(), seen);  // what the agent really saw, so the next edit is refused
    EXPECT_TRUE(dispatchNow(*router, "clips_move", {{"clipId", "a"}, {"toFrame", 5}}).isError);
    dispatchNow(*router, "timeline_read");

    reply.reset();
    start();
    s().editClip("a", "Move Clip", [](Clip& clip) { clip.startFrame = 1; });
    tools.heldViews.back()(std::nullopt, std::make_exception_ptr(ToolRefusal("timeline_view failed.", RefusalKind::other)));
    EXPECT_EQ(reply->firstText(), "timeline_view failed.");  // its own error, not the dropped text

    reply.reset();
    start();
    tools.heldViews.back()(ToolReply::json({{"frames", 1}}), nullptr);
    EXPECT_FALSE(reply->isError);
}

TEST_F(RouterDispatch, AmbiguousShortIdsRefuseBeforeTheToolRuns) {
    // Two clips whose ids share a long prefix: an 8-character prefix names both.
    auto all = s().timelines;
    all[0].tracks[0].clips[0].id = "abcdefgh-0001";
    all[0].tracks[0].clips[1].id = "abcdefgh-0002";
    s().assignTimelines(all);
    auto router = inApp();
    auto reply = dispatchNow(*router, "clips_move", {{"clipId", "abcdefgh"}, {"toFrame", 3}});
    EXPECT_EQ(reply, ToolReply::error("Id 'abcdefgh' is ambiguous: it matches 2 items. Re-read timeline_read or "
                                      "media_list for current ids.",
                                      RefusalKind::invalidValue));
    EXPECT_EQ(s().activeTimeline().tracks[0].clips[0].startFrame, 0);
    // A unique prefix is expanded for the tool.
    auto moved = dispatchNow(*router, "clips_move", {{"clipId", "abcdefgh-0002"}, {"toFrame", 300}});
    EXPECT_FALSE(moved.isError) << moved.firstText();
}

TEST_F(RouterDispatch, EditsAdvanceTheRevisionOnceAndLogTheirLines) {
    routertest::LogCapture log;
    auto router = inApp();
    s().revisionTrackingEnabled = true;
    const auto before = s().projectRevision;
    auto reply = dispatchNow(*router, "clips_move", {{"clipId", "a"}, {"toFrame", 20}});
    ASSERT_FALSE(reply.isError);
    EXPECT_GT(s().projectRevision, before);
    EXPECT_EQ(json::parse(reply.firstText())["revision"], s().projectRevision);
    EXPECT_EQ(usage.named("agent_tool_called").back()["changed_timeline"], true);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].second, "tool begin name=clips_move");
    EXPECT_EQ(log.lines[1].second.rfind("tool done name=clips_move duration=", 0), 0u);

    // A tool that left the revision alone still leaves it one higher.
    tools.table->addSynchronous(ToolWireName::tracksEdit, [](ToolCall&) { return ToolReply::text("{}"); });
    const auto held = s().projectRevision;
    dispatchNow(*router, "tracks_edit");
    EXPECT_EQ(s().projectRevision, held + 1);
    auto failing = dispatchNow(*router, "clips_move", {{"clipId", "zz"}, {"toFrame", 1}});
    EXPECT_EQ(failing.refusal, RefusalKind::notFound);
    EXPECT_EQ(log.lines.back().first, EditorLog::Level::error);
    EXPECT_EQ(log.lines.back().second.rfind("tool error name=clips_move duration=", 0), 0u);
}

TEST_F(RouterDispatch, ReplyIdentifiersAreShortened) {
    auto all = s().timelines;
    all[0].tracks[0].clips[0].id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    s().assignTimelines(all);
    tools.table->addSynchronous(ToolWireName::mediaList, [](ToolCall&) {
        return ToolReply::text(R"({"ids":["0f8fad5b-d9cb-469f-a165-70867728950e","7c9e6679-7425-40de-944b-e07fc1f90ae7"]})");
    });
    auto reply = dispatchNow(*inApp(), "media_list");
    const std::string shortId = AgentShortIdentifiers::shortIdentifier("0f8fad5b-d9cb-469f-a165-70867728950e").substr(0, 7);
    EXPECT_EQ(reply.firstText(), R"({"ids":[")" + shortId + R"(","7c9e6679-7425-40de-944b-e07fc1f90ae7"],"revision":)" +
                                     std::to_string(s().projectRevision) + "}");
}

}  // namespace
}  // namespace klavora::editor
