// Every edit entry point leaves one undo step or none, and undo then redo return exactly to the
// states before and after the edit.

#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/core/model/ClipPropertyMutation.h"
#include "KlavoraEditor/core/model/ClipSetEdit.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::makeClip;
using test_support::makeTimeline;
using test_support::makeTrack;
using test_support::TestSession;
namespace CP = ClipProperty;

void populate(TestSession& session) {
    Clip a = makeClip("a", 0, 100);
    a.linkGroupId = "G";
    a.opacityTrack = ScalarSeries{{{0, 1.0, Interpolation::linear}, {90, 0.0, Interpolation::smooth}}};
    Clip s = makeClip("s", 0, 100, MediaKind::audio);
    s.linkGroupId = "G";
    s.audioCrossfadeFrames = 4;
    Clip t = makeClip("t", 120, 40, MediaKind::text);
    t.textContent = "Hello world";
    session.timelines = {makeTimeline("T1", {makeTrack("V", MediaKind::video, {a, makeClip("b", 100, 50)}),
                                             makeTrack("X", MediaKind::text, {t}),
                                             makeTrack("A", MediaKind::audio, {s})}),
                         makeTimeline("T2", {makeTrack("V", MediaKind::video, {makeClip("c", 0, 10)})})};
    session.activeTimelineId = "T1";
    session.timelines[0].fps = 30;
}

struct EditCase {
    const char* name;
    std::function<void(TestSession&)> edit;
};

TEST(UndoSteps, EveryEditIsOneStepOrNone) {
    const std::vector<EditCase> cases = {
        {"commit opacity", [](TestSession& s) { CP::applyEdit(s, {"a", "b"}, [](Clip& c) { c.opacity = 0.5; }); }},
        {"commit no change", [](TestSession& s) { CP::applyEdit(s, {"b"}, [](Clip&) {}); }},
        {"gesture", [](TestSession& s) {
             CP::editLiveFade(s, "b", FadeSide::left, 20);
             CP::editLiveFade(s, "b", FadeSide::left, 30);
             CP::commitClipEdit(s, "b", "Set Fade", [&] { return CP::takeCommit(s, "b"); });
         }},
        {"text scale", [](TestSession& s) { CP::commitTextScale(s, "t", 2, false); }},
        {"text style", [](TestSession& s) {
             CP::applyTextStyleEdit(s, {"t", "b"}, [](TextStyle& st) { st.fontScale = 0.5; }, true, 1920, 1080);
         }},
        {"link", [](TestSession& s) { CP::setLinkGroup(s, {"b", "t"}, "Link", std::string("L")); }},
        {"unlink", [](TestSession& s) { CP::unlink(s, {"a", "s"}); }},
        {"pitch", [](TestSession& s) { CP::setPreservesPitch(s, {"s"}, false); }},
        {"blade", [](TestSession& s) { s.bladeClip("a", 40); }},
        {"blade outside", [](TestSession& s) { s.bladeClip("a", 100); }},
        {"delete", [](TestSession& s) { s.mutateClips({"b"}, true); }},
        {"place", [](TestSession& s) {
             ClipPlacement::placeClips(s, {{"m", MediaKind::video, 1.5, true}}, 0, 80, 2, {});
         }},
        {"place refused", [](TestSession& s) {
             ClipPlacement::placeClips(s, {{"m", MediaKind::video, 1.5, true}}, 0, 99'999'999, 2, {});
         }},
        {"move", [](TestSession& s) { ClipPlacement::moveClips(s, {{"b", 0, 10}, {"t", 0, 300}}); }},
        {"nudge", [](TestSession& s) {
             ClipPlacement::moveClips(s, ClipPlacement::nudgeRequests(s.activeTimeline(), {"a", "b"}, 25));
         }},
        {"overwrite with crossfades", [](TestSession& s) {
             s.applyClipMutation("Clear", true, true, [&] { s.mutateClips({"a"}, false); s.bladeClip("b", 120); });
         }},
    };
    for (const auto& c : cases) {
        TestSession session;
        populate(session);
        const auto before = session.timelines;
        c.edit(session);
        const auto after = session.timelines;
        const auto steps = session.undo->undoCount();
        EXPECT_LE(steps, 1u) << c.name;
        if (after == before && steps == 0) continue;
        ASSERT_EQ(steps, 1u) << c.name << ": a change without an undo step";
        session.undo->undo();
        EXPECT_EQ(session.timelines, before) << c.name;
        EXPECT_FALSE(session.undo->canUndo()) << c.name;
        session.undo->redo();
        EXPECT_EQ(session.timelines, after) << c.name;
        EXPECT_EQ(session.undo->undoCount(), 1u) << c.name;
    }
}

TEST(UndoSteps, AThrowingGroupedMutationLeavesNothingBehind) {
    TestSession session;
    populate(session);
    const auto before = session.timelines;
    EXPECT_THROW(session.applyClipMutation("Broken", true, false,
                                           [&] {
                                               session.mutateClips({"a"}, false);
                                               throw std::runtime_error("failed half way");
                                           }),
                 std::runtime_error);
    EXPECT_EQ(session.timelines, before);
    EXPECT_FALSE(session.undo->canUndo());
    EXPECT_TRUE(session.undo->isUndoRegistrationEnabled());
    EXPECT_EQ(session.timelineSwapDepth, 0);
}

TEST(UndoSteps, WithoutAnUndoManagerEditsStillApply) {
    TestSession session;
    populate(session);
    session.undoManager.reset();
    CP::applyEdit(session, {"a"}, [](Clip& c) { c.opacity = 0.1; });
    CP::unlink(session, {"a"});
    EXPECT_EQ(session.findClip("a")->opacity, 0.1);
    EXPECT_FALSE(session.findClip("a")->linkGroupId);
    EXPECT_FALSE(session.undo->canUndo());
}

} // namespace
} // namespace klavora::editor
