// The library in the session: manifest entries and the debounced facts flush, renames, clip names,
// the media panel's keyboard selection, missing and unreadable media, finalisation and drag payloads.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/engine/session/AssetManifestEntry.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

std::shared_ptr<LibraryAsset> asset(const std::string& id, const fs::path& url, MediaKind kind = MediaKind::video) {
    auto made = std::make_shared<LibraryAsset>();
    made->id = id;
    made->url = url;
    made->type = kind;
    made->name = id;
    return made;
}

const nlohmann::json& entries(const EditorSession& s) { return manifestEntries(s.mediaManifest); }

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class MediaLibrary : public SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        project = dir.path() / "Cut.klproject";
        fs::create_directories(project / "media");
        session->setProjectURL(project);
    }
    EditorSession& s() { return *session; }

    testsupport::TempDir dir;
    fs::path project;
};

TEST_F(MediaLibrary, EntriesAreReplacedInPlaceOrAppendedAndKeepWhatThisEditorDoesNotKnow) {
    auto inside = asset("A", project / "media" / "a.mov");
    auto outside = asset("B", dir.path() / "b.wav", MediaKind::audio);
    s().addImportedAsset(inside);
    s().addImportedAsset(outside);
    ASSERT_EQ(entries(s()).size(), 2u);
    EXPECT_EQ(entries(s())[0]["source"], (nlohmann::json{{"project", {{"relativePath", "media/a.mov"}}}}));
    EXPECT_EQ(entries(s())[1]["source"]["external"]["absolutePath"], (dir.path() / "b.wav").string());

    nlohmann::json manifest = *s().mediaManifest;
    manifest["entries"][0]["laterKey"] = 7;
    s().assignMediaManifest(manifest);
    inside->durationSeconds = 2.5;
    const int64_t revision = s().projectRevision;
    s().upsertManifestEntries({inside});
    EXPECT_EQ(s().projectRevision, revision + 1);
    EXPECT_EQ(entries(s())[0]["duration"], 2.5);
    EXPECT_EQ(entries(s())[0]["laterKey"], 7);
    EXPECT_EQ(entries(s())[1]["id"], "B");
    s().upsertManifestEntries({});
    EXPECT_EQ(s().projectRevision, revision + 1);

    // An id already in the library is not added twice, but its entry is written again.
    s().addImportedAsset(asset("A", project / "media" / "a2.mov"));
    EXPECT_EQ(s().libraryAssets().size(), 2u);
    EXPECT_EQ(entries(s())[0]["source"]["project"]["relativePath"], "media/a2.mov");
}

TEST_F(MediaLibrary, QueuedFactsAreWrittenOnceAfterTheDebounceOrAtOnceFromSixtyFourOn) {
    auto a = asset("A", project / "media" / "a.mov");
    s().addImportedAsset(a);
    const int64_t revision = s().projectRevision;
    a->durationSeconds = 1;
    s().queueManifestFacts(a);
    a->durationSeconds = 3;
    s().queueManifestFacts(a);
    clock.advance(0.019);
    EXPECT_NE(entries(s())[0]["duration"], 3.0);
    clock.advance(0.002);
    EXPECT_EQ(entries(s())[0]["duration"], 3.0);
    EXPECT_EQ(s().projectRevision, revision);  // facts are bookkeeping, not an edit

    // Removed or replaced items are not written from their old objects.
    auto gone = asset("G", project / "media" / "g.mov");
    s().queueManifestFacts(gone);
    auto replaced = asset("A", project / "media" / "other.mov");
    s().queueManifestFacts(replaced);
    s().flushManifestFacts();
    EXPECT_EQ(entries(s()).size(), 1u);
    EXPECT_EQ(entries(s())[0]["source"]["project"]["relativePath"], "media/a.mov");

    EditorSession::AssetList many;
    for (int i = 0; i < 64; ++i) many.push_back(asset("M" + std::to_string(i), project / "media" / "m.mov"));
    s().setMediaAssets(many);
    for (const auto& item : many) s().queueManifestFacts(item);
    EXPECT_EQ(entries(s()).size(), 65u);  // written at the 64th, before any debounce
    EXPECT_FALSE(s().manifestFactsFlushTask);
}

