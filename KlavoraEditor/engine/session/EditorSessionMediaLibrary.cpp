// The media library in the session: assets joining the library and their manifest entries (written
// at once or after a short debounce), renames, clip display names, the media panel's keyboard
// selection, missing and unreadable media, import finalisation, library drag payloads, and the
// library the document restores or carries to a new package location.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionFiles.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include "KlavoraEditor/engine/session/AssetManifestEntry.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/persistence/document/SerialWorkQueue.h"

#include "platform/foundation/undo_manager.h"

#include <QCoreApplication>
#include <QMetaObject>


#include <algorithm>
#include <charconv>
#include <cmath>

namespace klavora::editor {

namespace {

// Facts read from media files in the background follow what the project already holds; writing them
// leaves the project revision alone, so the context an agent read stays current across them.
class RevisionTrackingPause {
public:
    explicit RevisionTrackingPause(EditorSession& session) : session_(session), was_(session.revisionTrackingEnabled) {
        session_.revisionTrackingEnabled = false;
    }
    ~RevisionTrackingPause() { session_.revisionTrackingEnabled = was_; }
    RevisionTrackingPause(const RevisionTrackingPause&) = delete;
    RevisionTrackingPause& operator=(const RevisionTrackingPause&) = delete;

private:
    EditorSession& session_;
    bool was_;
};

constexpr std::string_view kPackageLog = "package";
constexpr const char* kFolderItemPrefix = "folder-";
constexpr const char* kTimelineItemPrefix = "timeline-";

std::string shortId(const std::string& id) { return id.substr(0, 8); }

// The lines of a drag payload that start with the prefix: the identifier and the fragment.
std::vector<std::pair<std::string, std::optional<std::string>>> payloadItems(const std::string& payload,
                                                                           std::string_view prefix) {
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    std::size_t start = 0;
    while (start <= payload.size()) {
        const std::size_t end = std::min(payload.find('\n', start), payload.size());
        const std::string_view line(payload.data() + start, end - start);
        if (!line.empty() && line.substr(0, prefix.size()) == prefix) {
            const std::string_view rest = line.substr(prefix.size());
            const std::size_t hash = rest.find('#');
            if (hash == std::string_view::npos) {
                items.emplace_back(std::string(rest), std::nullopt);
            } else {
                items.emplace_back(std::string(rest.substr(0, hash)), std::string(rest.substr(hash + 1)));
            }
        }
        start = end + 1;
    }
    return items;
}

std::optional<double> parseWholeDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

// ---- Assets joining the library, renames and names ----

void EditorSession::addImportedAsset(const std::shared_ptr<LibraryAsset>& asset, bool skipAppend) {
    if (!asset) return;
    if (!skipAppend) {
        const auto& assets = libraryAssets();
        const bool known = std::any_of(assets.begin(), assets.end(),
                                       [&](const std::shared_ptr<LibraryAsset>& a) { return a && a->id == asset->id; });
        if (!known) {
            AssetList grown = assets;
            grown.push_back(asset);
            setMediaAssets(std::move(grown));
        }
    }
    upsertManifestEntries({asset});
    EditorLog::write(EditorLog::Level::info, kPackageLog,
                     "media imported asset=" + shortId(asset->id) + " type=" + std::string(mediaKindString(asset->type)));
}

void EditorSession::renameLibraryAsset(const std::string& assetId, const std::string& name) {
    auto asset = libraryAsset(assetId);
    if (!asset) return;
    const std::string previous = asset->name;
    if (asset->name != name) {
        ObservedMutation mutation(observation, "mediaAssets");
        asset->name = name;
    }
    editManifestEntry(assetId, [&](nlohmann::json& entry) { entry["name"] = name; });
    if (auto manager = undoManager.lock()) {
        manager->registerUndo(this, [this, assetId, previous] { renameLibraryAsset(assetId, previous); });
        manager->setActionName("Rename Asset");
    }
}

bool EditorSession::editManifestEntry(const std::string& assetId, const std::function<void(nlohmann::json&)>& edit) {
    if (!mediaManifest) return false;
    nlohmann::json manifest = *mediaManifest;
    auto entries = manifest.find("entries");
    if (entries == manifest.end() || !entries->is_array()) return false;
    for (auto& entry : *entries) {
        if (!entry.is_object() || entry.value("id", std::string()) != assetId) continue;
        edit(entry);
        assignMediaManifest(std::move(manifest));
        return true;
    }
    return false;
}

std::string EditorSession::clipDisplayName(const Clip& clip) const {
    if (clip.solidColorHex) return clip.solidColorName.value_or("Solid Color");
    if (clip.mediaType == MediaKind::text) {
        std::string text = clip.textContent.value_or("");
        if (text.empty()) return "Text";
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        return text;
    }
    if (auto it = mediaAssetsById().find(clip.mediaRef);
        it != mediaAssetsById().end() && it->second->isGenerationInProgress())
        return it->second->name;
    if (clip.sourceClipType == MediaKind::sequence) {
        for (const Timeline& timeline : timelines) {
            if (timeline.id == clip.mediaRef) return timeline.name;
        }
    }
    for (const auto& entry : manifestEntries(mediaManifest)) {
        if (entry.is_object() && entry.value("id", std::string()) == clip.mediaRef)
            return entry.value("name", std::string());
    }
    return "Offline";
}

// ---- The media panel's keyboard selection ----

std::pair<std::string, LibraryItemKind> EditorSession::parseMediaPanelItemId(const std::string& itemId) {
    const std::string folder = kFolderItemPrefix;
    const std::string timeline = kTimelineItemPrefix;
    if (itemId.rfind(folder, 0) == 0) return {itemId.substr(folder.size()), LibraryItemKind::folder};
    if (itemId.rfind(timeline, 0) == 0) return {itemId.substr(timeline.size()), LibraryItemKind::timeline};
    return {itemId, LibraryItemKind::asset};
}

std::set<std::string> EditorSession::mediaPanelSelectionItemIds() const {
    std::set<std::string> ids = selectedMediaAssetIds();
    for (const std::string& id : selectedFolderIds()) ids.insert(kFolderItemPrefix + id);
    for (const std::string& id : selectedTimelineIds()) ids.insert(kTimelineItemPrefix + id);
    return ids;
}

void EditorSession::moveMediaPanelSelection(PanelDirection direction) {
    const auto& items = mediaPanelOrderedItemIds();
    if (items.empty()) return;
    const auto selected = mediaPanelSelectionItemIds();
    std::optional<std::size_t> anchor;
    for (std::size_t i = items.size(); i-- > 0;) {
        if (selected.count(items[i])) {
            anchor = i;
            break;
        }
    }
    const int64_t columns = std::max<int64_t>(mediaPanelColumnCount(), 1);
    int64_t step = 0;
    switch (direction) {
    case PanelDirection::down: step = columns; break;
    case PanelDirection::up: step = -columns; break;
    case PanelDirection::left: step = -1; break;
    case PanelDirection::right: step = 1; break;
    }
    const int64_t last = static_cast<int64_t>(items.size()) - 1;
    int64_t target = 0;
    if (!anchor) {
        target = direction == PanelDirection::left || direction == PanelDirection::up ? last : 0;
    } else {
        target = std::clamp<int64_t>(static_cast<int64_t>(*anchor) + step, 0, last);
        if (target == static_cast<int64_t>(*anchor)) return;
    }
    selectMediaPanelItem(items[static_cast<std::size_t>(target)]);
}

void EditorSession::selectMediaPanelItem(const std::string& itemId) {
    const auto [id, kind] = parseMediaPanelItemId(itemId);
    switch (kind) {
    case LibraryItemKind::asset: {
        auto it = mediaAssetsById().find(id);
        if (it == mediaAssetsById().end()) return;
        const auto asset = it->second;
        libraryScrollTarget.set(itemId);
        selectedTimelineIds.set({});
        openMediaPreviewTab(*asset, 0);
        syncLibrarySelectionToPreviewTab();
        revealInspector(InspectorDestination::automatic);
        return;
    }
    case LibraryItemKind::folder:
        if (!folderLookup(id)) return;
        libraryScrollTarget.set(itemId);
        selectedFolderIds.set({id});
        selectedMediaAssetIds.set({});
        selectedTimelineIds.set({});
        return;
    case LibraryItemKind::timeline:
        if (std::none_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == id; })) return;
        libraryScrollTarget.set(itemId);
        selectedTimelineIds.set({id});
        selectedFolderIds.set({});
        selectedMediaAssetIds.set({});
        return;
    }
}

