#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/ProjectRemovalFailure.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/persistence/package/FreedesktopTrash.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/PackageTestSupport.h"
#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <unistd.h>

#include <future>
#include <thread>

using namespace klavora::editor;
using namespace documenttest;
using packagetest::LogCapture;
using packagetest::readFile;
using packagetest::writeFile;
namespace fs = std::filesystem;

namespace {

// A package on disk with the sample project, and a document opened from it.
struct OpenedProject {
    PrivateHome home;
    fs::path package = home / "Launch Film.klproject";
    std::unique_ptr<ProjectDocument> document;

    explicit OpenedProject(std::function<void(const fs::path&)> extra = nullptr) {
        PackageSnapshot snapshot;
        snapshot.timeline = ProjectFormat::encode(packagetest::sampleProject());
        ProjectPackageStore::save(snapshot, package);
        if (extra) extra(package);
        std::exception_ptr error;
        bool done = false;
        ProjectDocument::load(package, [&](std::unique_ptr<ProjectDocument> doc, std::exception_ptr e) {
            document = std::move(doc);
            error = e;
            done = true;
        });
        EXPECT_TRUE(spinUntil([&] { return done; }));
        EXPECT_FALSE(error);
    }

    ProjectFormat onDisk() const { return ProjectPackageStore::read(package).projectFile; }
};

std::exception_ptr runSave(ProjectDocument& document, const fs::path& url, ProjectDocument::SaveOperation op) {
    bool done = false;
    std::exception_ptr error;
    document.saveToURL(url, ProjectDocument::projectTypeIdentifier, op, [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return done; }));
    return error;
}

std::string message(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

void renameFirstClip(ProjectDocument& document, const std::string& mediaRef) {
    document.sessionModel().timelines[0].tracks[0].clips[0].mediaRef = mediaRef;
    ++document.sessionModel().projectRevision;
    document.updateChangeCount(ProjectDocument::ChangeType::done);
}

std::string firstMediaRef(const ProjectFormat& project) { return project.timelines[0].tracks[0].clips[0].mediaRef; }

// Waits for the durable checkpoint of `generation` and answers its outcome.
std::exception_ptr awaitCheckpoint(ProjectDocument& document, std::int64_t generation) {
    bool done = false;
    std::exception_ptr error;
    document.waitForDurableCheckpoint(generation, [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return done; }));
    return error;
}

// A move to the Trash whose operation moves the package only once released.
struct GatedTrashMove {
    std::promise<void> release;
    bool done = false, moved = false;
    std::exception_ptr error;

    GatedTrashMove(ProjectDocument& document, const fs::path& package) {
        document.moveToTrash(
            [package, gate = release.get_future().share()] {
                gate.wait();
                return std::optional(FreedesktopTrash::moveToTrash(package));
            },
            [this](bool result, std::exception_ptr e) {
                moved = result;
                error = e;
                done = true;
            });
    }
};

}  // namespace

TEST(DocumentOpen, LoadsMaterializesAndLogs) {
    LogCapture log;
    OpenedProject project;
    auto& document = *project.document;
    EXPECT_TRUE(log.contains("2 read succeeded timelines=2"));
    EXPECT_EQ(document.displayName(), "Launch Film");
    EXPECT_FALSE(document.isMaterializedForEditing());
    EXPECT_TRUE(document.sessionModel().timelines.empty());
    document.sessionModel().projectRevision = 9;
    document.materializeForEditing();
    auto& session = document.sessionModel();
    EXPECT_EQ(session.timelines.size(), 2u);
    EXPECT_EQ(session.activeTimelineId, "T1");
    EXPECT_EQ(session.openTimelineIds, (std::vector<std::string>{"T1", "T2"}));
    EXPECT_EQ(session.projectRevision, 0);
    EXPECT_EQ(session.projectURL, project.package);
    EXPECT_FALSE(session.shotCatalogLoadError);
    EXPECT_TRUE(session.onCheckpointWanted);
    session.timelines.pop_back();
    document.materializeForEditing();  // a second call changes nothing
    EXPECT_EQ(session.timelines.size(), 1u);
}