TEST_F(MediaLibrary, RenamesAreUndoableAndClipsHaveDisplayNames) {
    s().addImportedAsset(asset("A", project / "media" / "a.mov"));
    s().renameLibraryAsset("A", "Interview");
    EXPECT_EQ(entries(s())[0]["name"], "Interview");
    EXPECT_EQ(undo->undoActionName(), "Rename Asset");
    undo->undo();
    EXPECT_EQ(s().libraryAssets()[0]->name, "A");
    EXPECT_EQ(entries(s())[0]["name"], "A");
    undo->redo();
    EXPECT_EQ(s().libraryAssets()[0]->name, "Interview");
    s().renameLibraryAsset("unknown", "x");
    EXPECT_EQ(undo->undoActionName(), "Rename Asset");

    Clip text = makeClip("t", 0, 10, MediaKind::text);
    text.textContent = "Two\nlines";
    Clip emptyText = makeClip("e", 0, 10, MediaKind::text);
    Clip solid = makeClip("s", 0, 10);
    solid.solidColorHex = "#FF0000";
    Clip plays = makeClip("p", 0, 10);
    plays.mediaRef = "A";
    Clip offline = makeClip("o", 0, 10);
    EXPECT_EQ(s().clipDisplayName(text), "Two lines");
    EXPECT_EQ(s().clipDisplayName(emptyText), "Text");
    EXPECT_EQ(s().clipDisplayName(solid), "Solid Color");
    EXPECT_EQ(s().clipDisplayName(plays), "Interview");
    EXPECT_EQ(s().clipDisplayName(offline), "Offline");
}

TEST_F(MediaLibrary, ArrowKeysMoveThroughThePanelGrid) {
    EditorSession::AssetList items;
    std::vector<std::string> ids;
    for (int i = 1; i <= 7; ++i) {
        ids.push_back("a" + std::to_string(i));
        items.push_back(asset(ids.back(), project / "media" / (ids.back() + ".mov")));
    }
    s().setMediaAssets(items);
    s().mediaPanelOrderedItemIds.set(ids);
    s().mediaPanelColumnCount.set(3);
    using Direction = EditorSession::PanelDirection;
    s().moveMediaPanelSelection(Direction::up);
    EXPECT_EQ(s().selectedMediaAssetIds(), std::set<std::string>{"a7"});
    s().moveMediaPanelSelection(Direction::right);  // already the last
    EXPECT_EQ(s().selectedMediaAssetIds(), std::set<std::string>{"a7"});
    s().selectMediaPanelItem("a6");
    s().moveMediaPanelSelection(Direction::down);
    EXPECT_EQ(s().selectedMediaAssetIds(), std::set<std::string>{"a7"});
    s().selectMediaPanelItem("a6");
    s().moveMediaPanelSelection(Direction::up);
    EXPECT_EQ(s().selectedMediaAssetIds(), std::set<std::string>{"a3"});
    EXPECT_EQ(s().activePreviewTabId(), "media_a3");
    s().selectMediaPanelItem("folder-none");  // no such folder: nothing changes
    EXPECT_EQ(s().selectedMediaAssetIds(), std::set<std::string>{"a3"});
}

TEST_F(MediaLibrary, MissingFilesAreFoundOffTheMainThreadAndTheirReturnAsksForACheckpoint) {
    writeText(project / "media" / "a.mov", "x");
    writeText(project / "media" / "b.mov", "x");
    writeText(dir.path() / "outside.mov", "x");
    fs::create_symlink(dir.path() / "outside.mov", project / "media" / "link.mov");
    auto a = asset("A", project / "media" / "a.mov");
    auto b = asset("B", project / "media" / "b.mov");
    auto generating = asset("G", project / "media" / "g.mov");
    generating->generationStatus = LibraryAsset::GenerationStage::generating;
    auto link = asset("L", project / "media" / "link.mov");
    for (const auto& item : {a, b, generating, link}) s().addImportedAsset(item);
    int checkpoints = 0;
    s().onCheckpointWanted = [&] { ++checkpoints; };

    fs::remove(project / "media" / "a.mov");
    fs::remove(project / "media" / "b.mov");
    s().scheduleMissingMediaRefresh();
    s().scheduleMissingMediaRefresh();  // replaces the first
    ASSERT_TRUE(clock.pumpUntil([&] { return !s().missingMediaRefreshTask; }));
    // The link leads out of the package, so its entry counts as missing too.
    EXPECT_EQ(s().missingMediaRefSet(), (std::set<std::string>{"A", "B", "L"}));
    EXPECT_EQ(checkpoints, 0);

    writeText(project / "media" / "a.mov", "x");
    s().scheduleMissingMediaRefresh();
    ASSERT_TRUE(clock.pumpUntil([&] { return !s().missingMediaRefreshTask; }));
    EXPECT_EQ(s().missingMediaRefSet(), (std::set<std::string>{"B", "L"}));
    EXPECT_EQ(checkpoints, 1);

    Clip nest = makeClip("n", 0, 10, MediaKind::sequence);
    nest.mediaRef = "deleted-timeline";
    EXPECT_TRUE(s().clipMediaIsUnavailable(nest));
    Clip solid = makeClip("s", 0, 10);
    solid.mediaRef = "B";
    solid.solidColorHex = "#000";
    EXPECT_FALSE(s().clipMediaIsUnavailable(solid));
    s().unreadableMediaRefs.set({"Z"});
    EXPECT_FALSE(s().isMediaUnavailable("Z"));
    s().clearMediaProblemRefs("B");
    EXPECT_FALSE(s().isMediaUnavailable("B"));
}

