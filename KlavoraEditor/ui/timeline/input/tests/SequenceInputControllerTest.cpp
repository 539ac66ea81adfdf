// The gesture controller on a real project session (opened from a package, with its undo manager)
// behind a stand-in surface: what presses hit, what drags change live and what releases commit as
// named undo steps, and what Escape puts back.
#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/ui/timeline/input/tests/FakeSurfacePort.h"
#include "platform/foundation/undo_manager.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using testing::makeClip;
using Kind = SequencerDrag::Kind;

// Lanes at 2 points per frame behind a 12-point header: V1 (top 52, 60 high) holds v1 [0, 30) and
// v2 [50, 80); V2 (top 118) is empty; A1 (top 184, 46 high) holds a1 [0, 30), linked to v1.
Timeline sampleTimeline() {
    Timeline timeline;
    timeline.id = "T1";
    timeline.settingsConfigured = true;
    Clip v1 = makeClip("v1", 0, 30);
    Clip a1 = makeClip("a1", 0, 30, MediaKind::audio);
    v1.linkGroupId = a1.linkGroupId = "L1";
    v1.trimEndFrame = a1.trimEndFrame = 40;
    Clip v2 = makeClip("v2", 50, 30);
    v2.trimStartFrame = 30;
    v2.trimEndFrame = 30;
    timeline.tracks = {Track{"V1", MediaKind::video, false, false, false, {v1, v2}, 60},
                       Track{"V2", MediaKind::video, false, false, false, {}, 60},
                       Track{"A1", MediaKind::audio, false, false, false, {a1}, 46}};
    return timeline;
}

double xOf(double frame) { return 12 + 2 * frame; }
constexpr double kV1 = 80;  // y inside the first lane's well
constexpr double kV2 = 146;
constexpr double kA1 = 210;
constexpr double kRuler = 10;

class ControllerTest : public ::testing::Test {
protected:
    explicit ControllerTest(Timeline timeline = sampleTimeline()) {
        documenttest::ensureApplication();
        const auto package = home / "Gestures.klproject";
        ProjectFormat project;
        project.timelines = {std::move(timeline)};
        PackageSnapshot snapshot;
        snapshot.timeline = ProjectFormat::encode(project);
        ProjectPackageStore::save(snapshot, package);
        document = std::make_unique<ProjectDocument>(
            std::make_unique<EditorSession>(false, std::make_shared<MemoryUserDefaults>()));
        std::exception_ptr error;
        EXPECT_TRUE(document->readFromURL(package, &error));
        document->materializeForEditing();
        session().zoomScale.set(2);
        port = std::make_unique<inputtest::FakeSurfacePort>(session());
        controller = std::make_unique<SequenceInputController>(*port);
    }

    EditorSession& session() { return static_cast<EditorSession&>(document->sessionModel()); }
    platform::foundation::UndoManager& undo() { return document->undoManager(); }
    const Clip& clip(const std::string& id) { return *session().findClip(id); }

    static QMouseEvent mouse(QEvent::Type type, QPointF p, Qt::KeyboardModifiers mods) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        return QMouseEvent(type, p, p, p, button, held, mods);
    }
    void press(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier, bool twice = false) {
        controller->handleMouseDown(mouse(twice ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, p, mods),
                                    port->geometry());
    }
    void drag(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        controller->handleMouseDragged(mouse(QEvent::MouseMove, p, mods), port->geometry());
    }
    void hover(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        controller->handleMouseMoved(mouse(QEvent::MouseMove, p, mods), port->geometry());
    }
    void release() { controller->handleMouseUp(); }
    void gesture(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        press(from, mods);
        drag(to, mods);
        release();
    }

    documenttest::PrivateHome home;
    std::unique_ptr<ProjectDocument> document;
    std::unique_ptr<inputtest::FakeSurfacePort> port;
    std::unique_ptr<SequenceInputController> controller;
};

