// ProjectDocument: saving before closing, closing, and moving an open project to the Trash.
#include "KlavoraEditor/persistence/document/ProjectDocument.h"

#include "KlavoraEditor/persistence/document/CancellationError.h"
#include "KlavoraEditor/persistence/document/ProjectDocumentState.h"
#include "KlavoraEditor/persistence/document/ProjectRemovalFailure.h"
#include "KlavoraEditor/persistence/document/SerialWorkQueue.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

#include <QCoreApplication>
#include <QWidget>

#include <map>

namespace klavora::editor {
namespace {

using Path = std::filesystem::path;

std::vector<std::string> components(const Path& path) {
    std::vector<std::string> out;
    for (const auto& part : std::filesystem::absolute(path).lexically_normal())
        if (!part.empty() && part != "/") out.push_back(part.string());
    return out;
}

// The rest of `asset` below `package`, joined by "/", when the package is a proper prefix.
std::optional<std::string> relativeInside(const Path& package, const Path& asset) {
    auto p = components(package), a = components(asset);
    if (a.size() <= p.size() || !std::equal(p.begin(), p.end(), a.begin())) return std::nullopt;
    std::string rest;
    for (std::size_t i = p.size(); i < a.size(); ++i) rest += (rest.empty() ? "" : "/") + a[i];
    return rest;
}

Path resolved(const Path& path) {
    std::error_code ec;
    auto out = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
    return ec ? path : out;
}

}  // namespace

void ProjectDocument::saveBeforeClosing(Completion completion) {
    if (isDeletingProject_) {
        completion(std::make_exception_ptr(ProjectRemovalFailure(
            "This project is being moved to the Trash. Wait for that attempt to finish before closing it.")));
        return;
    }
    isSavingBeforeClose_ = true;
    auto done = std::make_shared<Completion>(std::move(completion));
    auto round = std::make_shared<std::function<void()>>();
    QPointer<ProjectDocument> weak(this);
    *round = [weak, done, round] {
        if (!weak) return;
        weak->waitForSaves([weak, done, round] {
            if (!weak) return;
            auto url = weak->fileURL();
            if (!url) {
                weak->isSavingBeforeClose_ = false;
                *round = nullptr;
                (*done)(std::make_exception_ptr(PackageError::of(PackageErrorCode::fileNoSuchFile, "the project has no package")));
                return;
            }
            weak->saveToURL(*url, projectTypeIdentifier, SaveOperation::save, [weak, done, round](std::exception_ptr error) {
                if (!weak) return;
                // Edits made while the save ran need another round.
                if (!error && weak->hasUnautosavedChanges()) {
                    weak->onMain([round] { (*round)(); });
                    return;
                }
                weak->isSavingBeforeClose_ = false;
                *round = nullptr;
                (*done)(error);
            });
        });
    };
    (*round)();
}

void ProjectDocument::close() {
    if (isDeletingProject_ || closed_) return;
    ++restoreToken_;  // a library scan still running changes nothing after the close
    session_->tearDownForClose();
    session_->previewSessionClosed = true;
    closed_ = true;
    if (projectWindow_) projectWindow_->close();
    emit closed();
}

void ProjectDocument::moveToTrash(TrashOperation operation, std::function<void(bool, std::exception_ptr)> completion) {
    auto url = fileURL();
    if (isSavingBeforeClose_ || session_->previewSessionClosed || !url) {
        completion(false, std::make_exception_ptr(
                              ProjectRemovalFailure("This project is closing. Wait for it to finish before moving it to the Trash.")));
        return;
    }
    const Path packageURL = *url;
    const auto startRevision = session_->projectRevision;
    const Path resolvedURL = resolved(packageURL);
    std::map<std::string, std::pair<Path, std::string>> internalMedia;
    for (const auto& asset : session_->mediaAssets)
        if (auto rest = relativeInside(packageURL, asset.url)) internalMedia[asset.id] = {asset.url, *rest};
    isDeletingProject_ = true;
    isSavingBeforeClose_ = true;
    trashMoveCancelled_ = false;
    QPointer<ProjectDocument> weak(this);
    auto done = std::make_shared<std::function<void(bool, std::exception_ptr)>>(std::move(completion));
    auto op = std::make_shared<TrashOperation>(std::move(operation));
    waitForSaves([weak, done, op, packageURL, resolvedURL, startRevision, internalMedia] {
        if (!weak) return;
        weak->drainCheckpointQueue([weak, done, op, packageURL, resolvedURL, startRevision, internalMedia] {
            if (!weak) return;
            auto current = weak->fileURL();
            if (!current || !ProjectPackageStore::isSamePackage(*current, packageURL)) {
                weak->failTrashMove(std::make_exception_ptr(ProjectRemovalFailure(
                                        "The project moved while its saves were finishing. Try again at its current location.")),
                                    std::nullopt, startRevision, std::move(*done));
                return;
            }
            weak->backgroundQueue_->async([weak, done, op, packageURL, resolvedURL, startRevision, internalMedia] {
                std::optional<Path> place;
                std::exception_ptr error;
                try {
                    place = (*op)();
                } catch (...) {
                    error = std::current_exception();
                }
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weak, done, place, error, packageURL, resolvedURL, startRevision, internalMedia] {
                        if (!weak) return;
                        auto& session = *weak->session_;
                        if (error) {
                            weak->failTrashMove(error, std::nullopt, startRevision, std::move(*done));
                            return;
                        }
                        if (!place) {
                            session.writePendingLibraryFacts();
                            if (!weak->hasUnautosavedChanges() && session.projectRevision == startRevision) {
                                weak->isDeletingProject_ = false;
                                weak->close();
                                (*done)(false, nullptr);
                                return;
                            }
                            weak->setFileURLDirectly(std::nullopt);
                            session.projectURL.reset();
                            weak->failTrashMove(std::make_exception_ptr(ProjectRemovalFailure(
                                                    "The project package is missing. Your latest edits remain open; use "
                                                    "Save As to keep them.")),
                                                std::nullopt, startRevision, std::move(*done));
                            return;
                        }
                        weak->setFileURLDirectly(*place);
                        session.projectURL = *place;
                        std::vector<std::string> carried;
                        for (auto& asset : session.mediaAssets) {
                            auto rest = relativeInside(packageURL, asset.url);
                            if (!rest) rest = relativeInside(resolvedURL, asset.url);
                            if (!rest) {
                                auto recorded = internalMedia.find(asset.id);
                                if (recorded != internalMedia.end() && recorded->second.first == asset.url)
                                    rest = recorded->second.second;
                            }
                            if (!rest) continue;
                            auto moved = *place / *rest;
                            if (asset.url != moved) asset.url = moved;
                            carried.push_back(asset.id);
                        }
                        session.queueLibraryFacts(carried);
                        if (weak->trashMoveCancelled_) {
                            weak->failTrashMove(std::make_exception_ptr(CancellationError()), *place, startRevision,
                                                std::move(*done));
                            return;
                        }
                        weak->checkpointIntoTrash(*place, packageURL, startRevision, std::move(*done));
                    },
                    Qt::QueuedConnection);
            });
        });
    });
}

