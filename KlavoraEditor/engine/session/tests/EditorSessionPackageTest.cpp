// Timeline edits of a session over a real project package: saved by the document and read back.
#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

EditorSession& editorSession(ProjectDocument& document) { return static_cast<EditorSession&>(document.sessionModel()); }

TEST(EditorSessionPackage, TheTimelineSetAndItsViewStatesSurviveASaveAndReopen) {
    documenttest::ensureApplication();
    documenttest::PrivateHome home;
    const fs::path package = home / "Cut.klproject";
    PackageSnapshot snapshot;
    snapshot.timeline = ProjectFormat::encode(packagetest::sampleProject());
    ProjectPackageStore::save(snapshot, package);
    auto defaults = std::make_shared<MemoryUserDefaults>();

    ProjectDocument document(std::make_unique<EditorSession>(false, defaults));
    std::exception_ptr error;
    ASSERT_TRUE(document.readFromURL(package, &error));
    document.materializeForEditing();
    EditorSession& s = editorSession(document);
    ASSERT_EQ(s.activeTimelineId, "T1");

    s.renameTimeline("T2", " Second cut ");
    auto copy = s.duplicateTimeline("T1", true);
    ASSERT_TRUE(copy.has_value());
    s.removeTracks({s.activeTimeline().tracks[1].id});  // the copy's audio track
    const std::size_t textTrack = s.addTrack(MediaKind::text, 0);
    s.setTrackHeight(static_cast<int64_t>(textTrack), 90);
    s.setCurrentFrame(20);
    s.zoomScale.set(2.0);
    s.timelineScrollOffsetX = 15;

    bool saved = false;
    document.saveToURL(package, ProjectDocument::projectTypeIdentifier, ProjectDocument::SaveOperation::save,
                       [&](std::exception_ptr e) {
                           error = e;
                           saved = true;
                       });
    ASSERT_TRUE(documenttest::spinUntil([&] { return saved; }));
    ASSERT_FALSE(error);

    ProjectDocument reopened(std::make_unique<EditorSession>(false, defaults));
    ASSERT_TRUE(reopened.readFromURL(package, &error));
    reopened.materializeForEditing();
    EditorSession& r = editorSession(reopened);
    ASSERT_EQ(r.timelines.size(), 3u);
    EXPECT_EQ(r.timelines[1].name, "Second cut");
    EXPECT_EQ(r.activeTimelineId, *copy);
    EXPECT_EQ(r.openTimelineIds, (std::vector<std::string>{"T1", "T2", *copy}));
    const Timeline& active = r.activeTimeline();
    ASSERT_EQ(active.tracks.size(), 2u);
    EXPECT_EQ(active.tracks[0].type, MediaKind::text);
    EXPECT_EQ(active.tracks[1].type, MediaKind::video);
    EXPECT_NE(active.tracks[1].clips[0].id, "T1-c0");  // the copy's clips have their own ids
    // The saved view state of the active timeline is applied on open.
    EXPECT_EQ(r.currentFrame(), 20);
    EXPECT_EQ(r.zoomScale(), 2.0);
    EXPECT_EQ(r.timelineScrollRestoreX(), 15.0);
    EXPECT_TRUE(r.restoredSavedViewState());
}

} // namespace
} // namespace klavora::editor
