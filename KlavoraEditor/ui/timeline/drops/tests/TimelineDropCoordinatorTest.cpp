// Drags onto the timeline as Qt delivers them to the surface: library media (overwrite and insert,
// with snapping), nested timelines, file manager files and library items, on a real project with
// FFmpeg-made media; checked on the session's timeline and undo stack.
#include "KlavoraEditor/ui/timeline/drops/tests/DropTestSupport.h"

#include "KlavoraEditor/engine/session/RippleInsertWorkflow.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

namespace klavora::editor {
namespace {

using droptest::DropFixture;
using droptest::laneMiddle;
using droptest::textDrag;
using droptest::xOf;

// The library's "picture" placed on V1 at frame 0 (60 frames, its sound on A1).
void placePicture(DropFixture& f) {
    ASSERT_TRUE(f.dragAndDrop(textDrag(f.assetLine("picture")), {xOf(0), laneMiddle(f.session(), 0)}));
    ASSERT_EQ(f.clips(0).size(), 1u);
}

TEST(TimelineDropCoordinator, MediaOverwritesWithItsLinkedSoundAsOneStep) {
    DropFixture f;
    // Over a timeline without clips every drop starts at frame 0, wherever the pointer is.
    ASSERT_TRUE(f.hover(textDrag(f.assetLine("picture")), {xOf(500), laneMiddle(f.session(), 0)}));
    EXPECT_EQ(f.surface->drops().frame(), 0);
    EXPECT_EQ(f.surface->guide, 0);
    const auto presentation = f.surface->drops().presentation();
    ASSERT_TRUE(presentation.assets);
    EXPECT_EQ(presentation.assets->size(), 1u);
    EXPECT_EQ(presentation.trackTarget, LaneDropTarget::existingTrack(0));
    EXPECT_FALSE(presentation.isFinderImport);
    f.leave();
    EXPECT_FALSE(f.surface->drops().presentation().assets) << "leaving forgets the drag";
    EXPECT_EQ(f.surface->guide, std::nullopt);

    const std::size_t steps = f.undo().undoCount();
    ASSERT_TRUE(f.dragAndDrop(textDrag(f.assetLine("picture")), {xOf(500), laneMiddle(f.session(), 0)}));
    const auto pictures = f.clips(0);
    const auto sounds = f.clips(1);
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(pictures[0].mediaRef, f.asset("picture").id);
    EXPECT_EQ(pictures[0].startFrame, 0);
    EXPECT_EQ(pictures[0].durationFrames, 60);
    EXPECT_EQ(sounds[0].mediaType, MediaKind::audio);
    EXPECT_EQ(sounds[0].durationFrames, 60);
    ASSERT_TRUE(pictures[0].linkGroupId);
    EXPECT_EQ(pictures[0].linkGroupId, sounds[0].linkGroupId);
    EXPECT_EQ(f.undo().undoActionName(), "Add Clips");
    EXPECT_EQ(f.undo().undoCount(), steps + 1);
    f.undo().undo();
    EXPECT_TRUE(f.clips(0).empty());
    EXPECT_TRUE(f.clips(1).empty());
}

TEST(TimelineDropCoordinator, MediaOfAnotherShapeWaitsForTheCanvasQuestion) {
    DropFixture f(640, 360);
    ASSERT_TRUE(f.dragAndDrop(textDrag(f.assetLine("picture")), {xOf(0), laneMiddle(f.session(), 0)}));
    EXPECT_TRUE(f.clips(0).empty()) << "nothing is placed before the answer";
    const auto question = f.session().pendingSettingsMismatch();
    ASSERT_TRUE(question);
    EXPECT_EQ((std::pair{question->clipWidth, question->clipHeight}), (std::pair<int64_t, int64_t>{320, 180}));
    EXPECT_EQ(question->timelineId, "T1");
    f.session().resolveSettingsMismatch(question->id, true);
    EXPECT_EQ(f.session().activeTimeline().width, 320);
    ASSERT_EQ(f.clips(0).size(), 1u);
    EXPECT_EQ(f.undo().undoActionName(), "Add Clips");
}

TEST(TimelineDropCoordinator, DropsSnapTheirStartOrEndToClipEdgesAndHoldTheSnap) {
    DropFixture f;
    placePicture(f);
    const std::string half = f.assetLine("picture", "0.5-1.5");  // 30 frames
    const double y = laneMiddle(f.session(), 0);
    ASSERT_TRUE(f.hover(textDrag(half), {xOf(57), y}));
    EXPECT_EQ(f.surface->drops().frame(), 60) << "the start is pulled to the clip's end";
    EXPECT_EQ(f.surface->guide, 60);
    auto* mime = f.drags.back().get();
    const auto moveTo = [&](int64_t frame) {
        QDragMoveEvent move(QPointF(xOf(frame), y).toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.surface->widget(), &move);
        return f.surface->drops().frame();
    };
    EXPECT_EQ(moveTo(69), 60) << "held within 13 points";
    EXPECT_EQ(moveTo(74), 74) << "released beyond them";
    EXPECT_EQ(f.surface->guide, std::nullopt);
    EXPECT_EQ(moveTo(22), 30) << "the end probe meets the clip's end at 60";
    EXPECT_EQ(f.surface->guide, 60);
    EXPECT_EQ(moveTo(5), 0) << "the start is pulled back to the clip's start";
}

TEST(TimelineDropCoordinator, ControlInsertsAndPushesLaterClipsAlong) {
    DropFixture f;
    placePicture(f);
    const std::string half = f.assetLine("picture", "0.5-1.5");
    const double y = laneMiddle(f.session(), 0);
    ASSERT_TRUE(f.hover(textDrag(half), {xOf(30), y}, Qt::ControlModifier));
    EXPECT_TRUE(f.surface->drops().isRippleInsert());
    const auto preview = f.surface->drops().rippleInsertPreview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->gapRangesByTrackIndex.at(0), (FrameRange{30, 60}));
    EXPECT_EQ(preview->gapRangesByTrackIndex.at(1), (FrameRange{30, 60})) << "the sync-locked sound track opens too";
    f.leave();

