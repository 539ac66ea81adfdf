// Copy and paste. Copied clips stay in the session; the system pasteboard only carries a token that
// names them, so anything copied later (here or in another program) makes them stale. Copied library
// items go out as file URLs every program understands, plus a payload naming them that only this
// session accepts. A media paste may wait for the canvas decision.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/LaneDropPlan.h"

#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include "platform/foundation/undo_manager.h"
#include "platform/pasteboard/pasteboard.h"

#include <algorithm>

namespace klavora::editor {

namespace {

constexpr std::size_t kLargestMediaPayload = 8'388'608;
constexpr std::size_t kMostPayloadItems = 100'000;

} // namespace

// ---- Clips ----

bool EditorSession::copySelectedClips(platform::pasteboard::Pasteboard& pasteboard) {
    if (selectedClipIds().empty()) return false;
    std::set<std::string> wanted = selectedClipIds();
    struct Captured {
        Clip clip;
        std::shared_ptr<ClipboardLaneOrigin> lane;
    };
    std::vector<Captured> captured;
    std::optional<int64_t> reference;
    int64_t earliest = 0;
    const auto& tracks = activeTimeline().tracks;
    for (std::size_t t = 0; t < tracks.size() && !wanted.empty(); ++t) {
        std::shared_ptr<ClipboardLaneOrigin> lane;
        for (const Clip& clip : tracks[t].clips) {
            if (!wanted.erase(clip.id)) continue;
            if (!reference) {
                reference = static_cast<int64_t>(t);
                earliest = clip.startFrame;
            }
            if (!lane) {
                lane = std::make_shared<ClipboardLaneOrigin>(
                    ClipboardLaneOrigin{static_cast<int64_t>(t) - *reference, tracks[t].id, tracks[t].type});
            }
            earliest = std::min(earliest, clip.startFrame);
            captured.push_back({clip, lane});
            if (wanted.empty()) break;
        }
    }
    if (captured.empty()) return false;
    std::stable_sort(captured.begin(), captured.end(), [](const Captured& a, const Captured& b) {
        if (a.lane->offset != b.lane->offset) return a.lane->offset < b.lane->offset;
        if (a.clip.startFrame != b.clip.startFrame) return a.clip.startFrame < b.clip.startFrame;
        return a.clip.id < b.clip.id;
    });
    std::vector<CopiedClip> copied;
    for (const Captured& item : captured) copied.push_back({item.clip, item.clip.startFrame - earliest, item.lane});

    const std::string token = makeUuidString();
    pasteboard.clear_contents();
    if (pasteboard.set_string(token, kClipSelectionPasteboardType)) {
        clipClipboard.set(std::move(copied));
        clipClipboardPasteboardToken.set(token);
        return true;
    }
    clipClipboard.set({});
    clipClipboardPasteboardToken.set(std::nullopt);
    return false;
}

bool EditorSession::canPasteCopiedClips(const platform::pasteboard::Pasteboard& pasteboard) const {
    const auto& token = clipClipboardPasteboardToken();
    if (clipClipboard().empty() || !token) return false;
    return pasteboard.string(kClipSelectionPasteboardType) == *token;
}

void EditorSession::pasteClipsAtPlayhead(platform::pasteboard::Pasteboard& pasteboard) {
    if (!canPasteCopiedClips(pasteboard)) return;
    const CopiedClip& first = clipClipboard().front();
    const auto& tracks = activeTimeline().tracks;
    std::optional<int64_t> track;
    for (std::size_t i = 0; i < tracks.size() && !track; ++i) {
        if (tracks[i].id == first.lane->id && mediaKindFitsTrack(first.clip.mediaType, tracks[i].type))
            track = static_cast<int64_t>(i);
    }
    for (std::size_t i = 0; i < tracks.size() && !track; ++i) {
        if (mediaKindFitsTrack(first.clip.mediaType, tracks[i].type)) track = static_cast<int64_t>(i);
    }
    if (!track) track = first.lane->kind == MediaKind::audio ? static_cast<int64_t>(tracks.size()) : 0;
    const bool empty = std::all_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.clips.empty(); });
    pasteCopiedClips(*track, empty ? 0 : playheadState().timelineFrame, pasteboard);
}

void EditorSession::pasteCopiedClips(int64_t trackIndex, int64_t frame, platform::pasteboard::Pasteboard& pasteboard) {
    if (!canPasteCopiedClips(pasteboard)) return;
    const std::vector<CopiedClip> copied = clipClipboard();
    auto mapping = pasteTrackMapping(activeTimeline().tracks, copied, trackIndex);
    if (!mapping) {
        showWarningToast("These clips cannot be pasted at that track.");
        return;
    }
    const int64_t base = std::max<int64_t>(frame, 0);
    std::vector<CloneTarget> targets;
    for (const CopiedClip& item : copied) {
        auto lane = mapping->trackIdByLane.find(item.lane->id);
        if (lane == mapping->trackIdByLane.end()) return;
        if (item.clip.sourceClipType == MediaKind::sequence && nestWouldCreateCycle(item.clip.mediaRef, activeTimelineId)) {
            showMediaPanelToast("Choose a different timeline. Pasting \"" + clipDisplayName(item.clip) +
                                "\" here would create a nesting loop.");
            return;
        }
        int64_t start = 0;
        int64_t end = 0;
        if (__builtin_add_overflow(item.frameOffset, base, &start) || start < 0 || item.clip.durationFrames < 0 ||
            __builtin_add_overflow(start, item.clip.durationFrames, &end) || end > kSupportedTimelineFrames) {
            showWarningToast(kNoRoomToPlaceMessage);
            return;
        }
        targets.push_back({item.clip, lane->second, start});
    }
    const std::string name = targets.size() == 1 ? "Paste Clip" : "Paste Clips";
    auto made = placeClones(targets, name, mapping->tracks);
    if (!made.empty()) selectedClipIds.set(std::set<std::string>(made.begin(), made.end()));
}

