// WorkbenchWindow: the main menu's editing commands and their validation. Each command turns into
// one or a few operations of the window's editing session.
#include "KlavoraEditor/ui/workbench/WorkbenchWindow.h"

#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/core/model/ClipSetEdit.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/playback/PlaybackService.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/workbench/SelectionRippleDelete.h"
#include "platform/foundation/undo_manager.h"
#include "platform/pasteboard/pasteboard.h"

#include <QApplication>

#include <map>

namespace klavora::editor {
namespace {

constexpr int64_t kCueLimit = 10000;
constexpr const char* kLibraryFolderPrefix = "folder-";
constexpr const char* kLibraryTimelinePrefix = "timeline-";

bool hasPrefix(const std::string& value, std::string_view prefix) { return value.starts_with(prefix); }

}  // namespace

struct WorkbenchWindow::MenuEntry {
    std::string_view selector;
    std::function<void(WorkbenchWindow&)> perform;
};

const std::vector<WorkbenchWindow::MenuEntry>& WorkbenchWindow::menuEntries() {
    using W = WorkbenchWindow;
    static const std::vector<MenuEntry> entries = {
        {"addSequenceCue:", [](W& w) { w.session_.addMarkerAtPlayhead(); }},
        {"editSequenceCues:", [](W& w) { w.session_.showMarkersDialog.set(true); }},
        {"previousSequenceCue:", [](W& w) { w.session_.jumpToPreviousMarker(); }},
        {"nextSequenceCue:", [](W& w) { w.session_.jumpToNextMarker(); }},
        {"togglePlaybackLoop:", [](W& w) { w.session_.setLoopPlaybackEnabled(!w.session_.loopPlaybackEnabled()); }},
        {"reverseSelectedMedia:", [](W& w) { w.session_.reverseSelection(); }},
        {"holdSelectedFrame:", [](W& w) { w.session_.freezeFrameAtPlayhead(); }},
        {"saveStageImage:", [](W& w) { w.saveStageImage(); }},
        {"recordNarration:", [](W& w) { w.session_.showVoiceoverDialog.set(true); }},
        {"selectAll:", [](W& w) { w.selectAll(); }},
        {"deselectAll:", [](W& w) { w.deselectAll(); }},
        {"selectClipsAhead:",
         [](W& w) {
             if (auto anchor = w.session_.primarySelectedClipId()) w.session_.selectClipsForward(*anchor, false);
         }},
        {"selectAllClipsAhead:",
         [](W& w) {
             if (auto anchor = w.session_.primarySelectedClipId()) w.session_.selectClipsForward(*anchor, true);
         }},
        {"replaceWithGap:", [](W& w) { w.replaceWithGap(); }},
        {"deleteClosingGap:", [](W& w) { w.deleteClosingGap(); }},
        {"addDefaultTransition:", [](W& w) { w.session_.addCrossDissolve(); }},
        {"bladeAtPlayhead:",
         [](W& w) {
             if (w.typingGuard()) w.session_.bladeAtPlayhead();
         }},
        {"trimClipStart:", [](W& w) { w.session_.trimStartToPlayhead(); }},
        {"trimClipEnd:", [](W& w) { w.session_.trimEndToPlayhead(); }},
        {"nudgeSelectedClipsLeft:", [](W& w) { w.nudgeSelectedClips(-1); }},
        {"nudgeSelectedClipsRight:", [](W& w) { w.nudgeSelectedClips(1); }},
        {"markRangeStart:", [](W& w) { w.session_.markRangeIn(0, true); }},
        {"markRangeEnd:", [](W& w) { w.session_.markRangeOut(0, true); }},
        {"clearRange:", [](W& w) { w.session_.setSelectedTimelineRange(std::nullopt); }},
        {"goToStart:", [](W& w) { w.goToStart(); }},
        {"goToEnd:", [](W& w) { w.goToEnd(); }},
        {"goToPreviousEdit:", [](W& w) { w.session_.goToPreviousEditPoint(); }},
        {"goToNextEdit:", [](W& w) { w.session_.goToNextEditPoint(); }},
        {"detachAudioFromSelection:", [](W& w) { w.detachAudio(); }},
        {"linkSelection:", [](W& w) { w.linkSelection(); }},
        {"nestSelection:", [](W& w) { w.session_.nestSelection(); }},
        {"breakApartNest:", [](W& w) { w.breakApartNest(); }},
        {"toggleTransformEditing:", [](W& w) { w.toggleTransformEditing(); }},
        {"toggleCropEditing:", [](W& w) { w.toggleCropEditing(); }},
        {"reframeToSubject:",
         [](W& w) {
             if (auto target = w.session_.reframeTarget()) w.session_.reframeToSubject(*target);
         }},
        {"setSpeedQuarter:", [](W& w) { w.setSpeed(0.25); }},
        {"setSpeedHalf:", [](W& w) { w.setSpeed(0.5); }},
        {"setSpeedNormal:", [](W& w) { w.setSpeed(1); }},
        {"setSpeedDouble:", [](W& w) { w.setSpeed(2); }},
        {"setSpeedQuadruple:", [](W& w) { w.setSpeed(4); }},
        {"resetSpeed:", [](W& w) { w.resetSpeed(); }},
        {"toggleRetimeRipple:",
         [](W& w) {
             w.session_.setRetimeRipple(w.session_.retimeRipple() == RetimeRipple::ripple ? RetimeRipple::overwrite
                                                                                          : RetimeRipple::ripple);
         }},
        {"playPause:", [](W& w) { w.playPause(); }},
        {"stepFrameForward:", [](W& w) { w.session_.stepFrames(1, SeekStyle::stepForward); }},
        {"stepFrameBackward:", [](W& w) { w.session_.stepFrames(-1, SeekStyle::stepBackward); }},
        {"skipFramesForward:", [](W& w) { w.session_.stepFrames(5, SeekStyle::stepForward); }},
        {"skipFramesBackward:", [](W& w) { w.session_.stepFrames(-5, SeekStyle::stepBackward); }},
        {"shuttleBackward:", [](W& w) { w.shuttle(-1); }},
        {"shuttleStop:", [](W& w) { w.session_.setPlaybackState(PlaybackStateChange::pause); }},
        {"shuttleForward:", [](W& w) { w.shuttle(1); }},
        {"importMedia:", [](W& w) { w.importMedia(); }},
        {"newLibraryFolder:", [](W& w) { w.newLibraryFolder(); }},
        {"presentDelivery:", [](W& w) { w.session_.showExportDialog.set(true); }},
        {"copy:", [](W& w) { w.copySelection(); }},
        {"cut:", [](W& w) { w.cutSelection(); }},
        {"paste:", [](W& w) { w.paste(); }},
        {"undo:", [](W& w) { w.undoOrRedo(true); }},
        {"redo:", [](W& w) { w.undoOrRedo(false); }},
        {"toggleWorkspaceLibrary:", [](W& w) { w.session_.toggleProductionDrawer(); }},
        {"toggleWorkspaceInspector:", [](W& w) { w.session_.toggleContextDock(); }},
        {"toggleTrackControls:", [](W& w) { w.session_.setTrackControlsVisible(!w.session_.trackControlsVisible()); }},
        {"toggleColorsPalette:",
         [](W& w) {
             w.session_.setColorsPaletteVisible(!w.session_.colorsPaletteVisible());
             if (w.session_.colorsPaletteVisible() && !w.session_.productionDrawerVisible())
                 w.session_.setProductionDrawerVisible(true);
         }},
        {"zoomTimelineInAction:", [](W& w) { w.session_.zoomIn(); }},
        {"zoomTimelineOutAction:", [](W& w) { w.session_.zoomOut(); }},
        {"zoomTimelineToFitAction:", [](W& w) { w.session_.zoomToFit(); }},
        {"toggleSnapping:", [](W& w) { w.session_.snappingEnabled.set(!w.session_.snappingEnabled()); }},
    };
    return entries;
}

bool WorkbenchWindow::performMenuAction(std::string_view action) {
    for (const auto& entry : menuEntries()) {
        if (entry.selector != action) continue;
        entry.perform(*this);
        return true;
    }
    return false;
}

// ---- Validation

bool WorkbenchWindow::validateMenuItem(MenuItemState& item) {
    const auto& entries = menuEntries();
    const bool known = std::any_of(entries.begin(), entries.end(), [&](const MenuEntry& e) { return e.selector == item.action; });
    if (!known) return false;
    item.enabled = actionEnabled(item.action, item);
    return true;
}

bool WorkbenchWindow::actionEnabled(std::string_view action, MenuItemState& item) const {
    auto& s = session_;
    // Titles and check marks are filled in whatever the enabled state.
    auto undo = s.undoManager.lock();
    if (action == "undo:") item.title = undo && undo->canUndo() && !undo->undoActionName().empty()
                                           ? QString::fromStdString("Undo " + undo->undoActionName())
                                           : QString("Undo");
    if (action == "redo:") item.title = undo && undo->canRedo() && !undo->redoActionName().empty()
                                           ? QString::fromStdString("Redo " + undo->redoActionName())
                                           : QString("Redo");
    if (action == "togglePlaybackLoop:") item.checked = s.loopPlaybackEnabled();
    if (action == "toggleWorkspaceLibrary:") item.checked = s.productionDrawerVisible();
    if (action == "toggleWorkspaceInspector:") item.checked = s.contextDockVisible();
    if (action == "toggleTrackControls:") item.checked = s.trackControlsVisible();
    if (action == "toggleColorsPalette:") item.checked = s.colorsPaletteVisible();
    if (action == "toggleSnapping:") item.checked = s.snappingEnabled();
    if (action == "toggleTransformEditing:") item.checked = s.transformEditingActive();
    if (action == "toggleCropEditing:") item.checked = s.cropEditingActive();
    if (action == "toggleRetimeRipple:") item.checked = s.retimeRipple() == RetimeRipple::ripple;

    if (!overlayGuard()) return false;
    if (!item.keyEquivalent.isEmpty()) {
        if (textInputIsActive() && !item.modifiers.testFlag(Qt::ControlModifier)) return false;
        if (auto key = claimableKeyForKeyEquivalent(item.keyEquivalent, item.modifiers); key && keyClaims_.isClaimed(*key))
            return false;
    }

    const bool clipsSelected = !s.selectedClipIds().empty();
    const auto region = s.focusedRegion();
    const bool inDrawer = region == WorkspaceRegion::drawer;
    const bool inSequence = region == WorkspaceRegion::sequence;
    const bool librarySelection =
        !s.selectedFolderIds().empty() || !s.selectedMediaAssetIds().empty() || !s.selectedTimelineIds().empty();
    const int64_t playhead = s.playheadState().timelineFrame;

    if (action == "undo:") return undo && undo->canUndo();
    if (action == "redo:") return undo && undo->canRedo();
    if (action == "reverseSelectedMedia:") return s.canReverseSelection();
    if (action == "holdSelectedFrame:") return s.canFreezeFrame();
    if (action == "reframeToSubject:") return s.canReframeToSubject();
    if (action == "saveStageImage:") return s.canSaveCurrentFrame();
    if (action == "addSequenceCue:")
        return !s.activePreviewTab() && static_cast<int64_t>(s.activeTimeline().markers.size()) < kCueLimit;
    if (action == "previousSequenceCue:" || action == "nextSequenceCue:") {
        const bool previous = action == "previousSequenceCue:";
        for (const auto& cue : s.reachableMarkers())
            if (previous ? cue.frame < playhead : cue.frame > playhead) return true;
        return false;
    }
    if (action == "toggleTransformEditing:") return s.transformEditingActive() || s.stageTransformTarget().has_value();
    if (action == "toggleCropEditing:") return s.cropEditingActive() || s.stageEditTarget().has_value();
    if (action == "selectAll:") {
        if (firstResponderTakesText()) return false;
        if (inDrawer) return !s.mediaPanelOrderedItemIds().empty();
        if (inSequence) {
            for (const Track& track : s.activeTimeline().tracks)
                if (!track.clips.empty()) return true;
        }
        return false;
    }
    if (action == "deselectAll:") {
        if (!typingGuard()) return false;
        return inDrawer ? librarySelection : s.hasSelection();
    }
    if (action == "replaceWithGap:") return typingGuard() && clipsSelected && !inDrawer;
    if (action == "deleteClosingGap:") {
        if (!typingGuard()) return false;
        return inDrawer ? librarySelection : clipsSelected || s.selectedGap().has_value();
    }
    if (action == "copy:" && inDrawer) return !s.selectedMediaAssetIds().empty();
    if (action == "copy:" || action == "cut:" || action == "selectClipsAhead:" || action == "selectAllClipsAhead:")
        return inSequence && clipsSelected;
    if (action == "addDefaultTransition:") return !s.crossDissolveTargetClipIds().empty();
    if (action == "bladeAtPlayhead:") return typingGuard();
    if (action == "trimClipStart:" || action == "trimClipEnd:") return inSequence;
    if (action == "nudgeSelectedClipsLeft:" || action == "nudgeSelectedClipsRight:" || action == "nestSelection:" ||
        action == "setSpeedQuarter:" || action == "setSpeedHalf:" || action == "setSpeedNormal:" ||
        action == "setSpeedDouble:" || action == "setSpeedQuadruple:" || action == "resetSpeed:")
        return clipsSelected;
    if (action == "clearRange:") return s.selectedTimelineRange().has_value();
    if (action == "detachAudioFromSelection:") return !detachableClipIds().empty();
    if (action == "linkSelection:") return s.canLinkSelection();
    if (action == "breakApartNest:") return selectedNestClipId().has_value();
    if (action == "paste:") {
        if (inDrawer) return pasteboardHasImportableMedia();
        if (inSequence) return s.canPasteCopiedClips(pasteboard_) || s.canPasteMedia(pasteboard_);
        return false;
    }
    return true;
}

bool WorkbenchWindow::firstResponderTakesText() const { return textInputIsActive(); }

// ---- Actions with bodies of their own

void WorkbenchWindow::selectAll() {
    if (!overlayGuard() || !typingGuard()) return;
    const auto region = session_.focusedRegion();
    if (region == WorkspaceRegion::sequence) {
        session_.selectAllClips();
    } else if (region == WorkspaceRegion::drawer) {
        std::set<std::string> folders, timelines, assets;
        const auto& known = session_.mediaAssetsById();
        for (const std::string& item : session_.mediaPanelOrderedItemIds()) {
            if (hasPrefix(item, kLibraryFolderPrefix)) {
                folders.insert(item.substr(std::string_view(kLibraryFolderPrefix).size()));
            } else if (hasPrefix(item, kLibraryTimelinePrefix)) {
                timelines.insert(item.substr(std::string_view(kLibraryTimelinePrefix).size()));
            } else if (known.count(item)) {
                assets.insert(item);
            }
        }
        session_.selectedFolderIds.set(std::move(folders));
        session_.selectedTimelineIds.set(std::move(timelines));
        session_.selectedMediaAssetIds.set(std::move(assets));
        session_.selectedClipIds.set({});
    }
}

void WorkbenchWindow::deselectAll() {
    if (!overlayGuard() || !typingGuard()) return;
    if (session_.focusedRegion() != WorkspaceRegion::drawer) {
        session_.clearSelection();
        return;
    }
    session_.selectedMediaAssetIds.set({});
    session_.selectedFolderIds.set({});
    session_.selectedTimelineIds.set({});
}

void WorkbenchWindow::replaceWithGap() {
    if (!overlayGuard() || !typingGuard()) return;
    if (session_.focusedRegion() == WorkspaceRegion::drawer || session_.selectedClipIds().empty()) return;
    const std::set<std::string> selection = session_.selectedClipIds();  // the removal changes the selection
    session_.mutateClips(selection, false);
}

void WorkbenchWindow::deleteClosingGap() {
    if (!overlayGuard() || !typingGuard()) return;
    if (session_.focusedRegion() != WorkspaceRegion::drawer) {
        rippleDeleteSelection(session_);
        return;
    }
    const bool librarySelection = !session_.selectedFolderIds().empty() || !session_.selectedMediaAssetIds().empty() ||
                                  !session_.selectedTimelineIds().empty();
    if (librarySelection && requestLibraryDeletion_) requestLibraryDeletion_(session_);
}

void WorkbenchWindow::copySelection() {
    if (!overlayGuard()) return;
    const auto region = session_.focusedRegion();
    if (region == WorkspaceRegion::drawer) {
        session_.copySelectedMediaAssets(pasteboard_);
    } else if (region == WorkspaceRegion::sequence && !session_.selectedClipIds().empty()) {
        session_.copySelectedClips(pasteboard_);
    }
}

void WorkbenchWindow::cutSelection() {
    if (!overlayGuard()) return;
    if (session_.focusedRegion() != WorkspaceRegion::sequence || session_.selectedClipIds().empty()) return;
    if (session_.copySelectedClips(pasteboard_)) rippleDeleteSelection(session_);
}

bool WorkbenchWindow::pasteboardHasImportableMedia() const {
    for (const std::string& type : pasteboard_.types()) {
        if (type == platform::pasteboard::kFileURLType || type == platform::pasteboard::kPNGType ||
            type == platform::pasteboard::kTIFFType)
            return true;
    }
    return false;
}

void WorkbenchWindow::paste() {
    if (!overlayGuard()) return;
    const auto region = session_.focusedRegion();
    if (region == WorkspaceRegion::drawer) {
        EditorSession::raiseRequest(session_.mediaPanelPasteRequestTick);
        return;
    }
    if (region != WorkspaceRegion::sequence) return;
    if (session_.canPasteCopiedClips(pasteboard_)) {
        session_.pasteClipsAtPlayhead(pasteboard_);
        return;
    }
    const int64_t frame = session_.playheadState().timelineFrame;
    if (auto assets = session_.clipboardMediaAssets(pasteboard_); !assets.empty()) {
        session_.pasteMediaAssets(assets, frame);
        return;
    }
    // Files and pictures from other programs come into the library first, then onto the timeline.
    std::weak_ptr<EditingSession*> alive = session_.lifetime();
    EditorSession* session = &session_;
    if (auto files = pasteboard_.file_urls(); !files.empty()) {
        session_.importIntoCurrentFolder(files)->whenDone([alive, session, frame](const EditorSession::AssetList& added) {
            if (!alive.expired() && !added.empty()) session->pasteMediaAssets(added, frame);
        });
        return;
    }
    for (const auto& [type, extension] : {std::pair{platform::pasteboard::kPNGType, "png"},
                                          std::pair{platform::pasteboard::kTIFFType, "tiff"}}) {
        auto data = pasteboard_.data(type);
        if (!data) continue;
        session_.intakePastedImage(*data, extension, [alive, session, frame](std::shared_ptr<LibraryAsset> asset) {
            if (!alive.expired() && asset) session->pasteMediaAssets({asset}, frame);
        });
        return;
    }
}

void WorkbenchWindow::undoOrRedo(bool undo) {
    if (!overlayGuard()) return;
    auto manager = session_.undoManager.lock();
    if (!manager) return;
    if (undo && manager->canUndo()) manager->undo();
    if (!undo && manager->canRedo()) manager->redo();
}

void WorkbenchWindow::nudgeSelectedClips(int64_t delta) {
    auto requests = ClipPlacement::nudgeRequests(session_.activeTimeline(), session_.selectedClipIds(), delta);
    if (!requests.empty()) ClipPlacement::moveClips(session_, requests);
}

void WorkbenchWindow::setSpeed(double factor) {
    const auto targets = session_.retimeSelection();
    if (targets.empty()) {
        session_.showMediaPanelToast(kSpeedNotice);
        QApplication::beep();
        return;
    }
    session_.commitSpeedRate(targets, factor);
}

void WorkbenchWindow::resetSpeed() {
    const auto targets = session_.retimeSelection();
    if (!targets.empty()) session_.commitSpeedReset(targets);
}

void WorkbenchWindow::shuttle(int direction) {
    session_.endTimelineSkimmerPreview();
    const auto style = direction > 0 ? SeekStyle::stepForward : SeekStyle::stepBackward;
    if (auto* playback = dynamic_cast<PlaybackService*>(session_.playbackEngine.get())) {
        playback->shuttle(direction);
        return;
    }
    session_.stepFrames(direction, style);
}

void WorkbenchWindow::playPause() {
    if (!session_.isPlaying()) session_.endTimelineSkimmerPreview();
    session_.setPlaybackState(PlaybackStateChange::toggle);
}

void WorkbenchWindow::goToStart() {
    if (session_.activePreviewTab()) {
        session_.setCurrentFrameClamped(0, SeekStyle::precise);
    } else {
        session_.seekFromSkimmer(0, SeekStyle::precise);
    }
}

void WorkbenchWindow::goToEnd() {
    if (session_.activePreviewTab()) {
        session_.setCurrentFrameClamped(session_.activePreviewFrameCount(), SeekStyle::precise);
    } else {
        session_.seekFromSkimmer(timelineEndFrame(session_.activeTimeline().tracks), SeekStyle::precise);
    }
}

std::set<std::string> WorkbenchWindow::detachableClipIds() const {
    const auto& tracks = session_.activeTimeline().tracks;
    std::map<std::string, int> groupSizes;
    for (const Track& track : tracks)
        for (const Clip& clip : track.clips)
            if (clip.linkGroupId) ++groupSizes[*clip.linkGroupId];
    std::set<std::string> ids;
    const auto& selected = session_.selectedClipIds();
    for (const Track& track : tracks)
        for (const Clip& clip : track.clips)
            if (selected.count(clip.id) && clip.linkGroupId && groupSizes[*clip.linkGroupId] > 1) ids.insert(clip.id);
    return ids;
}

void WorkbenchWindow::detachAudio() {
    const auto ids = detachableClipIds();
    if (!ids.empty()) ClipProperty::setLinkGroup(session_, ids, "Detach Audio", std::nullopt);
}

void WorkbenchWindow::linkSelection() {
    const auto& selected = session_.selectedClipIds();
    if (selected.size() < 2) return;
    ClipProperty::setLinkGroup(session_, selected, "Link", makeUuidString());
}

std::optional<std::string> WorkbenchWindow::selectedNestClipId() const {
    const auto& selected = session_.selectedClipIds();
    if (selected.size() != 1) return std::nullopt;
    auto clip = session_.clip(*selected.begin());
    if (!clip || clip->mediaType != MediaKind::sequence) return std::nullopt;
    return clip->id;
}

void WorkbenchWindow::breakApartNest() {
    if (auto id = selectedNestClipId()) session_.breakApartNest(*id);
}

void WorkbenchWindow::importMedia() {
    session_.showMediaTab();
    EditorSession::raiseRequest(session_.mediaPanelImportRequestTick);
}

void WorkbenchWindow::newLibraryFolder() {
    std::optional<std::string> parent = session_.mediaPanelCurrentFolderId();
    if (parent && !session_.folderLookup(*parent)) parent.reset();
    const std::string folderId = session_.createFolder("New Folder", parent);
    session_.mediaPanelRenameFolderId.set(folderId);
    session_.showMediaTab();
}

void WorkbenchWindow::toggleTransformEditing() {
    const bool active = !session_.transformEditingActive();
    session_.transformEditingActive.set(active);
    if (active && session_.cropEditingActive()) session_.cropEditingActive.set(false);
}

void WorkbenchWindow::toggleCropEditing() {
    const bool active = !session_.cropEditingActive();
    session_.cropEditingActive.set(active);
    if (active && session_.transformEditingActive()) session_.transformEditingActive.set(false);
}

void WorkbenchWindow::saveStageImage() {
    if (!session_.canSaveCurrentFrame() || !chooseFrameDestination) return;
    const int64_t frame =
        session_.activePreviewTab() ? session_.sourcePlayheadFrame() : session_.playheadState().timelineFrame;
    auto destination = chooseFrameDestination(window_, "Save Current Frame", QString("Frame-%1.png").arg(frame));
    if (!destination) return;
    std::weak_ptr<EditingSession*> alive = session_.lifetime();
    EditorSession* session = &session_;
    // The save dialog has asked about replacing an existing file already.
    session_.saveCurrentFrame(*destination, true, [alive, session](std::optional<CapturedFrameResult>, std::exception_ptr error) {
        if (!error || alive.expired()) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            session->showMediaPanelToast(failure.what());
        } catch (...) {
            session->showMediaPanelToast("The current frame could not be saved.");
        }
        QApplication::beep();
    });
}

}  // namespace klavora::editor
