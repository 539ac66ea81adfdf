// The clip menu's selection, link, audio, nesting and replacement items: when each is offered and
// what picking it does to the project, with its undo step.
#include "KlavoraEditor/ui/timeline/menus/tests/TimelineMenuTestSupport.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using menutest::has;
using menutest::MenuFixture;
using menutest::pick;
using menutest::timelineOf;
using menutest::titles;
using testing::makeClip;
using testing::makeTrack;

// T1 holds a nest clip of T2 on V1 and a video clip after it; T2 holds one clip.
std::vector<Timeline> withNest() {
    Clip nest = makeClip("n", 0, 30, MediaKind::sequence);
    nest.mediaRef = "T2";
    return {timelineOf("T1", {makeTrack("V1", MediaKind::video, {nest, makeClip("v", 30, 30)})}),
            timelineOf("T2", {makeTrack("W1", MediaKind::video, {makeClip("inner", 0, 30)})})};
}

TEST(TimelineClipMenu, LinkIsOfferedForTwoKindsAndBecomesUnlink) {
    Clip audio = makeClip("a", 0, 30, MediaKind::audio);
    MenuFixture f({timelineOf("T1", {makeTrack("V1", MediaKind::video, {makeClip("v", 0, 30), makeClip("w", 30, 30)}),
                                     makeTrack("A1", MediaKind::audio, {audio})})});
    f.session().selectedClipIds.set({"v", "w"});
    auto pictures = f.menuAt(f.on("v"));
    ASSERT_TRUE(pictures);
    EXPECT_FALSE(has(*pictures, "Link")) << "one media kind only";

    f.session().selectedClipIds.set({"v", "a"});
    auto menu = f.menuAt(f.on("v"));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(has(*menu, "Unlink"));
    pick(*menu, "Link");
    const auto group = f.session().findClip("v")->linkGroupId;
    ASSERT_TRUE(group);
    EXPECT_EQ(f.session().findClip("a")->linkGroupId, group);
    EXPECT_EQ(f.undoName(), "Link");

    auto linked = f.menuAt(f.on("v"));
    ASSERT_TRUE(linked);
    EXPECT_FALSE(has(*linked, "Link"));
    pick(*linked, "Unlink");
    EXPECT_FALSE(f.session().findClip("v")->linkGroupId);
    EXPECT_FALSE(f.session().findClip("a")->linkGroupId);
    EXPECT_TRUE(f.session().selectedClipIds().empty());
    EXPECT_EQ(f.undoName(), "Unlink");
}

TEST(TimelineClipMenu, AttachAndDetachTheClipsOwnSound) {
    MenuFixture f;
    auto menu = f.menuAt(f.on("v1"));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(has(*menu, "Detach Audio"));
    pick(*menu, "Attach Audio");
    EXPECT_EQ(f.session().findClip("v1")->audioAttached, true);
    EXPECT_EQ(f.undoName(), "Attach Audio");

    auto attached = f.menuAt(f.on("v1"));
    ASSERT_TRUE(attached);
    EXPECT_FALSE(has(*attached, "Attach Audio"));
    pick(*attached, "Detach Audio");
    EXPECT_NE(f.session().findClip("v1")->audioAttached, true);
    EXPECT_EQ(f.undoName(), "Detach Audio");
}

TEST(TimelineClipMenu, SoundTrimmedDifferentlyOffersNoAudioItem) {
    Timeline timeline = menutest::sampleTimeline();
    timeline.tracks[2].clips[0].trimStartFrame = 5;
    MenuFixture f({timeline});
    auto menu = f.menuAt(f.on("v1"));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(has(*menu, "Attach Audio"));
    EXPECT_FALSE(has(*menu, "Detach Audio"));
}

