#include "KlavoraEditor/agent/tools/AgentLibraryFolderPaths.h"
#include "KlavoraEditor/agent/tools/tests/AgentToolsTestSupport.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/foundation/undo_manager.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using toolstest::ToolsProject;
namespace paths = AgentLibraryFolderPaths;

TEST(MediaOrganize, CreatesFilesRenamesAndDeletesAsOneStep) {
    ToolsProject p;
    p.addImage("logo");
    p.addImage("still");
    p.addSound("song", 1);
    ToolsProject::replyJson(p.call("clips_place", {{"entries", {{{"mediaRef", "song"}, {"startFrame", 0}}}}}));
    ToolsProject::replyJson(p.call("media_organize", {{"createFolders", {"Brand"}}}));
    const auto libraryBefore = p.session().libraryAssets().size();
    const auto foldersBefore = p.session().libraryFolders();

    auto reply = ToolsProject::replyJson(p.call(
        "media_organize", {{"moves", {{{"items", {"logo", "logo"}}, {"into", "Brand/Marks"}}, {{"items", {"tl-2"}}, {"into", "Brand"}}}},
                           {"renames", {{{"item", "still"}, {"name", "Poster"}}, {{"item", "Brand"}, {"name", "Brand Kit"}}}},
                           {"deletes", {"song"}}}));
    EXPECT_EQ(reply["createdFolders"], json({"Brand/Marks"}));
    EXPECT_EQ(reply["moved"], 3);
    EXPECT_EQ(reply["renamed"], 2);
    EXPECT_EQ(reply["deleted"], json({{"assets", 1}}));
    EXPECT_EQ(reply["clipsRemoved"], 1);
    const auto marks = paths::resolveFolderPath(p.session(), "Brand Kit/Marks");
    ASSERT_TRUE(marks);
    EXPECT_EQ(p.session().mediaAssetsById().at("logo")->folderId, marks);
    EXPECT_EQ(p.session().mediaAssetsById().at("still")->name, "Poster");
    EXPECT_FALSE(p.session().mediaAssetsById().count("song"));
    EXPECT_EQ(p.project.document->undoManager().undoActionName(), "Agent: Organize Library");

    EXPECT_FALSE(p.call("undo").isError);
    EXPECT_EQ(p.session().libraryAssets().size(), libraryBefore);
    EXPECT_EQ(p.session().libraryFolders(), foldersBefore);
    EXPECT_EQ(p.session().mediaAssetsById().at("still")->name, "still");
}

TEST(MediaOrganize, RefusalsComeBeforeAnyChange) {
    ToolsProject p;
    p.addImage("logo");
    ToolsProject::replyJson(p.call("media_organize", {{"createFolders", {"A/B", "Raw", "Other/Raw"}}}));
    const auto folders = p.session().libraryFolders();
    const std::vector<std::pair<json, std::string>> cases = {
        {json::object(), "media_organize has nothing to do. Send createFolders, moves, renames, or deletes."},
        {json{{"createFolders", json::array()}, {"deletes", json::array()}},
         "media_organize has nothing to do. Send createFolders, moves, renames, or deletes."},
        {json{{"moves", json::array()}}, "media_organize.moves takes an array with at least one entry."},
        {json{{"moves", {{{"into", "A"}}}}}, "moves[0] needs items: the asset ids, timeline ids, or folder paths to move."},
        {json{{"moves", {{{"items", {"a"}}, {"into", "A/B"}}}}}, "Folder 'a' cannot go inside itself or one of its own subfolders."},
        {json{{"deletes", {"ghost"}}},
         "deletes: 'ghost' names no asset, timeline, or folder. The library's folders: A, A/B, Other, Other/Raw, Raw"},
        {json{{"deletes", {"tl-1", "tl-2"}}}, "Keep at least one timeline in the project."},
        {json{{"deletes", {"A"}}, {"moves", {{{"items", {"logo"}}, {"into", "A/B/C"}}}}},
         "Nothing can move into 'A/B/C': the same call deletes that folder."},
        {json{{"moves", {{{"items", {"Other/Raw"}}}}}},
         "This call would leave two folders named 'Raw' side by side. Choose a name not already in use there."},
        // The folder found taken in library order names the clash.
        {json{{"renames", {{{"item", "A"}, {"name", "raw"}}}}},
         "This call would leave two folders named 'Raw' side by side. Choose a name not already in use there."},
        {json{{"renames", {{{"item", "A"}, {"name", " A"}}}}},
         "renames[0]: a folder name is one segment: not empty, no '/', and no spaces at either end."},
        {json{{"renames", {{{"item", "A"}}}}}, "name is required."},
    };
    for (const auto& [arguments, message] : cases) {
        const auto reply = p.call("media_organize", arguments);
        EXPECT_TRUE(reply.isError) << arguments.dump();
        EXPECT_EQ(reply.firstText(), message) << arguments.dump();
    }
    EXPECT_EQ(p.session().libraryFolders(), folders);
    // Two folders of one name already side by side stay accepted while the call leaves them alone.
    EXPECT_FALSE(p.call("media_organize", {{"renames", {{{"item", "A"}, {"name", "a"}}}}}).isError);
}

}  // namespace
}  // namespace klavora::editor