TEST(DocumentOpen, DamagedMetadataIsFlagged) {
    OpenedProject project([](const fs::path& package) {
        auto doc = packagetest::sampleProject();
        doc.klavoraFormat = 5;
        writeFile(package / "document.json", ProjectFormat::encode(doc));
        writeFile(package / "library.json", "{broken");
    });
    auto& document = *project.document;
    EXPECT_TRUE(document.manifestLoadFailed());
    EXPECT_TRUE(document.shotCatalogLoadFailed());
    document.materializeForEditing();
    EXPECT_EQ(document.sessionModel().shotCatalogLoadError, std::string(ProjectDocument::shotNotesWarning));
    EXPECT_EQ(document.sessionModel().minimumProjectFormat, 5);
}

TEST(DocumentOpen, FailedReadMakesNoDocument) {
    PrivateHome home;
    bool done = false;
    std::exception_ptr error;
    ProjectDocument::load(home / "missing.klproject", [&](std::unique_ptr<ProjectDocument> doc, std::exception_ptr e) {
        EXPECT_FALSE(doc);
        error = e;
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(error);
    ProjectDocument document;
    EXPECT_FALSE(document.readFromURL(home / "missing.klproject", &error));
}

TEST(DocumentIdentity, DisplayNameAndFileURLBookkeeping) {
    PrivateHome home;
    std::vector<std::string> calls;
    ProjectStoreHooks registry;
    registry.recordOpened = [&](const fs::path& url) { calls.push_back("opened " + url.filename().string()); };
    registry.relocate = [&](const fs::path& from, const fs::path& to) {
        calls.push_back("moved " + from.filename().string() + " " + to.filename().string());
    };
    {
        ProjectDocument document(nullptr, registry);
        EXPECT_EQ(document.displayName(), "Untitled Project");
        document.setFileURL(home / "Cut.final.klproject");  // first URL: no bookkeeping
        document.setDisplayName("Other");
        EXPECT_EQ(document.displayName(), "Cut.final");
        document.setFileURL(home / "./Cut.final.klproject");  // the same package
        document.setFileURL(home / "Renamed.klproject");
        ASSERT_TRUE(spinUntil([&] { return !calls.empty(); }));
        EXPECT_EQ(document.sessionModel().projectURL, home / "Renamed.klproject");
        document.setFileURL(home / "Later.klproject");
    }
    // The registry hears of the move even though the document is gone.
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"moved Cut.final.klproject Renamed.klproject",
                                               "moved Renamed.klproject Later.klproject"}));
}

