// The clip pass over a real session: where cards are placed at rest, which clips a partial repaint
// visits, folded audio, moves with their ghosts (also onto a new lane), trims, ripple trims with the
// block marker, the insert preview, and caches kept per render revision.
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"
#include "KlavoraEditor/ui/timeline/cards/CardInk.h"
#include "KlavoraEditor/ui/timeline/cards/TimelineClipPass.h"
#include "KlavoraEditor/ui/timeline/cards/tests/CardsTestSupport.h"
#include "KlavoraEditor/ui/timeline/cards/tests/SurfaceDoubles.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <memory>

namespace klavora::editor {
namespace {

using namespace cardtest;
using Drag = SequencerDrag;

Track track(const std::string& id, std::vector<Clip> clips, MediaKind kind = MediaKind::video) {
    Track t;
    t.id = id;
    t.type = kind;
    t.clips = std::move(clips);
    t.displayHeight = 60;
    return t;
}

class ClipPass : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        EditorAppearance::setCurrent(Appearance::Dark);
        session.zoomScale.set(2);
    }

    void load(std::vector<Track> tracks) {
        Timeline timeline;
        timeline.id = "T";
        timeline.tracks = std::move(tracks);
        session.assignTimelines({timeline});
        session.assignActiveTimelineId("T");
    }

    ClipPlacements draw(QRectF dirty = QRectF(0, 0, 800, 300), std::optional<InsertRipplePreview> preview = {}) {
        image = canvas(800, 300);
        QPainter painter(&image);
        TimelineRenderScene scene{surface, session, input, surface.geometry(), dirty, QPointF(0, 0), 800, nullptr,
                                  std::move(preview), painter};
        return pass.drawClips(scene);
    }

    QColor pixel(double x, double y) const { return image.pixelColor(static_cast<int>(x), static_cast<int>(y)); }
    QColor plate() const { return CardInk::of(Appearance::Dark).laneColor(MediaKind::video); }

    EditorSession session{false, std::make_shared<MemoryUserDefaults>()};
    SurfaceDouble surface{session, QRectF(0, 0, 800, 300)};
    InputDouble input;
    TimelineClipPass pass;
    QImage image;
};

// Lane 0 tops at 52 (60 tall), lane 1 at 118; x = 12 + 2 x frame.
TEST_F(ClipPass, PlacesCardsAtRestAndVisitsOnlyClipsNearTheDirtyArea) {
    load({track("v1", {makeClip("a", 10, 50), makeClip("b", 100, 50), makeClip("c", 200, 50)})});
    const ClipPlacements all = draw();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at("a"), QRectF(32, 53, 100, 58));
    EXPECT_TRUE(near(pixel(80, 100), plate())) << describe(pixel(80, 100));

    EXPECT_TRUE(draw(QRectF(300, 0, 0, 300)).empty());  // nothing dirty, nothing visited
    // A dirty strip over b's tail (frames 144 to 149): b, which starts before it, and the next
    // clip c are visited; a is not, and c lies outside the strip, so only b is drawn.
    const ClipPlacements partial = draw(QRectF(300, 0, 10, 300));
    EXPECT_EQ(partial.size(), 2u);
    EXPECT_TRUE(partial.count("b") && partial.count("c"));
    EXPECT_TRUE(near(pixel(305, 100), plate())) << describe(pixel(305, 100));
    EXPECT_EQ(pixel(80, 100), QColor(Qt::white));
    EXPECT_EQ(pixel(420, 100), QColor(Qt::white));
}

TEST_F(ClipPass, FoldedAudioIsNotPlacedOnItsOwnAndCachesFollowTheRenderRevision) {
    Clip picture = makeClip("v", 0, 100);
    picture.mediaRef = "M";
    picture.linkGroupId = "L";
    picture.audioAttached = true;
    Clip sound = makeClip("s", 0, 100, MediaKind::audio);
    sound.mediaRef = "M";
    sound.linkGroupId = "L";
    Clip late = makeClip("late", 112, 40, MediaKind::audio);
    late.mediaRef = "N";
    late.linkGroupId = "K";
    Clip lead = makeClip("lead", 100, 40);
    lead.mediaRef = "N";
    lead.linkGroupId = "K";
    load({track("v1", {picture, lead}), track("a1", {sound, late}, MediaKind::audio)});

    const ClipPlacements placed = draw();
    EXPECT_FALSE(placed.count("s"));
    EXPECT_TRUE(placed.count("v"));
    EXPECT_EQ(pass.foldedAudioClipIds(), (std::set<std::string>{"s"}));
    EXPECT_EQ(pass.linkOffsets().at("late"), 12);
    EXPECT_EQ(pass.cacheBuilds(), 1);
    draw();
    EXPECT_EQ(pass.cacheBuilds(), 1);
    session.bumpRenderRevision();
    draw();
    EXPECT_EQ(pass.cacheBuilds(), 2);
}