    ASSERT_TRUE(f.dragAndDrop(textDrag(half), {xOf(30), y}, Qt::ControlModifier));
    const auto pictures = f.clips(0);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ((std::pair{pictures[0].startFrame, pictures[0].durationFrames}), (std::pair<int64_t, int64_t>{0, 30}));
    EXPECT_EQ((std::pair{pictures[1].startFrame, pictures[1].durationFrames}), (std::pair<int64_t, int64_t>{30, 30}));
    EXPECT_EQ((std::pair{pictures[2].startFrame, pictures[2].durationFrames}), (std::pair<int64_t, int64_t>{60, 30}));
    EXPECT_EQ(pictures[1].trimStartFrame, 15) << "the segment's start";
    const auto sounds = f.clips(1);
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(sounds[1].startFrame, 30);
    EXPECT_EQ(sounds[1].linkGroupId, pictures[1].linkGroupId);
    EXPECT_EQ(sounds[2].startFrame, 60);
    EXPECT_EQ(f.undo().undoActionName(), "Add Clips");
    f.undo().undo();
    EXPECT_EQ(f.clips(0).size(), 1u);
    EXPECT_EQ(f.clips(0)[0].durationFrames, 60);
}

TEST(TimelineDropCoordinator, AnInsertWithoutRoomIsRefusedWithANoticeAndABeep) {
    DropFixture f;
    Clip far;
    far.id = "far";
    far.mediaRef = f.asset("still").id;
    far.mediaType = MediaKind::image;
    far.sourceClipType = MediaKind::image;
    far.startFrame = 99'999'990;
    far.durationFrames = 5;
    f.session().editActiveTimeline([&](Timeline& t) { t.tracks[0].clips.push_back(far); });
    const double y = laneMiddle(f.session(), 0);

    ASSERT_TRUE(f.dragAndDrop(textDrag(f.assetLine("picture", "0-0.2")), {xOf(10), y}, Qt::ControlModifier));
    ASSERT_TRUE(f.session().mediaPanelToast);
    EXPECT_EQ(f.session().mediaPanelToast->message, RippleInsertWorkflow::kNoRoomMessage);
    EXPECT_EQ(f.surface->beeps, 0);  // the session sounds the refusal itself
    EXPECT_EQ(f.clips(0).size(), 1u);
    EXPECT_TRUE(f.clips(1).empty());

    f.session().dismissMediaPanelToast();
    ASSERT_TRUE(f.dragAndDrop(textDrag(f.assetLine("picture", "0-0.1")), {xOf(10), y}, Qt::ControlModifier));
    EXPECT_EQ(f.clips(0).size(), 2u) << "five frames still fit";
    EXPECT_EQ(f.clips(0)[1].startFrame, 99'999'993);
    EXPECT_EQ(f.surface->beeps, 0);  // the session sounds the refusal itself
}

TEST(TimelineDropCoordinator, SoundOnlyMediaGoesToTheSoundLaneAndPicturesToAPictureLane) {
    DropFixture f;
    ASSERT_TRUE(f.dragAndDrop(textDrag(f.assetLine("tone")), {xOf(0), laneMiddle(f.session(), 0)}));
    const auto& tracks = f.session().activeTimeline().tracks;
    ASSERT_EQ(tracks.size(), 1u) << "the picture track it was dropped on stayed empty and went";
    EXPECT_EQ(tracks[0].type, MediaKind::audio);
    ASSERT_EQ(tracks[0].clips.size(), 1u);
    EXPECT_EQ(tracks[0].clips[0].durationFrames, 30);

    // A still dropped on the sound lane gets a picture lane of its own above it.
    ASSERT_TRUE(f.dragAndDrop(textDrag(f.assetLine("still")), {xOf(100), laneMiddle(f.session(), 0)}));
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].type, MediaKind::video);
    ASSERT_EQ(tracks[0].clips.size(), 1u);
    EXPECT_EQ(tracks[0].clips[0].mediaType, MediaKind::image);
    EXPECT_EQ(tracks[0].clips[0].startFrame, 100);
    EXPECT_EQ(tracks[1].clips.size(), 1u);
}