void EditorSession::showMediaPanelToast(const std::string& message, LibraryToast::Kind kind) {
    setMediaPanelToast(LibraryToast{kind, message});
}

void EditorSession::dismissMediaPanelToast() { setMediaPanelToast(std::nullopt); }

// ---- Manifest entries and the facts flush ----

void EditorSession::upsertManifestEntries(const AssetList& assets) {
    if (assets.empty()) return;
    nlohmann::json manifest = mediaManifest.value_or(
        nlohmann::json{{"version", 2}, {"entries", nlohmann::json::array()}, {"folders", nlohmann::json::array()}});
    if (!manifest.is_object()) manifest = nlohmann::json::object();
    nlohmann::json entries = manifestEntries(mediaManifest);
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].is_object()) position[entries[i].value("id", std::string())] = i;
    }
    for (const auto& asset : assets) {
        if (!asset) continue;
        nlohmann::json fresh = manifestEntry(*asset, projectURL);
        if (auto at = position.find(asset->id); at != position.end()) {
            entries[at->second] = mergedManifestEntry(entries[at->second], std::move(fresh));
        } else {
            position[asset->id] = entries.size();
            entries.push_back(std::move(fresh));
        }
    }
    manifest["entries"] = std::move(entries);
    if (!manifest.contains("folders")) manifest["folders"] = nlohmann::json::array();
    assignMediaManifest(std::move(manifest));
}