TEST_F(ControllerTest, PressZonesStartTheirGestures) {
    // v2 spans x 112 to 172: trim reach 5 at each end.
    const struct {
        double x;
        Qt::KeyboardModifiers mods;
        Kind kind;
        bool duplicate;
    } cases[] = {{117, Qt::NoModifier, Kind::trimLeft, false},  {117.5, Qt::NoModifier, Kind::moveClip, false},
                 {167, Qt::NoModifier, Kind::trimRight, false}, {117, Qt::AltModifier, Kind::moveClip, true},
                 {140, Qt::AltModifier, Kind::moveClip, true}};
    for (const auto& c : cases) {
        press({c.x, kV1}, c.mods);
        EXPECT_EQ(controller->dragState().kind(), c.kind) << c.x;
        if (const auto* carry = controller->dragState().as<SequencerDrag::CarryDrag>()) {
            EXPECT_EQ(carry->isDuplicate, c.duplicate) << c.x;
        }
        release();
        EXPECT_TRUE(controller->dragState().isIdle());
    }
    EXPECT_EQ(undo().undoCount(), 0u);  // presses without movement commit nothing
    EXPECT_EQ(clip("v2").startFrame, 50);
    EXPECT_FALSE(controller->cancelDrag());
}

TEST_F(ControllerTest, ClickSelectionFollowsLinksShiftAndOption) {
    press({xOf(15), kV1});
    release();
    EXPECT_EQ(session().selectedClipIds(), (std::set<std::string>{"v1", "a1"}));
    EXPECT_EQ(session().currentFrame(), 15);  // a plain click also moves the playhead
    press({xOf(60), kV1}, Qt::ShiftModifier);
    release();
    EXPECT_EQ(session().selectedClipIds(), (std::set<std::string>{"v1", "a1", "v2"}));
    press({xOf(15), kV1}, Qt::ShiftModifier);  // Shift on a selected body deselects it and its link
    release();
    EXPECT_EQ(session().selectedClipIds(), (std::set<std::string>{"v2"}));
    press({xOf(15), kV1}, Qt::AltModifier);
    release();
    EXPECT_EQ(session().selectedClipIds(), (std::set<std::string>{"v1"}));
    EXPECT_EQ(undo().undoCount(), 0u);
}

TEST_F(ControllerTest, MovingAClipSnapsAndCommitsOneStep) {
    session().setCurrentFrame(200);
    press({xOf(60), kV1});  // grabs v2 ten frames in; the plain click puts the playhead at 60
    EXPECT_EQ(session().currentFrame(), 60);
    drag({xOf(73), kV1});  // start 63: the playhead 3 frames away (6 points) pulls it back
    ASSERT_EQ(controller->dragState().kind(), Kind::moveClip);
    EXPECT_EQ(controller->dragState().as<SequencerDrag::CarryDrag>()->deltaFrames, 10);
    drag({xOf(80), kV1});  // start 70: 10 frames from the playhead, 20 points; held no more
    EXPECT_EQ(controller->dragState().as<SequencerDrag::CarryDrag>()->deltaFrames, 20);
    EXPECT_EQ(clip("v2").startFrame, 50);  // nothing changes before the release
    drag({xOf(43), kV1});  // start 33: snaps to v1's end at 30
    EXPECT_EQ(controller->dragState().as<SequencerDrag::CarryDrag>()->deltaFrames, -20);
    EXPECT_EQ(controller->alignmentGuideX(), xOf(30));
    EXPECT_EQ(port->snapGuides.back(), 30);
    release();
    EXPECT_EQ(clip("v2").startFrame, 30);
    EXPECT_FALSE(controller->alignmentGuideX());
    EXPECT_EQ(undo().undoCount(), 1u);
    undo().undo();
    EXPECT_EQ(clip("v2").startFrame, 50);

    session().snappingEnabled.set(false);
    gesture({xOf(70), kV1}, {xOf(53), kV1});
    EXPECT_EQ(clip("v2").startFrame, 33);
    EXPECT_EQ(port->snapGuides.back(), std::nullopt);
}

TEST_F(ControllerTest, EscapeAbandonsAMoveAndTheGroupStopsAtFrameZero) {
    press({xOf(15), kV1});  // v1 with its linked a1
    drag({xOf(5), kV1});
    EXPECT_EQ(controller->dragState().as<SequencerDrag::CarryDrag>()->deltaFrames, 0);  // already at 0
    EXPECT_TRUE(controller->cancelDrag());
    EXPECT_TRUE(controller->dragState().isIdle());
    release();
    EXPECT_EQ(undo().undoCount(), 0u);
}

