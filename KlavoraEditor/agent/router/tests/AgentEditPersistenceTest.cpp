#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "platform/foundation/undo_manager.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using routertest::dispatchNow;

const std::string kNothingToUndo =
    "This session has made no edit that undo can take back. The user's own edits are theirs to undo.";

std::int64_t startOf(const EditorSession& session, const std::string& clipId) {
    return session.findClip(clipId)->startFrame;
}

class AgentUndo : public ::testing::Test {
protected:
    void SetUp() override {
        routertest::addSampleTimelines(s());
        router = AgentCommandRouter::inApp(s(), tools.table);
    }
    EditorSession& s() { return *f.session; }
    ToolReply move(const std::string& clip, std::int64_t frame) {
        return dispatchNow(*router, "clips_move", {{"clipId", clip}, {"toFrame", frame}, {"ifRevision", s().projectRevision}});
    }

    test_support::SessionFixture f;
    routertest::TestTools tools;
    std::shared_ptr<AgentCommandRouter> router;
};

TEST_F(AgentUndo, AnAgentEditIsOneUndoStepThatTheAgentTakesBack) {
    const auto undoSteps = f.undo->undoCount();
    ASSERT_FALSE(move("a", 30).isError);
    ASSERT_FALSE(move("b", 300).isError);
    EXPECT_EQ(f.undo->undoCount(), undoSteps + 2);
    EXPECT_EQ(f.undo->undoActionName(), "Agent: Move Clips");
    EXPECT_EQ(router->agentUndoStack(), (std::vector<std::string>{"Agent: Move Clips", "Agent: Move Clips"}));

    auto undone = dispatchNow(*router, "undo");
    ASSERT_FALSE(undone.isError) << undone.firstText();
    EXPECT_EQ(json::parse(undone.content.back().text)["revision"], s().projectRevision);
    EXPECT_EQ(undone.firstText(), "Undid Move Clips. The timeline is as it was before that edit, and the ids and frames "
                                  "that edit returned no longer hold. Re-read timeline_read or transcript_read before "
                                  "the next edit.");
    EXPECT_EQ(startOf(s(), "b"), 100);
    EXPECT_EQ(startOf(s(), "a"), 30);
    EXPECT_FALSE(dispatchNow(*router, "undo").isError);
    EXPECT_EQ(startOf(s(), "a"), 0);
    EXPECT_EQ(dispatchNow(*router, "undo"), ToolReply::error(kNothingToUndo, RefusalKind::other));

    // Redo keeps the agent's name on the step, so it is recognised again.
    f.undo->redo();
    EXPECT_EQ(f.undo->undoActionName(), "Agent: Move Clips");
    EXPECT_EQ(startOf(s(), "a"), 30);
}

TEST_F(AgentUndo, LeavesTheUsersOwnEditAlone) {
    ASSERT_FALSE(move("a", 30).isError);
    s().editClip("b", "Move Clip", [](Clip& clip) { clip.startFrame = 400; });
    auto refused = dispatchNow(*router, "undo");
    EXPECT_EQ(refused, ToolReply::error("The latest change ('Move Clip') was not made by the assistant, so undo leaves it "
                                        "alone.",
                                        RefusalKind::other));
    EXPECT_EQ(startOf(s(), "b"), 400);
    EXPECT_EQ(startOf(s(), "a"), 30);
}

TEST_F(AgentUndo, ArgumentsAreRefusedBeforeTheStackAndAnEmptyHistoryClearsIt) {
    auto withArgs = dispatchNow(*router, "undo", {{"steps", 2}});
    EXPECT_EQ(withArgs, ToolReply::error("undo does not take 'steps'. It takes: none.", RefusalKind::unknownField));
    ASSERT_FALSE(move("a", 30).isError);
    f.undo->removeAllActions();
    EXPECT_EQ(dispatchNow(*router, "undo"), ToolReply::error("The undo history is empty.", RefusalKind::other));
    EXPECT_TRUE(router->agentUndoStack().empty());
}

TEST_F(AgentUndo, UnchangedOrFailedEditsAreNotRecordedAndTheStackKeepsTheNewest256) {
    tools.table->addSynchronous(ToolWireName::tracksEdit, [](ToolCall&) { return ToolReply::text("{}"); });
    dispatchNow(*router, "tracks_edit");
    dispatchNow(*router, "clips_move", {{"clipId", "missing"}, {"toFrame", 1}});
    EXPECT_TRUE(router->agentUndoStack().empty());
    for (int i = 0; i < 257; ++i) {
        auto name = "Agent: Step " + std::to_string(i);
        s().editClip("a", name, [i](Clip& clip) { clip.startFrame = i + 1; });
        router->recordAgentUndoAction(name, s());
    }
    ASSERT_EQ(router->agentUndoStack().size(), AgentCommandRouter::kUndoStackLimit);
    EXPECT_EQ(router->agentUndoStack().front(), "Agent: Step 1");
    EXPECT_EQ(router->agentUndoStack().back(), "Agent: Step 256");
}