void EditorSession::queueManifestFacts(const std::shared_ptr<LibraryAsset>& asset) {
    if (!asset) return;
    pendingManifestMetadataUpdates[asset->id] = asset;
    if (pendingManifestMetadataUpdates.size() >= kManifestFactsBatchLimit) {
        flushManifestFacts();
        return;
    }
    if (manifestFactsFlushTask) return;
    auto task = std::make_shared<PendingTask>();
    manifestFactsFlushTask = task;
    std::weak_ptr<EditingSession*> alive = lifetime();
    runOnMainThreadAfter(kManifestFactsDebounceSeconds, [this, alive, task] {
        if (task->isCancelled() || alive.expired()) return;
        manifestFactsFlushTask.reset();
        flushManifestFacts();
    });
}

void EditorSession::flushManifestFacts() {
    if (manifestFactsFlushTask) {
        manifestFactsFlushTask->cancel();
        manifestFactsFlushTask.reset();
    }
    AssetList selected;
    for (const auto& [id, asset] : pendingManifestMetadataUpdates) {
        auto it = mediaAssetsById().find(id);
        if (it != mediaAssetsById().end() && it->second == asset) selected.push_back(asset);
    }
    pendingManifestMetadataUpdates.clear();
    RevisionTrackingPause facts(*this);
    upsertManifestEntries(selected);
}

void EditorSession::queueLibraryFacts(const std::vector<std::string>& assetIds) {
    // The document moved these items' files with the package; their locations follow.
    for (const std::string& id : assetIds) {
        auto it = mediaAssetsById().find(id);
        if (it == mediaAssetsById().end()) continue;
        for (const LibraryAssetLocation& location : mediaAssets) {
            if (location.id == id && it->second->url != location.url) {
                ObservedMutation mutation(observation, "mediaAssets");
                it->second->url = location.url;
            }
        }
        queueManifestFacts(it->second);
    }
    refreshLibraryLocations();
}

void EditorSession::writePendingLibraryFacts() { flushManifestFacts(); }

// ---- Missing, offline and unreadable media ----

void EditorSession::scheduleMissingMediaRefresh() {
    ++missingMediaRefreshCount;
    if (missingMediaRefreshTask) missingMediaRefreshTask->cancel();
    auto task = std::make_shared<PendingTask>();
    missingMediaRefreshTask = task;
    const nlohmann::json entries = manifestEntries(mediaManifest);
    const auto package = projectURL;
    runLibraryWork<std::set<std::string>>(
        [entries, package] { return missingManifestEntryIds(entries, package); },
        [this, task](std::optional<std::set<std::string>> found, std::exception_ptr) {
            if (task->isCancelled() || !found) return;
            std::set<std::string> exempt;
            for (const auto& asset : libraryAssets()) {
                if (asset && (asset->isGenerationInProgress() || asset->isGenerationPending())) exempt.insert(asset->id);
            }
            std::set<std::string> missing;
            std::set_difference(found->begin(), found->end(), exempt.begin(), exempt.end(),
                                std::inserter(missing, missing.end()));
            const std::set<std::string> before = missingMediaRefs_.get();
            if (missing != before) {
                const bool recovered = std::any_of(before.begin(), before.end(),
                                                   [&](const std::string& id) { return !missing.count(id); });
                setMissingMediaRefs(std::move(missing));
                if (recovered && onCheckpointWanted) onCheckpointWanted();
            }
            if (missingMediaRefreshTask == task) missingMediaRefreshTask.reset();
        });
}

