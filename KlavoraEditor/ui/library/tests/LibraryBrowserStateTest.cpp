// The library panel's view state and what it lays out, over a real session: grid metrics, folder
// navigation and the trail, orderings, filters and search, tile facts and texts, drag payloads and
// drops, and the deletion confirmation with its undo group.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "KlavoraEditor/ui/library/LibraryBrowserState.h"
#include "KlavoraEditor/ui/library/LibraryDeletionConfirmation.h"
#include "KlavoraEditor/ui/library/LibraryTileFacts.h"
#include "KlavoraEditor/ui/library/LibraryTransfers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor::libraryui {
namespace {

using klavora::editor::testing::makeClip;
using klavora::editor::testing::makeTrack;
using klavora::editor::testing::SessionFixture;

std::shared_ptr<LibraryAsset> item(const std::string& id, MediaKind kind = MediaKind::video, double seconds = 1,
                                   std::optional<std::string> folder = std::nullopt, std::string name = "") {
    auto a = std::make_shared<LibraryAsset>();
    a->id = id;
    a->name = name.empty() ? id : name;
    a->type = kind;
    a->durationSeconds = seconds;
    a->url = "/media/" + id + ".mov";
    a->folderId = std::move(folder);
    return a;
}

std::vector<std::string> ids(const std::vector<BrowserTile>& tiles) {
    std::vector<std::string> out;
    for (const BrowserTile& tile : tiles) out.push_back(tile.id());
    return out;
}

std::vector<std::string> names(const EditorSession::AssetList& assets) {
    std::vector<std::string> out;
    for (const auto& asset : assets) out.push_back(asset->name);
    return out;
}

class LibraryState : public ::testing::Test {
protected:
    EditorSession& s() { return *f.session; }
    // Items with manifest entries, as an import leaves them.
    void add(const std::vector<std::shared_ptr<LibraryAsset>>& assets) {
        for (const auto& asset : assets) s().addImportedAsset(asset);
    }
    void timelineNamed(std::size_t at, const std::string& name, std::optional<std::string> folder = std::nullopt) {
        auto all = s().timelines;
        while (all.size() <= at) {
            Timeline extra = all[0];
            extra.id = "T" + std::to_string(all.size() + 1);
            extra.tracks.clear();
            all.push_back(extra);
        }
        all[at].name = name;
        all[at].folderId = std::move(folder);
        s().assignTimelines(all);
    }
    SessionFixture f;
};

TEST(LibraryGridMetrics, ColumnsFillTheWidthAndNeverGoBelowOneMinimumTile) {
    struct Case {
        double width, thumbnail;
        Presentation presentation;
        int columns;
        double tileWidth, spacing;
    } cases[] = {
        {500, 80, Presentation::grid, 4, 111, 12},   {1000, 160, Presentation::grid, 5, 186.4, 12},
        {100, 80, Presentation::grid, 1, 104, 12},   {0, 80, Presentation::grid, 1, 104, 12},
        {15, 200, Presentation::grid, 1, 200, 12},   {500, 120, Presentation::grid, 3, 152, 12},
        {500, 104, Presentation::grid, 4, 111, 12},  {15, 80, Presentation::list, 1, 0, 2},
        {300, 150, Presentation::list, 1, 280, 2},
    };
    for (const Case& c : cases) {
        const GridMetrics m = layoutMetrics(c.width, c.presentation, c.thumbnail);
        EXPECT_EQ(m.columns, c.columns) << c.width << " " << c.thumbnail;
        EXPECT_NEAR(m.tileWidth, c.tileWidth, 1e-9) << c.width << " " << c.thumbnail;
        EXPECT_EQ(m.spacing, c.spacing);
    }
    // One more minimum tile and gap adds exactly one column.
    EXPECT_EQ(gridMetrics(20 + 3 * 116 - 12 + 116, 80).columns, gridMetrics(20 + 3 * 116 - 12, 80).columns + 1);
}

TEST(LibraryPresentation, OnlyTheExactWordListPicksTheList) {
    MemoryUserDefaults defaults;
    EXPECT_EQ(storedLibraryPresentation(defaults), Presentation::grid);
    for (const char* stored : {"List", "table", "grid", ""}) {
        defaults.setValue(kPresentationKey, std::string(stored));
        EXPECT_EQ(storedLibraryPresentation(defaults), Presentation::grid) << stored;
    }
    defaults.setValue(kPresentationKey, std::string("list"));
    EXPECT_EQ(storedLibraryPresentation(defaults), Presentation::list);
}

TEST_F(LibraryState, DivingIntoFoldersRemembersTheStyleAndClimbingOutRestoresIt) {
    const std::string a = s().createFolder("A", std::nullopt);
    const std::string b = s().createFolder("B", a);
    LibraryBrowserState state(s());
    state.searchQuery = "x";
    state.enterFolder("missing");
    EXPECT_EQ(state.searchQuery, "x");
    EXPECT_EQ(state.browseStyle, BrowseStyle::flat);

    s().selectedFolderIds.set({a});
    s().selectedMediaAssetIds.set({"kept"});
    state.enterFolder(a);
    EXPECT_EQ(state.browseStyle, BrowseStyle::folder);
    EXPECT_EQ(state.styleBeforeFolderDive, BrowseStyle::flat);
    EXPECT_EQ(state.searchQuery, "");
    EXPECT_TRUE(s().selectedFolderIds().empty());
    EXPECT_EQ(s().selectedMediaAssetIds(), std::set<std::string>{"kept"});
    state.enterFolder(b);
    EXPECT_EQ(state.styleBeforeFolderDive, BrowseStyle::flat);
    EXPECT_EQ(state.crumbEntries(), (std::vector<CrumbEntry>{{std::nullopt, "Library"}, {a, "A"}, {b, "B"}}));

    state.stepOut();
    EXPECT_EQ(state.currentFolderId, a);
    EXPECT_EQ(state.browseStyle, BrowseStyle::folder);
    state.stepOut();
    EXPECT_EQ(state.currentFolderId, std::nullopt);
    EXPECT_EQ(state.browseStyle, BrowseStyle::flat);
    EXPECT_EQ(state.styleBeforeFolderDive, std::nullopt);
    state.stepOut();
    EXPECT_EQ(state.browseStyle, BrowseStyle::flat);

    // A style chosen from the menu while inside folders stays at the root.
    state.enterFolder(a);
    state.chooseBrowseStyle(BrowseStyle::folder);
    state.goToFolder(std::nullopt);
    EXPECT_EQ(state.browseStyle, BrowseStyle::folder);
}

TEST_F(LibraryState, TheTrailStopsAtMissingParentsAndCycles) {
    nlohmann::json manifest = s().mediaManifest.value_or(nlohmann::json::object());
    manifest["version"] = 2;
    manifest["entries"] = nlohmann::json::array();
    manifest["folders"] = {{{"id", "orphan"}, {"name", "Orphan"}, {"parentFolderId", "gone"}},
                           {{"id", "A"}, {"name", "A"}, {"parentFolderId", "B"}},
                           {{"id", "B"}, {"name", "B"}, {"parentFolderId", "A"}}};
    s().assignMediaManifest(manifest);
    LibraryBrowserState state(s());
    state.currentFolderId = "orphan";
    EXPECT_EQ(state.crumbEntries(), (std::vector<CrumbEntry>{{std::nullopt, "Library"}, {"orphan", "Orphan"}}));
    state.currentFolderId = "A";
    EXPECT_EQ(state.crumbEntries(), (std::vector<CrumbEntry>{{std::nullopt, "Library"}, {"B", "B"}, {"A", "A"}}));
}

TEST_F(LibraryState, DeletingTheFolderShownReturnsToTheRootAndForgetsItsTargets) {
    const std::string a = s().createFolder("A", std::nullopt);
    LibraryBrowserState state(s());
    state.browseStyle = BrowseStyle::grouped;
    state.enterFolder(a);
    state.folderRenameTarget = a;
    state.folderDropHoverId = a;
    s().deleteFolder(a);
    state.reconcileFolderState();
    EXPECT_EQ(state.currentFolderId, std::nullopt);
    EXPECT_EQ(state.browseStyle, BrowseStyle::grouped);
    EXPECT_EQ(state.folderRenameTarget, std::nullopt);
    EXPECT_EQ(state.folderDropHoverId, std::nullopt);
}

TEST_F(LibraryState, RevealingAFolderForRenameSelectsItAloneAndScrollsToIt) {
    const std::string a = s().createFolder("A", std::nullopt);
    const std::string b = s().createFolder("New Folder", a);
    LibraryBrowserState state(s());
    s().selectedMediaAssetIds.set({"x"});
    state.revealFolderForRename(b);
    EXPECT_EQ(state.browseStyle, BrowseStyle::folder);
    EXPECT_EQ(state.currentFolderId, a);
    EXPECT_EQ(state.folderRenameTarget, b);
    EXPECT_EQ(s().selectedFolderIds(), std::set<std::string>{b});
    EXPECT_TRUE(s().selectedMediaAssetIds().empty());
    EXPECT_EQ(s().libraryScrollTarget(), "folder-" + b);
}

TEST_F(LibraryState, OrderingsSortOnlyMediaItemsAndKeepLibraryOrderOnTies) {
    add({item("c1", MediaKind::video, 5, std::nullopt, "clip"), item("c2", MediaKind::audio, 12, std::nullopt, "Clip"),
         item("c3", MediaKind::image, 5, std::nullopt, "Clip 2"), item("c4", MediaKind::text, 0, std::nullopt, "Clip 10"),
         item("c5", MediaKind::sequence, 1, std::nullopt, "b"), item("c6", MediaKind::retiredAnimation, 2, std::nullopt, "a")});
    LibraryBrowserState state(s());
    const auto all = s().libraryAssets();
    state.ordering = Ordering::dateAdded;
    EXPECT_EQ(names(state.filteredOrderedAssets(all)), (std::vector<std::string>{"clip", "Clip", "Clip 2", "Clip 10", "b", "a"}));
    state.ordering = Ordering::name;
    EXPECT_EQ(names(state.filteredOrderedAssets(all)), (std::vector<std::string>{"a", "b", "clip", "Clip", "Clip 10", "Clip 2"}));
    state.ordering = Ordering::duration;
    EXPECT_EQ(names(state.filteredOrderedAssets(all)), (std::vector<std::string>{"Clip", "clip", "Clip 2", "a", "b", "Clip 10"}));
    state.ordering = Ordering::type;  // audio, image, lottie, sequence, text, video
    EXPECT_EQ(names(state.filteredOrderedAssets(all)), (std::vector<std::string>{"Clip", "Clip 2", "a", "b", "Clip 10", "clip"}));

    state.toggleTypeFilter(MediaKind::audio);
    EXPECT_EQ(names(state.filteredOrderedAssets(all)), std::vector<std::string>{"Clip"});
    state.toggleTypeFilter(MediaKind::audio);
    EXPECT_TRUE(state.typeFilter.empty());
    EXPECT_EQ(state.filteredOrderedAssets(all).size(), 6u);
}

TEST_F(LibraryState, SearchLooksThroughTheWholeLibraryAndFiltersOnlyMedia) {
    const std::string top = s().createFolder("Top", std::nullopt);
    const std::string mid = s().createFolder("Mid", top);
    const std::string deep = s().createFolder("My Libs", mid);
    const std::string library = s().createFolder("Library", std::nullopt);
    const std::string cafe = s().createFolder("Caf\u00E9", std::nullopt);
    const std::string intro1 = s().createFolder("Intro", std::nullopt);
    const std::string intro2 = s().createFolder("intro", std::nullopt);
    timelineNamed(0, "Old lib");
    add({item("v", MediaKind::video, 1, std::nullopt, "Final my clip 2"), item("w", MediaKind::video, 1, deep, "my-clip"),
         item("l", MediaKind::audio, 1, std::nullopt, "lib sound"), item("k", MediaKind::video, 1, std::nullopt, "liberty")});
    LibraryBrowserState state(s());
    state.searchQuery = "  lib ";
    EXPECT_TRUE(state.showsSearchResults());
    EXPECT_EQ(ids(state.searchResultTiles()), (std::vector<std::string>{"folder-" + library, "folder-" + deep,
                                                                         "timeline-" + s().timelines[0].id, "l", "k"}));
    state.typeFilter = {MediaKind::audio};
    EXPECT_EQ(ids(state.searchResultTiles()).back(), "l");
    state.typeFilter.clear();
    state.searchQuery = "my clip";
    EXPECT_EQ(ids(state.searchResultTiles()), std::vector<std::string>{"v"});
    state.searchQuery = "cafe";
    EXPECT_TRUE(state.searchResultTiles().empty());
    state.searchQuery = "caf\u00C9";
    EXPECT_EQ(ids(state.searchResultTiles()), std::vector<std::string>{"folder-" + cafe});
    state.searchQuery = "intro";
    EXPECT_EQ(ids(state.searchResultTiles()), (std::vector<std::string>{"folder-" + intro1, "folder-" + intro2}));
    state.searchQuery = " \n\t";
    EXPECT_FALSE(state.showsSearchResults());
}

TEST_F(LibraryState, EachBrowseStyleListsItsRunsInOrder) {
    const std::string alpha = s().createFolder("alpha", std::nullopt);
    const std::string beta = s().createFolder("Beta", std::nullopt);
    const std::string x = s().createFolder("x", alpha);
    timelineNamed(0, "Main");
    timelineNamed(1, "Inside", alpha);
    add({item("r1"), item("a1", MediaKind::video, 1, alpha), item("a2", MediaKind::audio, 1, alpha), item("x1", MediaKind::image, 1, x)});
    LibraryBrowserState state(s());
    const std::string main = "timeline-" + s().timelines[0].id, inside = "timeline-" + s().timelines[1].id;
    EXPECT_EQ(ids(state.flatStyleTiles()), (std::vector<std::string>{main, inside, "r1", "a1", "a2", "x1"}));
    state.enterFolder(alpha);
    EXPECT_EQ(ids(state.folderStyleTiles()), (std::vector<std::string>{"folder-" + x, inside, "a1", "a2"}));

    state.chooseBrowseStyle(BrowseStyle::grouped);
    state.searchQuery.clear();
    const auto sections = state.groupedSections();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].title, "Library");
    EXPECT_EQ(sections[1].title, "alpha");
    EXPECT_EQ(sections[2].title, "alpha / x");
    EXPECT_EQ(sections[3].title, "Beta");
    EXPECT_TRUE(sections[3].tiles.empty());
    state.foldedGroupKeys = {alpha};
    EXPECT_EQ(ids(state.shownTiles()), (std::vector<std::string>{main, "r1", "x1"}));
    state.revealAsset("a1");
    EXPECT_FALSE(state.foldedGroupKeys.count(alpha));
    EXPECT_EQ(s().libraryScrollTarget(), "a1");
    (void)beta;
}