TEST(DocumentSave, QueuedSavesRunInOrderAndWritePackages) {
    OpenedProject project;
    auto& document = *project.document;
    document.materializeForEditing();
    renameFirstClip(document, "edited");
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_TRUE(document.sessionModel().isDocumentEdited);
    std::vector<int> order;
    int finished = 0;
    for (int i = 0; i < 4; ++i)
        document.saveToURL(project.package, ProjectDocument::projectTypeIdentifier, ProjectDocument::SaveOperation::save,
                           [&, i](std::exception_ptr error) {
                               EXPECT_FALSE(error) << message(error);
                               order.push_back(i);
                               ++finished;
                           });
    EXPECT_EQ(document.savesInProgress(), 1);
    EXPECT_EQ(document.pendingSaveCount(), 3u);
    bool drained = false;
    document.waitForSaves([&] { drained = true; });
    ASSERT_TRUE(spinUntil([&] { return drained; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_FALSE(document.sessionModel().isDocumentEdited);
    EXPECT_EQ(firstMediaRef(project.onDisk()), "edited");
    EXPECT_EQ(readFile(project.package / "project.json"), R"({"klavoraFormat":4,"timelineFile":"document.json"})");
    bool immediate = false;
    document.waitForSaves([&] { immediate = true; });
    EXPECT_TRUE(immediate);
}

TEST(DocumentSave, SaveAsAdoptsAndSaveToDoesNot) {
    OpenedProject project([](const fs::path& package) { writeFile(package / "library.json", "{broken"); });
    auto& document = *project.document;
    document.materializeForEditing();
    document.sessionModel().mediaManifest = nlohmann::json{{"version", 1}, {"entries", {{{"id", "A"}}}}, {"folders", nlohmann::json::array()}};
    auto copy = project.home / "copies/Copy.klproject";
    EXPECT_FALSE(runSave(document, copy, ProjectDocument::SaveOperation::saveTo));
    EXPECT_EQ(document.fileURL(), project.package);
    EXPECT_TRUE(document.manifestLoadFailed());  // a Save To leaves the flag
    EXPECT_EQ(readFile(copy / "library.json"), R"({"entries":[{"id":"A"}],"folders":[],"version":1})");
    EXPECT_EQ(readFile(project.package / "library.json"), "{broken");

    auto moved = project.home / "Moved.klproject";
    EXPECT_FALSE(runSave(document, moved, ProjectDocument::SaveOperation::saveAs));
    EXPECT_EQ(document.fileURL(), moved);
    EXPECT_FALSE(document.saveAsInProgress());
    EXPECT_TRUE(fs::exists(moved / "document.json"));
}

TEST(DocumentSave, UnreadableLibraryIsPreservedOnceTheLibraryHasEntries) {
    OpenedProject project([](const fs::path& package) { writeFile(package / "library.json", "{broken"); });
    auto& document = *project.document;
    document.materializeForEditing();
    document.sessionModel().mediaManifest = nlohmann::json{{"version", 1}, {"entries", nlohmann::json::array()}};
    EXPECT_FALSE(runSave(document, project.package, ProjectDocument::SaveOperation::save));
    EXPECT_EQ(readFile(project.package / "library.json"), "{broken");
    EXPECT_TRUE(document.manifestLoadFailed());

    (*document.sessionModel().mediaManifest)["entries"].push_back({{"id", "A"}});
    renameFirstClip(document, "with-library");
    EXPECT_FALSE(runSave(document, project.package, ProjectDocument::SaveOperation::save));
    EXPECT_FALSE(document.manifestLoadFailed());
    EXPECT_NE(readFile(project.package / "library.json"), "{broken");
    bool recovered = false;
    for (const auto& entry : fs::directory_iterator(project.package))
        if (recoveryCopyDigest(entry.path().filename().string())) recovered = readFile(entry.path()) == "{broken";
    EXPECT_TRUE(recovered);
}

TEST(DocumentCheckpoint, ReplacingAnUnreadableLibraryCallsTheRecoveryHook) {
    OpenedProject project([](const fs::path& package) { writeFile(package / "library.json", "{broken"); });
    auto& document = *project.document;
    document.materializeForEditing();
    std::vector<std::pair<bool, bool>> calls;
    document.setMetadataRecoveryHook([&](bool library, bool generationLog) { calls.emplace_back(library, generationLog); });
    auto checkpoint = [&] {
        auto generation = document.requestDurableCheckpoint(false);
        ASSERT_TRUE(generation);
        auto error = awaitCheckpoint(document, *generation);
        EXPECT_FALSE(error) << message(error);
    };
    document.sessionModel().mediaManifest = nlohmann::json{{"version", 1}, {"entries", nlohmann::json::array()}};
    checkpoint();
    EXPECT_EQ(readFile(project.package / "library.json"), "{broken");
    EXPECT_TRUE(document.manifestLoadFailed());
    EXPECT_TRUE(calls.empty());

    (*document.sessionModel().mediaManifest)["entries"].push_back({{"id", "A"}});
    checkpoint();
    EXPECT_FALSE(document.manifestLoadFailed());
    EXPECT_NE(readFile(project.package / "library.json"), "{broken");
    EXPECT_EQ(calls, (std::vector<std::pair<bool, bool>>{{true, false}}));
    checkpoint();  // nothing left to recover
    EXPECT_EQ(calls.size(), 1u);
}

TEST(DocumentCheckpoint, BurstsWriteOnceAndWaitersFollowTheNewest) {
    OpenedProject project;
    auto& document = *project.document;
    document.materializeForEditing();
    // The poster made at open changes the package too; let it land first.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(project.package / "poster.jpg") && !document.thumbnailInFlight(); }));
    for (int i = 0; i < 10; ++i) renameFirstClip(document, "edit-" + std::to_string(i));
    auto generation = document.checkpointGeneration();
    auto error = awaitCheckpoint(document, 3);
    EXPECT_FALSE(error) << message(error);
    EXPECT_EQ(document.lastCommittedPackageSeq(), generation);
    EXPECT_EQ(firstMediaRef(project.onDisk()), "edit-9");
    EXPECT_EQ(document.fileModificationDate(), ProjectPackageStore::contentModificationDate(project.package));
}

TEST(DocumentCheckpoint, ForcedCheckpointIntoAVanishedPackageFails) {
    OpenedProject project;
    auto& document = *project.document;
    document.materializeForEditing();
    fs::remove_all(project.package);
    LogCapture log;
    auto generation = document.requestDurableCheckpoint(true);
    ASSERT_TRUE(generation);
    EXPECT_TRUE(awaitCheckpoint(document, *generation));
    EXPECT_TRUE(log.contains("4 durable checkpoint could not be written: "));
    EXPECT_FALSE(fs::exists(project.package));
}

TEST(DocumentCheckpoint, CheckpointAndAutosave) {
    OpenedProject project;
    auto& document = *project.document;
    document.materializeForEditing();
    document.sessionModel().timelines[0].tracks[0].clips[0].mediaRef = "agent-edit";
    bool done = false;
    std::exception_ptr error;
    document.checkpointAndAutosave([&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(error) << message(error);
    EXPECT_EQ(firstMediaRef(project.onDisk()), "agent-edit");
    EXPECT_FALSE(document.isDocumentEdited());

    ProjectDocument unsaved;
    done = false;
    unsaved.checkpointAndAutosave([&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    EXPECT_TRUE(done);
    try {
        std::rethrow_exception(error);
    } catch (const PackageError& e) {
        EXPECT_EQ(e.code(), PackageErrorCode::fileNoSuchFile);
    }
}

TEST(DocumentClose, SaveBeforeClosingWritesEverything) {
    OpenedProject project;
    auto& document = *project.document;
    document.materializeForEditing();
    renameFirstClip(document, "before-close");
    bool done = false;
    std::exception_ptr error;
    document.saveBeforeClosing([&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    EXPECT_TRUE(document.isSavingBeforeClose());
    // An edit while the save runs forces a second round.
    renameFirstClip(document, "during-close");
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(error) << message(error);
    EXPECT_FALSE(document.isSavingBeforeClose());
    EXPECT_EQ(firstMediaRef(project.onDisk()), "during-close");
    document.close();
    EXPECT_TRUE(document.isClosed());
}

TEST(DocumentTrash, MovesThePackageCarriesMediaAndWritesTheLastEdits) {
    OpenedProject project([](const fs::path& package) {
        fs::create_directories(package / "media");
        writeFile(package / "media/clip.mov", "MOVIE");
    });
    auto& document = *project.document;
    document.materializeForEditing();
    auto& session = document.sessionModel();
    session.mediaAssets = {{"inside", project.package / "media/clip.mov", "clip", false},
                          {"outside", project.home / "elsewhere.mov", "elsewhere", false}};
    renameFirstClip(document, "trashed-edit");

    GatedTrashMove move(document, project.package);
    EXPECT_TRUE(document.isDeletingProject());
    // While the move runs: saves, closing and a second move are refused; close does nothing.
    EXPECT_EQ(message(runSave(document, project.package, ProjectDocument::SaveOperation::save)),
              "This project is being moved to the Trash. Wait for that attempt to finish before saving.");
    bool refused = false;
    document.saveBeforeClosing([&](std::exception_ptr e) {
        refused = message(e) == "This project is being moved to the Trash. Wait for that attempt to finish before closing it.";
    });
    EXPECT_TRUE(refused);
    document.moveToTrash([] { return std::optional<fs::path>(); }, [&](bool, std::exception_ptr e) {
        EXPECT_EQ(message(e), "This project is closing. Wait for it to finish before moving it to the Trash.");
    });
    document.close();
    EXPECT_FALSE(document.isClosed());
    move.release.set_value();
    ASSERT_TRUE(spinUntil([&] { return move.done; }));
    EXPECT_FALSE(move.error) << message(move.error);
    EXPECT_TRUE(move.moved);
    EXPECT_TRUE(document.isClosed());
    auto place = project.home / "home/.local/share/Trash/files/Launch Film.klproject";
    EXPECT_EQ(document.fileURL(), place);
    EXPECT_FALSE(fs::exists(project.package));
    EXPECT_EQ(firstMediaRef(ProjectPackageStore::read(place).projectFile), "trashed-edit");
    EXPECT_EQ(session.mediaAssets[0].url, place / "media/clip.mov");
    EXPECT_EQ(session.mediaAssets[1].url, project.home / "elsewhere.mov");
    auto info = readFile(project.home / "home/.local/share/Trash/info/Launch Film.klproject.trashinfo");
    EXPECT_NE(info.find("Path=" + (project.home / "Launch%20Film.klproject").string()), std::string::npos) << info;
}

TEST(DocumentTrash, AnOperationWithoutAPlace) {
    OpenedProject clean;
    clean.document->materializeForEditing();
    bool done = false, moved = true;
    clean.document->moveToTrash([] { return std::optional<fs::path>(); }, [&](bool result, std::exception_ptr e) {
        EXPECT_FALSE(e);
        moved = result;
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(moved);
    EXPECT_TRUE(clean.document->isClosed());

    OpenedProject edited;
    auto& document = *edited.document;
    document.materializeForEditing();
    document.updateChangeCount(ProjectDocument::ChangeType::done);  // an edit not yet autosaved
    done = false;
    std::exception_ptr error;
    document.moveToTrash([] { return std::optional<fs::path>(); }, [&](bool, std::exception_ptr e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(message(error), "The project package is missing. Your latest edits remain open; use Save As to keep them.");
    EXPECT_FALSE(document.fileURL());
    EXPECT_FALSE(document.isClosed());
    EXPECT_FALSE(document.isDeletingProject());
    EXPECT_FALSE(document.isSavingBeforeClose());
}

TEST(DocumentTrash, EditsThatCannotReachTheTrashKeepTheDocumentOpen) {
    OpenedProject project;
    auto& document = *project.document;
    document.materializeForEditing();
    auto nowhere = project.home / "not-a-package";
    bool done = false;
    std::exception_ptr error;
    document.moveToTrash([nowhere] { return std::optional(nowhere); }, [&](bool, std::exception_ptr e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    try {
        std::rethrow_exception(error);
    } catch (const ProjectRemovalFailure& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The project is in the Trash, but its latest edits could not be saved. It "
                                              "remains open; save it or use Save As before closing. ",
                                              0),
                  0u);
        EXPECT_EQ(e.recoveryURL(), nowhere);
    }
    EXPECT_FALSE(document.isClosed());
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_TRUE(document.sessionModel().isDocumentEdited);
}

TEST(DocumentTrash, CancellingAMoveKeepsTheDocumentOpenAtItsTrashPlace) {
    OpenedProject project;
    auto& document = *project.document;
    document.materializeForEditing();
    renameFirstClip(document, "edit-before-cancel");
    document.cancelTrashMove();  // nothing runs: no effect on the move below
    GatedTrashMove move(document, project.package);
    renameFirstClip(document, "edit-during-move");  // checkpoints are held back while the move runs
    document.cancelTrashMove();
    move.release.set_value();
    ASSERT_TRUE(spinUntil([&] { return move.done; }));
    EXPECT_FALSE(move.moved);
    auto place = project.home / "home/.local/share/Trash/files/Launch Film.klproject";
    try {
        std::rethrow_exception(move.error);
    } catch (const ProjectRemovalFailure& e) {
        EXPECT_EQ(std::string(e.what()), "The project is in the Trash, but its latest edits could not be saved. It remains "
                                         "open; save it or use Save As before closing. The operation was cancelled.");
        EXPECT_EQ(e.recoveryURL(), place);
    } catch (...) {
        ADD_FAILURE() << message(move.error);
    }
    EXPECT_FALSE(document.isClosed());
    EXPECT_EQ(document.fileURL(), place);
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_FALSE(document.isDeletingProject());
    EXPECT_FALSE(document.isSavingBeforeClose());
    // The cancelled move wrote no checkpoint into the Trash; a save there keeps the edit.
    EXPECT_EQ(firstMediaRef(ProjectPackageStore::read(place).projectFile), "edit-before-cancel");
    EXPECT_FALSE(runSave(document, place, ProjectDocument::SaveOperation::save));
    EXPECT_EQ(firstMediaRef(ProjectPackageStore::read(place).projectFile), "edit-during-move");
}

TEST(DocumentSave, OffMainWriteWithoutSnapshotFails) {
    OpenedProject project;
    auto& document = *project.document;
    document.materializeForEditing();
    LogCapture log;
    std::exception_ptr error;
    std::thread([&] {
        try {
            document.writeToURL(project.package);
        } catch (...) {
            error = std::current_exception();
        }
    }).join();
    try {
        std::rethrow_exception(error);
    } catch (const PackageError& e) {
        EXPECT_EQ(e.code(), PackageErrorCode::fileWriteUnknown);
    }
    EXPECT_TRUE(log.contains("4 save: no snapshot was prepared for the off-main write()"));
    // On the main thread the write prepares its own snapshot.
    renameFirstClip(document, "main-write");
    document.writeToURL(project.package);
    EXPECT_EQ(firstMediaRef(project.onDisk()), "main-write");
}

TEST(DocumentSave, WaitsForAnotherProcessHoldingThePackage) {
    OpenedProject project;
    auto& document = *project.document;
    document.materializeForEditing();
    renameFirstClip(document, "after-wait");
    auto holder = packagetest::startLeaseHolder(project.package);

    bool done = false;
    std::exception_ptr error;
    document.saveToURL(project.package, ProjectDocument::projectTypeIdentifier, ProjectDocument::SaveOperation::save,
                       [&](std::exception_ptr e) {
                           error = e;
                           done = true;
                       });
    // The main thread keeps serving events while the save polls for the lock.
    bool timerRan = false;
    QTimer::singleShot(30, [&] { timerRan = true; });
    EXPECT_TRUE(spinUntil([&] { return timerRan; }));
    EXPECT_FALSE(done);
    holder.close_stdin();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(holder.wait().success());
    EXPECT_FALSE(error) << message(error);
    EXPECT_EQ(firstMediaRef(project.onDisk()), "after-wait");
}

TEST(DocumentCheckpoint, ClosingRefusesUnforcedRequestsAndAutosavesCoalesce) {
    OpenedProject project;
    auto& document = *project.document;
    document.materializeForEditing();
    renameFirstClip(document, "coalesced");
    auto before = document.checkpointGeneration();
    for (int i = 0; i < 3; ++i) document.scheduleProjectCheckpointAutosave();
    EXPECT_EQ(document.checkpointGeneration(), before + 3);
    // One autosave follows; its save snapshot takes the only further generation.
    ASSERT_TRUE(spinUntil([&] { return !document.isDocumentEdited() && document.savesInProgress() == 0; }));
    bool drained = false;
    document.drainCheckpointQueue([&] { drained = true; });
    ASSERT_TRUE(spinUntil([&] { return drained; }));
    EXPECT_EQ(document.checkpointGeneration(), before + 4);
    EXPECT_EQ(firstMediaRef(project.onDisk()), "coalesced");
    EXPECT_FALSE(document.hasUnautosavedChanges());

    bool done = false;
    document.saveBeforeClosing([&](std::exception_ptr) { done = true; });
    EXPECT_FALSE(document.requestDurableCheckpoint(false));
    EXPECT_TRUE(document.requestDurableCheckpoint(true));
    ASSERT_TRUE(spinUntil([&] { return done; }));
}