TEST_F(MediaLibrary, FinalisationRecordsReadableAndUnreadableMedia) {
    const fs::path movie = dir.path() / "clip.mp4";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=1", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                             "-c:a", "aac", movie.string()});
    writeText(dir.path() / "notes.mov", "this is text, not a movie");
    auto readable = asset("R", movie);
    readable->generationStatus = LibraryAsset::GenerationStage::preparing;
    auto fake = asset("F", dir.path() / "notes.mov");
    auto deleted = asset("D", dir.path() / "gone.mov");
    deleted->generationStatus = LibraryAsset::GenerationStage::preparing;
    for (const auto& item : {readable, fake, deleted}) s().addImportedAsset(item);
    s().assignTimelines({Timeline{"T", "T", 30, 1920, 1080, false, std::nullopt,
                                  {makeTrack("v", {[] { Clip c = makeClip("c", 0, 30); c.mediaRef = "R"; return c; }()})},
                                  {}}});
    s().assignActiveTimelineId("T");
    const int64_t renders = s().timelineRenderRevision;

    auto r = s().finalizeImportedAsset(readable, false);
    auto f = s().finalizeImportedAsset(fake, false);
    auto d = s().finalizeImportedAsset(deleted, false);
    ASSERT_TRUE(clock.pumpUntil([&] { return r->isDone() && f->isDone() && d->isDone(); }));
    EXPECT_TRUE(r->value());
    EXPECT_EQ(readable->generationStatus, LibraryAsset::GenerationStage::none);
    EXPECT_EQ(readable->sourceWidth, 320);
    EXPECT_EQ(readable->sourceFPS, 25.0);
    EXPECT_TRUE(readable->hasAudio);
    EXPECT_NEAR(readable->durationSeconds, 1.0, 0.1);
    EXPECT_GT(s().timelineRenderRevision, renders);  // the active timeline shows it

    EXPECT_FALSE(f->value());
    EXPECT_TRUE(s().unprocessableMediaRefs().count("F"));
    EXPECT_TRUE(s().unreadableImports().count("F"));
    EXPECT_EQ(fake->generationStatus, LibraryAsset::GenerationStage::none);  // a plain reference keeps its status

    EXPECT_FALSE(d->value());
    EXPECT_TRUE(s().missingMediaRefSet().count("D"));
    EXPECT_EQ(deleted->generationStatus, LibraryAsset::GenerationStage::failed);
    EXPECT_EQ(entries(s())[2]["generationStatus"], "failed: The media file could not be read.");

    // An item that leaves the library while it is probed changes nothing.
    auto leaving = asset("X", movie);
    s().addImportedAsset(leaving);
    auto x = s().finalizeImportedAsset(leaving, false);
    s().setMediaAssets({readable});
    ASSERT_TRUE(clock.pumpUntil([&] { return x->isDone(); }));
    EXPECT_FALSE(x->value());
}

