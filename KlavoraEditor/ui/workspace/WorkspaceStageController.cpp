#include "KlavoraEditor/ui/workspace/WorkspaceStageController.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/workspace/WorkspaceRegionHost.h"

#include <QLayout>
#include <QSettings>
#include <QTimer>
#include <QVariantAnimation>

namespace klavora::editor {
namespace {

struct RegionTraits {
    int minimum;
    std::optional<int> maximum;
    float holdingPriority;
    bool canCollapse;
};

RegionTraits regionTraits(WorkspaceRegion region) {
    switch (region) {
    case WorkspaceRegion::drawer:
        return {300, std::nullopt, 260, false};
    case WorkspaceRegion::stage:
        return {556, std::nullopt, 250, true};
    case WorkspaceRegion::dock:
        return {340, 600, 262, false};
    case WorkspaceRegion::sequence:
        return {160, std::nullopt, 250, true};
    }
    return {0, std::nullopt, WorkspaceSplitController::kDefaultHoldingPriority, true};
}

constexpr int kRootMinimumThickness = 556;

}  // namespace

QString WorkspaceStageController::savedFramesKey(const std::string& autosaveName) {
    return QStringLiteral("NSSplitView Subview Frames ") + QString::fromStdString(autosaveName);
}

WorkspaceStageController::WorkspaceStageController(EditorSession& session, QWidget* parent)
    : WorkspaceSplitController(Qt::Horizontal, parent), session_(session) {
    setObjectName("workspaceStage");
    auto layout = WorkspaceStageLayout::edit();
    std::vector<SplitPlacement> placements;
    auto* root = makeSplitController(layout.root, placements);
    addItem(root, kRootMinimumThickness, std::nullopt, kDefaultHoldingPriority, false);
    schedulePositioning([this, placements] {
        applyDividerPlacements(placements);
        syncCollapseStatesFromSession();
    });
}

WorkspaceStageController::~WorkspaceStageController() {
    *alive_ = false;
    saveArrangement();
}

WorkspaceSplitController* WorkspaceStageController::makeSplitController(const WorkspaceStageLayout::Split& split,
                                                                        std::vector<SplitPlacement>& placements) {
    const QString key = savedFramesKey(split.autosaveName);
    const bool saved = QSettings().contains(key);
    const auto orientation = split.axis == WorkspaceStageLayout::Axis::columns ? Qt::Horizontal : Qt::Vertical;
    auto* controller = new WorkspaceSplitController(orientation, this);
    controller->setObjectName(QString::fromStdString(split.autosaveName));
    splits_.push_back(controller);
    placements.push_back({controller, split.dividers, saved, split.axis});
    connect(controller, &WorkspaceSplitController::arrangementChanged, this, &WorkspaceStageController::saveArrangement);

    for (const auto& child : split.children) {
        if (auto* nested = child.node.split()) {
            controller->addItem(makeSplitController(*nested, placements));
        } else {
            const WorkspaceRegion region = *child.node.region();
            auto traits = regionTraits(region);
            QWidget* host = regionController(region);
            controller->addItem(host, traits.minimum, traits.maximum, traits.holdingPriority, traits.canCollapse);
            const int index = controller->indexOf(host);
            if (region == WorkspaceRegion::drawer) controller->setItemCollapsed(index, !session_.productionDrawerVisible());
            if (region == WorkspaceRegion::dock) controller->setItemCollapsed(index, !session_.contextDockVisible());
            panelItems_[region] = host;
        }
        const int index = controller->count() - 1;
        controller->setMinimumThickness(index, static_cast<int>(child.minimumThickness));
        if (child.canCollapse) controller->setCollapsible(index, *child.canCollapse);
    }
    if (saved) controller->restoreState(QSettings().value(key).toByteArray());
    return controller;
}

QWidget* WorkspaceStageController::regionController(WorkspaceRegion region) {
    auto& made = regionControllers_[region];
    if (!made) made = makeWorkspaceRegionHost(session_, region, this);
    return made;
}

WorkspaceStageController::ItemRef WorkspaceStageController::item(WorkspaceRegion region) const {
    auto found = panelItems_.find(region);
    if (found == panelItems_.end() || !found->second) return {};
    return find(found->second);
}

WorkspaceStageController::ItemRef WorkspaceStageController::find(QWidget* item) const {
    for (const auto& split : splits_)
        if (split && split->indexOf(item) >= 0) return {split, item};
    return {};
}

bool WorkspaceStageController::isCollapsed(WorkspaceRegion region) const {
    auto ref = item(region);
    return ref && ref.item->isHidden();
}

void WorkspaceStageController::saveArrangement() const {
    QSettings settings;
    for (const auto& split : splits_)
        if (split) settings.setValue(savedFramesKey(split->objectName().toStdString()), split->saveState());
}

// ---- Placing the dividers once, after a real layout

void WorkspaceStageController::schedulePositioning(std::function<void()> positioning) {
    const int generation = ++positioningGeneration_;
    readyPositioningGeneration_.reset();
    pendingPositioning_ = std::move(positioning);
    updateGeometry();
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive, generation] {
        if (!alive.lock() || !*alive.lock() || positioningGeneration_ != generation) return;
        readyPositioningGeneration_ = generation;
        if (auto* topLayout = window()->layout()) topLayout->activate();
        runPendingPositioningIfReady();
    });
}

void WorkspaceStageController::runPendingPositioningIfReady() {
    if (isPositioning_ || !readyPositioningGeneration_ || *readyPositioningGeneration_ != positioningGeneration_) return;
    if (!isVisible() || width() <= 0 || !pendingPositioning_) return;
    auto positioning = std::move(pendingPositioning_);
    pendingPositioning_ = nullptr;
    readyPositioningGeneration_.reset();
    isPositioning_ = true;
    positioning();
    isPositioning_ = false;
}

