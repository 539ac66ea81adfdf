#include "KlavoraEditor/ui/workspace/WorkspaceSplitController.h"

#include "KlavoraEditor/ui/workspace/hold/DividerHoldNotifier.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitterHandle>

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

// A dialog modal to `window` (a sheet) takes the window's clicks.
bool hasAttachedSheet(const QWidget* window) {
    auto* modal = QApplication::activeModalWidget();
    return modal && modal != window && modal->parentWidget() && modal->parentWidget()->window() == window;
}

// A divider drawn as a thin line; the handle's widget reaches past the line on both sides.
class DividerLine : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(contentsRect(), palette().color(QPalette::Mid));
    }
};

}  // namespace

QSplitterHandle* WorkspaceSplitController::createHandle() { return new DividerLine(orientation(), this); }

WorkspaceSplitController::WorkspaceSplitController(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {
    setHandleWidth(1);  // thin dividers; the grab area is wider
    setChildrenCollapsible(false);
    qApp->installEventFilter(this);
}

WorkspaceSplitController::~WorkspaceSplitController() {
    if (qApp) qApp->removeEventFilter(this);
    if (drag_) QApplication::restoreOverrideCursor();
}

std::function<bool(const QWidget*)>& WorkspaceSplitController::windowOverlayQuery() {
    static std::function<bool(const QWidget*)> query;
    return query;
}

int WorkspaceSplitController::length() const { return isVerticalSplit() ? width() : height(); }

void WorkspaceSplitController::addItem(QWidget* widget, std::optional<int> minimumThickness,
                                       std::optional<int> maximumThickness, float holdingPriority, bool canCollapse) {
    addWidget(widget);
    const int index = indexOf(widget);
    traits_[widget] = ItemTraits{holdingPriority, std::nullopt, std::nullopt};
    setMinimumThickness(index, minimumThickness);
    if (maximumThickness) {
        traits_[widget].maximum = maximumThickness;
        if (isVerticalSplit()) widget->setMaximumWidth(*maximumThickness);
        else widget->setMaximumHeight(*maximumThickness);
    }
    setCollapsible(index, canCollapse);
    applyHoldingPriorities();
}

WorkspaceSplitController::ItemTraits& WorkspaceSplitController::traits(int index) { return traits_[widget(index)]; }

const WorkspaceSplitController::ItemTraits* WorkspaceSplitController::traitsOf(int index) const {
    auto found = traits_.find(widget(index));
    return found == traits_.end() ? nullptr : &found->second;
}

float WorkspaceSplitController::holdingPriority(int index) const {
    auto* found = traitsOf(index);
    return found ? found->holdingPriority : kDefaultHoldingPriority;
}

void WorkspaceSplitController::setHoldingPriority(int index, float priority) {
    if (!widget(index)) return;
    traits(index).holdingPriority = priority;
    applyHoldingPriorities();
}

std::optional<int> WorkspaceSplitController::minimumThickness(int index) const {
    auto* found = traitsOf(index);
    return found ? found->minimum : std::nullopt;
}

void WorkspaceSplitController::setMinimumThickness(int index, std::optional<int> thickness) {
    auto* item = widget(index);
    if (!item) return;
    traits(index).minimum = thickness;
    if (isVerticalSplit()) item->setMinimumWidth(thickness.value_or(0));
    else item->setMinimumHeight(thickness.value_or(0));
}

std::optional<int> WorkspaceSplitController::maximumThickness(int index) const {
    auto* found = traitsOf(index);
    return found ? found->maximum : std::nullopt;
}

bool WorkspaceSplitController::isItemCollapsed(int index) const {
    auto* item = widget(index);
    return item && item->isHidden();
}

void WorkspaceSplitController::setItemCollapsed(int index, bool collapsed) {
    if (auto* item = widget(index)) item->setHidden(collapsed);
}

// The items with the lowest holding priority take the change of the split's length.
void WorkspaceSplitController::applyHoldingPriorities() {
    float lowest = kRequiredPriority + 1;
    for (int i = 0; i < count(); ++i) lowest = std::min(lowest, holdingPriority(i));
    for (int i = 0; i < count(); ++i) setStretchFactor(i, holdingPriority(i) <= lowest ? 1 : 0);
}

void WorkspaceSplitController::setDividerPosition(int index, double position) {
    if (index < 0 || index + 1 >= count()) return;
    moveSplitter(static_cast<int>(std::lround(position)), index + 1);
}

// The handle's own geometry is wider than the line it draws; the item before it ends at the line.
double WorkspaceSplitController::dividerPosition(int index) const {
    if (index < 0 || index + 1 >= count()) return 0;
    return axisEnd(widget(index));
}

int WorkspaceSplitController::axisStart(const QWidget* item) const {
    return isVerticalSplit() ? item->geometry().x() : item->geometry().y();
}

int WorkspaceSplitController::axisEnd(const QWidget* item) const {
    auto geometry = item->geometry();
    return isVerticalSplit() ? geometry.x() + geometry.width() : geometry.y() + geometry.height();
}

namespace {
// The items on screen, in order: a collapsed item has no divider of its own.
std::vector<QWidget*> arranged(const QSplitter& split) {
    std::vector<QWidget*> out;
    for (int i = 0; i < split.count(); ++i)
        if (!split.widget(i)->isHidden()) out.push_back(split.widget(i));
    return out;
}
}  // namespace

std::optional<int> WorkspaceSplitController::dividerIndex(QPoint point) const {
    auto items = arranged(*this);
    if (items.size() < 2) return std::nullopt;
    const int thickness = handleWidth();
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        const int edge = std::min(axisEnd(items[i]), axisEnd(items[i + 1])) - kGrabOutset;
        const int along = isVerticalSplit() ? point.x() : point.y();
        const int across = isVerticalSplit() ? point.y() : point.x();
        const int acrossLength = isVerticalSplit() ? height() : width();
        if (along >= edge && along < edge + thickness + 2 * kGrabOutset && across >= 0 && across < acrossLength)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

bool WorkspaceSplitController::handleMouseDown(const QWidget* window, QPoint point) {
    if (!window || window != this->window()) return false;
    if (auto& query = windowOverlayQuery(); query && query(window)) return false;
    if (hasAttachedSheet(window)) return false;
    if (!rect().contains(point)) return false;
    auto divider = dividerIndex(point);
    if (!divider) return false;

    auto items = arranged(*this);
    QWidget* lead = items[*divider];
    QWidget* trail = items[*divider + 1];
    const int leadIndex = indexOf(lead);
    const int trailIndex = indexOf(trail);
    const double thickness = handleWidth();
    const double start = std::min(axisStart(lead), axisStart(trail));
    const double end = std::max(axisEnd(lead), axisEnd(trail));
    const double leadMin = std::max(minimumThickness(leadIndex).value_or(0), 0);
    const double trailMin = std::max(minimumThickness(trailIndex).value_or(0), 0);
    double upper = end - trailMin - thickness;
    if (auto maximum = maximumThickness(leadIndex)) upper = std::min(upper, start + *maximum);
    double lower = start + leadMin;
    if (auto maximum = maximumThickness(trailIndex)) lower = std::max(lower, end - *maximum - thickness);
    if (lower > upper) return true;  // an immovable divider: the click is swallowed

    const double along = isVerticalSplit() ? point.x() : point.y();
    drag_ = Drag{*divider, lower, upper, along - std::min(axisEnd(lead), axisEnd(trail))};
    beginDividerHold(*divider);
    QApplication::setOverrideCursor(isVerticalSplit() ? Qt::SplitHCursor : Qt::SplitVCursor);
    grabMouse();
    return true;
}

void WorkspaceSplitController::dragTo(QPoint point) {
    if (!drag_) return;
    auto items = arranged(*this);
    if (drag_->index + 1 >= static_cast<int>(items.size())) return;
    QWidget* lead = items[drag_->index];
    QWidget* trail = items[drag_->index + 1];
    const double along = isVerticalSplit() ? point.x() : point.y();
    const double position = std::min(std::max(along - drag_->grab, drag_->lower), drag_->upper);
    const int start = std::min(axisStart(lead), axisStart(trail));
    const int end = std::max(axisEnd(lead), axisEnd(trail));
    const int leadLength = static_cast<int>(std::lround(position)) - start;
    auto lengths = sizes();
    lengths[indexOf(lead)] = leadLength;
    lengths[indexOf(trail)] = end - handleWidth() - start - leadLength;
    setSizes(lengths);
}

void WorkspaceSplitController::beginDividerHold(int index) {
    auto items = arranged(*this);
    for (int i = 0; i < count(); ++i) {
        QWidget* item = widget(i);
        const bool neighbour = index >= 0 && index + 1 < static_cast<int>(items.size()) &&
                               (item == items[index] || item == items[index + 1]);
        if (neighbour) continue;
        dragHeldPriorities_[item] = holdingPriority(i);
        traits(i).holdingPriority = kRequiredPriority;
    }
    applyHoldingPriorities();
    DividerHoldNotifier::shared().post(DividerHoldNotifier::dividerHoldBegin, window());
}

void WorkspaceSplitController::endDividerHold() {
    for (int i = 0; i < count(); ++i) {
        auto held = dragHeldPriorities_.find(widget(i));
        if (held != dragHeldPriorities_.end()) traits(i).holdingPriority = held->second;
    }
    dragHeldPriorities_.clear();
    applyHoldingPriorities();
    DividerHoldNotifier::shared().post(DividerHoldNotifier::dividerHoldEnd, window());
    emit arrangementChanged();
}

bool WorkspaceSplitController::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target) return false;  // the window-level copy of the event; its widget copy follows
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint point = mapFromGlobal(mouse->globalPosition().toPoint());
    if (!drag_) {
        if (type != QEvent::MouseButtonPress || mouse->button() != Qt::LeftButton) return false;
        // A press on something laid over the split (an overlay) is not a divider grab.
        if (target != this && !isAncestorOf(target)) return false;
        return handleMouseDown(target->window(), point);
    }
    if (type == QEvent::MouseMove) {
        dragTo(point);
    } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        drag_.reset();
        releaseMouse();
        endDividerHold();
        QApplication::restoreOverrideCursor();
    }
    return true;
}

}  // namespace klavora::editor
