// WorkbenchWindow: the window's single-key shortcuts. In order: a sheet or the settings overlay,
// text typing, keys claimed by a focused control, the library grid's arrows, then the key table.
// Keys not taken go on to the focused widget and the main menu.
//
// Modifiers follow Qt's names for them: Command is Control, the Control key is Meta, Option is Alt.
#include "KlavoraEditor/ui/workbench/WorkbenchWindow.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <QKeyEvent>

namespace klavora::editor {
namespace {

constexpr Qt::KeyboardModifiers kCommand = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kControl = Qt::MetaModifier;
constexpr Qt::KeyboardModifiers kOption = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCounted = kCommand | kControl | kOption | kShift;

// The unshifted key of a US layout: Shift+"=" arrives as "+", and so on.
int physicalKey(int key) {
    switch (key) {
    case Qt::Key_Plus: return Qt::Key_Equal;
    case Qt::Key_Underscore: return Qt::Key_Minus;
    case Qt::Key_BraceLeft: return Qt::Key_BracketLeft;
    case Qt::Key_BraceRight: return Qt::Key_BracketRight;
    case Qt::Key_Less: return Qt::Key_Comma;
    case Qt::Key_Greater: return Qt::Key_Period;
    case Qt::Key_Enter: return Qt::Key_Return;
    default: return key;
    }
}

}  // namespace

bool WorkbenchWindow::routeKeyDown(const QKeyEvent& event) { return routeKeyDown(event.key(), event.modifiers()); }

bool WorkbenchWindow::routeKeyDown(int qtKey, Qt::KeyboardModifiers modifiers) {
    const int key = physicalKey(qtKey);
    const Qt::KeyboardModifiers held = modifiers & kCounted;
    const bool none = held == Qt::NoModifier;
    const bool command = held.testFlag(Qt::ControlModifier);
    const bool control = held.testFlag(Qt::MetaModifier);
    const bool option = held.testFlag(Qt::AltModifier);
    const bool shift = held.testFlag(Qt::ShiftModifier);
    const bool noControlOptionCommand = !command && !control && !option;

    if (hasAttachedSheet()) return false;
    if (overlayIsPresented_ && overlayIsPresented_()) {
        if (key != Qt::Key_Escape || !none) return false;
        if (dismissOverlay_) dismissOverlay_();
        return true;
    }
    if (textInputIsActive()) return false;
    if (auto claimable = claimableKeyForKey(key, held); claimable && keyClaims_.isClaimed(*claimable)) return false;
    if (session_.focusedRegion() == WorkspaceRegion::drawer && none &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down))
        return routeLibraryArrow(key);

    // Tool keys: some only bare, the rest with anything but Command. The tool is set even when it
    // is the current one, and the key is taken either way.
    struct ToolKey {
        int key;
        EditTool tool;
        bool bareOnly;
    };
    static constexpr ToolKey kToolKeys[] = {
        {Qt::Key_A, EditTool::pointer, true},   {Qt::Key_H, EditTool::hand, true},
        {Qt::Key_Z, EditTool::zoom, true},      {Qt::Key_C, EditTool::razor, true},
        {Qt::Key_B, EditTool::razor, false},    {Qt::Key_V, EditTool::pointer, false},
        {Qt::Key_R, EditTool::rangeSelection, true},
    };
    for (const ToolKey& tool : kToolKeys) {
        if (tool.key != key || !(tool.bareOnly ? none : !command)) continue;
        session_.toolMode.set(tool.tool);
        return true;
    }

