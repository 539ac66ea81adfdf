// The empty-area menu: its groups, the add-track positions, the per-track items with their labels,
// states and band limits, and each track and marker action as one named undo step.
#include "KlavoraEditor/ui/timeline/menus/tests/TimelineMenuTestSupport.h"

#include "KlavoraEditor/core/model/SequenceCue.h"
#include "KlavoraEditor/core/model/tests/TestSession.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineMenuPayload.h"

#include <QAction>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using menutest::has;
using menutest::item;
using menutest::MenuFixture;
using menutest::pick;
using menutest::titles;
using testing::makeTrack;

int64_t payloadOf(const QMenu& menu, const QString& title) {
    return timelinemenu::readInteger(item(menu, title)->data()).value_or(-99);
}

Timeline withTracks(std::vector<Track> tracks) { return menutest::timelineOf("T1", std::move(tracks)); }

TEST(TimelineTrackMenu, ATimelineWithoutTracksOffersMarkersAndNewTracksOnly) {
    MenuFixture f({withTracks({})});
    auto menu = f.menuAt({200, 80});
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), (QStringList{"Add Marker Here", QString::fromUtf8("Edit Markers\u2026"), "-",
                                          "Add Video Track", "Add Audio Track"}));
    EXPECT_EQ(payloadOf(*menu, "Add Video Track"), 0);
    EXPECT_EQ(payloadOf(*menu, "Add Audio Track"), 0);
}

TEST(TimelineTrackMenu, PasteIntoATimelineWithoutTracksStartsAtTheFirstTrack) {
    Timeline empty = withTracks({});
    empty.id = empty.name = "T2";
    MenuFixture f({menutest::sampleTimeline(), empty});
    f.session().selectedClipIds.set({"v2"});
    ASSERT_TRUE(f.session().copySelectedClips(f.pasteboard));
    f.session().activateTimeline("T2");
    ASSERT_TRUE(f.session().activeTimeline().tracks.empty());
    auto menu = f.menuAt({200, 80});
    ASSERT_TRUE(menu);
    ASSERT_EQ(titles(*menu).first(), "Paste");
    const auto payload = timelinemenu::readDictionary(item(*menu, "Paste")->data());
    ASSERT_TRUE(payload);
    EXPECT_EQ(timelinemenu::integerAt(*payload, "trackIndex"), 0);
    EXPECT_EQ(titles(*menu).mid(1, 3), (QStringList{"-", "Add Marker Here", QString::fromUtf8("Edit Markers\u2026")}));
    pick(*menu, "Paste");
    ASSERT_FALSE(f.session().activeTimeline().tracks.empty());
    EXPECT_EQ(f.undoName(), "Paste Clip");
}

TEST(TimelineTrackMenu, OffTheRowsOnlyTheAddItemsAreOffered) {
    MenuFixture f;
    const TimelineMath g = f.geometry();
    const QPointF places[] = {{100, g.laneBottom(0) + 3}, {100, g.laneBottom(2) + 40}, {100, 10}};
    for (QPointF place : places) {
        auto menu = f.menuAt(place);
        ASSERT_TRUE(menu);
        EXPECT_EQ(titles(*menu).mid(3), (QStringList{"Add Video Track", "Add Audio Track"})) << place.y();
        EXPECT_EQ(payloadOf(*menu, "Add Video Track"), 0);
        EXPECT_EQ(payloadOf(*menu, "Add Audio Track"), 3);
    }
}

TEST(TimelineTrackMenu, ARowOfTheThirdOfFiveTracks) {
    MenuFixture f({withTracks({makeTrack("V3", MediaKind::video, {}), makeTrack("V2", MediaKind::video, {}),
                               makeTrack("V1", MediaKind::video, {}), makeTrack("A1", MediaKind::audio, {}),
                               makeTrack("A2", MediaKind::audio, {})})});
    auto menu = f.menuAt(f.at(2, 10));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), (QStringList{"Add Marker Here", QString::fromUtf8("Edit Markers\u2026"), "-",
                                          "Add Video Track", "Add Audio Track", "Hide V1", "Move Track Up",
                                          "Move Track Down", "Sync Lock", "Delete Track V1"}));
    EXPECT_EQ(payloadOf(*menu, "Add Video Track"), 2);
    EXPECT_EQ(payloadOf(*menu, "Add Audio Track"), 3);
    EXPECT_TRUE(item(*menu, "Move Track Up")->isEnabled());
    EXPECT_FALSE(item(*menu, "Move Track Down")->isEnabled()) << "the last video track stays above the audio";

    auto audio = f.menuAt(f.at(3, 10));
    ASSERT_TRUE(audio);
    EXPECT_FALSE(item(*audio, "Move Track Up")->isEnabled()) << "the first audio track cannot enter the video band";
    EXPECT_TRUE(item(*audio, "Move Track Down")->isEnabled());
}

TEST(TimelineTrackMenu, VisibilityItemsFollowTheTrackKindAndState) {
    MenuFixture f;
    f.session().toggleTrackMuted(2);
    auto audio = f.menuAt(f.at(2, 100));
    ASSERT_TRUE(audio);
    EXPECT_TRUE(has(*audio, "Mute A1"));
    EXPECT_TRUE(item(*audio, "Mute A1")->isChecked());
    EXPECT_FALSE(has(*audio, "Hide A1"));
    auto video = f.menuAt(f.at(1, 100));
    ASSERT_TRUE(video);
    EXPECT_TRUE(has(*video, "Hide V1"));
    EXPECT_FALSE(item(*video, "Hide V1")->isChecked());
    EXPECT_FALSE(item(*video, "Sync Lock")->isChecked());
}