TEST_F(ControllerTest, LinkedAudioKeepsItsLaneWhenTheVideoChangesLanes) {
    session().snappingEnabled.set(false);
    gesture({xOf(15), kV1}, {xOf(25), kV2});
    EXPECT_EQ(session().clipLocation("v1")->trackIndex, 1u);
    EXPECT_EQ(clip("v1").startFrame, 10);
    EXPECT_EQ(session().clipLocation("a1")->trackIndex, 2u);
    EXPECT_EQ(clip("a1").startFrame, 10);
    // An audio clip over a video lane: no lane fits, only time changes.
    session().selectedClipIds.set({});
    press({xOf(25), kA1}, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_EQ(controller->dragState().kind(), Kind::moveClip);
    EXPECT_EQ(controller->allowedLaneDelta(*controller->dragState().as<SequencerDrag::CarryDrag>(), -2), 0);
    controller->cancelDrag();
}

TEST_F(ControllerTest, OptionDragCopiesAndNewTrackDropsAreOneNamedStep) {
    session().snappingEnabled.set(false);
    gesture({xOf(60), kV1}, {xOf(100), kV2}, Qt::AltModifier);
    EXPECT_EQ(session().activeTimeline().tracks[1].clips.size(), 1u);
    EXPECT_EQ(session().activeTimeline().tracks[1].clips[0].startFrame, 90);
    EXPECT_EQ(clip("v2").startFrame, 50);
    EXPECT_EQ(undo().undoActionName(), "Duplicate Clip");
    undo().undo();

    // Below the last lane (bottom 230): a new audio-zone track for a video lead is kept among videos.
    const std::size_t before = session().activeTimeline().tracks.size();
    press({xOf(60), kV1});
    drag({xOf(60), 240});
    ASSERT_EQ(controller->dragState().kind(), Kind::moveClip);
    EXPECT_EQ(controller->dragState().as<SequencerDrag::CarryDrag>()->dropTarget, LaneDropTarget::newTrackAt(3));
    release();
    EXPECT_EQ(undo().undoActionName(), "Move to New Track");
    EXPECT_EQ(undo().undoCount(), 1u);
    // The placement drops tracks left empty (V2); v2 sits alone on the new video track.
    const auto& tracks = session().activeTimeline().tracks;
    const Track& fresh = tracks[session().clipLocation("v2")->trackIndex];
    EXPECT_TRUE(fresh.id != "V1" && fresh.id != "V2" && fresh.id != "A1");
    EXPECT_EQ(fresh.type, MediaKind::video);
    EXPECT_EQ(fresh.clips.size(), 1u);
    undo().undo();
    EXPECT_EQ(session().activeTimeline().tracks.size(), before);
    EXPECT_EQ(session().clipLocation("v2")->trackIndex, 0u);

    gesture({xOf(60), kV1}, {xOf(60), 240}, Qt::AltModifier);
    EXPECT_EQ(undo().undoActionName(), "Duplicate Clip to New Track");
}

TEST_F(ControllerTest, TrimsAreLimitedBySourceAndCommitLinkedOrRippling) {
    session().snappingEnabled.set(false);
    // v2's head hides 30 source frames; the pointer asks for 40.
    press({xOf(50) + 2, kV1});
    drag({xOf(10) + 2, kV1});
    EXPECT_EQ(controller->dragState().edgeTrim()->deltaFrames, -30);
    drag({xOf(200), kV1});
    EXPECT_EQ(controller->dragState().edgeTrim()->deltaFrames, 29);  // one frame stays
    controller->cancelDrag();
    release();
    EXPECT_EQ(undo().undoCount(), 0u);

    // v1's tail: linked a1 is trimmed with it.
    gesture({xOf(30) - 2, kV1}, {xOf(40) - 2, kV1});
    EXPECT_EQ(clip("v1").durationFrames, 40);
    EXPECT_EQ(clip("a1").durationFrames, 40);
    EXPECT_EQ(undo().undoActionName(), "Trim 2 Clips");
    undo().undo();

    // Shift ripples: v2 follows v1's end.
    gesture({xOf(30) - 2, kV1}, {xOf(40) - 2, kV1}, Qt::ShiftModifier);
    EXPECT_EQ(undo().undoActionName(), "Ripple Trim");
    EXPECT_EQ(clip("v1").durationFrames, 40);
    EXPECT_EQ(clip("v2").startFrame, 60);
    undo().undo();
    EXPECT_EQ(clip("v1").durationFrames, 30);
    EXPECT_EQ(clip("v2").startFrame, 50);
}

TEST_F(ControllerTest, AStartTrimIgnoresTheEdgeItBeganOn) {
    session().editActiveTimeline([](Timeline& timeline) { timeline.tracks[0].clips[1].startFrame = 30; });
    session().setCurrentFrame(200);
    press({xOf(30) + 2, kV1}, Qt::ShiftModifier);  // v2's head, right where v1 ends
    ASSERT_EQ(controller->dragState().kind(), Kind::trimLeft);
    drag({xOf(28) + 2, kV1}, Qt::ShiftModifier);
    EXPECT_EQ(controller->dragState().edgeTrim()->deltaFrames, -2);  // v1's end at 30 does not pull it back
    drag({xOf(3) + 2, kV1}, Qt::ShiftModifier);
    EXPECT_EQ(controller->dragState().edgeTrim()->deltaFrames, -30);  // v1's start, 3 frames away
    EXPECT_EQ(port->snapGuides.back(), 0);
    controller->cancelDrag();
}

TEST_F(ControllerTest, FadeHandleEditsLiveCommitsNamedAndEscapeRestores) {
    // The fade-in knee of v2 (60 points wide) sits trimReach + 8 = 13 points in; the well's top is 68.
    const QPointF knee{xOf(50) + 13, 66};
    press(knee);
    ASSERT_EQ(controller->dragState().kind(), Kind::fadeKnee);
    drag({knee.x() + 24, 66});
    EXPECT_EQ(clip("v2").fadeInFrames, 12);  // live, before the release
    release();
    EXPECT_EQ(undo().undoActionName(), "Set Fade In");
    undo().undo();
    EXPECT_EQ(clip("v2").fadeInFrames, 0);

    press(knee);
    drag({knee.x() + 24, 66});
    drag({knee.x(), 66});
    release();  // back where it began: no step
    EXPECT_EQ(undo().undoCount(), 0u);

    press(knee);
    drag({knee.x() + 24, 66});
    EXPECT_TRUE(controller->cancelDrag());
    EXPECT_EQ(clip("v2").fadeInFrames, 0);
    EXPECT_TRUE(session().dragBefore.empty());
}

TEST_F(ControllerTest, TransitionLengthFollowsThePointerWithinTheClip) {
    session().editActiveTimeline([](Timeline& timeline) {
        timeline.tracks[0].clips[1].incomingTransition = Transition{TransitionKind::crossDissolve, 10, {}};
    });
    // The handle is centred on the transition's end: 10 frames into v2.
    press({xOf(60) + 3, kV1});
    ASSERT_EQ(controller->dragState().kind(), Kind::transitionDuration);
    drag({xOf(200), kV1});
    EXPECT_EQ(clip("v2").incomingTransition->durationFrames, 30);  // stops at the clip's length
    drag({xOf(0), kV1});
    EXPECT_EQ(clip("v2").incomingTransition->durationFrames, 1);
    EXPECT_TRUE(controller->cancelDrag());
    EXPECT_EQ(clip("v2").incomingTransition->durationFrames, 10);

    press({xOf(60) + 3, kV1});
    drag({xOf(66) + 3, kV1});
    release();
    EXPECT_EQ(clip("v2").incomingTransition->durationFrames, 16);
    EXPECT_EQ(undo().undoActionName(), "Set Transition Duration");
    EXPECT_EQ(undo().undoCount(), 1u);
    undo().undo();
    EXPECT_EQ(clip("v2").incomingTransition->durationFrames, 10);
}

TEST_F(ControllerTest, DoubleClicksOpenNestedTimelinesAndOtherwiseActAsClicks) {
    session().editTimelinesInPlace([](std::vector<Timeline>& timelines) {
        Timeline nested;
        nested.id = "T2";
        nested.tracks = {Track{"N1", MediaKind::video, false, false, false, {makeClip("n", 0, 10)}, 60}};
        timelines.push_back(nested);
        timelines[0].tracks[0].clips[1].sourceClipType = MediaKind::sequence;
        timelines[0].tracks[0].clips[1].mediaRef = "T2";
    });
    press({xOf(15), kV1}, Qt::NoModifier, true);  // v1's media is not in the library: a plain click
    EXPECT_EQ(session().selectedClipIds(), (std::set<std::string>{"v1", "a1"}));
    EXPECT_EQ(controller->dragState().kind(), Kind::moveClip);
    release();
    press({xOf(70), kV1}, Qt::NoModifier, true);
    EXPECT_TRUE(controller->dragState().isIdle());
    EXPECT_EQ(session().activeTimelineId, "T2");
    release();
}

TEST_F(ControllerTest, HandAndRangeToolsPanAndMark) {
    session().toolMode.set(EditTool::hand);
    press({400, 100});
    EXPECT_EQ(port->cursorShape(), Qt::ClosedHandCursor);
    drag({300, 150});
    EXPECT_EQ(port->visibleRect().topLeft(), QPointF(100, 0));  // no room to move vertically
    release();
    EXPECT_EQ(port->cursorShape(), Qt::OpenHandCursor);

    session().toolMode.set(EditTool::rangeSelection);
    session().selectedClipIds.set({"v1"});
    session().snappingEnabled.set(false);
    gesture({xOf(110), kV2}, {xOf(140), kV2});
    EXPECT_EQ(session().selectedTimelineRange(), (SequenceRangeSelection{110, 140}));
    EXPECT_TRUE(session().selectedClipIds().empty());

    session().toolMode.set(EditTool::zoom);
    hover({xOf(10), kV1});
    EXPECT_EQ(port->cursorShape(), Qt::BitmapCursor);
}

TEST_F(ControllerTest, RazorCutsAtTheSnappedFrameAndNeverMovesThePlayhead) {
    session().toolMode.set(EditTool::razor);
    session().setCurrentFrame(64);
    hover({xOf(60), kV1});
    EXPECT_EQ(controller->razorPreviewFrame(), 64);  // the playhead 4 frames away pulls it
    EXPECT_EQ(port->cursorShape(), Qt::CrossCursor);
    press({xOf(60), kV1});
    EXPECT_EQ(session().currentFrame(), 64);
    EXPECT_TRUE(controller->dragState().isIdle());
    EXPECT_EQ(clip("v2").durationFrames, 14);
    EXPECT_EQ(undo().undoActionName(), "Blade");
    press({xOf(40), kV1});  // empty lane space
    EXPECT_EQ(undo().undoCount(), 1u);
    controller->resetHover();
    EXPECT_FALSE(controller->razorPreviewFrame());
}

TEST_F(ControllerTest, EmptySpaceSelectsTheGapAndTheRubberBand) {
    press({xOf(40), kV1});
    EXPECT_EQ(session().selectedGap(), (SelectedGap{0, FrameRange{30, 50}}));
    EXPECT_TRUE(session().isMarqueeSelecting());
    drag({xOf(40) + 3, kV1 + 1});  // 3 points: the gap stays
    EXPECT_TRUE(session().selectedGap());
    drag({xOf(55), kV1 + 5});  // touches v2
    EXPECT_FALSE(session().selectedGap());
    EXPECT_EQ(session().selectedClipIds(), (std::set<std::string>{"v2"}));
    drag({xOf(20), kV1 + 5});  // touches v1 only: its linked a1 comes along
    EXPECT_EQ(session().selectedClipIds(), (std::set<std::string>{"v1", "a1"}));
    drag({xOf(20), kV1 + 5}, Qt::AltModifier);  // Option keeps the link out
    EXPECT_EQ(session().selectedClipIds(), (std::set<std::string>{"v1"}));
    release();
    EXPECT_FALSE(session().isMarqueeSelecting());

    press({xOf(40), kV2}, Qt::ShiftModifier);  // adds to the selection; Escape puts it back
    drag({xOf(60), kV1});
    EXPECT_EQ(session().selectedClipIds(), (std::set<std::string>{"v1", "v2"}));
    EXPECT_TRUE(controller->cancelDrag());
    EXPECT_EQ(session().selectedClipIds(), (std::set<std::string>{"v1"}));
    EXPECT_FALSE(session().isMarqueeSelecting());

    // Beyond the content: the playhead stays, the selection clears and a rubber band starts.
    session().setCurrentFrame(20);
    press({xOf(300), kV1});
    EXPECT_EQ(session().currentFrame(), 20);
    EXPECT_TRUE(session().selectedClipIds().empty());
    EXPECT_EQ(controller->dragState().kind(), Kind::marquee);
    EXPECT_FALSE(session().selectedGap());
    release();

    const TimelineMath g = port->geometry();
    EXPECT_FALSE(controller->gapAt(0, {xOf(90), kV1}, g));        // after the last clip
    EXPECT_FALSE(controller->gapAt(0, {xOf(40), 114}, g));        // in the 6-point gap between lanes
    EXPECT_EQ(controller->gapAt(1, {xOf(40), kV2}, g), std::nullopt);  // empty lane
}

TEST_F(ControllerTest, RangesAreMarkedInTheRulerAndStoredInOrder) {
    session().snappingEnabled.set(false);
    gesture({xOf(90), kRuler}, {xOf(30), kRuler}, Qt::ShiftModifier);
    EXPECT_EQ(session().selectedTimelineRange(), (SequenceRangeSelection{30, 90}));
    // The upper end grabbed 8 points away moves; the lower end stays.
    press({xOf(90) + 8, kRuler});
    EXPECT_EQ(controller->dragState().kind(), Kind::timelineRange);
    drag({xOf(10), kRuler});
    release();
    EXPECT_EQ(session().selectedTimelineRange(), (SequenceRangeSelection{10, 30}));
    // 9 points away starts a scrub instead.
    press({xOf(30) + 9, kRuler});
    EXPECT_EQ(controller->dragState().kind(), Kind::scrubPlayhead);
    release();
    // A Shift-click leaves no range.
    gesture({xOf(70), kRuler}, {xOf(70), kRuler}, Qt::ShiftModifier);
    EXPECT_EQ(session().selectedTimelineRange(), std::nullopt);
}

TEST_F(ControllerTest, ScrubbingPausesAndResumesPlayback) {
    session().setPlaybackState(PlaybackStateChange::play);
    press({xOf(20), kRuler});
    EXPECT_TRUE(session().isScrubbing());
    EXPECT_FALSE(session().isPlaying());
    EXPECT_EQ(session().playheadState().timelineFrame, 20);
    drag({xOf(42), kRuler});
    EXPECT_EQ(session().playheadState().timelineFrame, 42);
    release();
    EXPECT_FALSE(session().isScrubbing());
    EXPECT_TRUE(session().isPlaying());
    EXPECT_EQ(session().currentFrame(), 42);

    // The playhead handle: 6 points away grabs it without moving it; 6.5 away seeks.
    session().setPlaybackState(PlaybackStateChange::pause);
    press({xOf(42) + 6, kV2});
    EXPECT_EQ(controller->dragState().kind(), Kind::scrubPlayhead);
    release();
    EXPECT_EQ(session().currentFrame(), 42);
    EXPECT_FALSE(session().isPlaying());
    press({xOf(42) + 6.5, kV2});
    EXPECT_EQ(controller->dragState().kind(), Kind::marquee);
    release();
    EXPECT_EQ(session().currentFrame(), 45);
}

TEST_F(ControllerTest, AutoscrollKeepsScrubbingWhileThePointerRestsAtTheEdge) {
    port->autoscrollRightOf = 780;
    press({xOf(20), kRuler});
    drag({790, kRuler});
    EXPECT_EQ(port->visibleRect().x(), 10);
    ASSERT_TRUE(documenttest::spinUntil([&] { return port->visibleRect().x() >= 1200; }));  // the end
    release();
    EXPECT_FALSE(session().isScrubbing());
}

TEST_F(ControllerTest, ZoomKeepsTheFrameUnderThePointer) {
    session().toolMode.set(EditTool::zoom);
    press({xOf(100), kV1});
    EXPECT_DOUBLE_EQ(session().zoomScale(), 3);
    // Frame 100 stays at x 212 in the view: origin = 12 + 100 * 3 - 212.
    EXPECT_DOUBLE_EQ(port->visibleRect().x(), 100);
    EXPECT_EQ(port->appliedZoom, 3);
    session().zoomScale.set(80);
    press({xOf(100), kV1});
    EXPECT_DOUBLE_EQ(session().zoomScale(), 80);

    session().toolMode.set(EditTool::pointer);
    port->scrollTo({100, 0});
    const QWheelEvent scroll({300, kV1}, {300, kV1}, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                             Qt::NoScrollPhase, false);
    EXPECT_TRUE(controller->handleScrollWheel(scroll));
    EXPECT_DOUBLE_EQ(port->visibleRect().x(), 82);  // 3 units of 6 points
    const QWheelEvent plain({300, kV1}, {300, kV1}, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                            Qt::NoScrollPhase, false);
    EXPECT_FALSE(controller->handleScrollWheel(plain));

    const QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                                    QPointF(xOf(10), kV1), QPointF(xOf(10), kV1), QPointF(xOf(10), kV1), 0.5,
                                    QPointF(), 0);
    session().zoomScale.set(2);
    controller->handleMagnify(pinch);
    EXPECT_DOUBLE_EQ(session().zoomScale(), 4);
}

