#include "KlavoraEditor/ui/workbench/LibrarySelectionDeletion.h"

#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/foundation/undo_manager.h"

namespace klavora::editor {

void deleteLibrarySelection(EditorSession& session, const DeletionConfirmation& confirm) {
    const auto assets = session.selectedMediaAssetIds();
    const auto folders = session.selectedFolderIds();
    const auto timelines = session.selectedTimelineIds();
    const std::size_t count = assets.size() + folders.size() + timelines.size();
    if (count == 0) return;
    std::size_t remaining = 0;
    for (const Timeline& timeline : session.timelines) remaining += timelines.count(timeline.id) ? 0 : 1;
    if (remaining == 0) {
        session.showWarningToast(kLastTimelineSelectionNotice);
        return;
    }
    const std::string noun = countedNoun(static_cast<int64_t>(count), "Item");
    if (!confirm || !confirm(QString::fromStdString("Delete " + noun + "?"))) return;

    auto undo = session.undoManager.lock();
    if (undo) undo->beginUndoGrouping();
    session.deleteMediaAssets(assets);
    session.deleteFolders(folders);
    for (const std::string& id : timelines) session.deleteTimeline(id);
    if (undo) {
        undo->setActionName("Delete " + noun);
        undo->endUndoGrouping();
    }
    session.selectedMediaAssetIds.set({});
    session.selectedFolderIds.set({});
    session.selectedTimelineIds.set({});
}

}  // namespace klavora::editor
