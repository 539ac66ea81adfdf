#include "KlavoraEditor/ui/library/LibraryDeletionConfirmation.h"

#include "platform/foundation/undo_manager.h"

namespace klavora::editor::libraryui {

std::optional<LibraryDeletionPlan> libraryDeletionPlan(const EditorSession& session, const std::set<std::string>& assetIds,
                                                       const std::set<std::string>& folderIds,
                                                       const std::set<std::string>& timelineIds) {
    LibraryDeletionPlan plan;
    for (const auto& asset : session.libraryAssets())
        if (asset && assetIds.count(asset->id)) plan.assetIds.insert(asset->id);
    const auto folders = session.libraryFolders();
    for (const LibraryFolder& folder : folders)
        if (folderIds.count(folder.id)) plan.folderIds.insert(folder.id);
    for (const Timeline& timeline : session.timelines)
        if (timelineIds.count(timeline.id)) plan.timelineIds.insert(timeline.id);
    if (plan.assetIds.empty() && plan.folderIds.empty() && plan.timelineIds.empty()) return std::nullopt;

    std::set<std::string> goingMedia = plan.assetIds;
    if (!plan.folderIds.empty()) {
        const auto index = EditorSession::folderTreeIndex(folders);
        const auto goingFolders = EditorSession::folderTreeCollect(plan.folderIds, index.children);
        for (const auto& asset : session.libraryAssets())
            if (asset && asset->folderId && goingFolders.count(*asset->folderId)) goingMedia.insert(asset->id);
    }
    for (const Timeline& timeline : session.timelines) {
        const bool going = plan.timelineIds.count(timeline.id) > 0;
        for (const Track& track : timeline.tracks) {
            for (const Clip& clip : track.clips) {
                if (goingMedia.count(clip.mediaRef)) ++plan.clipsUsingMedia;
                if (!going && plan.timelineIds.count(clip.mediaRef)) ++plan.nestedClips;
            }
        }
    }
    plan.removesEveryTimeline = !plan.timelineIds.empty() && plan.timelineIds.size() == session.timelines.size();
    return plan;
}

std::string deletionTitle(const LibraryDeletionPlan& plan) {
    const int kinds = int(!plan.assetIds.empty()) + int(!plan.folderIds.empty()) + int(!plan.timelineIds.empty());
    if (kinds > 1) return "Delete Library Items";
    if (!plan.assetIds.empty()) return "Delete Media";
    if (!plan.folderIds.empty()) return "Delete Folder";
    return plan.timelineIds.size() == 1 ? "Remove Timeline" : "Remove Timelines";
}

std::string deletionDetail(const std::set<std::string>& timelineIds, int64_t clipsUsingMedia, int64_t nestedClips) {
    std::string text;
    auto add = [&](const std::string& sentence) { text += (text.empty() ? "" : " ") + sentence; };
    if (!timelineIds.empty()) add("The selected timelines and all their clips will be removed.");
    if (clipsUsingMedia >= 1)
        add("This also removes " + std::to_string(clipsUsingMedia) + " clip" + (clipsUsingMedia == 1 ? "" : "s") +
            " that use the selected media or folder contents.");
    if (nestedClips >= 1) add("Other timelines nest the selected timelines; those nested clips will render black.");
    add("You can undo this.");
    return text;
}

namespace {

DeletionAlert alertFor(const LibraryDeletionPlan& plan) {
    DeletionAlert alert;
    const std::size_t total = plan.assetIds.size() + plan.folderIds.size() + plan.timelineIds.size();
    if (!plan.assetIds.empty() || !plan.folderIds.empty()) {
        alert.message = "Delete " + (total == 1 ? std::string("library item") : std::to_string(total) + " library items") + "?";
        alert.confirmTitle = "Delete";
    } else {
        const std::size_t count = plan.timelineIds.size();
        alert.message = "Remove " + (count == 1 ? std::string("timeline") : std::to_string(count) + " timelines") + "?";
        alert.confirmTitle = "Remove";
    }
    alert.detail = deletionDetail(plan.timelineIds, plan.clipsUsingMedia, plan.nestedClips);
    return alert;
}

// The selection as it was before the deletion, less what was deleted.
void withoutIds(Observed<std::set<std::string>>& selection, const std::set<std::string>& before,
                const std::set<std::string>& gone) {
    std::set<std::string> kept;
    for (const std::string& id : before)
        if (!gone.count(id)) kept.insert(id);
    selection.set(std::move(kept));
}

}  // namespace

void confirmLibraryDeletion(EditorSession& session, const std::set<std::string>& assetIds,
                            const std::set<std::string>& folderIds, const std::set<std::string>& timelineIds,
                            const DeletionAsker& ask) {
    const auto first = libraryDeletionPlan(session, assetIds, folderIds, timelineIds);
    if (!first) return;
    if (first->removesEveryTimeline) {
        session.showMediaPanelToast(kNoTimelineLeftNotice, LibraryToast::Kind::warning);
        session.beep();
        return;
    }
    if (first->clipsUsingMedia >= 1 || !first->timelineIds.empty()) {
        auto alive = session.lifetime();
        const bool confirmed = ask && ask(alertFor(*first));
        if (!confirmed || alive.expired()) return;
    }
    if (session.previewSessionClosed) return;
    const auto plan = libraryDeletionPlan(session, first->assetIds, first->folderIds, first->timelineIds);
    if (!plan || plan->removesEveryTimeline) return;

    // The session's deletions clear whole selections; only what went leaves the selection here.
    const auto assetsBefore = session.selectedMediaAssetIds();
    const auto foldersBefore = session.selectedFolderIds();
    const auto timelinesBefore = session.selectedTimelineIds();
    auto undo = session.undoManager.lock();
    if (undo) undo->beginUndoGrouping();
    session.deleteFolders(plan->folderIds);
    session.deleteMediaAssets(plan->assetIds);
    for (const std::string& id : plan->timelineIds) session.deleteTimeline(id);
    withoutIds(session.selectedMediaAssetIds, assetsBefore, plan->assetIds);
    withoutIds(session.selectedFolderIds, foldersBefore, plan->folderIds);
    withoutIds(session.selectedTimelineIds, timelinesBefore, plan->timelineIds);
    if (undo) {
        undo->setActionName(deletionTitle(*plan));
        undo->endUndoGrouping();
    }
}

void confirmLibrarySelectionDeletion(EditorSession& session, const DeletionAsker& ask) {
    confirmLibraryDeletion(session, session.selectedMediaAssetIds(), session.selectedFolderIds(),
                           session.selectedTimelineIds(), ask);
}

}  // namespace klavora::editor::libraryui