TEST_F(LibraryState, RevealingAnItemClearsWhatHidesItAndAnUnknownIdChangesNothing) {
    const std::string a = s().createFolder("A", std::nullopt);
    add({item("v", MediaKind::video, 1, a)});
    LibraryBrowserState state(s());
    state.browseStyle = BrowseStyle::folder;
    state.typeFilter = {MediaKind::audio};
    state.searchQuery = "zzz";
    state.revealAsset("nope");
    EXPECT_EQ(state.searchQuery, "zzz");
    EXPECT_FALSE(s().libraryScrollTarget());
    state.revealAsset("v");
    EXPECT_TRUE(state.typeFilter.empty());
    EXPECT_EQ(state.searchQuery, "");
    EXPECT_EQ(state.currentFolderId, a);
    EXPECT_EQ(state.styleBeforeFolderDive, std::nullopt);
    EXPECT_EQ(s().libraryScrollTarget(), "v");
}

TEST(LibraryTileFacts, DurationsSizesAndAlertsReadAsTheCardShowsThem) {
    struct Case {
        MediaKind kind;
        double seconds;
        std::optional<int64_t> width, height;
        std::optional<std::string> detail, dimensions;
    } cases[] = {
        {MediaKind::video, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {MediaKind::video, 59.99, 1920, 1080, "00:59", "1920\u00D71080"},
        {MediaKind::video, 3600, std::nullopt, std::nullopt, "60:00", std::nullopt},
        {MediaKind::audio, 125.9, 640, 480, "02:05", std::nullopt},
        {MediaKind::audio, 6000, std::nullopt, std::nullopt, "100:00", std::nullopt},
        {MediaKind::video, INFINITY, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {MediaKind::image, 0, 0, 0, "0\u00D70", std::nullopt},
        {MediaKind::image, 0, 1920, 1080, "1920\u00D71080", "1920\u00D71080"},
    };
    for (const Case& c : cases) {
        auto a = item("a", c.kind, c.seconds);
        a->sourceWidth = c.width;
        a->sourceHeight = c.height;
        const auto facts = assetFacts(*a, false);
        EXPECT_EQ(facts.detail, c.detail) << c.seconds;
        EXPECT_EQ(facts.dimensions, c.dimensions) << c.seconds;
    }
    auto image = item("i", MediaKind::image);
    image->sourceWidth = 1920;
    image->sourceHeight = 1080;
    EXPECT_EQ(assetAccessibilityValue(*image, assetFacts(*image, false), false, true, true),
              "image, 1920\u00D71080, In the open timeline, Selected");
    auto offline = item("o");
    auto facts = assetFacts(*offline, true);
    EXPECT_EQ(facts.alert, "Offline");
    EXPECT_EQ(assetAccessibilityValue(*offline, facts, true, false, false), "Media offline, video, 00:01");
    offline->generationStatus = LibraryAsset::GenerationStage::generating;
    facts = assetFacts(*offline, true);
    EXPECT_EQ(facts.alert, std::nullopt);
    EXPECT_EQ(facts.status, "Generating\u2026");
    offline->generationStatus = LibraryAsset::GenerationStage::failed;
    facts = assetFacts(*offline, true);
    EXPECT_EQ(facts.alert, "Failed");
    EXPECT_EQ(facts.alertGlyph, "exclamationmark.circle.fill");

    EXPECT_EQ(folderItemCountText(0), "Empty");
    EXPECT_EQ(folderItemCountText(1), "1 item");
    EXPECT_EQ(folderItemCountText(12), "12 items");
    EXPECT_EQ(selectionCountText(3, 12), "3 of 12 selected");
    EXPECT_EQ(selectionDurationText(95.4), "01:35");
    EXPECT_EQ(selectionDurationText(3725), "62:05");
    EXPECT_EQ(selectionDurationText(0.3), "00:00");
    EXPECT_EQ(selectionDurationText(0), std::nullopt);
    EXPECT_EQ(mediaViewDescription(false, "Flat"), "Media view: Grid, Flat");
    LibraryTileFacts same;
    same.kind = "Image";
    same.detail = same.dimensions = "10\u00D710";
    EXPECT_EQ(scaffoldAccessibilityValue(same, true, true), "Image, 10\u00D710, Open in the sequence, Selected");
}

TEST_F(LibraryState, DragTextListsTheSelectionInLibraryOrderOnlyForASelectedItem) {
    add({item("a"), item("b"), item("c"), item("d")});
    s().selectedMediaAssetIds.set({"c", "a", "b", "gone"});
    const auto& all = s().libraryAssets();
    EXPECT_EQ(assetDragPayload(s(), *all[3]), "klavora-asset://d");
    EXPECT_EQ(assetDragCount(s(), *all[3]), 1u);
    EXPECT_EQ(assetDragPayload(s(), *all[1]), "klavora-asset://a\nklavora-asset://b\nklavora-asset://c");
    EXPECT_EQ(assetDragCount(s(), *all[1]), 4u);
    EXPECT_EQ(folderDragPayload("my folder"), "klavora-folder://my folder");
    EXPECT_EQ(timelineDragPayload("T1"), "klavora-timeline://T1");
}

TEST_F(LibraryState, DroppedTextMovesAssetsFoldersAndTimelinesEachAsItsOwnStep) {
    const std::string a = s().createFolder("A", std::nullopt);
    const std::string child = s().createFolder("Child", a);
    const std::string b = s().createFolder("B", std::nullopt);
    add({item("v")});
    const auto steps = f.undo->undoCount();

    // A folder onto its own descendant, and unknown lines, change nothing.
    applyDroppedPayload("klavora-folder://" + a + "\nhttps://example.com\nklavora-asset://nope", child, s());
    EXPECT_EQ(f.undo->undoCount(), steps);

    const std::string timeline = s().timelines[0].id;
    applyDroppedPayload("klavora-asset://v#1-2\n\nklavora-folder://" + a + "\nklavora-timeline://" + timeline, b, s());
    EXPECT_EQ(f.undo->undoCount(), steps + 3);
    EXPECT_EQ(f.undo->undoActionName(), "Move to Folder");
    EXPECT_EQ(s().libraryAssets()[0]->folderId, b);
    EXPECT_EQ(s().folderLookup(a)->parentFolderId, b);
    EXPECT_EQ(s().timelines[0].folderId, b);
    f.undo->undo();
    EXPECT_EQ(f.undo->undoActionName(), "Move Folder");

    // Onto the folder they are already in: no step.
    const auto now = f.undo->undoCount();
    applyDroppedPayload("klavora-asset://v", b, s());
    EXPECT_EQ(f.undo->undoCount(), now);
}

class LibraryDeletion : public LibraryState {
protected:
    std::vector<DeletionAlert> asked;
    bool answer = true;
    DeletionAsker ask() {
        return [this](const DeletionAlert& alert) {
            asked.push_back(alert);
            return answer;
        };
    }
    void useMedia(const std::string& assetId, int clips, std::size_t timeline = 0) {
        auto all = s().timelines;
        std::vector<Clip> placed;
        for (int i = 0; i < clips; ++i) {
            Clip clip = makeClip(assetId + std::to_string(i), i * 10, 10);
            clip.mediaRef = assetId;
            placed.push_back(clip);
        }
        all[timeline].tracks.push_back(makeTrack("track-" + assetId, placed));
        s().assignTimelines(all);
    }
};

TEST_F(LibraryDeletion, UnusedMediaGoesAtOnceAsOneUndoableStep) {
    add({item("a"), item("b")});
    s().selectedMediaAssetIds.set({"a", "b"});
    confirmLibraryDeletion(s(), {"a", "nope"}, {}, {}, ask());
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(s().libraryAssets().size(), 1u);
    EXPECT_EQ(s().selectedMediaAssetIds(), std::set<std::string>{"b"});
    EXPECT_EQ(f.undo->undoActionName(), "Delete Media");
    f.undo->undo();
    EXPECT_EQ(s().libraryAssets().size(), 2u);
    // Only ids that name nothing: nothing shown, nothing done.
    confirmLibraryDeletion(s(), {"nope"}, {"nofolder"}, {"notimeline"}, ask());
    EXPECT_TRUE(asked.empty());
}

TEST_F(LibraryDeletion, UsedMediaAndFolderContentsAskFirstWithTheClipCount) {
    const std::string top = s().createFolder("Top", std::nullopt);
    const std::string sub = s().createFolder("Sub", top);
    add({item("a"), item("deep", MediaKind::video, 1, sub)});
    useMedia("a", 3);
    useMedia("deep", 1);
    answer = false;
    confirmLibraryDeletion(s(), {"a"}, {}, {}, ask());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Delete library item?");
    EXPECT_EQ(asked[0].detail, "This also removes 3 clips that use the selected media or folder contents. You can undo this.");
    EXPECT_EQ(asked[0].confirmTitle, "Delete");
    EXPECT_EQ(s().libraryAssets().size(), 2u);

    answer = true;
    confirmLibraryDeletion(s(), {}, {top}, {}, ask());
    EXPECT_EQ(asked[1].detail, "This also removes 1 clip that use the selected media or folder contents. You can undo this.");
    EXPECT_TRUE(s().libraryFolders().empty());
    EXPECT_EQ(f.undo->undoActionName(), "Delete Folder");
}

TEST_F(LibraryDeletion, TimelinesNeedOneLeftAndNestedClipsAreNamed) {
    timelineNamed(1, "Second");
    const std::string first = s().timelines[0].id, second = s().timelines[1].id;
    add({item("a")});
    // The first timeline nests the second twice.
    useMedia(second, 2, 0);
    confirmLibraryDeletion(s(), {"a"}, {}, {first, second}, ask());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(s().mediaPanelToast, (LibraryToast{LibraryToast::Kind::warning, kNoTimelineLeftNotice}));
    EXPECT_EQ(s().timelines.size(), 2u);
    EXPECT_EQ(s().libraryAssets().size(), 1u);

    confirmLibraryDeletion(s(), {}, {}, {second}, ask());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Remove timeline?");
    EXPECT_EQ(asked[0].confirmTitle, "Remove");
    EXPECT_EQ(asked[0].detail,
              "The selected timelines and all their clips will be removed. Other timelines nest the selected timelines; "
              "those nested clips will render black. You can undo this.");
    EXPECT_EQ(s().timelines.size(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Remove Timeline");
}

TEST_F(LibraryDeletion, AMixedRequestCountsEveryItemAndIsNamedLibraryItems) {
    timelineNamed(1, "Second");
    add({item("a")});
    confirmLibraryDeletion(s(), {"a"}, {}, {s().timelines[1].id}, ask());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Delete 2 library items?");
    EXPECT_EQ(asked[0].confirmTitle, "Delete");
    EXPECT_EQ(f.undo->undoActionName(), "Delete Library Items");
    EXPECT_TRUE(s().libraryAssets().empty());
    EXPECT_EQ(s().timelines.size(), 1u);
}

TEST_F(LibraryDeletion, WhatVanishedWhileTheAlertWasUpIsLeftOutOfTheStep) {
    add({item("a"), item("b")});
    useMedia("a", 1);
    confirmLibraryDeletion(s(), {"a", "b"}, {}, {}, [this](const DeletionAlert&) {
        s().deleteMediaAssets({"b"});  // deleted elsewhere meanwhile
        return true;
    });
    EXPECT_TRUE(s().libraryAssets().empty());
    EXPECT_EQ(f.undo->undoActionName(), "Delete Media");
}

}  // namespace
}  // namespace klavora::editor::libraryui
