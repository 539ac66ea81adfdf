#include "KlavoraEditor/engine/session/WorkspaceRegionNames.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::ChangeRecorder;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

TEST(EditorSessionWorkspace, InAndOutMarks) {
    SessionFixture f;
    EditorSession& s = *f.session;
    s.markRangeIn(120, false);
    EXPECT_EQ(s.selectedTimelineRange(), (SequenceRangeSelection{120, 120}));
    s.markRangeOut(300, false);
    EXPECT_EQ(s.selectedTimelineRange(), (SequenceRangeSelection{120, 300}));
    s.markRangeIn(350, false);  // the ends are not reordered
    EXPECT_EQ(s.selectedTimelineRange(), (SequenceRangeSelection{350, 300}));
    s.setSelectedTimelineRange(std::nullopt);
    s.markRangeOut(-8, false);
    EXPECT_EQ(s.selectedTimelineRange(), (SequenceRangeSelection{0, 0}));

    // The stage playhead, which an interactive seek moves without the timeline playhead.
    s.editActiveTimeline([](Timeline& t) { t.tracks = {makeTrack("t", {makeClip("c", 0, 500)})}; });
    s.seekFromSkimmer(42, SeekStyle::interactive);
    s.markRangeIn(7, true);
    EXPECT_EQ(s.selectedTimelineRange(), (SequenceRangeSelection{42, 0}));
}

TEST(EditorSessionWorkspace, PanelsTogglePersistAndPostRequests) {
    SessionFixture f;
    EditorSession& s = *f.session;
    ChangeRecorder changes(s.observation);
    s.toggleProductionDrawer();
    EXPECT_FALSE(s.productionDrawerVisible());
    EXPECT_EQ(f.defaults->boolValue("productionDrawerVisible"), false);
    s.toggleProductionDrawer();
    EXPECT_TRUE(s.productionDrawerVisible());
    EXPECT_EQ(f.defaults->boolValue("productionDrawerVisible"), true);

    s.toggleContextDock();
    EXPECT_EQ(f.defaults->boolValue("contextDockVisible"), false);
    const int64_t sequence = s.inspectorRevealRequest().sequence;
    s.revealInspector(InspectorDestination::text);
    s.revealInspector(InspectorDestination::text);
    EXPECT_TRUE(s.contextDockVisible());
    EXPECT_EQ(f.defaults->boolValue("contextDockVisible"), true);
    EXPECT_EQ(s.inspectorRevealRequest(), (InspectorRevealRequest{sequence + 2, InspectorDestination::text}));
    EXPECT_EQ(changes.count("inspectorRevealRequest"), 2);

    s.toggleProductionDrawer();
    const auto refreshes = s.missingMediaRefreshCount;
    s.showMediaTab();
    EXPECT_TRUE(s.productionDrawerVisible());
    EXPECT_EQ(s.mediaPanelShowMediaTabTick(), 1);
    EXPECT_EQ(s.missingMediaRefreshCount, refreshes + 1);
}

TEST(EditorSessionWorkspace, StageTargets) {
    struct Case {
        std::string name;
        std::set<std::string> selected;
        std::optional<std::string> transformTarget;
        std::optional<std::string> editTarget;
    };
    const std::vector<Case> cases = {
        {"title first, then video", {"title", "video"}, "title", "video"},
        {"two videos", {"video", "video2"}, "video", std::nullopt},
        {"only audio", {"sound"}, std::nullopt, std::nullopt},
        {"nothing", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        EditorSession& s = *f.session;
        s.editActiveTimeline([](Timeline& t) {
            t.tracks = {makeTrack("t0", {makeClip("title", 0, 10, MediaKind::text)}, MediaKind::text),
                        makeTrack("t1", {makeClip("video", 0, 10), makeClip("video2", 20, 10)}),
                        makeTrack("t2", {makeClip("sound", 0, 10, MediaKind::audio)}, MediaKind::audio)};
        });
        s.selectedClipIds.set(c.selected);
        auto transform = s.stageTransformTarget();
        auto edit = s.stageEditTarget();
        EXPECT_EQ(transform ? std::optional<std::string>(transform->id) : std::nullopt, c.transformTarget);
        EXPECT_EQ(edit ? std::optional<std::string>(edit->id) : std::nullopt, c.editTarget);

        // A media preview on the stage: no targets.
        StageTab tab{StageTab::MediaAsset{"m", "m", MediaKind::video}};
        s.previewTabs.set({StageTab{}, tab});
        s.activePreviewTabId.set(tab.id());
        EXPECT_FALSE(s.stageTransformTarget().has_value());
        EXPECT_FALSE(s.stageEditTarget().has_value());
    }
}

TEST(EditorSessionWorkspace, StoredDefaultsAndTheAssetIndex) {
    SessionFixture f;
    EditorSession& s = *f.session;
    f.defaults->setValue("productionDrawerVisible", std::string("false"));
    EXPECT_TRUE(s.storedFlag("productionDrawerVisible", true));  // only Booleans count
    f.defaults->setValue("keyframesPanelVisible", true);
    EXPECT_TRUE(s.storedFlag("keyframesPanelVisible", false));
    EXPECT_FALSE(s.storedFlag("absent", false));
    struct Case {
        std::optional<std::string> stored;
        RetimeRipple expected;
    };
    for (const Case& c : std::vector<Case>{{"overwrite", RetimeRipple::overwrite},
                                           {"Overwrite", RetimeRipple::ripple},
                                           {"ripple", RetimeRipple::ripple},
                                           {std::nullopt, RetimeRipple::ripple}}) {
        if (c.stored) {
            f.defaults->setValue("retimeRipple", *c.stored);
        } else {
            f.defaults->removeValue("retimeRipple");
        }
        EXPECT_EQ(s.storedRetimeRipple(), c.expected);
    }

    auto first = std::make_shared<LibraryAsset>();
    first->id = "same";
    first->name = "first";
    auto second = std::make_shared<LibraryAsset>();
    second->id = "same";
    second->name = "second";
    auto index = EditorSession::indexMediaAssetsById({first, second});
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index["same"]->name, "first");
}

TEST(EditorSessionWorkspace, RegionsRoundTripThroughTheirNamesOnly) {
    std::vector<std::string> names;
    for (WorkspaceRegion region : kAllWorkspaceRegions) {
        names.emplace_back(workspaceRegionName(region));
        EXPECT_EQ(workspaceRegionNamed(workspaceRegionName(region)), region);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"drawer", "stage", "dock", "sequence"}));
    for (const char* other : {"Drawer", "", "timeline", "dock "}) EXPECT_FALSE(workspaceRegionNamed(other).has_value()) << other;
}

} // namespace
} // namespace klavora::editor