TEST_F(ClipPass, MovesDrawAGhostAndTheDraggedCard) {
    load({track("v1", {makeClip("a", 10, 50)}), track("v2", {makeClip("b", 10, 50)})});
    Drag::CarryDrag move;
    move.lead = {"a", "v1", 0, 10};
    move.deltaFrames = 100;
    move.dropTarget = LaneDropTarget::existingTrack(1);
    input.drag = Drag{move};
    ClipPlacements placed = draw();
    EXPECT_EQ(placed.at("a"), QRectF(232, 119, 100, 58));  // 100 frames later, one lane down
    EXPECT_EQ(placed.at("b"), QRectF(32, 119, 100, 58));   // not moving: stays
    // The ghost at the stored place at 30%.
    EXPECT_TRUE(near(pixel(80, 100), overWhite(plate(), 0.3), 4)) << describe(pixel(80, 100));

    input.pinned = {"a"};  // a pinned clip changes its time, not its lane
    EXPECT_EQ(draw().at("a"), QRectF(232, 53, 100, 58));
    input.pinned.clear();

    move.isDuplicate = true;  // copying: the original stays whole
    input.drag = Drag{move};
    draw();
    EXPECT_TRUE(near(pixel(80, 100), plate())) << describe(pixel(80, 100));

    move.isDuplicate = false;
    move.deltaFrames = -30;  // never before frame 0
    move.dropTarget = LaneDropTarget::newTrackAt(0);
    input.drag = Drag{move};
    EXPECT_EQ(draw().at("a"), QRectF(12, 3, 100, 48));  // the new lane's slot: first top 52 minus 49
}

TEST_F(ClipPass, TrimsAndRippleTrims) {
    load({track("v1", {makeClip("a", 10, 50), makeClip("b", 60, 40)}), track("v2", {makeClip("x", 0, 55), makeClip("y", 65, 20)})});
    Drag::EdgeTrimDrag trim;
    trim.clipId = "a";
    trim.originalStartFrame = 10;
    trim.originalDuration = 50;
    trim.deltaFrames = 10;
    input.drag = Drag::trimLeft(trim);
    ClipPlacements placed = draw();
    EXPECT_EQ(placed.at("a"), QRectF(52, 53, 80, 58));  // start +10, duration -10
    EXPECT_EQ(placed.at("b"), QRectF(132, 53, 80, 58));

    trim.deltaFrames = -20;
    input.drag = Drag::trimRight(trim);
    EXPECT_EQ(draw().at("a"), QRectF(32, 53, 60, 58));  // only the duration changes

    // A rippling shortening by 20: v2 is sync-locked and has only 10 frames of room before its
    // next clip, so the ripple stops at 10 and the marker stands at x's end (frame 55).
    trim.isRipple = true;
    input.drag = Drag::trimRight(trim);
    placed = draw();
    EXPECT_EQ(placed.at("a"), QRectF(32, 53, 80, 58));
    EXPECT_EQ(placed.at("b"), QRectF(112, 53, 80, 58));  // pulled 10 frames earlier
    EXPECT_EQ(placed.at("y"), QRectF(122, 119, 40, 58));
    const QColor marker = pixel(12 + 2 * 55, 30);
    EXPECT_EQ(marker, QColor(229, 79, 79)) << describe(marker);
}

TEST_F(ClipPass, InsertPreviewShiftsCardsAndFadesThem) {
    load({track("v1", {makeClip("a", 10, 50), makeClip("b", 100, 50)})});
    InsertRipplePreview preview;
    preview.shiftDeltasByClipId = {{"b", 30}};
    const ClipPlacements placed = draw(QRectF(0, 0, 800, 300), preview);
    EXPECT_EQ(placed.at("b"), QRectF(272, 53, 100, 58));
    EXPECT_TRUE(near(pixel(330, 100), overWhite(plate(), 0.8), 4)) << describe(pixel(330, 100));
    EXPECT_TRUE(near(pixel(80, 100), plate()));
}

TEST_F(ClipPass, TrimGripsOnHoverAndOnLinkedPartners) {
    Clip picture = makeClip("v", 0, 100);
    picture.linkGroupId = "L";
    Clip sound = makeClip("s", 0, 100, MediaKind::audio);
    sound.linkGroupId = "L";
    load({track("v1", {picture}), track("a1", {sound}, MediaKind::audio)});
    const QColor selection = CardInk::of(Appearance::Dark).selection;

    surface.hovered = "v";
    surface.hoveredEnd = SequenceCardAnatomy::End::head;
    draw();
    EXPECT_TRUE(near(pixel(13, 80), selection, 6)) << describe(pixel(13, 80));
    EXPECT_FALSE(near(pixel(13, 150), selection, 30)) << describe(pixel(13, 150));

    surface.hovered.reset();
    Drag::EdgeTrimDrag trim;
    trim.clipId = "v";
    trim.originalDuration = 100;
    trim.deltaFrames = 0;
    input.drag = Drag::trimLeft(trim);
    draw();
    EXPECT_TRUE(near(pixel(13, 80), selection, 6)) << describe(pixel(13, 80));
    EXPECT_TRUE(near(pixel(13, 150), selection, 6)) << describe(pixel(13, 150));
    EXPECT_EQ(pass.trimPartnerIds("v", session), (std::set<std::string>{"s"}));
}

}  // namespace
}  // namespace klavora::editor
