// The stage's tabs: the timeline tab and one tab per previewed library item, the back and forward
// history of tabs, the source playhead, and the library selection that follows the active tab.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>

namespace klavora::editor {

std::optional<StageTab> EditorSession::activePreviewTab() const {
    const std::string& active = activePreviewTabId.get();
    if (active == StageTab::kTimelineTabId) return std::nullopt;
    for (const StageTab& tab : previewTabs.get()) {
        if (tab.id() == active) return tab;
    }
    return std::nullopt;
}

int64_t EditorSession::activePreviewFrameCount() const {
    if (auto tab = activePreviewTab()) {
        const auto* media = std::get_if<StageTab::MediaAsset>(&tab->content);
        if (!media) return 0;
        for (const auto& asset : libraryAssets()) {
            if (asset && asset->id == media->id)
                return framesForSeconds(static_cast<double>(activeTimeline().fps), asset->durationSeconds);
        }
        return 0;
    }
    return timelineEndFrame(activeTimeline().tracks);
}

void EditorSession::openMediaPreviewTab(const LibraryAsset& asset, int64_t frame) {
    StageTab tab{StageTab::MediaAsset{asset.id, asset.name, asset.type}};
    const std::string id = tab.id();
    auto tabs = previewTabs();
    if (std::none_of(tabs.begin(), tabs.end(), [&](const StageTab& open) { return open.id() == id; })) {
        tabs.push_back(tab);
        previewTabs.set(std::move(tabs));
    }
    activePreviewTabId.set(id);
    setSourcePlayheadFrame(frame);
    if (playbackEngine) playbackEngine->rebuild();
    pushPreviewTabHistory(id);
}

void EditorSession::showMediaPreview(const LibraryAsset& asset, int64_t frame, bool revealLibrary) {
    selectedTimelineIds.set({});
    openMediaPreviewTab(asset, frame);
    syncLibrarySelectionToPreviewTab();
    if (revealLibrary) showMediaTab();
    revealInspector(InspectorDestination::automatic);
}

void EditorSession::selectPreviewTab(const std::string& tabId) {
    const auto& tabs = previewTabs();
    auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const StageTab& open) { return open.id() == tabId; });
    if (tab == tabs.end()) return;
    const bool media = std::holds_alternative<StageTab::MediaAsset>(tab->content);
    if (activePreviewTabId() != tabId) {
        activePreviewTabId.set(tabId);
        if (playbackEngine) playbackEngine->rebuild();
        syncLibrarySelectionToPreviewTab();
        pushPreviewTabHistory(tabId);
    }
    if (media) revealInspector(InspectorDestination::automatic);
}

void EditorSession::closePreviewTab(const std::string& tabId) {
    if (tabId == StageTab::kTimelineTabId) return;
    auto tabs = previewTabs();
    std::erase_if(tabs, [&](const StageTab& tab) { return tab.id() == tabId; });
    previewTabs.set(std::move(tabs));
    auto history = previewTabHistory();
    std::erase(history, tabId);
    if (history.empty()) history = {StageTab::kTimelineTabId};
    previewTabHistory.set(history);
    const int64_t last = static_cast<int64_t>(history.size()) - 1;
    if (previewTabHistoryIndex() > last) previewTabHistoryIndex.set(last);
    if (activePreviewTabId() == tabId) {
        const int64_t index = std::clamp<int64_t>(previewTabHistoryIndex(), 0, last);
        activePreviewTabId.set(history[static_cast<std::size_t>(index)]);
        if (playbackEngine) playbackEngine->rebuild();
    }
}

void EditorSession::resetPreviewTabs() {
    previewTabs.set({StageTab{}});
    activePreviewTabId.set(StageTab::kTimelineTabId);
    previewTabHistory.set({StageTab::kTimelineTabId});
    if (previewTabHistoryIndex() != 0) previewTabHistoryIndex.set(0);
    if (playbackEngine) {
        if (const auto& pending = pendingRebuildTask()) pending->cancel();
        pendingRebuildTask.set(nullptr);
        playbackEngine->pause();
        playbackEngine->rebuild();
    }
}

void EditorSession::pushPreviewTabHistory(const std::string& tabId) {
    auto history = previewTabHistory();
    const auto index = static_cast<std::size_t>(std::max<int64_t>(previewTabHistoryIndex(), 0));
    if (index + 1 < history.size()) history.resize(index + 1);
    if (!history.empty() && history.back() == tabId) {
        previewTabHistory.set(std::move(history));
        return;
    }
    history.push_back(tabId);
    const auto last = static_cast<int64_t>(history.size()) - 1;
    previewTabHistory.set(std::move(history));
    if (previewTabHistoryIndex() != last) previewTabHistoryIndex.set(last);
}

void EditorSession::syncLibrarySelectionToPreviewTab() {
    if (auto tab = activePreviewTab()) {
        if (const auto* media = std::get_if<StageTab::MediaAsset>(&tab->content)) {
            selectedClipIds.set({});
            selectedFolderIds.set({});
            selectedMediaAssetIds.set({media->id});
            return;
        }
    }
    selectedMediaAssetIds.set({});
}

} // namespace klavora::editor