Timeline filledTimeline(const std::string& id, const std::string& name, int64_t length, const std::string& media) {
    Timeline timeline;
    timeline.id = id;
    timeline.name = name;
    timeline.fps = 30;
    timeline.width = 320;
    timeline.height = 180;
    Clip clip;
    clip.id = id + "-clip";
    clip.mediaRef = media;
    clip.mediaType = MediaKind::image;
    clip.sourceClipType = MediaKind::image;
    clip.durationFrames = length;
    timeline.tracks = {Track{id + "-V", MediaKind::video, false, false, true, {clip}, 60}};
    return timeline;
}

TEST(TimelineDropCoordinator, TimelinesNestOneAfterAnotherAndNeverIntoThemselves) {
    DropFixture f;
    placePicture(f);
    auto all = f.session().timelines;
    all.push_back(filledTimeline("N1", "Intro", 100, f.asset("still").id));
    all.push_back(filledTimeline("N2", "Outro", 50, f.asset("still").id));
    f.session().assignTimelines(all);
    const std::size_t steps = f.undo().undoCount();

    const std::string text = std::string(EditorSession::kTimelineDragPrefix) + "N1\n" +
                             EditorSession::kTimelineDragPrefix + "N2#ignored";
    ASSERT_TRUE(f.dragAndDrop(textDrag(text), {xOf(200), laneMiddle(f.session(), 0)}));
    const auto clips = f.clips(0);
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ((std::tuple{clips[1].mediaRef, clips[1].startFrame, clips[1].durationFrames}),
              (std::tuple<std::string, int64_t, int64_t>{"N1", 200, 100}));
    EXPECT_EQ((std::tuple{clips[2].mediaRef, clips[2].startFrame, clips[2].durationFrames}),
              (std::tuple<std::string, int64_t, int64_t>{"N2", 300, 50}));
    EXPECT_EQ(clips[1].sourceClipType, MediaKind::sequence);
    EXPECT_EQ(f.clips(1).size(), 1u) << "nests without sound get no sound partner";
    EXPECT_EQ(f.undo().undoCount(), steps + 2);
    EXPECT_EQ(f.undo().undoActionName(), "Nest Timeline");

    const auto before = f.session().activeTimeline();
    ASSERT_TRUE(f.dragAndDrop(textDrag(std::string(EditorSession::kTimelineDragPrefix) + "T1"),
                              {xOf(500), laneMiddle(f.session(), 0)}));
    EXPECT_EQ(f.session().activeTimeline(), before);
    ASSERT_TRUE(f.session().mediaPanelToast);
    EXPECT_EQ(f.session().mediaPanelToast->message,
              "\"" + before.name + "\" cannot be nested here. It would end up containing itself.");
}