// An agent reads the revision with its context; a file's facts arriving later, debounced or at once,
// must not make that context stale.
TEST_F(MediaLibrary, FactsReadInTheBackgroundLeaveTheProjectRevisionAlone) {
    const fs::path movie = dir.path() / "clip.mp4";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "libx264",
                             "-pix_fmt", "yuv420p", movie.string()});
    auto debounced = asset("A", movie);
    auto direct = asset("B", movie);
    auto missing = asset("C", dir.path() / "gone.mov");
    for (const auto& item : {debounced, direct, missing}) {
        item->generationStatus = LibraryAsset::GenerationStage::preparing;
        s().addImportedAsset(item);
    }
    const int64_t revision = s().projectRevision;

    auto a = s().finalizeImportedAsset(debounced, true);
    auto b = s().finalizeImportedAsset(direct, false);
    auto c = s().finalizeImportedAsset(missing, false);
    ASSERT_TRUE(clock.pumpUntil([&] { return a->isDone() && b->isDone() && c->isDone(); }));
    clock.advance(1);
    EXPECT_FALSE(s().manifestFactsFlushTask);
    EXPECT_NEAR(entries(s())[0]["duration"].get<double>(), 1.0, 0.1);
    EXPECT_NEAR(entries(s())[1]["duration"].get<double>(), 1.0, 0.1);
    EXPECT_EQ(entries(s())[2]["generationStatus"], "failed: The media file could not be read.");
    EXPECT_EQ(s().projectRevision, revision);
    EXPECT_TRUE(s().revisionTrackingEnabled);

    s().renameLibraryAsset("A", "Interview");  // a real library edit still counts
    EXPECT_GT(s().projectRevision, revision);
}

TEST_F(MediaLibrary, DragPayloadsNameAssetsTimelinesAndSourceRanges) {
    s().setMediaAssets({asset("A", "/a.mov"), asset("B", "/b.mov")});
    const std::string payload = "klavora-asset://A#1.5-4\n\nklavora-asset://B#4-1.5\nklavora-asset://A\n"
                                "klavora-timeline://" + s().activeTimelineId + "#x\nklavora-asset://C\n"
                                "klavora-folder://F\nklavora-asset://B #1-2\r\n";
    const auto assets = s().draggedAssets(payload);
    ASSERT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets[0]->id, "A");
    EXPECT_EQ(assets[1]->id, "B");
    EXPECT_EQ(assets[2]->id, "A");
    EXPECT_EQ(s().draggedTimelines(payload), std::vector<std::string>{s().activeTimelineId});
    const auto ranges = EditorSession::draggedAssetRanges(payload);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges.at("A").start, 1.5);
    EXPECT_EQ(ranges.at("A").end, 4);
    for (const char* fragment : {"-1-2", "1-2-3", "2", "a-3"})
        EXPECT_TRUE(EditorSession::draggedAssetRanges(std::string("klavora-asset://A#") + fragment).empty()) << fragment;
}

TEST_F(MediaLibrary, PendingImportsTravelWithThePackageWhenItMoves) {
    writeText(project / "media" / "taken.mov", "x");
    auto taken = asset("T", project / "media" / "taken.mov");
    taken->importInput = AssetIntakeInput{std::nullopt, std::string("/source/taken.mov"), std::nullopt};
    auto missing = asset("M", project / "media" / "missing.mov");
    missing->importInput = AssetIntakeInput{};
    auto referenced = asset("R", project / "media" / "plain.mov");
    for (const auto& item : {taken, missing, referenced}) s().addImportedAsset(item);

    const fs::path moved = dir.path() / "Moved.klproject";
    const fs::path again = dir.path() / "Again.klproject";
    s().rebasePendingImports(project, moved);
    s().rebasePendingImports(moved, again);  // runs after the first has carried its files
    ASSERT_TRUE(clock.pumpUntil([&] { return s().pendingImportRebaseTask->isDone(); }));
    EXPECT_EQ(taken->url, again / "media" / "taken.mov");
    EXPECT_TRUE(fs::exists(again / "media" / "taken.mov"));
    EXPECT_TRUE(fs::exists(project / "media" / "taken.mov"));  // the old file stays
    EXPECT_EQ(missing->url, again / "media" / "missing.mov");
    EXPECT_EQ(referenced->url, project / "media" / "plain.mov");
}

void makeMovie(const fs::path& file, int rate, double seconds) {
    const std::string duration = std::to_string(seconds);
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=" + std::to_string(rate) + ":duration=" + duration,
                             "-c:v", "libx264", "-pix_fmt", "yuv420p", file.string()});
}