TEST_F(ControllerTest, HoverShowsTheZoneCursorsAndResets) {
    hover({117, kV1}, Qt::AltModifier);
    EXPECT_EQ(port->hoveredClipId(), "v2");
    EXPECT_EQ(port->hoveredTrimEnd(), SequenceCardAnatomy::End::head);
    EXPECT_EQ(port->cursorShape(), Qt::BitmapCursor);  // the drawn trim cursor, even with Option
    hover({xOf(50) + 13, 66});  // the fade-in handle of the hovered clip
    EXPECT_EQ(port->cursorShape(), Qt::SizeHorCursor);
    EXPECT_EQ(port->hoveredTrimEnd(), std::nullopt);
    hover({xOf(40), kV1});
    EXPECT_EQ(port->cursorShape(), Qt::ArrowCursor);
    EXPECT_EQ(port->hoveredClipId(), std::nullopt);
    EXPECT_EQ(port->skimmerFrame(), 40);
    hover({xOf(300), kV1});  // beyond the content: no skimmer
    EXPECT_EQ(port->skimmerFrame(), std::nullopt);
    hover({xOf(10), kRuler}, Qt::ShiftModifier);
    EXPECT_EQ(port->cursorShape(), Qt::CrossCursor);
    hover({xOf(10), kRuler});
    EXPECT_EQ(port->cursorShape(), Qt::PointingHandCursor);
    hover({xOf(20), kV1});
    controller->resetHover();
    EXPECT_EQ(port->cursorShape(), Qt::ArrowCursor);
    EXPECT_EQ(port->hoveredClipId(), std::nullopt);
    EXPECT_EQ(port->skimmerFrame(), std::nullopt);
}

