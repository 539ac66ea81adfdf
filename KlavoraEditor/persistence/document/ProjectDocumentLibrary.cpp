// ProjectDocument: restoring the library of an opened project and the open sweep.
#include "KlavoraEditor/persistence/document/ProjectDocument.h"

#include "KlavoraEditor/persistence/document/LibraryRestore.h"
#include "KlavoraEditor/persistence/document/SerialWorkQueue.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <QCoreApplication>

namespace klavora::editor {
namespace {
constexpr std::string_view kCategory = "package";
}

void ProjectDocument::restoreLibraryEntries() {
    auto& session = *session_;
    if (!session.mediaManifest) return;
    auto entries = session.mediaManifest->find("entries");
    std::vector<LibraryRestore::Candidate> candidates;
    std::set<std::string> missing;
    std::size_t unresolved = 0;
    std::vector<LibraryAssetLocation> restored;
    if (entries != session.mediaManifest->end() && entries->is_array()) {
        auto package = fileURL();
        for (const auto& entry : *entries) {
            auto id = entry.value("id", std::string());
            auto name = entry.value("name", std::string());
            auto url = LibraryRestore::entryFileURL(entry, package);
            if (!url) {
                EditorLog::warning(kCategory, "restore: no URL resolved for entry id=" + id + " name=" + name);
                ++unresolved;
                missing.insert(id);
                continue;
            }
            restored.push_back({id, *url, name, false});
            candidates.push_back({id, name, *url});
        }
    }
    session.mediaAssets.insert(session.mediaAssets.end(), restored.begin(), restored.end());
    session.libraryEntriesRestored();
    session.missingMediaRestored(missing);
    auto token = ++restoreToken_;
    QPointer<ProjectDocument> weak(this);
    backgroundQueue_->async([weak, token, candidates, missing, unresolved] {
        auto existing = LibraryRestore::existingIds(candidates);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, token, candidates, missing, unresolved, existing] {
                if (!weak || weak->restoreToken_ != token) return;  // closed or restored again meanwhile
                weak->finishLibraryRestore(candidates, existing, missing, unresolved);
            },
            Qt::QueuedConnection);
    });
}

void ProjectDocument::finishLibraryRestore(const std::vector<LibraryRestore::Candidate>& candidates,
                                           const std::set<std::string>& existing, std::set<std::string> missing,
                                           std::size_t unresolved) {
    std::size_t restoredCount = 0, missingCount = unresolved;
    for (const auto& candidate : candidates) {
        if (existing.count(candidate.id)) {
            ++restoredCount;
            continue;
        }
        EditorLog::warning(kCategory, "restore: no media file at id=" + candidate.id + " name=" + candidate.name +
                                          " path=" + candidate.url.string());
        ++missingCount;
        missing.insert(candidate.id);
    }
    session_->missingMediaRestored(std::move(missing));
    EditorLog::write(EditorLog::Level::info, kCategory,
                     "restore succeeded restored=" + std::to_string(restoredCount) + " missing=" + std::to_string(missingCount));
}

void ProjectDocument::startOpenSweep() {
    auto url = fileURL();
    if (!url) return;
    auto referenced = session_->mediaManifest ? LibraryRestore::referencedPaths(*session_->mediaManifest)
                                              : std::set<std::string>{};
    bool importPending = std::any_of(session_->mediaAssets.begin(), session_->mediaAssets.end(),
                                     [](const LibraryAssetLocation& asset) { return asset.importPending; });
    auto media = *url / "media";
    backgroundQueue_->async([media, importPending, referenced] {
        LibraryRestore::sweepAbandonedImportArtifacts(media, importPending, referenced);
    });
}

}  // namespace klavora::editor
