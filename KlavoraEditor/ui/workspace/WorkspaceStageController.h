#pragma once
// The workspace of one project window: the nested splits of WorkspaceStageLayout::edit() with the
// four regions in hosts named "drawerRegion", "stageRegion", "dockRegion" and "sequenceRegion" (the
// window finds the region under a click by walking up to one of them). The drawer and the dock
// collapse and expand as the session asks, animated while the workspace is on screen; the
// dividers are placed once, after the first real layout, for every split that has no saved
// arrangement. Main thread only.

#include "KlavoraEditor/engine/session/SessionViewTypes.h"
#include "KlavoraEditor/ui/workspace/WorkspaceSplitController.h"
#include "KlavoraEditor/ui/workspace/WorkspaceStageLayout.h"

#include <QPointer>

#include <map>
#include <set>

namespace klavora::editor {

class EditorSession;

class WorkspaceStageController : public WorkspaceSplitController {
    Q_OBJECT
public:
    static constexpr int kCollapseAnimationMs = 200;
    // The key a split's saved arrangement is kept under in the settings.
    static QString savedFramesKey(const std::string& autosaveName);

    explicit WorkspaceStageController(EditorSession& session, QWidget* parent = nullptr);
    ~WorkspaceStageController() override;

    // The split and position of the item that shows `region`; none once it is gone.
    struct ItemRef {
        WorkspaceSplitController* split = nullptr;
        QWidget* item = nullptr;
        explicit operator bool() const { return split && item; }
    };
    ItemRef item(WorkspaceRegion region) const;
    void setCollapsed(bool collapsed, ItemRef item);
    bool isCollapsed(WorkspaceRegion region) const;

    std::size_t collapseAnimationsStarted() const { return collapseAnimationsStarted_; }
    bool isCollapseAnimating(QWidget* item) const { return animatingCollapseItems_.count(item) > 0; }
    bool positioningPending() const { return pendingPositioning_ != nullptr; }
    // Remembers every split's arrangement under its autosave name.
    void saveArrangement() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct SplitPlacement {
        QPointer<WorkspaceSplitController> split;
        std::vector<WorkspaceStageLayout::Divider> dividers;
        bool hadSavedFrames = false;
        WorkspaceStageLayout::Axis axis = WorkspaceStageLayout::Axis::columns;
    };
    WorkspaceSplitController* makeSplitController(const WorkspaceStageLayout::Split& split,
                                                  std::vector<SplitPlacement>& placements);
    QWidget* regionController(WorkspaceRegion region);
    void schedulePositioning(std::function<void()> positioning);
    void runPendingPositioningIfReady();
    void applyDividerPlacements(const std::vector<SplitPlacement>& placements);
    void syncCollapseStatesFromSession();
    void scheduleCollapseSync(QPointer<QWidget> item);
    void animateCollapse(ItemRef ref, bool collapsed);
    ItemRef find(QWidget* item) const;

    EditorSession& session_;
    std::map<WorkspaceRegion, QPointer<QWidget>> regionControllers_;
    std::map<WorkspaceRegion, QPointer<QWidget>> panelItems_;
    std::vector<QPointer<WorkspaceSplitController>> splits_;
    std::map<QWidget*, bool> desiredCollapseStates_;
    std::set<QWidget*> queuedCollapseItems_;
    std::set<QWidget*> animatingCollapseItems_;
    std::size_t collapseAnimationsStarted_ = 0;
    std::function<void()> pendingPositioning_;
    bool isPositioning_ = false;
    int positioningGeneration_ = 0;
    std::optional<int> readyPositioningGeneration_;
    std::map<QWidget*, int> expandedThickness_;  // what an item returns to when it expands
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace klavora::editor
