// Derivations of a session over real media: reversed clips, freeze frames, the current frame saved
// to a file and to the library, colour mattes and pasted images, each with its refusals and undo.
#include "KlavoraEditor/engine/clipops/DerivedMediaBinding.h"
#include "KlavoraEditor/engine/clipops/tests/DerivationTestProject.h"
#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;
using test_support::messageOf;

class ClipDerivation : public SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        const auto made = test_support::makeDerivationProject(s(), dir.path(), 10, 20);
        project = made.package;
        movie = made.movie;
        undo->removeAllActions();
    }
    EditorSession& s() { return *session; }
    const Clip& clip(std::size_t track) { return s().activeTimeline().tracks[track].clips[0]; }

    template <class R>
    void await(Outcome<R>& outcome) {
        ASSERT_TRUE(clock.pumpUntil([&] { return outcome.done; }));
    }
    template <class Call>
    std::string refusal(Call call) {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    testsupport::TempDir dir;
    fs::path project;
    fs::path movie;
};

TEST_F(ClipDerivation, ReversingAPictureWithItsSoundMakesOneCopyAndMirrorsBoth) {
    const Timeline before = s().activeTimeline();
    Outcome<std::vector<std::string>> outcome;
    s().reverseClips({"p"}, true, std::nullopt, outcome.capture());
    await(outcome);
    ASSERT_FALSE(outcome.error) << messageOf(outcome.error);
    EXPECT_EQ(*outcome.result, (std::vector<std::string>{"p", "s"}));
    EXPECT_EQ(undo->undoActionName(), "Reverse 2 Clips");
    ASSERT_EQ(s().libraryAssets().size(), 2u);
    const auto& reversed = *s().libraryAssets()[1];
    EXPECT_EQ(reversed.name, "Movie Reversed");
    EXPECT_EQ(reversed.url.parent_path(), project / "media");
    EXPECT_EQ(reversed.url.filename().string().rfind("reversed-", 0), 0u);
    EXPECT_EQ(clip(0).mediaRef, reversed.id);
    EXPECT_EQ(clip(1).mediaRef, reversed.id);
    EXPECT_EQ(clip(0).trimStartFrame, 20);  // 60 frames: the shown 10...40 becomes 20...50
    EXPECT_EQ(clip(0).trimEndFrame, 10);
    EXPECT_EQ(clip(0).startFrame, 0);
    for (const auto& entry : fs::directory_iterator(project / "media"))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
    undo->undo();
    EXPECT_EQ(s().activeTimeline(), before);
    EXPECT_EQ(s().libraryAssets().size(), 1u);
}

TEST_F(ClipDerivation, ReverseRefusalsComeBeforeAnyWork) {
    EXPECT_EQ(refusal([&] { s().reverseClips({}, true, std::nullopt, {}); }), "Select the clips to reverse.");
    Timeline withTitle = s().activeTimeline();
    withTitle.tracks[0].clips.push_back(makeClip("title", 40, 10, MediaKind::text));
    s().assignTimelines({withTitle});
    EXPECT_EQ(refusal([&] { s().reverseClips({"title"}, true, std::nullopt, {}); }),
              "Reverse works with video and audio clips. Open a nested timeline to reverse the clips inside it.");
    s().mediaAssetsById().at("M")->generationStatus = LibraryAsset::GenerationStage::generating;
    EXPECT_EQ(refusal([&] { s().reverseClips({"p"}, false, std::nullopt, {}); }),
              "Some selected media is unavailable. Relink it before reversing.");
    s().setProjectURL(std::nullopt);
    EXPECT_EQ(refusal([&] { s().reverseClips({"p"}, false, std::nullopt, {}); }), "Save the project before reversing clips.");
    EXPECT_FALSE(s().clipDerivation.isRunning());

    s().setProjectURL(project);
    s().mediaAssetsById().at("M")->generationStatus = LibraryAsset::GenerationStage::none;
    Timeline tooLong = s().activeTimeline();
    tooLong.tracks[0].clips[0].trimStartFrame = 50;  // 50 + 30 frames of a 60-frame source
    s().assignTimelines({tooLong});
    Outcome<std::vector<std::string>> outcome;
    s().reverseClips({"p"}, false, std::nullopt, outcome.capture());
    await(outcome);
    EXPECT_EQ(messageOf(outcome.error), "The clip extends past its source. Relink or trim it before reversing.");
    EXPECT_EQ(s().libraryAssets().size(), 1u);
}

