#include "KlavoraEditor/persistence/document/DocumentSession.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace klavora::editor {

DocumentSession::DocumentSession() = default;

void DocumentSession::rebasePendingImports(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::size_t kept = 0;
    for (LibraryAssetLocation& asset : mediaAssets) {
        if (!asset.importPending) continue;
        const auto relative = asset.url.lexically_relative(from);
        if (relative.empty() || *relative.begin() == "..") {
            ++kept;
            continue;
        }
        asset.url = to / relative;
    }
    if (kept > 0)
        EditorLog::warning("document", "rebasePendingImports: " + std::to_string(kept) +
                                           " pending import(s) could not be carried; keeping their original references");
}
DocumentSession::~DocumentSession() = default;

ProjectSequenceBook DocumentSession::sequenceBook() const {
    ProjectSequenceBook book;
    book.timelines = timelines;
    book.activeTimelineId = activeTimelineId;
    book.openTimelineIds = openTimelineIds;
    for (const auto& [id, state] : viewStates)
        if (std::any_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == id; }))
            book.viewStates[id] = state;
    return book;
}

void DocumentSession::adoptSequenceBook(ProjectSequenceBook book) {
    timelines = std::move(book.timelines);
    activeTimelineId = book.activeTimelineId;
    openTimelineIds = std::move(book.openTimelineIds);
    viewStates = std::move(book.viewStates);
    applyActiveTimelineView();
}

std::int64_t DocumentSession::projectFormatToWrite() const {
    std::int64_t base = shotCatalog ? 5 : ProjectFormat::baseFormat;
    return std::max({minimumProjectFormat, base, ProjectFormat::requiredFormat(timelines)});
}

void DocumentSession::setGenerationLog(nlohmann::json log, bool quietly) {
    generationLog = std::move(log);
    if (!quietly) ++generationLogChangeNotices;
}

void DocumentSession::runOnMainThreadAfter(double delaySeconds, std::function<void()> work) {
    QTimer::singleShot(static_cast<int>(delaySeconds * 1000), QCoreApplication::instance(), std::move(work));
}

void DocumentSession::setPendingSettingsMismatch(std::optional<CanvasMismatch> mismatch) {
    if (mismatch == pendingSettingsMismatch_) return;
    pendingSettingsMismatch_ = std::move(mismatch);
    for (const auto& observer : pendingSettingsMismatchObservers) observer();
}

}  // namespace klavora::editor