void EditorSession::clearMediaProblemRefs(const std::string& assetId) {
    auto without = [&](std::set<std::string> refs) {
        refs.erase(assetId);
        return refs;
    };
    setMissingMediaRefs(without(missingMediaRefs_.get()));
    setOfflineMediaRefs(without(offlineMediaRefs_.get()));
    setUnprocessableMediaRefs(without(unprocessableMediaRefs_.get()));
    unreadableMediaRefs.set(without(unreadableMediaRefs()));
    unreadableImports.set(without(unreadableImports()));
}

const std::set<std::string>& EditorSession::missingMediaRefSet() const { return missingMediaRefs_.get(); }

bool EditorSession::clipMediaIsGenerating(const Clip& clip) const {
    if (clip.mediaType == MediaKind::text) return false;
    auto it = mediaAssetsById().find(clip.mediaRef);
    return it != mediaAssetsById().end() && it->second->isGenerationInProgress();
}

bool EditorSession::clipMediaIsUnavailable(const Clip& clip) const {
    if (clip.solidColorHex || clip.mediaType == MediaKind::text) return false;
    if (clip.sourceClipType == MediaKind::sequence) {
        return std::none_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == clip.mediaRef; });
    }
    return isMediaUnavailable(clip.mediaRef);
}

// ---- Import finalisation ----

std::function<void(std::function<void()>)> EditorSession::libraryPoster() const {
    if (scheduler) {
        auto schedule = scheduler;
        return [schedule](std::function<void()> work) { schedule(0, std::move(work)); };
    }
    if (!QCoreApplication::instance()) return {};
    return [](std::function<void()> work) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    };
}

void EditorSession::queueLibraryWork(std::function<void()> work) {
    if (!libraryWorkQueue_) libraryWorkQueue_ = std::make_shared<SerialWorkQueue>("klavora.editor.library");
    libraryWorkQueue_->async([closed = libraryClosed_, work = std::move(work)] {
        if (!*closed) work();  // a closing session drops what is still queued
    });
}

void EditorSession::loadMediaFacts(const std::shared_ptr<LibraryAsset>& asset, std::function<void(bool)> done) {
    const MediaFactsProbe probe = mediaFactsProbe ? mediaFactsProbe : mediaFileFacts();
    const std::filesystem::path file = asset->url;
    const MediaKind kind = asset->type;
    auto apply = [asset, done](std::optional<std::optional<MediaFacts>> result, std::exception_ptr) {
        const std::optional<MediaFacts> facts = result ? *result : std::nullopt;
        if (facts) {
            asset->durationSeconds = facts->durationSeconds;
            if (asset->type == MediaKind::image || asset->type == MediaKind::video) {
                asset->sourceWidth = facts->width;
                asset->sourceHeight = facts->height;
            }
            if (asset->type == MediaKind::video) asset->sourceFPS = facts->fps;
            if (asset->type == MediaKind::video || asset->type == MediaKind::audio) asset->hasAudio = facts->hasAudio;
        }
        done(facts.has_value());
    };
    const bool started = runLibraryWork<std::optional<MediaFacts>>(
        [probe, file, kind]() -> std::optional<MediaFacts> { return probe(file, kind); }, apply);
    if (!started) apply(probe(file, kind), nullptr);  // no main loop to come back to: read it here
}

SessionTaskRef<bool> EditorSession::finalizeImportedAsset(const std::shared_ptr<LibraryAsset>& asset,
                                                          bool debounceManifest) {
    auto task = makeSessionTask<bool>();
    if (!asset) {
        task->complete(false);
        return task;
    }
    loadMediaFacts(asset, [this, asset, debounceManifest, task](bool readable) {
        auto it = mediaAssetsById().find(asset->id);
        if (it == mediaAssetsById().end() || it->second != asset) {
            task->complete(false);
            return;
        }
        applyFinalizeResult(asset, readable, debounceManifest);
        task->complete(readable);
    });
    return task;
}