TEST_F(ClipDerivation, AnEditDuringTheRunMakesTheCommitRefuse) {
    Outcome<std::vector<std::string>> outcome;
    s().reverseClips({"p"}, false, std::nullopt, outcome.capture());
    s().selectedClipIds.set({"s"});  // the selection changes while the copy is made
    await(outcome);
    EXPECT_EQ(messageOf(outcome.error),
              "The project or selection changed while the media was being prepared. No clips were changed.");
    EXPECT_EQ(s().libraryAssets().size(), 1u);
    EXPECT_EQ(s().clipDerivation.lastError(),
              std::optional<std::string>("The project or selection changed while the media was being prepared. No clips were changed."));
}

TEST_F(ClipDerivation, ClosingTheProjectDuringARunStillAnswersTheCaller) {
    Outcome<std::vector<std::string>> outcome;
    s().reverseClips({"p"}, false, std::nullopt, outcome.capture());
    session.reset();
    await(outcome);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(messageOf(outcome.error), "The project closed before this operation finished.");
}

TEST_F(ClipDerivation, AFreezeFrameShowsOneFrameForTheWholeClipAndDropsItsSound) {
    s().selectedClipIds.set({"p", "s"});
    s().setCurrentFrame(15);
    ASSERT_EQ(s().singleSelectedVideoClip()->id, "p");
    ASSERT_TRUE(s().canFreezeFrame());
    const Timeline before = s().activeTimeline();
    Outcome<std::string> outcome;
    s().freezeFrame("p", 15, "Freeze Frame", outcome.capture());
    await(outcome);
    ASSERT_FALSE(outcome.error) << messageOf(outcome.error);
    EXPECT_EQ(undo->undoActionName(), "Freeze Frame");
    const auto& still = *s().mediaAssetsById().at(*outcome.result);
    EXPECT_EQ(still.name, "Movie Freeze Frame");
    EXPECT_EQ(still.type, MediaKind::image);
    EXPECT_EQ(still.sourceWidth, 160);
    EXPECT_EQ(clip(0).mediaRef, still.id);
    EXPECT_EQ(clip(0).mediaType, MediaKind::image);
    EXPECT_EQ(clip(0).durationFrames, 30);
    EXPECT_FALSE(clip(0).linkGroupId);
    EXPECT_TRUE(s().activeTimeline().tracks[1].clips.empty());
    EXPECT_EQ(s().selectedClipIds(), std::set<std::string>{"p"});
    undo->undo();
    EXPECT_EQ(s().activeTimeline(), before);
    EXPECT_EQ(s().selectedClipIds(), (std::set<std::string>{"p", "s"}));

    EXPECT_EQ(refusal([&] { s().freezeFrame("p", 30, "Freeze Frame", {}); }),
              "Place the playhead inside one selected video clip to freeze that frame.");
    EXPECT_EQ(refusal([&] { s().freezeFrame("gone", 3, "Freeze Frame", {}); }), "The selected clip no longer exists.");
    s().setProjectURL(std::nullopt);
    EXPECT_EQ(refusal([&] { s().freezeFrame("gone", 3, "Freeze Frame", {}); }),
              "Save the project before creating a freeze frame.");
}

TEST_F(ClipDerivation, TheCurrentFrameIsSavedOutsidePackagesAndNeverOverAnOpenProjectsFile) {
    const fs::path target = dir.path() / "out" / "Frame.PNG";
    s().setCurrentFrame(500);  // past the end: the last frame
    Outcome<CapturedFrameResult> outcome;
    s().saveCurrentFrame(target, false, outcome.capture());
    await(outcome);
    ASSERT_FALSE(outcome.error) << messageOf(outcome.error);
    EXPECT_EQ(outcome.result->frame, 29);
    EXPECT_EQ(outcome.result->width, 160);
    EXPECT_TRUE(fs::exists(target));
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        EXPECT_EQ(entry.path().filename(), "Frame.PNG");

    EXPECT_EQ(refusal([&] { s().validateFrameDestination(target, false); }),
              "A file already exists at that location. Choose another filename or allow replacement.");
    EXPECT_EQ(refusal([&] { s().validateFrameDestination(dir.path() / "a.jpg", true); }),
              "Choose a PNG image file for this frame.");
    EXPECT_EQ(refusal([&] { s().validateFrameDestination(dir.path() / "X.KLPROJECT" / "a.png", true); }),
              "Save the image outside a project package.");
    fs::create_directory_symlink(project, dir.path() / "link");
    EXPECT_EQ(refusal([&] { s().validateFrameDestination(dir.path() / "link" / "a.png", true); }),
              "Save the image outside a project package.");
    EditorSession other(false, defaults);
    auto image = std::make_shared<LibraryAsset>();
    image->id = "I";
    image->url = dir.path() / "used.png";
    std::ofstream(image->url) << "x";
    other.setMediaAssets({image});
    s().openProjectSessions = [&] { return std::vector<const EditorSession*>{&other}; };
    EXPECT_EQ(refusal([&] { s().validateFrameDestination(dir.path() / "used.png", true); }),
              "That image is used by an open project. Choose a different filename.");

    Timeline empty;
    empty.id = "E";
    s().assignTimelines({empty});
    EXPECT_FALSE(s().canSaveCurrentFrame());
    EXPECT_EQ(refusal([&] { s().currentFrameCapture(); }), "The timeline has no frame to save.");
}

