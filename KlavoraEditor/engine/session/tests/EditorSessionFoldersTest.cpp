#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

std::shared_ptr<LibraryAsset> asset(const std::string& id, std::optional<std::string> folder) {
    auto a = std::make_shared<LibraryAsset>();
    a->id = id;
    a->url = "/media/" + id + ".mov";
    a->folderId = std::move(folder);
    return a;
}

class EditorSessionFolders : public ::testing::Test {
protected:
    EditorSession& s() { return *f.session; }
    SessionFixture f;
};

TEST_F(EditorSessionFolders, DeletingAFolderTakesItsTreeAndUndoBringsItAllBack) {
    const std::string top = s().createFolder("Top", std::nullopt);
    const std::string sub = s().createFolder("Sub", top);
    const std::string other = s().createFolder("Other", std::nullopt);
    s().setMediaAssets({asset("inside", sub), asset("outside", std::nullopt)});
    nlohmann::json manifest = *s().mediaManifest;
    manifest["entries"] = {{{"id", "inside"}, {"folderId", sub}}, {{"id", "outside"}}};
    s().assignMediaManifest(manifest);
    auto all = s().timelines;
    Clip uses = makeClip("uses", 0, 10);
    uses.mediaRef = "inside";
    Clip keeps = makeClip("keeps", 10, 10);
    keeps.mediaRef = "outside";
    all[0].tracks = {makeTrack("v1", {uses, keeps})};
    all[0].folderId = sub;
    s().assignTimelines(all);
    s().selectedClipIds.set({"uses", "keeps"});
    s().previewTabs.set({StageTab{}, StageTab{StageTab::MediaAsset{"inside", "inside", MediaKind::video}}});
    s().activePreviewTabId.set("media_inside");
    s().previewTabHistory.set({"stage.sequence", "media_inside"});
    s().previewTabHistoryIndex.set(1);
    const auto before = s().librarySelectionSnapshot();
    const auto steps = f.undo->undoCount();

    s().deleteFolder(top);
    EXPECT_EQ(s().libraryFolders().size(), 1u);
    EXPECT_EQ(s().libraryFolders()[0].id, other);
    ASSERT_EQ(s().libraryAssets().size(), 1u);
    EXPECT_EQ(s().libraryAssets()[0]->id, "outside");
    EXPECT_EQ((*s().mediaManifest)["entries"].size(), 1u);
    EXPECT_EQ(s().activeTimeline().tracks[0].clips.size(), 1u);
    EXPECT_FALSE(s().activeTimeline().folderId);
    EXPECT_EQ(s().selectedClipIds(), std::set<std::string>{"keeps"});
    EXPECT_EQ(s().activePreviewTabId(), "stage.sequence");
    EXPECT_EQ(f.undo->undoCount(), steps + 1);
    EXPECT_EQ(f.undo->undoActionName(), "Delete Folder");

    f.undo->undo();
    const auto restored = s().librarySelectionSnapshot();
    EXPECT_EQ(restored.timelines, before.timelines);
    EXPECT_EQ(restored.mediaManifest, before.mediaManifest);
    EXPECT_EQ(restored.mediaAssets, before.mediaAssets);
    EXPECT_EQ(restored.selection.clipIds, before.selection.clipIds);
    EXPECT_EQ(restored.preview.activeTabId, "media_inside");
    f.undo->redo();
    EXPECT_EQ(s().libraryFolders().size(), 1u);
}

TEST_F(EditorSessionFolders, CreateUndoDeletesAndRenameToSameNameRecordsNothing) {
    const std::string id = s().createFolder("New Folder", std::nullopt);
    EXPECT_EQ(f.undo->undoActionName(), "New Folder");
    f.undo->undo();
    EXPECT_TRUE(s().libraryFolders().empty());
    EXPECT_EQ(f.undo->redoActionName(), "Delete Folder");
    f.undo->redo();
    ASSERT_EQ(s().libraryFolders().size(), 1u);
    EXPECT_EQ(s().libraryFolders()[0].id, id);

    const auto steps = f.undo->undoCount();
    s().renameFolder(id, "New Folder");
    EXPECT_EQ(f.undo->undoCount(), steps);
    s().renameFolder(id, "Renamed");
    EXPECT_EQ(s().folderLookup(id)->name, "Renamed");
    f.undo->undo();
    EXPECT_EQ(s().folderLookup(id)->name, "New Folder");
    const auto revision = s().projectRevision;
    s().deleteFolders({"no-such-folder"});
    EXPECT_EQ(s().projectRevision, revision);
}