TEST_F(MediaLibrary, RelinkingChecksTheNewFileAndTheLatestAttemptWins) {
    const fs::path footage = dir.path() / "footage";
    fs::create_directories(footage / "deeper");
    makeMovie(footage / "a.mp4", 25, 2);
    makeMovie(footage / "deeper" / "b.mp4", 25, 2);
    makeMovie(footage / "short.mp4", 25, 0.4);
    makeMovie(footage / "fast.mp4", 30, 2);
    writeText(footage / "notes.mov", "this is text, not a movie");

    auto a = asset("A", dir.path() / "gone" / "a.mp4");
    a->durationSeconds = 2;
    a->sourceFPS = 25;
    auto b = asset("B", dir.path() / "gone" / "B.MP4");
    auto retired = asset("L", dir.path() / "gone" / "intro.json", MediaKind::retiredAnimation);
    for (const auto& item : {a, b, retired}) s().addImportedAsset(item);
    Clip c = makeClip("c", 0, 40);  // 1.6 seconds of source at 25 frames per second
    c.mediaRef = "A";
    c.trimStartFrame = 5;
    s().assignTimelines({Timeline{"T", "T", 25, 1920, 1080, false, std::nullopt, {makeTrack("v", {c})}, {}}});
    s().assignActiveTimelineId("T");
    s().setMissingMediaRefs({"A", "B", "L"});
    undo->removeAllActions();

    auto toast = [&] { return s().mediaPanelToast ? s().mediaPanelToast->message : std::string(); };
    s().relinkLibraryAsset("L", footage / "a.mp4");
    EXPECT_EQ(toast(), "Can't relink this asset. \"L\". Klavora no longer opens this kind of file.");
    s().relinkLibraryAsset("A", footage / "music.wav");  // refused by its name alone: nothing is read
    EXPECT_EQ(toast(), "Can't relink this asset. \"music.wav\" is audio, not video.");
    s().relinkLibraryAsset("nobody", footage / "a.mp4");

    const std::pair<fs::path, std::string> refused[] = {
        {footage / "notes.mov", "Can't relink \"A\". \"notes.mov\" could not be read."},
        {footage / "short.mp4", "Can't relink \"A\". \"short.mp4\" is shorter than the clips that use it."},
        {footage / "fast.mp4", "Can't relink \"A\". \"fast.mp4\" runs at 30 fps, the media it replaces at 25 fps."}};
    for (const auto& [file, message] : refused) {
        s().dismissMediaPanelToast();
        s().relinkLibraryAsset("A", file);
        ASSERT_TRUE(clock.pumpUntil([&] { return !toast().empty(); })) << file;
        EXPECT_EQ(toast(), message);
        EXPECT_EQ(a->url, dir.path() / "gone" / "a.mp4");
    }

    // Two quick attempts: only the second one counts.
    s().dismissMediaPanelToast();
    s().relinkLibraryAsset("A", footage / "notes.mov");
    s().relinkLibraryAsset("A", footage / "a.mp4");
    ASSERT_TRUE(clock.pumpUntil([&] { return !s().missingMediaRefSet().count("A"); }));
    EXPECT_EQ(a->url, footage / "a.mp4");
    EXPECT_EQ(entries(s())[0]["source"]["external"]["absolutePath"], (footage / "a.mp4").string());
    EXPECT_FALSE(s().mediaPanelToast);
    EXPECT_FALSE(undo->canUndo());

    // The folder search finds B by its name in any letter case, in a subfolder.
    auto found = s().relinkMissingMedia(footage);
    ASSERT_TRUE(clock.pumpUntil([&] { return found->isDone(); }));
    EXPECT_EQ(found->value(), 1);
    EXPECT_EQ(b->url, footage / "deeper" / "b.mp4");
    s().setMissingMediaRefs({});
    s().setMediaAssets({a, b});  // a retired kind is always unavailable
    auto none = s().relinkMissingMedia(dir.path() / "no such folder");
    ASSERT_TRUE(none->isDone());
    EXPECT_EQ(none->value(), 0);
}

TEST(MediaRelinkIndex, FilesAreIndexedByLowercasedNameWithoutFollowingLinks) {
    testsupport::TempDir dir;
    writeText(dir.path() / "one" / "Clip.MOV", "1");
    writeText(dir.path() / "outside" / "secret.mov", "2");
    fs::create_directories(dir.path() / "picked");
    writeText(dir.path() / "picked" / "own.mov", "3");
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "picked" / "link");
    fs::create_symlink(dir.path() / "one" / "Clip.MOV", dir.path() / "picked" / "alias.mov");
    const auto index = EditorSession::fileIndexByName(dir.path() / "picked");
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index.at("own.mov"), dir.path() / "picked" / "own.mov");
    EXPECT_EQ(EditorSession::fileIndexByName(dir.path()).at("clip.mov"), dir.path() / "one" / "Clip.MOV");
}

} // namespace
} // namespace klavora::editor