TEST_F(ClipDerivation, AFrameSavedToTheLibraryIsOneUndoableItem) {
    const std::string folder = s().createFolder("Stills", std::nullopt);
    s().mediaPanelCurrentFolderId.set(folder);
    s().setCurrentFrame(12);
    undo->removeAllActions();
    s().saveFrameToLibrary();
    ASSERT_TRUE(clock.pumpUntil([&] { return s().libraryAssets().size() == 2 && !s().clipDerivation.isRunning(); }));
    const auto& frame = *s().libraryAssets()[1];
    EXPECT_EQ(frame.name, "Frame 12");
    EXPECT_EQ(frame.folderId, folder);
    EXPECT_EQ(frame.url.parent_path(), project / "media");
    EXPECT_EQ(undo->undoActionName(), "Save Frame to Library");
    undo->undo();
    EXPECT_EQ(s().libraryAssets().size(), 1u);
    EXPECT_TRUE(fs::exists(frame.url));  // the file stays

    Timeline empty;
    empty.id = "E";
    s().assignTimelines({empty});
    s().saveFrameToLibrary();
    EXPECT_EQ(s().mediaPanelToast->message, "The timeline has no frame to save.");
}

TEST_F(ClipDerivation, MattesAreSizedFromTheCanvasAndRefusedForAStaleRevision) {
    Outcome<std::shared_ptr<LibraryAsset>> made;
    s().createMatte("#FF8800", MatteAspect::project, std::nullopt, std::nullopt, std::nullopt, made.capture());
    await(made);
    ASSERT_FALSE(made.error) << messageOf(made.error);
    EXPECT_EQ((*made.result)->name, "Solid Color \u00B7 160\u00D790");
    EXPECT_EQ((*made.result)->url.parent_path(), project / "media");
    ASSERT_TRUE(clock.pumpUntil([&] { return (*made.result)->sourceWidth.has_value(); }));
    EXPECT_EQ((*made.result)->sourceWidth, 160);

    Outcome<std::shared_ptr<LibraryAsset>> stale;
    s().createMatte("#000", MatteAspect::oneOne, std::nullopt, std::nullopt, s().projectRevision - 1, stale.capture());
    await(stale);
    EXPECT_EQ(messageOf(stale.error), "media_import: the project moved while the matte was being created. Current revision is " +
                                          std::to_string(s().projectRevision) + ". Re-read the project and retry.");
    std::size_t mattes = 0;
    for (const auto& entry : fs::directory_iterator(project / "media")) mattes += entry.path().filename().string().rfind("matte-", 0) == 0;
    EXPECT_EQ(mattes, 1u);
    EXPECT_THROW(s().createMatte("not a colour", MatteAspect::oneOne, std::nullopt, std::nullopt, std::nullopt, {}),
                 std::runtime_error);
}

TEST_F(ClipDerivation, PastedImagesAreStoredInThePackageAndImported) {
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=32x32", "-frames:v", "1",
                             (dir.path() / "still.png").string()});
    std::ifstream png(dir.path() / "still.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    std::shared_ptr<LibraryAsset> pasted;
    bool done = false;
    s().intakePastedImage(bytes, "png", [&](std::shared_ptr<LibraryAsset> asset) {
        pasted = asset;
        done = true;
    });
    ASSERT_TRUE(clock.pumpUntil([&] { return done; }));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->url.parent_path(), project / "media");
    EXPECT_EQ(pasted->url.filename().string().rfind("pasted-", 0), 0u);

    done = false;
    s().intakePastedImage("text", "txt", [&](std::shared_ptr<LibraryAsset> asset) {
        pasted = asset;
        done = true;
    });
    ASSERT_TRUE(clock.pumpUntil([&] { return done; }));
    EXPECT_FALSE(pasted);  // written, then refused as not media
}

} // namespace
} // namespace klavora::editor