// ---- Library items ----

bool EditorSession::copySelectedMediaAssets(platform::pasteboard::Pasteboard& pasteboard) {
    AssetList assets;
    for (const auto& asset : libraryAssets()) {
        if (asset && selectedMediaAssetIds().count(asset->id)) assets.push_back(asset);
    }
    if (assets.empty()) return false;
    clipClipboard.set({});
    clipClipboardPasteboardToken.set(std::nullopt);
    pasteboard.clear_contents();
    std::vector<std::filesystem::path> files;
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& asset : assets) {
        files.push_back(asset->url);
        ids.push_back(asset->id);
    }
    bool written = pasteboard.write_file_urls(files);
    const nlohmann::json payload = {{"ownerToken", mediaAssetClipboardOwnerToken}, {"assetIds", std::move(ids)}};
    written = pasteboard.set_data(payload.dump(), kMediaSelectionPasteboardType) || written;
    return written;
}

EditorSession::AssetList EditorSession::clipboardMediaAssets(const platform::pasteboard::Pasteboard& pasteboard) const {
    auto data = pasteboard.data(kMediaSelectionPasteboardType);
    if (!data || data->size() > kLargestMediaPayload) return {};
    nlohmann::json payload;
    try {
        payload = nlohmann::json::parse(*data);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    if (!payload.is_object()) return {};
    auto owner = payload.find("ownerToken");
    auto ids = payload.find("assetIds");
    if (owner == payload.end() || !owner->is_string() || ids == payload.end() || !ids->is_array()) return {};
    if (owner->get<std::string>() != mediaAssetClipboardOwnerToken || ids->size() > kMostPayloadItems) return {};
    std::set<std::string> named;
    for (const auto& id : *ids) {
        if (!id.is_string()) return {};
        named.insert(id.get<std::string>());
    }
    AssetList assets;
    for (const auto& asset : libraryAssets()) {
        if (asset && named.count(asset->id)) assets.push_back(asset);
    }
    return assets;
}

bool EditorSession::canPasteMedia(const platform::pasteboard::Pasteboard& pasteboard) const {
    if (!clipboardMediaAssets(pasteboard).empty()) return true;
    for (const std::string& type : pasteboard.types()) {
        if (type == platform::pasteboard::kFileURLType || type == platform::pasteboard::kPNGType ||
            type == platform::pasteboard::kTIFFType)
            return true;
    }
    return false;
}

void EditorSession::pasteMediaAssets(const AssetList& assets, int64_t frame) {
    if (assets.empty()) return;
    const int64_t start = std::max<int64_t>(frame, 0);
    auto mismatch = clipSettingsMismatch(assets, true);
    if (!mismatch) {
        placePastedMedia(assets, start);
        return;
    }
    std::weak_ptr<EditingSession*> alive = lifetime();
    pendingSettingsContinuation = guardedSettingsContinuation(activeTimelineId, [this, alive, assets, start] {
        if (!alive.expired()) placePastedMedia(assets, start);
    });
    setPendingSettingsMismatch(CanvasMismatch{makeUuidString(), mismatch->fps, mismatch->width, mismatch->height,
                                              activeTimelineId});
}

std::pair<int64_t, bool> EditorSession::mediaPasteAnchorTrack(const AssetList& assets) const {
    const auto& tracks = activeTimeline().tracks;
    if (!selectedClipIds().empty()) {
        if (auto location = clipLocation(*selectedClipIds().begin())) return {static_cast<int64_t>(location->trackIndex), false};
    }
    const bool pictures = std::any_of(assets.begin(), assets.end(), [](const auto& a) { return a->type != MediaKind::audio; });
    auto first = [&](MediaKind kind) -> std::optional<int64_t> {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (tracks[i].type == kind) return static_cast<int64_t>(i);
        }
        return std::nullopt;
    };
    if (pictures) {
        if (auto video = first(MediaKind::video)) return {*video, false};
    }
    if (auto audio = first(MediaKind::audio)) return {*audio, false};
    return {pictures ? 0 : static_cast<int64_t>(tracks.size()), true};
}

void EditorSession::placePastedMedia(const AssetList& assets, int64_t frame) {
    auto manager = undoManager.lock();
    if (manager) manager->beginUndoGrouping();
    const auto [anchor, anchorIsNew] = mediaPasteAnchorTrack(assets);
    const LaneDropTarget target{anchorIsNew ? LaneDropTarget::Kind::newTrackAt : LaneDropTarget::Kind::existingTrack, anchor};
    const auto plan = LaneDropPlan::make(*this, target, assets, frame);
    const auto [pictureTrack, soundTrack] = resolveLaneDropTargets(*this, plan.visualTarget, plan.audioTarget);
    auto placements = [](const LaneAssets& list) {
        std::vector<PlacementAsset> out;
        for (const auto& asset : list) out.push_back({asset->id, asset->type, asset->durationSeconds, asset->hasAudio});
        return out;
    };
    const auto pictures = placements(plan.visualAssets());
    const auto sounds = placements(plan.audioOnlyAssets());
    if (!pictures.empty() && pictureTrack) ClipPlacement::placeClips(*this, pictures, *pictureTrack, frame, soundTrack, {});
    if (!sounds.empty() && soundTrack) ClipPlacement::placeClips(*this, sounds, *soundTrack, frame, std::nullopt, {});
    if (manager) {
        manager->endUndoGrouping();
        manager->setActionName("Paste Media");
    }
}

} // namespace klavora::editor
