// Media import into the library: imports queue one after another, each scans its files and folders
// off the main thread into an intake plan and applies it as one undo step ("Import Media") with at
// most one notice, then probes every new item. Files are referenced where they lie.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include "KlavoraEditor/engine/session/AssetManifestEntry.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>

namespace klavora::editor {

namespace {

constexpr std::string_view kPackageLog = "package";

std::string groupedCount(int64_t value) {
    std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

std::string lowercasedExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::size_t manifestFolderCount(const std::optional<nlohmann::json>& manifest) {
    if (!manifest) return 0;
    auto folders = manifest->find("folders");
    return folders != manifest->end() && folders->is_array() ? folders->size() : 0;
}

} // namespace

std::string EditorSession::unsupportedMediaNotice(const std::string& name, bool captionsAware) {
    const std::string extension = lowercasedExtension(name);
    if (captionsAware && (extension == "srt" || extension == "vtt"))
        return "\"" + name + "\" is a caption file. Drop it on the Sequence, or use Import Captions File in Captions.";
    return "Unsupported media format: \"" + name + "\". Convert the file before importing it.";
}

SessionTaskRef<EditorSession::LibraryImportSummary> EditorSession::importIntoLibrary(
    const std::vector<std::filesystem::path>& urls, const std::optional<std::string>& folderId,
    std::optional<int64_t> expectedRevision) {
    auto predecessor = mediaImportTail;
    const int64_t sequence = mediaImportSequence;
    mediaImportSequence = sequence + 1;
    auto task = makeSessionTask<LibraryImportSummary>();
    mediaImportTail = task;
    std::weak_ptr<EditingSession*> alive = lifetime();
    auto start = [this, alive, task, urls, folderId, expectedRevision](const LibraryImportSummary&) {
        if (alive.expired()) return;
        runImport(urls, folderId, expectedRevision, task);
    };
    task->whenDone([this, alive, sequence](const LibraryImportSummary&) {
        if (!alive.expired() && mediaImportSequence == sequence + 1) mediaImportTail.reset();
    });
    if (predecessor) {
        predecessor->whenDone(std::move(start));
    } else {
        start(LibraryImportSummary{});
    }
    return task;
}

void EditorSession::runImport(const std::vector<std::filesystem::path>& urls, const std::optional<std::string>& folderId,
                              std::optional<int64_t> expectedRevision, const SessionTaskRef<LibraryImportSummary>& task) {
    std::vector<AssetIntakeScanner::Root> roots;
    for (const auto& url : urls) roots.push_back({url, folderId});
    mediaImportScanning.set(true);
    const bool started = runLibraryWork<MediaIntakePlan>(
        [roots] { return AssetIntakeScanner::scan(roots); },
        [this, task, expectedRevision](std::optional<MediaIntakePlan> plan, std::exception_ptr) {
            if (!plan || (expectedRevision && *expectedRevision != projectRevision)) {
                mediaImportScanning.set(false);
                LibraryImportSummary summary;
                summary.projectChanged = plan.has_value();
                task->complete(std::move(summary));
                return;
            }
            flushManifestFacts();
            const LibraryUndoSnapshot snapshot = librarySelectionSnapshot();
            LibraryImportSummary summary = applyIntakePlan(*plan, snapshot);
            mediaImportScanning.set(false);
            task->complete(std::move(summary));
        });
    if (!started) {
        mediaImportScanning.set(false);
        task->complete(LibraryImportSummary{});
    }
}

EditorSession::LibraryImportSummary EditorSession::applyIntakePlan(const MediaIntakePlan& plan,
                                                                   const LibraryUndoSnapshot& snapshot) {
    auto manager = undoManager.lock();
    const bool registrationWasEnabled = !manager || manager->isUndoRegistrationEnabled();
    if (manager) {
        manager->beginUndoGrouping();
        if (registrationWasEnabled) manager->disableUndoRegistration();
    }

    std::vector<std::optional<std::string>> created(plan.folders.size());
    auto resolve = [&](const MediaIntakePlan::Destination& destination) -> std::optional<std::string> {
        if (const auto* library = std::get_if<MediaIntakePlan::LibraryFolder>(&destination)) return library->id;
        const auto& scanned = std::get<MediaIntakePlan::ScannedFolder>(destination);
        return scanned.at < created.size() ? created[scanned.at] : std::nullopt;
    };
    for (std::size_t i = 0; i < plan.folders.size(); ++i) {
        created[i] = createFolder(plan.folders[i].name, resolve(plan.folders[i].destination));
    }
    AssetList made;
    for (const auto& file : plan.files) {
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = makeUuidString();
        asset->type = file.type;
        asset->url = file.url;
        asset->name = file.name;
        asset->hasAudio = file.type == MediaKind::video;
        asset->folderId = resolve(file.destination);
        asset->generationStatus = LibraryAsset::GenerationStage::preparing;
        made.push_back(std::move(asset));
    }
    if (!made.empty()) {
        AssetList grown = libraryAssets();
        grown.insert(grown.end(), made.begin(), made.end());
        setMediaAssets(std::move(grown));
        nlohmann::json manifest = mediaManifest.value_or(
            nlohmann::json{{"version", 2}, {"entries", nlohmann::json::array()}, {"folders", nlohmann::json::array()}});
        if (!manifest.contains("entries") || !manifest["entries"].is_array()) manifest["entries"] = nlohmann::json::array();
        for (const auto& asset : made) manifest["entries"].push_back(manifestEntry(*asset, projectURL));
        assignMediaManifest(std::move(manifest));
        EditorLog::write(EditorLog::Level::info, kPackageLog,
                         "media import applied assets=" + std::to_string(made.size()) +
                             " folders=" + std::to_string(plan.folders.size()));
    }
    if (manager && registrationWasEnabled) manager->enableUndoRegistration();

    if (plan.truncated) {
        showMediaPanelToast("That folder is too large to import at once. Stopped after the first " +
                            groupedCount(AssetIntakeScanner::kEntryBudget) + " items.");
    } else if (!plan.rejectedUnsupportedNames.empty()) {
        showMediaPanelToast(unsupportedMediaNotice(plan.rejectedUnsupportedNames.back(), true));
    } else if (plan.skippedLinks > 0) {
        showMediaPanelToast(plan.skippedLinks == 1
                                ? std::string("A linked item inside the folder was skipped. Import the file it points to directly.")
                                : std::to_string(plan.skippedLinks) +
                                      " linked items inside the folder were skipped. Import the files they point to directly.");
    }

    LibraryImportSummary summary;
    summary.assetCount = static_cast<int64_t>(libraryAssets().size()) - static_cast<int64_t>(snapshot.mediaAssets.size());
    summary.folderCount = static_cast<int64_t>(manifestFolderCount(mediaManifest)) -
                          static_cast<int64_t>(manifestFolderCount(snapshot.mediaManifest));
    if (summary.assetCount > 0 || summary.folderCount != 0) {
        if (manager) {
            manager->registerUndo(this, [this, snapshot] { restoreLibrarySnapshot(snapshot, kImportMediaAction); });
            manager->setActionName(kImportMediaAction);
        }
        for (const auto& asset : made) summary.finalizedImports.emplace_back(asset->id, finalizeImportedAsset(asset, true));
    }
    if (manager) {
        if (registrationWasEnabled && !manager->isUndoRegistrationEnabled()) manager->enableUndoRegistration();
        manager->endUndoGrouping();
    }
    return summary;
}

SessionTaskRef<EditorSession::AssetList> EditorSession::importIntoCurrentFolder(
    const std::vector<std::filesystem::path>& urls) {
    auto result = makeSessionTask<AssetList>();
    std::weak_ptr<EditingSession*> alive = lifetime();
    importIntoLibrary(urls, mediaPanelCurrentFolderId(), std::nullopt)
        ->whenDone([this, alive, result](const LibraryImportSummary& summary) {
            // The finalisations finish in any order; the answer keeps the order the assets were made in.
            auto readable = std::make_shared<std::vector<std::optional<bool>>>(summary.finalizedImports.size());
            auto remaining = std::make_shared<std::size_t>(summary.finalizedImports.size());
            auto ids = std::make_shared<std::vector<std::string>>();
            for (const auto& [id, finalized] : summary.finalizedImports) ids->push_back(id);
            auto finish = [this, alive, result, readable, ids] {
                AssetList assets;
                if (!alive.expired()) {
                    for (std::size_t i = 0; i < ids->size(); ++i) {
                        if (!(*readable)[i].value_or(false)) continue;
                        auto it = mediaAssetsById().find((*ids)[i]);
                        if (it != mediaAssetsById().end()) assets.push_back(it->second);
                    }
                }
                result->complete(std::move(assets));
            };
            if (*remaining == 0) {
                finish();
                return;
            }
            for (std::size_t i = 0; i < summary.finalizedImports.size(); ++i) {
                summary.finalizedImports[i].second->whenDone([readable, remaining, finish, i](const bool& ok) {
                    (*readable)[i] = ok;
                    if (--*remaining == 0) finish();
                });
            }
        });
    return result;
}

std::shared_ptr<LibraryAsset> EditorSession::importFile(const std::filesystem::path& url,
                                                        const std::optional<std::string>& folderId) {
    const std::string name = url.filename().string();
    auto kind = mediaKindOfFile(url);
    if (!kind) {
        showMediaPanelToast(unsupportedMediaNotice(name, false));
        return nullptr;
    }
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = makeUuidString();
    asset->type = *kind;
    asset->url = url;
    asset->name = url.stem().string();
    asset->hasAudio = *kind == MediaKind::video;
    asset->folderId = folderId;
    addImportedAsset(asset);
    finalizeImportedAsset(asset, false);
    return asset;
}

} // namespace klavora::editor