void ProjectDocument::cancelTrashMove() {
    if (isDeletingProject_) trashMoveCancelled_ = true;
}

void ProjectDocument::checkpointIntoTrash(Path trashPlace, Path packageURL, std::int64_t startRevision,
                                          std::function<void(bool, std::exception_ptr)> completion) {
    session_->writePendingLibraryFacts();
    auto noted = session_->projectRevision;
    auto generation = requestDurableCheckpoint(true);
    if (!generation) {
        failTrashMove(std::make_exception_ptr(PackageError::of(PackageErrorCode::fileWriteUnknown, "no checkpoint")),
                      trashPlace, startRevision, std::move(completion));
        return;
    }
    QPointer<ProjectDocument> weak(this);
    auto done = std::make_shared<std::function<void(bool, std::exception_ptr)>>(std::move(completion));
    waitForDurableCheckpoint(*generation, [weak, done, trashPlace, packageURL, startRevision, noted](std::exception_ptr error) {
        if (!weak) return;
        if (error) {
            weak->failTrashMove(error, trashPlace, startRevision, std::move(*done));
            return;
        }
        weak->session_->writePendingLibraryFacts();
        if (weak->session_->projectRevision == noted) {
            weak->isDeletingProject_ = false;
            weak->close();
            (*done)(true, nullptr);
            return;
        }
        // Edits arrived while the checkpoint was written: write again, unless the move was cancelled.
        if (weak->trashMoveCancelled_) {
            weak->failTrashMove(std::make_exception_ptr(CancellationError()), trashPlace, startRevision, std::move(*done));
            return;
        }
        weak->checkpointIntoTrash(trashPlace, packageURL, startRevision, std::move(*done));
    });
}

void ProjectDocument::failTrashMove(std::exception_ptr error, std::optional<Path> trashPlace, std::int64_t startRevision,
                                    std::function<void(bool, std::exception_ptr)> completion) {
    isDeletingProject_ = false;
    isSavingBeforeClose_ = false;
    trashMoveCancelled_ = false;
    if (!trashPlace) {
        if (hasUnautosavedChanges() || session_->projectRevision != startRevision) scheduleProjectCheckpointAutosave();
        completion(false, error);
        return;
    }
    ++changeCount_;  // marked edited without asking for a checkpoint
    if (session_->isDocumentEdited != isDocumentEdited()) session_->isDocumentEdited = isDocumentEdited();
    completion(false, std::make_exception_ptr(ProjectRemovalFailure(
                          "The project is in the Trash, but its latest edits could not be saved. It remains open; save "
                          "it or use Save As before closing. " + describe(error),
                          trashPlace)));
}

}  // namespace klavora::editor
