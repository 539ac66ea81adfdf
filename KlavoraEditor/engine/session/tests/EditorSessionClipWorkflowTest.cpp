// A whole editing pass over a real package: import a folder of clips and a still, place them, copy
// three clips across tracks and paste them at the playhead, nest them, break the nest apart, then
// undo everything: the files the document saves are the same bytes as before.
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/backends/StandardSessionBackends.h"

#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "platform/foundation/undo_manager.h"
#include "platform/pasteboard/memory/memory_pasteboard.h"
#include "testsupport/ffmpeg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool save(ProjectDocument& document, const fs::path& package) {
    bool saved = false;
    std::exception_ptr error;
    document.saveToURL(package, ProjectDocument::projectTypeIdentifier, ProjectDocument::SaveOperation::save,
                       [&](std::exception_ptr e) {
                           error = e;
                           saved = true;
                       });
    return documenttest::spinUntil([&] { return saved; }, std::chrono::seconds(60)) && !error;
}

std::shared_ptr<LibraryAsset> named(const EditorSession& session, const std::string& name) {
    for (const auto& asset : session.libraryAssets()) {
        if (asset->name == name) return asset;
    }
    return nullptr;
}

PlacementAsset placement(const LibraryAsset& asset) {
    return {asset.id, asset.type, asset.durationSeconds, asset.hasAudio};
}

TEST(EditorSessionClipWorkflow, ImportPasteNestBreakApartAndUndoAllLeaveTheSavedProjectAsItWas) {
    documenttest::ensureApplication();
    documenttest::PrivateHome home;
    const fs::path package = home / "Cut.klproject";
    Timeline timeline;
    timeline.id = "T1";
    timeline.settingsConfigured = true;
    timeline.tracks = {Track{"V1", MediaKind::video, false, false, true, {}, 60},
                       Track{"A1", MediaKind::audio, false, false, true, {}, 46}};
    ProjectFormat project;
    project.timelines = {timeline};
    PackageSnapshot snapshot;
    snapshot.timeline = ProjectFormat::encode(project);
    ProjectPackageStore::save(snapshot, package);

    const fs::path footage = home / "footage";
    fs::create_directories(footage);
    for (const char* name : {"a", "b", "c"}) {
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=1", "-f", "lavfi", "-i",
                                 "sine=frequency=330:duration=1", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                 "-c:a", "aac", (footage / (std::string(name) + ".mp4")).string()});
    }
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=320x180", "-frames:v", "1",
                             (home / "still.png").string()});

    ProjectDocument document(std::make_unique<EditorSession>(false, UserDefaults::standard(), standardSessionBackends()));
    std::exception_ptr error;
    ASSERT_TRUE(document.readFromURL(package, &error));
    document.materializeForEditing();
    auto& s = static_cast<EditorSession&>(document.sessionModel());
    auto& undo = document.undoManager();
    ASSERT_TRUE(save(document, package));
    const std::string originalDocument = readFile(package / "document.json");
    const std::string originalLibrary = readFile(package / "library.json");

    // Import: one folder of clips and a still.
    auto imported = s.importIntoLibrary({footage, home / "still.png"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(documenttest::spinUntil([&] { return imported->isDone(); }, std::chrono::seconds(60)));
    ASSERT_EQ(imported->value().assetCount, 4);
    for (const auto& [id, finalized] : imported->value().finalizedImports)
        ASSERT_TRUE(documenttest::spinUntil([&] { return finalized->isDone(); }, std::chrono::seconds(60)));
    for (const auto& [id, finalized] : imported->value().finalizedImports) EXPECT_TRUE(finalized->value()) << id;

    // Place: a and b on the first video track with their sound, the still on a second video track.
    ClipPlacement::placeClips(s, {placement(*named(s, "a")), placement(*named(s, "b"))}, 0, 0, 1, {});
    const std::size_t stillTrack = s.addTrack(MediaKind::video, 1);
    ClipPlacement::placeClips(s, {placement(*named(s, "still"))}, static_cast<int64_t>(stillTrack), 10, std::nullopt, {});
    const auto& placed = s.activeTimeline().tracks;
    ASSERT_EQ(placed.size(), 3u);
    ASSERT_EQ(placed[0].clips.size(), 2u);
    ASSERT_EQ(placed[2].clips.size(), 2u);

    // Copy three clips across the three tracks and paste them at the playhead.
    platform::pasteboard::MemoryPasteboard pasteboard;
    s.selectedClipIds.set({placed[0].clips[0].id, placed[1].clips[0].id, placed[2].clips[0].id});
    ASSERT_TRUE(s.copySelectedClips(pasteboard));
    s.setCurrentFrame(200);
    s.pasteClipsAtPlayhead(pasteboard);
    EXPECT_EQ(undo.undoActionName(), "Paste Clips");
    ASSERT_EQ(s.selectedClipIds().size(), 3u);

    // Nest the pasted clips, then break the nest apart.
    s.nestSelection();
    ASSERT_EQ(s.timelines.size(), 2u);
    std::string nestId;
    for (const Clip& clip : s.activeTimeline().tracks[0].clips) {
        if (clip.sourceClipType == MediaKind::sequence && clip.mediaType != MediaKind::audio) nestId = clip.id;
    }
    ASSERT_FALSE(nestId.empty());
    s.breakApartNest(nestId);
    EXPECT_EQ(undo.undoActionName(), "Break Apart Nest");
    int64_t copies = 0;
    for (const Track& track : s.activeTimeline().tracks) {
        for (const Clip& clip : track.clips) copies += clip.startFrame >= 200 ? 1 : 0;
    }
    EXPECT_EQ(copies, 3);

    // Undo all of it.
    while (undo.canUndo()) undo.undo();
    EXPECT_TRUE(s.libraryAssets().empty());
    ASSERT_EQ(s.timelines.size(), 1u);
    s.setCurrentFrame(0);  // the playhead is view state, not an edit
    ASSERT_TRUE(save(document, package));
    EXPECT_EQ(readFile(package / "document.json"), originalDocument);
    EXPECT_EQ(readFile(package / "library.json"), originalLibrary);
}

} // namespace
} // namespace klavora::editor