    const bool clipsSelected = !session_.selectedClipIds().empty();
    const bool inDrawer = session_.focusedRegion() == WorkspaceRegion::drawer;
    switch (key) {
    case Qt::Key_Z:
        if (held != kShift) return false;
        session_.zoomToFit();
        return true;
    case Qt::Key_Equal:
        if (command) return false;
        session_.zoomIn();
        return true;
    case Qt::Key_Minus:
        if (command) return false;
        session_.zoomOut();
        return true;
    case Qt::Key_BracketRight:
        if (held != kOption) return false;
        session_.trimEndToPlayhead();
        return true;
    case Qt::Key_BracketLeft:
        if (held != kOption) return false;
        session_.trimStartToPlayhead();
        return true;
    case Qt::Key_I:
        if (!noControlOptionCommand) return false;
        session_.markRangeIn(0, true);
        return true;
    case Qt::Key_O:
        if (!noControlOptionCommand) return false;
        session_.markRangeOut(0, true);
        return true;
    case Qt::Key_Return: return routeReturn();
    case Qt::Key_L:
    case Qt::Key_J:
        if (!noControlOptionCommand) return false;
        performMenuAction(key == Qt::Key_L ? "shuttleForward:" : "shuttleBackward:");
        return true;
    case Qt::Key_K:
        if (held == kCommand) {
            session_.bladeAtPlayhead();
            return true;
        }
        if (!noControlOptionCommand) return false;
        session_.setPlaybackState(PlaybackStateChange::pause);
        return true;
    case Qt::Key_Comma:
    case Qt::Key_Period:
        if (!none || !clipsSelected) return false;
        performMenuAction(key == Qt::Key_Comma ? "nudgeSelectedClipsLeft:" : "nudgeSelectedClipsRight:");
        return true;
    case Qt::Key_N:
        if (!none) return false;
        session_.snappingEnabled.set(!session_.snappingEnabled());
        return true;
    case Qt::Key_Space: performMenuAction("playPause:"); return true;
    case Qt::Key_Backspace: performMenuAction("deleteClosingGap:"); return true;
    case Qt::Key_Escape: routeEscape(); return true;
    case Qt::Key_Home: performMenuAction("goToStart:"); return true;
    case Qt::Key_End: performMenuAction("goToEnd:"); return true;
    case Qt::Key_Delete:
        if (inDrawer || !clipsSelected) return false;
        performMenuAction("replaceWithGap:");
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (control || command) return false;
        const bool forward = key == Qt::Key_Right;
        if (option && clipsSelected) {
            performMenuAction(forward ? "nudgeSelectedClipsRight:" : "nudgeSelectedClipsLeft:");
            return true;
        }
        const int64_t step = shift ? 5 : 1;
        session_.stepFrames(forward ? step : -step, forward ? SeekStyle::stepForward : SeekStyle::stepBackward);
        return true;
    }
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (!noControlOptionCommand || inDrawer) return false;
        if (key == Qt::Key_Down) {
            session_.goToNextEditPoint();
        } else {
            session_.goToPreviousEditPoint();
        }
        return true;
    default: return false;
    }
}

bool WorkbenchWindow::routeLibraryArrow(int key) {
    using Direction = EditorSession::PanelDirection;
    switch (key) {
    case Qt::Key_Left: session_.moveMediaPanelSelection(Direction::left); break;
    case Qt::Key_Right: session_.moveMediaPanelSelection(Direction::right); break;
    case Qt::Key_Up: session_.moveMediaPanelSelection(Direction::up); break;
    default: session_.moveMediaPanelSelection(Direction::down); break;
    }
    return true;
}

bool WorkbenchWindow::routeReturn() {
    if (session_.focusedRegion() == WorkspaceRegion::drawer) {
        const auto& folders = session_.selectedFolderIds();
        const auto& timelines = session_.selectedTimelineIds();
        if (folders.size() + timelines.size() + session_.selectedMediaAssetIds().size() != 1) return false;
        if (!folders.empty()) {
            session_.mediaPanelOpenFolderId.set(*folders.begin());
            return true;
        }
        if (!timelines.empty()) {
            session_.activateTimeline(*timelines.begin());
            return true;
        }
        return false;
    }
    if (session_.cropEditingActive()) {
        session_.cropEditingActive.set(false);
        return true;
    }
    if (session_.transformEditingActive()) {
        session_.transformEditingActive.set(false);
        return true;
    }
    return false;
}

void WorkbenchWindow::routeEscape() {
    if (cancelTimelineDrag && cancelTimelineDrag()) return;
    if (session_.pendingSwapClipId()) {
        session_.cancelMediaSwap();
        return;
    }
    if (auto sampling = session_.screenKeySamplingClipId()) {
        session_.screenKeySamplingClipId.set(std::nullopt);
        session_.commitClipDrag(*sampling, ClipProperty::kEditActionName);
        return;
    }
    if (session_.cropEditingActive()) {
        session_.cropEditingActive.set(false);
        return;
    }
    if (session_.transformEditingActive()) {
        session_.transformEditingActive.set(false);
        return;
    }
    session_.selectedClipIds.set({});
    session_.setSelectedTimelineRange(std::nullopt);
    if (session_.toolMode() != EditTool::pointer) session_.toolMode.set(EditTool::pointer);
}

}  // namespace klavora::editor