TEST_F(EditorSessionFolders, MovesRecordOneStepForWhatMoved) {
    const std::string a = s().createFolder("A", std::nullopt);
    s().setMediaAssets({asset("x", a), asset("y", std::nullopt), asset("z", std::nullopt)});
    const auto steps = f.undo->undoCount();
    s().moveLibraryItems({"x"}, a, LibraryItemKind::asset, "Move to Folder");
    EXPECT_EQ(f.undo->undoCount(), steps);
    s().moveLibraryItems({"x", "y", "missing"}, a, LibraryItemKind::asset, "Move to Folder");
    EXPECT_EQ(f.undo->undoCount(), steps + 1);
    EXPECT_EQ(s().assetsInFolder(a).size(), 2u);
    f.undo->undo();
    EXPECT_EQ(s().assetsInFolder(a).size(), 1u);
    EXPECT_EQ(s().assetsInFolder(std::nullopt).size(), 2u);

    s().moveLibraryItems({s().activeTimelineId}, a, LibraryItemKind::timeline, "Move to Folder");
    EXPECT_EQ(s().activeTimeline().folderId, a);
}

TEST_F(EditorSessionFolders, SwitchingTimelinesKeepsViewStateAndOpensTabs) {
    auto all = s().timelines;
    Timeline second;
    second.id = "second";
    all.push_back(second);
    s().assignTimelines(all);
    const std::string first = s().activeTimelineId;
    s().setCurrentFrame(12);
    s().zoomScale.set(5);
    s().switchToTimeline("second");
    EXPECT_EQ(s().activeTimelineId, "second");
    EXPECT_EQ(s().openTimelineIds, (std::vector<std::string>{first, "second"}));
    EXPECT_EQ(s().liveViewStates.at(first), (SequenceSurfaceState{12, 5, 0}));
    s().switchToTimeline("unknown");
    EXPECT_EQ(s().activeTimelineId, "second");
}

TEST_F(EditorSessionFolders, TreeQueriesSurviveCyclesAndSortByName) {
    const std::vector<LibraryFolder> folders = {{"1", "b", std::nullopt}, {"2", "B", std::nullopt},
                                                {"3", "a", std::nullopt}, {"4", "child", "1"},
                                                {"5", "grand", "4"},    {"6", "loop", "7"},
                                                {"7", "loop2", "6"}};
    const auto index = EditorSession::folderTreeIndex(folders);
    EXPECT_EQ(EditorSession::folderTreeCollect({"1"}, index.children), (std::set<std::string>{"1", "4", "5"}));
    EXPECT_EQ(EditorSession::folderTreeCollect({"6"}, index.children), (std::set<std::string>{"6", "7"}));
    const auto chain = EditorSession::folderAncestry("5", index.byId);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain.front().id, "1");
    EXPECT_EQ(EditorSession::folderAncestry("6", index.byId).size(), 2u);
    EXPECT_FALSE(EditorSession::canMoveFolder("1", index, std::string("5")));
    EXPECT_FALSE(EditorSession::canMoveFolder("1", index, std::string("1")));
    EXPECT_TRUE(EditorSession::canMoveFolder("5", index, std::nullopt));
    EXPECT_TRUE(EditorSession::canMoveFolder("5", index, std::string("2")));
    EXPECT_FALSE(EditorSession::canMoveFolder("missing", index, std::nullopt));

    nlohmann::json manifest = *s().mediaManifest;
    manifest["folders"] = nlohmann::json::array();
    for (const auto& folder : folders) {
        nlohmann::json json = {{"id", folder.id}, {"name", folder.name}};
        if (folder.parentFolderId) json["parentFolderId"] = *folder.parentFolderId;
        manifest["folders"].push_back(json);
    }
    s().assignMediaManifest(manifest);
    const auto roots = s().childFolders(std::nullopt);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].name, "a");
    EXPECT_EQ(roots[1].name, "b");  // equal to "B" case-insensitively: manifest order
    EXPECT_EQ(roots[2].name, "B");
}

} // namespace
} // namespace klavora::editor