void EditorSession::applyFinalizeResult(const std::shared_ptr<LibraryAsset>& asset, bool readable, bool debounceManifest) {
    if (!readable) {
        markAssetUnreadable(asset, debounceManifest);
        return;
    }
    if (asset->isGenerationInProgress()) {
        ObservedMutation mutation(observation, "mediaAssets");
        asset->generationStatus = LibraryAsset::GenerationStage::none;
    }
    if (debounceManifest) {
        queueManifestFacts(asset);
    } else {
        RevisionTrackingPause facts(*this);
        upsertManifestEntries({asset});
    }
    if (fileExists(asset->url)) clearMediaProblemRefs(asset->id);
    scheduleMissingMediaRefresh();
    bumpMediaRenderRevision(asset->id);
    refreshPlaybackForAsset(*asset);
}

void EditorSession::markAssetUnreadable(const std::shared_ptr<LibraryAsset>& asset, bool debounceManifest) {
    if (fileExists(asset->url)) {
        auto unprocessable = unprocessableMediaRefs_.get();
        unprocessable.insert(asset->id);
        setUnprocessableMediaRefs(std::move(unprocessable));
        auto imports = unreadableImports();
        imports.insert(asset->id);
        unreadableImports.set(std::move(imports));
    } else {
        auto missing = missingMediaRefs_.get();
        missing.insert(asset->id);
        setMissingMediaRefs(std::move(missing));
    }
    if (asset->isGenerationInProgress() || asset->generationInput || asset->importInput) {
        ObservedMutation mutation(observation, "mediaAssets");
        asset->generationStatus = LibraryAsset::GenerationStage::failed;
        asset->generationFailure = kUnreadableMediaMessage;
    }
    if (debounceManifest) {
        queueManifestFacts(asset);
    } else {
        RevisionTrackingPause facts(*this);
        upsertManifestEntries({asset});
    }
    EditorLog::write(EditorLog::Level::error, kPackageLog,
                     "media finalize unreadable asset=" + shortId(asset->id) +
                         " type=" + std::string(mediaKindString(asset->type)));
    scheduleMissingMediaRefresh();
    refreshPlaybackForAsset(*asset);
}

void EditorSession::refreshPlaybackForAsset(const LibraryAsset& asset) {
    std::vector<const Timeline*> searched;
    std::set<std::string> visited = {activeTimeline().id};
    std::vector<const Timeline*> work = {&activeTimeline()};
    for (std::size_t i = 0; i < work.size(); ++i) {
        for (const Track& track : work[i]->tracks) {
            for (const Clip& clip : track.clips) {
                if (clip.sourceClipType != MediaKind::sequence || !visited.insert(clip.mediaRef).second) continue;
                for (const Timeline& timeline : timelines) {
                    if (timeline.id != clip.mediaRef) continue;
                    work.push_back(&timeline);
                    searched.push_back(&timeline);
                }
            }
        }
    }
    searched.push_back(&activeTimeline());
    const bool used = std::any_of(searched.begin(), searched.end(), [&](const Timeline* timeline) {
        return std::any_of(timeline->tracks.begin(), timeline->tracks.end(), [&](const Track& track) {
            return std::any_of(track.clips.begin(), track.clips.end(),
                               [&](const Clip& clip) { return clip.mediaRef == asset.id; });
        });
    });
    if (!used) return;
    bumpRenderRevision();
    if (playbackEngine) playbackEngine->rebuild();
}

// ---- Library drag payloads ----

EditorSession::AssetList EditorSession::draggedAssets(const std::string& payload) const {
    AssetList assets;
    for (const auto& [id, fragment] : payloadItems(payload, kAssetDragPrefix)) {
        for (const auto& asset : libraryAssets()) {
            if (asset && asset->id == id) {
                assets.push_back(asset);
                break;
            }
        }
    }
    return assets;
}

std::vector<std::string> EditorSession::draggedTimelines(const std::string& payload) const {
    std::vector<std::string> ids;
    for (const auto& [id, fragment] : payloadItems(payload, kTimelineDragPrefix)) {
        if (std::any_of(timelines.begin(), timelines.end(), [&, &id = id](const Timeline& t) { return t.id == id; }))
            ids.push_back(id);
    }
    return ids;
}

std::vector<std::string> EditorSession::draggedFolderIds(const std::string& payload) {
    std::vector<std::string> ids;
    for (auto& [id, fragment] : payloadItems(payload, kFolderDragPrefix)) ids.push_back(std::move(id));
    return ids;
}