TEST(TimelineDropCoordinator, FilesFromTheFileManagerAreImportedThenPlaced) {
    DropFixture f;
    namespace fs = std::filesystem;
    const fs::path folder = f.home / "desktop";
    fs::create_directories(folder);
    fs::copy_file(f.asset("picture").url, folder / "take.mp4");
    std::ofstream(folder / "notes.SRT") << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
    std::ofstream(folder / "only.vtt") << "WEBVTT\n";

    auto* subtitlesOnly = new QMimeData;
    subtitlesOnly->setUrls({QUrl::fromLocalFile(QString::fromStdString((folder / "only.vtt").string()))});
    EXPECT_TRUE(f.dragAndDrop(subtitlesOnly, {xOf(0), laneMiddle(f.session(), 0)})) << "the drop is taken";
    EXPECT_TRUE(f.clips(0).empty());
    ASSERT_TRUE(f.session().mediaPanelToast);
    EXPECT_NE(f.session().mediaPanelToast->message.find("cannot become captions yet"), std::string::npos);

    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString((folder / "take.mp4").string())),
                   QUrl::fromLocalFile(QString::fromStdString((folder / "notes.SRT").string()))});
    ASSERT_TRUE(f.hover(mime, {xOf(0), laneMiddle(f.session(), 0)}));
    EXPECT_TRUE(f.surface->drops().isFinderImport());
    f.leave();
    EXPECT_TRUE(f.dragAndDrop(mime, {xOf(0), laneMiddle(f.session(), 0)}));
    ASSERT_TRUE(documenttest::spinUntil([&] { return !f.clips(0).empty(); }, std::chrono::seconds(60)));
    const auto placed = f.clips(0);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].mediaRef, f.asset("take").id);
    EXPECT_EQ(f.clips(1).size(), 1u);
    EXPECT_EQ(f.undo().undoActionName(), "Add Clips");

    auto* nothing = textDrag("klavora-asset://no-such-item");
    EXPECT_FALSE(f.dragAndDrop(nothing, {xOf(0), laneMiddle(f.session(), 0)})) << "a text naming nothing";
}

TEST(TimelineDropCoordinator, LibraryEffectsAndTransitionsLandOnTheClipUnderThePointer) {
    DropFixture f;
    placePicture(f);
    const std::string clipId = f.clips(0)[0].id;
    const double y = laneMiddle(f.session(), 0);

    EXPECT_FALSE(f.hover(textDrag("klavora-effect://defocus.gaussian"), {xOf(300), y})) << "no clip under the pointer";
    EXPECT_TRUE(f.surface->drops().librarySession().payload);
    EXPECT_FALSE(f.surface->drops().librarySession().target);
    f.leave();
    EXPECT_FALSE(f.hover(textDrag("klavora-effect://no.such.rule"), {xOf(30), y}));
    f.leave();

    ASSERT_TRUE(f.dragAndDrop(textDrag("klavora-effect://defocus.gaussian"), {xOf(30), y}));
    ASSERT_TRUE(f.clips(0)[0].effects);
    EXPECT_EQ(f.clips(0)[0].effects->at(0).type, "defocus.gaussian");
    EXPECT_EQ(f.undo().undoActionName(), "Add Gaussian Blur");
    EXPECT_EQ(f.session().selectedClipIds(), std::set<std::string>{clipId});
    EXPECT_FALSE(f.surface->drops().librarySession().payload) << "the preview goes with the drop";

    ASSERT_TRUE(f.dragAndDrop(textDrag("klavora-transition://whipPan"), {xOf(10), y}));
    ASSERT_TRUE(f.clips(0)[0].incomingTransition);
    EXPECT_EQ(f.clips(0)[0].incomingTransition->kind, TransitionKind::whipPan);
    EXPECT_EQ(f.clips(0)[0].incomingTransition->durationFrames, 15);
    EXPECT_EQ(f.undo().undoActionName(), "Set Whip Pan");
    ASSERT_TRUE(f.dragAndDrop(textDrag("klavora-transition://none"), {xOf(10), y}));
    EXPECT_FALSE(f.clips(0)[0].incomingTransition);
    EXPECT_EQ(f.undo().undoActionName(), "Remove Transition");
}