TEST(TimelineClipMenu, NestItemsDependOnTheClipAndTheSelection) {
    MenuFixture f(withNest());
    auto alone = f.menuAt(f.on("n"));
    ASSERT_TRUE(alone);
    EXPECT_EQ(titles(*alone), (QStringList{"Select Clips Ahead", "Select All Clips Ahead", "Copy", "-", "Nest Clips",
                                           "Open in Timeline", "Break Apart Nest"}))
        << "a nest is never retimed or replaced from here";

    f.session().selectedClipIds.set({"n", "v"});
    auto together = f.menuAt(f.on("n"));
    ASSERT_TRUE(together);
    EXPECT_TRUE(has(*together, "Open in Timeline"));
    EXPECT_FALSE(has(*together, "Break Apart Nest"));
    EXPECT_TRUE(has(*together, "Speed")) << "for the video clip of the selection";

    f.session().selectedClipIds.set({});
    auto again = f.menuAt(f.on("n"));
    ASSERT_TRUE(again);
    pick(*again, "Break Apart Nest");
    EXPECT_EQ(f.clipIds(0).size(), 2u);
    EXPECT_FALSE(f.session().findClip("n"));
    EXPECT_EQ(f.undoName(), "Break Apart Nest");
    f.undo().undo();
    ASSERT_TRUE(f.session().findClip("n"));

    auto open = f.menuAt(f.on("n"));
    ASSERT_TRUE(open);
    pick(*open, "Open in Timeline");
    EXPECT_EQ(f.session().activeTimeline().id, "T2");
}

TEST(TimelineClipMenu, NestClipsNestsTheSelection) {
    MenuFixture f;
    f.session().selectedClipIds.set({"v2"});
    auto menu = f.menuAt(f.on("v2"));
    ASSERT_TRUE(menu);
    pick(*menu, "Nest Clips");
    EXPECT_EQ(f.undoName(), "Nest Clips");
    EXPECT_FALSE(f.session().findClip("v2"));
    EXPECT_EQ(f.session().timelines.size(), 2u);
}

TEST(TimelineClipMenu, ReplaceMediaIsForOneReplaceableClip) {
    Clip text = makeClip("t", 0, 30, MediaKind::text);
    Timeline timeline = menutest::sampleTimeline();
    timeline.tracks[1].clips = {text};
    const struct {
        const char* clip;
        bool offered;
    } cases[] = {{"v1", true}, {"a1", false}, {"t", false}, {"v2", true}};
    for (const auto& c : cases) {
        MenuFixture f({timeline});
        auto menu = f.menuAt(f.on(c.clip));
        ASSERT_TRUE(menu) << c.clip;
        EXPECT_EQ(has(*menu, "Replace Media"), c.offered) << c.clip;
        if (!c.offered) continue;
        pick(*menu, "Replace Media");
        EXPECT_EQ(f.session().pendingSwapClipId(), std::optional<std::string>(c.clip));
    }
}

TEST(TimelineClipMenu, SelectAheadOnTheTrackOrOnEveryTrack) {
    Clip early = makeClip("early", 0, 100);
    Clip clicked = makeClip("clicked", 100, 20);
    Clip later = makeClip("later", 150, 20);
    Clip partner = makeClip("partner", 150, 20, MediaKind::audio);
    later.linkGroupId = partner.linkGroupId = "L";
    Clip above = makeClip("above", 120, 10);
    Clip before = makeClip("before", 50, 10);
    MenuFixture base({timelineOf("T1", {makeTrack("V2", MediaKind::video, {before, above}),
                                        makeTrack("V1", MediaKind::video, {early, clicked, later}),
                                        makeTrack("A1", MediaKind::audio, {partner})})});
    auto menu = base.menuAt(base.on("clicked"));
    ASSERT_TRUE(menu);
    pick(*menu, "Select Clips Ahead");
    EXPECT_EQ(base.session().selectedClipIds(), (std::set<std::string>{"clicked", "later", "partner"}));
    pick(*menu, "Select All Clips Ahead");
    EXPECT_EQ(base.session().selectedClipIds(), (std::set<std::string>{"clicked", "later", "partner", "above"}));
}

TEST(TimelineClipMenu, CopyPutsTheSelectionOnThePasteboard) {
    MenuFixture f;
    auto menu = f.menuAt(f.on("v2"));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(has(*menu, "Paste"));
    pick(*menu, "Copy");
    EXPECT_TRUE(f.session().canPasteCopiedClips(f.pasteboard));
    auto next = f.menuAt(f.on("v2"));
    ASSERT_TRUE(next);
    EXPECT_EQ(titles(*next).mid(0, 4), (QStringList{"Select Clips Ahead", "Select All Clips Ahead", "Copy", "Paste"}));
}

}  // namespace
}  // namespace klavora::editor