TEST_F(AgentUndo, AFailedTransactionLeavesNoTraceAndASuccessfulOneIsOneStep) {
    const auto before = s().timelines;
    const auto steps = f.undo->undoCount();
    EXPECT_THROW(router->performAgentEdit(s(), "Trim", [&] {
        s().editClip("a", "Trim", [](Clip& clip) { clip.durationFrames = 10; });
        s().editClip("b", "Trim", [](Clip& clip) { clip.durationFrames = 10; });
        throw ToolRefusal("clips_adjust: something was refused.");
    }),
                 ToolRefusal);
    EXPECT_EQ(s().timelines, before);
    EXPECT_EQ(f.undo->undoCount(), steps);
    EXPECT_FALSE(f.undo->canRedo());

    router->performAgentEdit(s(), "Agent: Trim", [&] {
        s().editClip("a", "Trim", [](Clip& clip) { clip.durationFrames = 10; });
        s().editClip("b", "Trim", [](Clip& clip) { clip.durationFrames = 10; });
    });
    EXPECT_EQ(f.undo->undoCount(), steps + 1);
    EXPECT_EQ(f.undo->undoActionName(), "Agent: Trim");  // not prefixed twice
    f.undo->undo();
    EXPECT_EQ(s().timelines, before);

    // Without an undo manager a failure still puts the timelines back.
    s().undoManager.reset();
    EXPECT_THROW(router->performAgentEdit(s(), "Trim", [&] {
        auto all = s().timelines;
        all[0].tracks[0].clips[0].durationFrames = 3;
        s().assignTimelines(all);
        throw std::runtime_error("failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(s().timelines, before);
}

// Connection routers save every agent edit to the bound project's package.
class AgentSaving : public ::testing::Test {
protected:
    void SetUp() override {
        shell->documents = {project.document.get()};
        router = AgentCommandRouter::connection(shell, project.document.get(), nullptr, tools.table);
    }
    ToolReply move(const std::string& clip, std::int64_t frame) {
        std::optional<ToolReply> reply;
        router->dispatch("clips_move", {{"clipId", clip}, {"toFrame", frame}}, "mcp", nullptr,
                         [&](ToolReply r) { reply = r; });
        EXPECT_TRUE(documenttest::spinUntil([&] { return reply.has_value(); }));
        return reply.value_or(ToolReply::error("no reply"));
    }

    routertest::SavedProject project;
    std::shared_ptr<routertest::TestShell> shell = std::make_shared<routertest::TestShell>();
    routertest::TestTools tools;
    std::shared_ptr<AgentCommandRouter> router;
};

TEST_F(AgentSaving, AnEditIsSavedBeforeItsReply) {
    auto reply = move("b", 300);
    ASSERT_FALSE(reply.isError) << reply.firstText();
    EXPECT_EQ(project.savedActiveTimeline().tracks[0].clips[1].startFrame, 300);
    EXPECT_EQ(json::parse(reply.firstText())["revision"], project.session().projectRevision);
}

TEST_F(AgentSaving, SaveFailuresAndClosedProjectsAreReported) {
    shell->failNextSave = std::make_exception_ptr(std::runtime_error("The disk is full."));
    auto failed = move("b", 300);
    EXPECT_EQ(failed, ToolReply::error("The edit was made but not saved: The disk is full.", RefusalKind::saveFailed));
    EXPECT_EQ(project.session().findClip("b")->startFrame, 300);  // the edit stays applied

    // The project's window closed while the edit ran: the save finds no document.
    tools.table->addSynchronous(ToolWireName::tracksEdit, [&](ToolCall& call) {
        call.router.performAgentEdit(call.session, "Move", [&] {
            call.session.editClip("b", "Move", [](Clip& clip) { clip.startFrame = 500; });
        });
        shell->documents.clear();
        return ToolReply::text("{}");
    });
    std::optional<ToolReply> reply;
    router->dispatch("tracks_edit", json::object(), "mcp", nullptr, [&](ToolReply r) { reply = r; });
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, ToolReply::error("The project closed before this edit was saved. Reopen it and make the edit again.",
                                       RefusalKind::saveFailed));
}

TEST_F(AgentSaving, BindingAnotherProjectForgetsTheUndoStack) {
    ASSERT_FALSE(move("b", 300).isError);
    ASSERT_EQ(router->agentUndoStack().size(), 1u);
    router->setBoundProject(nullptr);
    router->setBoundProject(project.document.get());
    std::optional<ToolReply> reply;
    router->dispatch("undo", json::object(), "mcp", nullptr, [&](ToolReply r) { reply = r; });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->firstText(), kNothingToUndo);
}

}  // namespace
}  // namespace klavora::editor