class AudioControllerTest : public ControllerTest {
protected:
    static Timeline audioTimeline() {
        Timeline timeline;
        timeline.id = "T1";
        timeline.settingsConfigured = true;
        Clip music = makeClip("m", 0, 100, MediaKind::audio);
        music.volumeTrack = ScalarSeries{{{10, 0.0, Interpolation::linear}, {20, 0.0, Interpolation::linear},
                                          {40, 0.0, Interpolation::linear}}};
        timeline.tracks = {Track{"A1", MediaKind::audio, false, false, false, {music}, 60}};
        return timeline;
    }
    AudioControllerTest() : ControllerTest(audioTimeline()) {}
};

TEST_F(AudioControllerTest, VolumeKeyframesAreAddedWithCommandAndDraggedWithinTheirNeighbours) {
    // Card 53..111; well 68..111, volume band 70..109: 0 dB sits a quarter down at 79.75.
    const SequenceCardAnatomy anatomy(QRectF(xOf(0), 53, 200, 58));
    const double zero = anatomy.volumeY(0);
    press({xOf(20), zero});
    ASSERT_EQ(controller->dragState().kind(), Kind::audioVolumeKf);
    drag({xOf(45), anatomy.volumeBand().top() - 20});
    const auto& moved = controller->dragState().as<SequencerDrag::VolumeKeyframeDrag>()->value.current;
    EXPECT_EQ(moved.frame, 39);  // stops a frame before the next key
    EXPECT_DOUBLE_EQ(moved.db, 12);
    release();
    EXPECT_EQ(undo().undoActionName(), "Move Keyframe");
    undo().undo();

    press({xOf(70), zero}, Qt::ControlModifier);
    EXPECT_TRUE(controller->dragState().isIdle());
    EXPECT_EQ(undo().undoActionName(), "Add Keyframe");
    const auto& keys = clip("m").volumeTrack->keyframes;
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[3].frame, 70);
    EXPECT_NEAR(keys[3].value, 0, 1e-9);
    undo().undo();
    EXPECT_EQ(clip("m").volumeTrack->keyframes.size(), 3u);

    press({xOf(70), 58}, Qt::ControlModifier);  // on the name band: a move instead
    EXPECT_EQ(controller->dragState().kind(), Kind::moveClip);
    release();
}

}  // namespace
}  // namespace klavora::editor
