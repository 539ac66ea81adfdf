#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

class EditorSessionShots : public ::testing::Test {
protected:
    void SetUp() override {
        s().assignMediaManifest(nlohmann::json{
            {"version", 2},
            {"entries",
             {{{"id", "m-v"}, {"type", "video"}, {"folderId", "F"}}, {{"id", "alt"}, {"type", "video"}},
              {{"id", "sound"}, {"type", "audio"}}}},
            {"folders", nlohmann::json::array()}});
        auto asset = [](const std::string& id, MediaKind kind) {
            auto a = std::make_shared<LibraryAsset>();
            a->id = id;
            a->type = kind;
            return a;
        };
        s().setMediaAssets({asset("m-v", MediaKind::video), asset("alt", MediaKind::video), asset("sound", MediaKind::audio)});
        Clip title = makeClip("title", 10, 10, MediaKind::text);
        Clip video = makeClip("v", 0, 10);
        video.mediaRef = "m-v";
        auto all = s().timelines;
        all[0].tracks = {makeTrack("v1", {video, title})};
        s().assignTimelines(all);
    }
    EditorSession& s() { return *f.session; }
    std::string refusal(const std::function<void()>& action) {
        try {
            action();
        } catch (const ShotCatalogIssue& issue) {
            return issue.message();
        }
        return "accepted";
    }
    SessionFixture f;
};

TEST_F(EditorSessionShots, CreateEditAndUndo) {
    EXPECT_EQ(refusal([&] { s().createShot("A", "", "title"); }),
              "Choose a media clip in the active timeline to create a shot.");
    EXPECT_EQ(refusal([&] { s().createShot("two\nlines", "", "v"); }), "Name the shot with 1 to 80 characters on one line.");
    EXPECT_EQ(refusal([&] { s().createShot(std::string(81, 'x'), "", "v"); }),
              "Name the shot with 1 to 80 characters on one line.");
    const std::string id = s().createShot("  Opening ", "Wide", "v");
    auto catalog = s().currentShotCatalog();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->shots.at(0).name, "Opening");
    EXPECT_EQ(catalog->shots.at(0).takeAssetIds, std::vector<std::string>{"m-v"});
    EXPECT_FALSE(catalog->sources.at("m-v").asset.contains("folderId"));
    EXPECT_GE(s().minimumProjectFormat, 5);
    EXPECT_EQ(f.undo->undoActionName(), "Add Shot");
    EXPECT_EQ(refusal([&] { s().createShot("B", "", "v"); }),
              "That clip already has a shot. Select its existing shot to edit the notes or takes.");

    const auto steps = f.undo->undoCount();
    s().updateShotNotes(id, "Opening", "Wide", EditorSession::ShotNotesBaseline{id, "Opening", "Wide"});
    EXPECT_EQ(f.undo->undoCount(), steps);  // unchanged
    EXPECT_EQ(refusal([&] { s().updateShotNotes(id, "New", "x", EditorSession::ShotNotesBaseline{id, "Old", "Wide"}); }),
              "These notes changed elsewhere. Reload the saved notes before saving this draft.");
    EXPECT_EQ(refusal([&] { s().updateShotNotes(id, "New", std::string(4097, 'n'), std::nullopt); }),
              "The shot notes contain an invalid name, clip link or take.");
    s().updateShotNotes(id, "Renamed", "Close", std::nullopt);
    EXPECT_EQ(s().currentShotCatalog()->shots[0].name, "Renamed");
    f.undo->undo();
    EXPECT_EQ(s().currentShotCatalog()->shots[0].name, "Opening");
    f.undo->undo();
    EXPECT_FALSE(s().currentShotCatalog());
    EXPECT_EQ(s().shotCatalogToSave(), ShotCatalog{});  // the format stays raised
}

TEST_F(EditorSessionShots, TakesFollowTheShotsKind) {
    const std::string id = s().createShot("Shot", "", "v");
    EXPECT_EQ(refusal([&] { s().addTake(id, "sound"); }), "Choose video media as a take for this shot.");
    EXPECT_EQ(refusal([&] { s().addTake(id, "unknown"); }), "Choose a take from this project's media library.");
    s().addTake(id, "alt");
    const auto steps = f.undo->undoCount();
    s().addTake(id, "alt");  // already listed
    EXPECT_EQ(f.undo->undoCount(), steps);
    EXPECT_EQ(s().currentShotCatalog()->sources.size(), 2u);
    s().removeTake(id, "alt");
    EXPECT_EQ(s().currentShotCatalog()->sources.size(), 1u);

    // With its clip gone, the shot keeps the kind of its first recorded take.
    s().editTimelinesInPlace([](std::vector<Timeline>& all) { all[0].tracks[0].clips.erase(all[0].tracks[0].clips.begin()); });
    s().addTake(id, "alt");
    s().removeTake(id, "alt");
    s().removeTake(id, "m-v");
    EXPECT_EQ(refusal([&] { s().addTake(id, "alt"); }),
              "This shot's clip is unavailable and it keeps no takes, so the kind of media that fits is unknown. "
              "Restore the clip before adding takes.");
    s().deleteShot(id);
    EXPECT_TRUE(s().currentShotCatalog()->shots.empty());
    EXPECT_EQ(refusal([&] { s().deleteShot(id); }), "That shot no longer exists.");
}

TEST_F(EditorSessionShots, UnreadableNotesFreezeTheCatalogue) {
    s().shotCatalogLoadError = "Saved shot notes are missing or unreadable. The original file is preserved.";
    EXPECT_EQ(refusal([&] { s().createShot("Shot", "", "v"); }),
              "The saved shot notes could not be read. Their original file is kept; restore it or use a compatible "
              "editor before changing these notes.");
    EXPECT_FALSE(s().shotCatalogToSave());
    s().shotCatalogLoadError.reset();
    EXPECT_FALSE(s().shotCatalogToSave());  // format 4, no notes
}

} // namespace
} // namespace klavora::editor
