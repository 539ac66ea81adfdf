// WorkbenchWindow: the window as a whole (frame, key state, divider holds) and the application-wide
// watch over key presses, left clicks and finished text edits.
#include "KlavoraEditor/ui/workbench/WorkbenchWindow.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/WorkspaceRegionNames.h"
#include "KlavoraEditor/ui/workspace/hold/DividerHoldNotifier.h"
#include "platform/foundation/undo_manager.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QTextEdit>
#include <QWidget>

namespace klavora::editor {
namespace {

constexpr std::string_view kRegionSuffix = "Region";

bool isTextControl(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           (qobject_cast<const QComboBox*>(widget) && static_cast<const QComboBox*>(widget)->isEditable());
}

bool isEditableTextControl(const QWidget* widget) {
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return false;
}

// The workspace region a widget names: "drawerRegion", "stageRegion", "dockRegion", "sequenceRegion".
std::optional<WorkspaceRegion> regionNamed(const QWidget* widget) {
    for (const QString& identifier : {widget->objectName(), widget->accessibleName()}) {
        const std::string name = identifier.toStdString();
        if (name.size() <= kRegionSuffix.size() || !name.ends_with(kRegionSuffix)) continue;
        if (auto region = workspaceRegionNamed(std::string_view(name).substr(0, name.size() - kRegionSuffix.size())))
            return region;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> askForFrameDestination(QWidget* window, const QString& title, const QString& name) {
    const QString chosen = QFileDialog::getSaveFileName(window, title, name, "PNG image (*.png)");
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

}  // namespace

WorkbenchWindow::WorkbenchWindow(QWidget* window, EditorSession& session, platform::pasteboard::Pasteboard& pasteboard,
                                 QString savedFrameName, OverlayProbe overlayIsPresented, OverlayDismiss dismissOverlay,
                                 LibraryDeletion requestLibraryDeletion)
    : QObject(window),
      chooseFrameDestination(askForFrameDestination),
      window_(window),
      attachedWindow_(window),
      session_(session),
      pasteboard_(pasteboard),
      savedFrameName_(std::move(savedFrameName)),
      overlayIsPresented_(std::move(overlayIsPresented)),
      dismissOverlay_(std::move(dismissOverlay)),
      requestLibraryDeletion_(std::move(requestLibraryDeletion)) {
    setObjectName("workbenchWindow");
    MenuCommandTarget::attach(window, this);
    KeyClaimHost::attach(window, this);
}

WorkbenchWindow::~WorkbenchWindow() {
    if (monitorsInstalled_ && qApp) qApp->removeEventFilter(this);
    for (auto& connection : dividerHoldObservers_) QObject::disconnect(connection);
    // The window may be half gone already (the controller is its child): detach by the address kept.
    MenuCommandTarget::detach(attachedWindow_, this);
    if (window_) KeyClaimHost::detach(window_, this);
}

bool WorkbenchWindow::restoreSavedFrame() {
    if (savedFrameName_.isEmpty() || !window_) return false;
    const QByteArray saved = QSettings().value(savedFrameName_).toByteArray();
    return !saved.isEmpty() && window_->restoreGeometry(saved);
}

void WorkbenchWindow::installDividerHoldObservers(QWidget* window) {
    QPointer<QWidget> watched(window);
    dividerHoldObservers_.push_back(connect(&DividerHoldNotifier::shared(), &DividerHoldNotifier::posted, this,
                                            [this, watched](const QString& name, QWidget* from) {
                                                if (!watched || from != watched) return;
                                                if (name == DividerHoldNotifier::dividerHoldBegin) beginDividerHold();
                                                if (name == DividerHoldNotifier::dividerHoldEnd) endDividerHold();
                                            }));
    applyMinimumSize();
}

void WorkbenchWindow::installEventMonitors() {
    if (monitorsInstalled_ || !qApp) return;
    qApp->installEventFilter(this);
    monitorsInstalled_ = true;
}

bool WorkbenchWindow::isKeyWindow() const { return window_ && window_->isActiveWindow(); }

// ---- The window as a whole

void WorkbenchWindow::windowDidBecomeKey() {
    saveFrameIfAllowed();
    if (onBecameKey) onBecameKey();
}

void WorkbenchWindow::windowDidResignKey() { keyClaims_.releaseAll(); }

void WorkbenchWindow::saveFrameIfAllowed() {
    if (savedFrameName_.isEmpty() || !window_) return;
    if (!window_->isVisible() || window_->isMinimized() || window_->isFullScreen() || dividerHoldFrame_) return;
    QSettings().setValue(savedFrameName_, window_->saveGeometry());
}

QSize WorkbenchWindow::allowedFrameSize(QSize proposed) const {
    QScreen* screen = window_ && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    return allowedFrameSize(proposed, screen ? std::optional(screen->availableGeometry().size()) : std::nullopt,
                            dividerHoldFrame_ ? std::optional(dividerHoldFrame_->size()) : std::nullopt);
}

QSize WorkbenchWindow::allowedFrameSize(QSize proposed, std::optional<QSize> screenArea, std::optional<QSize> held) {
    if (held) return *held;
    const QSize minimum = screenArea ? kMinimumSize.boundedTo(*screenArea) : kMinimumSize;
    return proposed.expandedTo(minimum);
}

void WorkbenchWindow::applyMinimumSize() {
    if (!window_) return;
    if (dividerHoldFrame_) {
        window_->setFixedSize(dividerHoldFrame_->size());
        return;
    }
    window_->setMinimumSize(allowedFrameSize(QSize(0, 0)));
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void WorkbenchWindow::beginDividerHold() {
    dividerHoldFrame_ = window_ ? std::optional<QRect>(window_->geometry()) : std::nullopt;
    applyMinimumSize();
}

void WorkbenchWindow::endDividerHold() {
    dividerHoldFrame_.reset();
    applyMinimumSize();
}

bool WorkbenchWindow::textInputIsActive() const {
    if (!window_) return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window_) return false;
    if (auto* bare = dynamic_cast<ClaimsBareKeys*>(focus)) return bare->claimsBareKeys();
    return isEditableTextControl(focus);
}

bool WorkbenchWindow::hasAttachedSheet() const {
    if (!window_) return false;
    for (auto* dialog : window_->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal) return true;
    return false;
}

bool WorkbenchWindow::overlayGuard() const {
    return !overlayIsPresented() && !hasAttachedSheet();
}

// ---- Clicks and finished text edits

void WorkbenchWindow::routeMouseDown(QWidget* clicked, std::optional<QPoint> windowPoint) {
    if (!isKeyWindow() || overlayIsPresented() || hasAttachedSheet()) return;
    keyClaims_.pointerDown(windowPoint);
    if (!windowPoint) return;
    resignStrayFirstResponder(clicked);
    focusRegion(clicked);
}

void WorkbenchWindow::resignStrayFirstResponder(QWidget* clicked) {
    if (clicked && isTextControl(clicked)) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == window_ && focus != window_) focus->clearFocus();
}

void WorkbenchWindow::focusRegion(QWidget* clicked) {
    for (QWidget* widget = clicked; widget; widget = widget->parentWidget()) {
        auto region = regionNamed(widget);
        if (!region) continue;
        session_.focusedRegion.set(*region);
        if (*region == WorkspaceRegion::drawer) {
            session_.selectedClipIds.edit([](std::set<std::string>& ids) { ids.clear(); });
        } else if (*region == WorkspaceRegion::sequence) {
            session_.selectedMediaAssetIds.set({});
            session_.selectedTimelineIds.set({});
            session_.selectedFolderIds.set({});
        }
        return;
    }
}

void WorkbenchWindow::handleTextDidEndEditing(QObject* textControl) {
    auto* widget = qobject_cast<QWidget*>(textControl);
    if (!widget || widget->window() != window_.data() || !isTextControl(widget)) return;
    auto undo = session_.undoManager.lock();
    if (!undo) return;
    undo->removeAllActions(textControl);
    // A rich text control's typing belongs to its document.
    if (auto* text = qobject_cast<QTextEdit*>(widget)) undo->removeAllActions(text->document());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) undo->removeAllActions(plain->document());
}

// ---- The application-wide watch

bool WorkbenchWindow::filterKey(QObject* watched, QKeyEvent* event) {
    if (!isKeyWindow()) return false;
    QWidget* focus = QApplication::focusWidget();
    QWidget* receiver = focus && focus->window() == window_ ? focus : window_.data();
    // Keys travel up the parents when ignored; only the first receiver counts.
    if (watched != receiver) return false;
    const auto modifiers = event->modifiers();
    const bool decided = decidedKey_ && decidedKey_->key == event->key() && decidedKey_->modifiers == modifiers;
    if (event->type() == QEvent::KeyRelease) {
        decidedKey_.reset();
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Decided once before any menu shortcut can run (the override may be asked again for the
        // same press); a taken key then arrives as a press and is swallowed.
        const bool taken = decided ? decidedKey_->taken : routeKeyDown(*event);
        decidedKey_ = DecidedKey{event->key(), modifiers, taken};
        // A key the focused control types or has claimed goes to it, not to a menu shortcut.
        const bool forFocusedControl =
            (textInputIsActive() && !modifiers.testFlag(Qt::ControlModifier)) ||
            [&] {
                auto key = claimableKeyForKey(event->key(), modifiers);
                return key && keyClaims_.isClaimed(*key);
            }();
        if (taken || forFocusedControl) event->accept();
        return taken;
    }
    if (decided) {
        const bool taken = decidedKey_->taken;
        decidedKey_.reset();
        return taken;
    }
    decidedKey_.reset();
    return routeKeyDown(*event);
}

bool WorkbenchWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!window_) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return filterKey(watched, static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (mouse->button() != Qt::LeftButton || !widget || !isKeyWindow()) return false;
        QWidget* top = widget->window();
        const QPoint inWindow = widget->mapTo(top, mouse->position().toPoint());
        QWidget* firstReceiver = top->childAt(inWindow);
        if (widget != (firstReceiver ? firstReceiver : top)) return false;  // a parent seeing it again
        if (top == window_) {
            routeMouseDown(widget, inWindow);
        } else {
            routeMouseDown(nullptr, std::nullopt);
        }
        return false;
    }
    case QEvent::FocusOut:
        if (watched != window_ && isTextControl(qobject_cast<QWidget*>(watched))) handleTextDidEndEditing(watched);
        return false;
    case QEvent::WindowActivate:
        if (watched == window_) windowDidBecomeKey();
        return false;
    case QEvent::WindowDeactivate:
        if (watched == window_) windowDidResignKey();
        return false;
    case QEvent::Resize:
        if (watched == window_ && dividerHoldFrame_ && window_->geometry() != *dividerHoldFrame_) {
            // A resize during a divider hold is taken back.
            window_->setGeometry(*dividerHoldFrame_);
            window_->update();
            return false;
        }
        [[fallthrough]];
    case QEvent::Move:
        if (watched == window_) saveFrameIfAllowed();
        return false;
    default:
        return false;
    }
}

}  // namespace klavora::editor