SourceRanges EditorSession::draggedAssetRanges(const std::string& payload) {
    SourceRanges ranges;
    for (const auto& [id, fragment] : payloadItems(payload, kAssetDragPrefix)) {
        if (!fragment) continue;
        const std::size_t dash = fragment->find('-');
        if (dash == std::string::npos || fragment->find('-', dash + 1) != std::string::npos) continue;
        auto start = parseWholeDouble(std::string_view(*fragment).substr(0, dash));
        auto end = parseWholeDouble(std::string_view(*fragment).substr(dash + 1));
        if (!start || !end || *start < 0 || !(*start < *end)) continue;
        ranges[id] = SourceRange{*start, *end};
    }
    return ranges;
}

// ---- The library the document restores ----

void EditorSession::libraryEntriesRestored() {
    AssetList assets;
    std::set<std::string> seen;
    for (const auto& entry : manifestEntries(mediaManifest)) {
        auto asset = libraryAssetFromEntry(entry, projectURL);
        if (!asset || !seen.insert(asset->id).second) continue;
        assets.push_back(std::move(asset));
    }
    pendingManifestMetadataUpdates.clear();
    setMediaAssets(std::move(assets));
}

void EditorSession::missingMediaRestored(std::set<std::string> refs) { setMissingMediaRefs(std::move(refs)); }

// ---- Carrying pending imports to a new package location ----

void EditorSession::rebasePendingImports(const std::filesystem::path& from, const std::filesystem::path& to) {
    schedulePendingImportRebase(from, to);
}

void EditorSession::schedulePendingImportRebase(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto previous = pendingImportRebaseTask;
    auto task = makeSessionTask<bool>();
    pendingImportRebaseTask = task;
    std::weak_ptr<EditingSession*> alive = lifetime();
    auto run = [this, alive, task, from, to](const bool&) {
        if (alive.expired()) return;
        carryPendingImports(from, to, task);
    };
    if (previous) {
        previous->whenDone(std::move(run));
    } else {
        run(true);
    }
}

bool EditorSession::carryPendingImport(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (fileExists(to)) return true;
    if (!fileExists(from)) return true;
    std::error_code ec;
    std::filesystem::create_directories(to.parent_path(), ec);
    if (ec) return false;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec);
    return !ec;
}

void EditorSession::carryPendingImports(const std::filesystem::path& from, const std::filesystem::path& to,
                                        const SessionTaskRef<bool>& task) {
    const std::string root = from.lexically_normal().generic_string();
    const std::string prefix = root.empty() || root.back() != '/' ? root + "/" : root;
    struct Candidate {
        std::shared_ptr<LibraryAsset> asset;
        std::filesystem::path oldURL;
        std::filesystem::path newURL;
    };
    std::vector<Candidate> candidates;
    for (const auto& asset : libraryAssets()) {
        if (!asset || !asset->importInput) continue;
        const std::string path = asset->url.lexically_normal().generic_string();
        if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) continue;
        candidates.push_back({asset, asset->url, to / path.substr(prefix.size())});
    }
    if (candidates.empty()) {
        task->complete(true);
        return;
    }
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pairs;
    for (const Candidate& candidate : candidates) pairs.emplace_back(candidate.oldURL, candidate.newURL);
    const bool started = runLibraryWork<std::vector<bool>>(
        [pairs] {
            std::vector<bool> results;
            for (const auto& [oldURL, newURL] : pairs) results.push_back(carryPendingImport(oldURL, newURL));
            return results;
        },
        [this, candidates, task](std::optional<std::vector<bool>> results, std::exception_ptr) {
            AssetList carried;
            int64_t failed = 0;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                const bool ok = results && i < results->size() && (*results)[i];
                if (!ok) {
                    ++failed;
                    continue;
                }
                auto it = mediaAssetsById().find(candidates[i].asset->id);
                if (it == mediaAssetsById().end() || it->second != candidates[i].asset) continue;
                if (candidates[i].asset->url != candidates[i].newURL) {
                    ObservedMutation mutation(observation, "mediaAssets");
                    candidates[i].asset->url = candidates[i].newURL;
                }
                carried.push_back(candidates[i].asset);
            }
            if (failed > 0)
                EditorLog::write(EditorLog::Level::error, kPackageLog,
                                 "rebasePendingImports: " + std::to_string(failed) +
                                     " pending import(s) could not be carried; keeping their original references");
            if (!carried.empty()) {
                refreshLibraryLocations();
                upsertManifestEntries(carried);
            }
            task->complete(true);
        });
    if (!started) task->complete(false);
}

} // namespace klavora::editor