void WorkspaceStageController::resizeEvent(QResizeEvent* event) {
    WorkspaceSplitController::resizeEvent(event);
    runPendingPositioningIfReady();
}

void WorkspaceStageController::showEvent(QShowEvent* event) {
    WorkspaceSplitController::showEvent(event);
    runPendingPositioningIfReady();
}

void WorkspaceStageController::applyDividerPlacements(const std::vector<SplitPlacement>& placements) {
    for (const auto& placement : placements) {
        if (!placement.split || placement.hadSavedFrames) continue;
        auto* split = placement.split.data();
        // Collapsed items take their place too, so that they expand to it later.
        std::vector<int> collapsed;
        for (int i = 0; i < split->count(); ++i)
            if (split->isItemCollapsed(i)) {
                collapsed.push_back(i);
                split->setItemCollapsed(i, false);
            }
        WorkspaceStageLayout::Split shape;
        shape.dividers = placement.dividers;
        WorkspaceStageLayout::applyDividers(shape, split->length(), false,
                                            [split](int index, double position) { split->setDividerPosition(index, position); });
        auto lengths = split->sizes();
        for (int i : collapsed) {
            expandedThickness_[split->widget(i)] = lengths[i];
            split->setItemCollapsed(i, true);
        }
    }
}

void WorkspaceStageController::syncCollapseStatesFromSession() {
    auto apply = [this](WorkspaceRegion region, bool collapsed) {
        auto ref = item(region);
        if (!ref) return;
        desiredCollapseStates_[ref.item] = collapsed;
        ref.split->setItemCollapsed(ref.split->indexOf(ref.item), collapsed);
    };
    apply(WorkspaceRegion::drawer, !session_.productionDrawerVisible());
    apply(WorkspaceRegion::dock, !session_.contextDockVisible());
}

// ---- Collapsing and expanding the drawer and the dock

void WorkspaceStageController::setCollapsed(bool collapsed, ItemRef ref) {
    if (!ref) return;
    desiredCollapseStates_[ref.item] = collapsed;
    if (!isVisible()) {
        ref.split->setItemCollapsed(ref.split->indexOf(ref.item), collapsed);
        return;
    }
    scheduleCollapseSync(ref.item);
}

void WorkspaceStageController::scheduleCollapseSync(QPointer<QWidget> item) {
    if (!item || animatingCollapseItems_.count(item) || !queuedCollapseItems_.insert(item).second) return;
    QWidget* key = item;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive, item, key] {
        if (!alive.lock() || !*alive.lock()) return;
        queuedCollapseItems_.erase(key);
        if (!item) return;
        auto ref = find(item);
        auto desired = desiredCollapseStates_.find(item);
        if (!ref || desired == desiredCollapseStates_.end() || desired->second == item->isHidden()) return;
        animateCollapse(ref, desired->second);
    });
}

void WorkspaceStageController::animateCollapse(ItemRef ref, bool collapsed) {
    auto* split = ref.split;
    QWidget* item = ref.item;
    const int index = split->indexOf(item);
    animatingCollapseItems_.insert(item);
    ++collapseAnimationsStarted_;
    const auto minimum = split->minimumThickness(index);
    // The item passes below its minimum on the way; the other items hold still except the stage.
    split->setMinimumThickness(index, 0);
    auto lengths = split->sizes();
    int from = lengths[index];
    int to = 0;
    if (collapsed) {
        expandedThickness_[item] = from;
    } else {
        to = std::max(expandedThickness_.count(item) ? expandedThickness_[item] : 0, minimum.value_or(0));
        split->setItemCollapsed(index, false);
        from = 0;
    }
    int giver = -1;  // the item with the lowest holding priority takes up the difference
    for (int i = 0; i < split->count(); ++i)
        if (i != index && !split->isItemCollapsed(i) &&
            (giver < 0 || split->holdingPriority(i) < split->holdingPriority(giver)))
            giver = i;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kCollapseAnimationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QPointer<WorkspaceSplitController> weakSplit(split);
    QPointer<QWidget> weakItem(item);
    const int total = [&] {
        int sum = 0;
        for (int length : split->sizes()) sum += length;
        return sum;
    }();
    connect(animation, &QVariantAnimation::valueChanged, this, [weakSplit, weakItem, giver, total](const QVariant& value) {
        if (!weakSplit || !weakItem) return;
        auto current = weakSplit->sizes();
        const int at = weakSplit->indexOf(weakItem);
        current[at] = value.toInt();
        if (giver >= 0) {
            int others = 0;
            for (int i = 0; i < static_cast<int>(current.size()); ++i)
                if (i != giver) others += current[i];
            current[giver] = std::max(0, total - others);
        }
        weakSplit->setSizes(current);
    });
    std::weak_ptr<bool> alive = alive_;
    connect(animation, &QVariantAnimation::finished, this, [this, alive, weakSplit, weakItem, key = item, collapsed, minimum] {
        if (weakSplit && weakItem) {
            const int at = weakSplit->indexOf(weakItem);
            if (collapsed) weakSplit->setItemCollapsed(at, true);
            weakSplit->setMinimumThickness(at, minimum);
        }
        QTimer::singleShot(0, this, [this, alive, weakItem, key] {
            if (!alive.lock() || !*alive.lock()) return;
            animatingCollapseItems_.erase(key);
            if (!weakItem || !find(weakItem)) return;
            auto desired = desiredCollapseStates_.find(weakItem);
            if (desired != desiredCollapseStates_.end() && desired->second != weakItem->isHidden())
                scheduleCollapseSync(weakItem);
            else
                saveArrangement();
        });
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace klavora::editor
