#pragma once
// The controller of one project window: it ties the window to the project's editing session and
// owns what concerns the window as a whole. It keeps the window's frame under one saved name (never
// while a workspace divider is dragged, in full screen or minimised), watches every key press and
// left click of the application while its window is the active one (keys go to the window's key
// table, clicks release stale key claims, end stray text editing and move the workspace focus to
// the clicked region), releases every key claim when the window stops being active, and is the
// target of the main menu's editing commands, which it validates. Owned by the project window.
// Main thread only.

#include "KlavoraEditor/ui/menutarget/MenuCommandTarget.h"
#include "KlavoraEditor/ui/workbench/keyclaims/KeyClaimRegistry.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QKeyEvent;

namespace platform::pasteboard {
class Pasteboard;
}

namespace klavora::editor {

class EditorSession;

class WorkbenchWindow : public QObject, public MenuCommandTarget, public KeyClaimHost {
    Q_OBJECT

public:
    // The one frame name every project window shares.
    static constexpr const char* kSavedFrameName = "KlavoraEditorProject-v2";
    static constexpr QSize kMinimumSize{1200, 720};
    static constexpr const char* kSpeedNotice = "Select a video, image, or audio clip to change its speed.";

    using OverlayProbe = std::function<bool()>;
    using OverlayDismiss = std::function<void()>;
    using LibraryDeletion = std::function<void(EditorSession&)>;
    // Asks where the current frame goes; none when the user cancels.
    using FrameDestinationChooser =
        std::function<std::optional<std::filesystem::path>(QWidget* window, const QString& title, const QString& name)>;

    // Becomes a child of `window`. An empty frame name switches frame saving and restoring off.
    WorkbenchWindow(QWidget* window, EditorSession& session, platform::pasteboard::Pasteboard& pasteboard,
                    QString savedFrameName, OverlayProbe overlayIsPresented, OverlayDismiss dismissOverlay,
                    LibraryDeletion requestLibraryDeletion);
    ~WorkbenchWindow() override;

    QWidget* window() const { return window_; }
    EditorSession& sessionModel() const { return session_; }
    platform::pasteboard::Pasteboard& pasteboard() const { return pasteboard_; }
    const QString& savedFrameName() const { return savedFrameName_; }
    KeyClaimRegistry& keyClaims() override { return keyClaims_; }

    // Run each time the window becomes the active window.
    std::function<void()> onBecameKey;
    // Where Save Current Frame asks for its destination; a save dialog unless replaced.
    FrameDestinationChooser chooseFrameDestination;
    // Cancels a timeline drag in progress and answers whether there was one; set by the timeline view.
    std::function<bool()> cancelTimelineDrag;

    // ---- Set-up, in the order the project document runs it.
    // Restores the window's frame from the saved name; false when nothing was restored.
    bool restoreSavedFrame();
    void installDividerHoldObservers(QWidget* window);
    void installEventMonitors();

    // ---- The window as a whole.
    void windowDidBecomeKey();
    void windowDidResignKey();
    void saveFrameIfAllowed();
    // The size the window may take instead of `proposed`: the held size during a divider hold,
    // otherwise at least 1200 by 720 within the screen's available area.
    QSize allowedFrameSize(QSize proposed) const;
    static QSize allowedFrameSize(QSize proposed, std::optional<QSize> screenArea, std::optional<QSize> held);
    const std::optional<QRect>& dividerHoldFrame() const { return dividerHoldFrame_; }
    void beginDividerHold();
    void endDividerHold();
    // Whether the window's focused control takes typed characters.
    bool textInputIsActive() const;
    // Whether a window-modal dialog is open over the window.
    bool hasAttachedSheet() const;
    // Whether an overlay covers the window's workspace and takes its clicks.
    bool overlayIsPresented() const { return overlayIsPresented_ && overlayIsPresented_(); }

    // ---- The main menu's commands (selector names with their colon, "copy:").
    bool performMenuAction(std::string_view action) override;
    bool validateMenuItem(MenuItemState& item) override;

    // ---- The window's key table: true when the key was taken and goes no further.
    bool routeKeyDown(int qtKey, Qt::KeyboardModifiers modifiers);
    bool routeKeyDown(const QKeyEvent& event);
    // A left click: `clicked` is the widget under the pointer and `windowPoint` its place in the
    // window, both none when the click belongs to another window.
    void routeMouseDown(QWidget* clicked, std::optional<QPoint> windowPoint);
    // Removes the undo steps whose target is the text control that stopped editing.
    void handleTextDidEndEditing(QObject* textControl);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct MenuEntry;
    static const std::vector<MenuEntry>& menuEntries();

    bool overlayGuard() const;
    bool typingGuard() const { return !textInputIsActive(); }
    bool isKeyWindow() const;
    bool firstResponderTakesText() const;
    void resignStrayFirstResponder(QWidget* clicked);
    void focusRegion(QWidget* clicked);
    void applyMinimumSize();
    bool filterKey(QObject* watched, QKeyEvent* event);

    // Menu actions (WorkbenchMenuActions.cpp).
    bool actionEnabled(std::string_view action, MenuItemState& item) const;
    void selectAll();
    void deselectAll();
    void replaceWithGap();
    void deleteClosingGap();
    void copySelection();
    void cutSelection();
    void paste();
    void undoOrRedo(bool undo);
    void nudgeSelectedClips(int64_t delta);
    void setSpeed(double factor);
    void resetSpeed();
    void shuttle(int direction);
    void goToStart();
    void goToEnd();
    void detachAudio();
    void linkSelection();
    void breakApartNest();
    void newLibraryFolder();
    void importMedia();
    void saveStageImage();
    void toggleTransformEditing();
    void toggleCropEditing();
    void playPause();
    std::set<std::string> detachableClipIds() const;
    std::optional<std::string> selectedNestClipId() const;
    bool pasteboardHasImportableMedia() const;

    // Key table pieces (WorkbenchKeyRouting.cpp).
    bool routeLibraryArrow(int qtKey);
    bool routeReturn();
    void routeEscape();

    QPointer<QWidget> window_;
    const QWidget* attachedWindow_;
    EditorSession& session_;
    KeyClaimRegistry keyClaims_;
    platform::pasteboard::Pasteboard& pasteboard_;
    QString savedFrameName_;
    OverlayProbe overlayIsPresented_;
    OverlayDismiss dismissOverlay_;
    LibraryDeletion requestLibraryDeletion_;
    bool monitorsInstalled_ = false;
    std::optional<QRect> dividerHoldFrame_;
    std::vector<QMetaObject::Connection> dividerHoldObservers_;
    // A key decided on its shortcut override and not to be routed again when it arrives.
    struct DecidedKey {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        bool taken = false;
    };
    std::optional<DecidedKey> decidedKey_;
};

}  // namespace klavora::editor
