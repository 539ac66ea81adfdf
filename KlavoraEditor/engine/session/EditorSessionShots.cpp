// Shots, shot notes and takes: the catalogue edits, each through the one commit path that
// validates the catalogue, records one undo step and raises the project format.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>

namespace klavora::editor {

namespace {

constexpr int64_t kShotFormat = 5;
constexpr const char* kNoShot = "That shot no longer exists.";

std::optional<std::string> checkedShotName(const std::string& name) {
    std::string trimmed = trimWhitespaceAndNewlines(name);
    if (trimmed.empty() || userPerceivedLength(trimmed) > 80 || containsControlCharacter(trimmed) ||
        containsLineBreak(trimmed))
        return std::nullopt;
    return trimmed;
}

ShotCatalog::Shot* findShot(ShotCatalog& catalog, const std::string& id) {
    auto it = std::find_if(catalog.shots.begin(), catalog.shots.end(), [&](const auto& shot) { return shot.id == id; });
    return it == catalog.shots.end() ? nullptr : &*it;
}

std::string kindWord(MediaKind kind) {
    switch (kind) {
    case MediaKind::audio: return "audio";
    case MediaKind::image: return "image";
    case MediaKind::text: return "text";
    default: return "video";
    }
}

} // namespace

std::optional<ShotCatalog> EditorSession::currentShotCatalog() const {
    if (!shotCatalog) return std::nullopt;
    return ShotCatalog::fromJson(*shotCatalog);
}

std::optional<Clip> EditorSession::shotClip(const ShotCatalog::Shot& shot) const {
    for (const Timeline& timeline : timelines) {
        if (timeline.id != shot.timelineId) continue;
        for (const Track& track : timeline.tracks) {
            for (const Clip& clip : track.clips) {
                if (clip.id == shot.clipId) return clip;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<MediaKind> EditorSession::shotMediaKind(const ShotCatalog::Shot& shot,
                                                      const std::optional<ShotCatalog>& catalog) const {
    if (auto clip = shotClip(shot)) return clip->mediaType;
    const ShotCatalog source = catalog ? *catalog : currentShotCatalog().value_or(ShotCatalog{});
    for (const std::string& take : shot.takeAssetIds) {
        auto it = source.sources.find(take);
        if (it == source.sources.end()) continue;
        if (auto kind = mediaKindFromString(it->second.asset.value("type", std::string()))) return kind;
    }
    return std::nullopt;
}

ShotCatalog::Source EditorSession::shotTakeSource(const std::string& assetId) const {
    if (mediaManifest) {
        if (auto entries = mediaManifest->find("entries"); entries != mediaManifest->end() && entries->is_array()) {
            for (const auto& entry : *entries) {
                if (entry.value("id", std::string()) != assetId) continue;
                nlohmann::json asset = entry;
                asset.erase("folderId");
                asset.erase("cachedRemoteURL");
                asset.erase("cachedRemoteURLExpiresAt");
                return {asset, projectURL ? std::optional<std::string>(projectURL->string()) : std::nullopt};
            }
        }
    }
    throw ShotCatalogIssue("Choose a take from this project's media library.");
}

std::string EditorSession::createShot(const std::string& name, const std::string& notes, const std::string& clipId) {
    const Clip* clip = findClip(clipId);
    if (!clip || clip->mediaRef.empty() || clip->sourceClipType == MediaKind::sequence || clip->mediaType == MediaKind::text)
        throw ShotCatalogIssue("Choose a media clip in the active timeline to create a shot.");
    auto trimmed = checkedShotName(name);
    if (!trimmed) throw ShotCatalogIssue("Name the shot with 1 to 80 characters on one line.");
    ShotCatalog catalog = currentShotCatalog().value_or(ShotCatalog{});
    const std::string timelineId = activeTimeline().id;
    if (std::any_of(catalog.shots.begin(), catalog.shots.end(),
                    [&](const auto& shot) { return shot.timelineId == timelineId && shot.clipId == clipId; }))
        throw ShotCatalogIssue("That clip already has a shot. Select its existing shot to edit the notes or takes.");
    const std::string id = makeUuidString();
    if (!catalog.sources.count(clip->mediaRef)) catalog.sources[clip->mediaRef] = shotTakeSource(clip->mediaRef);
    catalog.shots.push_back({id, *trimmed, notes, timelineId, clipId, {clip->mediaRef}});
    commitShotCatalog(catalog, "Add Shot");
    return id;
}

void EditorSession::updateShotNotes(const std::string& shotId, const std::string& name, const std::string& notes,
                                    const std::optional<ShotNotesBaseline>& baseline) {
    ShotCatalog catalog = currentShotCatalog().value_or(ShotCatalog{});
    ShotCatalog::Shot* shot = findShot(catalog, shotId);
    auto trimmed = checkedShotName(name);
    if (!shot || !trimmed) throw ShotCatalogIssue("Choose a saved shot and a name of 1 to 80 characters.");
    if (baseline && (baseline->id != shotId || baseline->name != shot->name || baseline->intent != shot->intent))
        throw ShotCatalogIssue("These notes changed elsewhere. Reload the saved notes before saving this draft.");
    shot->name = *trimmed;
    shot->intent = notes;
    commitShotCatalog(catalog, "Edit Shot Notes");
}

void EditorSession::deleteShot(const std::string& shotId) {
    ShotCatalog catalog = currentShotCatalog().value_or(ShotCatalog{});
    if (!findShot(catalog, shotId)) throw ShotCatalogIssue(kNoShot);
    std::erase_if(catalog.shots, [&](const auto& shot) { return shot.id == shotId; });
    catalog.pruneSources();
    commitShotCatalog(catalog, "Delete Shot");
}

void EditorSession::addTake(const std::string& shotId, const std::string& assetId) {
    ShotCatalog catalog = currentShotCatalog().value_or(ShotCatalog{});
    ShotCatalog::Shot* shot = findShot(catalog, shotId);
    if (!shot) throw ShotCatalogIssue(kNoShot);
    if (std::find(shot->takeAssetIds.begin(), shot->takeAssetIds.end(), assetId) != shot->takeAssetIds.end()) return;
    const auto kind = shotMediaKind(*shot, catalog);
    if (!kind)
        throw ShotCatalogIssue("This shot's clip is unavailable and it keeps no takes, so the kind of media that fits is "
                               "unknown. Restore the clip before adding takes.");
    if (auto asset = mediaAssetsById().find(assetId); asset != mediaAssetsById().end() && asset->second->type != *kind)
        throw ShotCatalogIssue("Choose " + kindWord(*kind) + " media as a take for this shot.");
    if (!catalog.sources.count(assetId)) catalog.sources[assetId] = shotTakeSource(assetId);
    shot->takeAssetIds.push_back(assetId);
    commitShotCatalog(catalog, "Add Take");
}

void EditorSession::removeTake(const std::string& shotId, const std::string& assetId) {
    ShotCatalog catalog = currentShotCatalog().value_or(ShotCatalog{});
    ShotCatalog::Shot* shot = findShot(catalog, shotId);
    if (!shot) throw ShotCatalogIssue(kNoShot);
    std::erase(shot->takeAssetIds, assetId);
    catalog.pruneSources();
    commitShotCatalog(catalog, "Remove Take");
}

void EditorSession::commitShotCatalog(const std::optional<ShotCatalog>& catalog, const std::string& actionName) {
    if (shotCatalogLoadError)
        throw ShotCatalogIssue("The saved shot notes could not be read. Their original file is kept; restore it or use a "
                               "compatible editor before changing these notes.");
    if (catalog) catalog->encoded();
    const auto previous = currentShotCatalog();
    if (previous == catalog) return;
    auto manager = undoManager.lock();
    if (manager) manager->beginUndoGrouping();
    assignShotCatalog(catalog ? std::optional<nlohmann::json>(catalog->toJson()) : std::nullopt);
    if (catalog) minimumProjectFormat = std::max(minimumProjectFormat, kShotFormat);
    if (manager) {
        manager->registerUndo(this, [this, previous, actionName] {
            try {
                commitShotCatalog(previous, actionName);
            } catch (const ShotCatalogIssue&) {
                // An undo that cannot be applied leaves the notes as they are.
            }
        });
        manager->setActionName(actionName);
    }
    if (onCheckpointWanted) onCheckpointWanted();
    if (manager) manager->endUndoGrouping();
}

std::optional<ShotCatalog> EditorSession::shotCatalogToSave() const {
    if (shotCatalogLoadError) return std::nullopt;
    if (auto catalog = currentShotCatalog()) return catalog;
    if (projectFormatToWrite() > 4) return ShotCatalog{};
    return std::nullopt;
}

} // namespace klavora::editor