TEST(TimelineDropCoordinator, SolidColoursBecomeFourSecondClipsWithinTheTimelinesEnd) {
    DropFixture f;
    placePicture(f);
    const std::string orange = "klavora-color://solid?hex=ff8800&aspect=Project&name=%20Orange%0A";
    ASSERT_TRUE(f.dragAndDrop(textDrag(orange), {xOf(100), 40}));  // above the first lane: a new track there
    ASSERT_EQ(f.session().activeTimeline().tracks.size(), 3u);
    const auto colours = f.clips(0);
    ASSERT_EQ(colours.size(), 1u);
    const Clip& solid = colours[0];
    EXPECT_EQ((std::pair{solid.startFrame, solid.durationFrames}), (std::pair<int64_t, int64_t>{100, 120}));
    EXPECT_EQ(solid.mediaType, MediaKind::image);
    EXPECT_EQ(solid.solidColorHex, "FF8800");
    EXPECT_EQ(solid.solidColorName, "Orange");
    EXPECT_EQ(f.undo().undoActionName(), "Add Color");
    EXPECT_EQ(f.session().selectedClipIds(), std::set<std::string>{solid.id});
    f.undo().undo();
    EXPECT_EQ(f.session().activeTimeline().tracks.size(), 2u) << "the new track goes with the clip";

    EXPECT_FALSE(f.dragAndDrop(textDrag(orange), {xOf(99'999'990), laneMiddle(f.session(), 0)}));
    ASSERT_TRUE(f.session().mediaPanelToast);
    EXPECT_EQ(f.session().mediaPanelToast->message, "Not enough room left on the timeline to add that here.");
    EXPECT_EQ(f.surface->beeps, 1);
    EXPECT_EQ(f.clips(0).size(), 1u);
}

TEST(TimelineDropCoordinator, TitlesAreAddedFromTheirPresetOnAFreeLane) {
    DropFixture f;
    placePicture(f);
    const std::size_t steps = f.undo().undoCount();
    ASSERT_TRUE(f.dragAndDrop(textDrag("klavora-title://lower-third"), {xOf(20), laneMiddle(f.session(), 0)}));
    const auto& tracks = f.session().activeTimeline().tracks;
    ASSERT_EQ(tracks.size(), 3u) << "the picture's lane is busy there, so the title gets one above";
    ASSERT_EQ(tracks[0].clips.size(), 1u);
    const Clip& title = tracks[0].clips[0];
    EXPECT_EQ(title.mediaType, MediaKind::text);
    EXPECT_EQ((std::pair{title.startFrame, title.durationFrames}), (std::pair<int64_t, int64_t>{20, 120}));
    EXPECT_EQ(title.textContent, "Name\nDescription");
    EXPECT_EQ(f.undo().undoActionName(), "Add Lower Third");
    EXPECT_EQ(f.undo().undoCount(), steps + 1);
    EXPECT_EQ(f.session().selectedClipIds(), std::set<std::string>{title.id});
    f.undo().undo();
    EXPECT_EQ(f.session().activeTimeline().tracks.size(), 2u);

    EXPECT_FALSE(f.dragAndDrop(textDrag("klavora-title://basic"), {xOf(99'999'990), laneMiddle(f.session(), 0)}));
    EXPECT_EQ(f.surface->beeps, 0);  // the session sounds the refusal itself
    ASSERT_TRUE(f.session().mediaPanelToast);
    EXPECT_EQ(f.session().mediaPanelToast->message, "The timeline has no room left to add text here.");
}

}  // namespace
}  // namespace klavora::editor