TEST(TimelineTrackMenu, ASingleTrackCannotMove) {
    MenuFixture f({withTracks({makeTrack("V1", MediaKind::video, {})})});
    auto menu = f.menuAt(f.at(0, 5));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(item(*menu, "Move Track Up")->isEnabled());
    EXPECT_FALSE(item(*menu, "Move Track Down")->isEnabled());
    EXPECT_TRUE(f.coordinator->perform("moveTrackUp:", item(*menu, "Move Track Up")));
    EXPECT_EQ(f.session().activeTimeline().tracks.size(), 1u);
    EXPECT_FALSE(f.undo().canUndo());
}

TEST(TimelineTrackMenu, TheRangeItemSitsBetweenMarkersAndTracks) {
    MenuFixture f;
    f.session().setSelectedTimelineRange(SequenceRangeSelection{80, 120});
    auto menu = f.menuAt(f.at(1, 100));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu).mid(0, 6), (QStringList{"Add Marker Here", QString::fromUtf8("Edit Markers\u2026"), "-",
                                                    "Clear Selected Range", "-", "Add Video Track"}));
}

TEST(TimelineTrackMenu, TrackActionsAreNamedStepsOnTheTrackTheyWereBuiltFor) {
    const struct {
        std::size_t lane;
        const char* title;
        const char* step;
    } cases[] = {
        {2, "Mute A1", "Mute Track"},       {1, "Hide V1", "Hide Track"},          {1, "Sync Lock", "Sync Lock Track"},
        {0, "Move Track Down", "Reorder Track"}, {2, "Delete Track A1", "Remove Track"},
    };
    for (const auto& c : cases) {
        MenuFixture each;
        auto menu = each.menuAt(each.at(c.lane, 200));
        ASSERT_TRUE(menu) << c.title;
        pick(*menu, c.title);
        EXPECT_EQ(each.undoName(), c.step) << c.title;
        EXPECT_EQ(each.surface->redraws, 1) << c.title;
    }
    MenuFixture f;
    auto menu = f.menuAt(f.at(0, 200));
    ASSERT_TRUE(menu);
    pick(*menu, "Move Track Down");
    EXPECT_EQ(f.session().activeTimeline().tracks[1].id, "V1");
    f.undo().undo();
    EXPECT_EQ(f.session().activeTimeline().tracks[0].id, "V1");
}

TEST(TimelineTrackMenu, ATrackGoneBeforeThePickIsLeftAlone) {
    MenuFixture f;
    auto menu = f.menuAt(f.at(1, 200));
    ASSERT_TRUE(menu);
    f.session().removeTracks({"V2"});
    const Timeline before = f.session().activeTimeline();
    for (const char* title : {"Hide V1", "Sync Lock", "Move Track Up", "Delete Track V1"}) pick(*menu, title);
    EXPECT_EQ(f.session().activeTimeline(), before);
}

TEST(TimelineTrackMenu, AddTrackItemsAndTheirFallbackWithoutAMenuItem) {
    MenuFixture f;
    auto menu = f.menuAt(f.at(1, 200));
    ASSERT_TRUE(menu);
    pick(*menu, "Add Audio Track");
    const auto& tracks = f.session().activeTimeline().tracks;
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[2].type, MediaKind::audio) << "clamped into the audio band, just below the clicked track";
    EXPECT_EQ(tracks[3].id, "A1");
    EXPECT_TRUE(f.coordinator->perform("addAudioTrack:", nullptr));
    EXPECT_EQ(f.session().activeTimeline().tracks.back().type, MediaKind::audio);
    EXPECT_NE(f.session().activeTimeline().tracks.back().id, "A1") << "appended at the bottom";
    EXPECT_TRUE(f.coordinator->perform("addVideoTrack:", nullptr));
    EXPECT_EQ(f.session().activeTimeline().tracks.front().type, MediaKind::video);
    EXPECT_NE(f.session().activeTimeline().tracks.front().id, "V1") << "inserted at the top";
    EXPECT_EQ(f.session().activeTimeline().tracks.size(), 6u);
}

TEST(TimelineTrackMenu, MarkersAtTheClickAndTheDialogForRefusals) {
    MenuFixture f;
    auto menu = f.menuAt(f.at(1, 140));
    ASSERT_TRUE(menu);
    pick(*menu, "Add Marker Here");
    ASSERT_EQ(f.session().activeTimeline().markers.size(), 1u);
    EXPECT_EQ(f.session().activeTimeline().markers[0].frame, 140);
    EXPECT_EQ(f.session().activeTimeline().markers[0].name, "Marker");
    EXPECT_EQ(f.undoName(), "Add Marker");
    EXPECT_EQ(f.surface->redraws, 1);

    QAction tooFar("Add Marker Here");
    tooFar.setData(timelinemenu::integerPayload(SequenceCue::kMaxFrame + 1));
    f.coordinator->perform("addCueHere:", &tooFar);
    EXPECT_EQ(f.session().activeTimeline().markers.size(), 1u);
    EXPECT_TRUE(f.session().markerEditError());
    EXPECT_TRUE(f.session().showMarkersDialog());
    EXPECT_EQ(f.surface->redraws, 1);

    f.session().showMarkersDialog.set(false);
    pick(*menu, QString::fromUtf8("Edit Markers\u2026"));
    EXPECT_TRUE(f.session().showMarkersDialog());
}

}  // namespace
}  // namespace klavora::editor
