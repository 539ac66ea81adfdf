// Relinking: a library item points at another file while every clip that plays it keeps playing
// it. The new file is read as the item's kind before anything changes, and it must carry what the
// clips show (long enough, same frame rate); the latest attempt for an item wins.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include "KlavoraEditor/engine/session/AssetIntakeScanner.h"
#include "KlavoraEditor/engine/session/AssetManifestEntry.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace klavora::editor {

namespace {

constexpr int kFolderSearchDepth = 16;
constexpr double kFrameRateTolerance = 0.01;

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string rateText(double fps) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", fps);
    std::string text = buffer;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

} // namespace

std::map<std::string, std::filesystem::path> EditorSession::fileIndexByName(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, fs::path> index;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return index;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (it.depth() >= kFolderSearchDepth) it.disable_recursion_pending();
        // Links are passed over: a folder the user picked must not lead the search elsewhere.
        std::error_code statusError;
        const auto status = it->symlink_status(statusError);
        if (statusError || !fs::is_regular_file(status)) continue;
        index.emplace(lowercased(it->path().filename().string()), it->path());
    }
    return index;
}

std::optional<double> EditorSession::clipSourceSecondsNeeded(const std::string& assetId) const {
    std::optional<double> needed;
    for (const Timeline& timeline : timelines) {
        if (timeline.fps < 1) continue;
        for (const Track& track : timeline.tracks) {
            for (const Clip& clip : track.clips) {
                if (clip.mediaRef != assetId || clip.sourceClipType == MediaKind::sequence || clip.solidColorHex) continue;
                if (clip.mediaType == MediaKind::image || clip.mediaType == MediaKind::text) continue;
                const double used = clip.speed * static_cast<double>(clip.durationFrames);
                const double seconds = (static_cast<double>(clip.trimStartFrame) + std::round(used)) /
                                       static_cast<double>(timeline.fps);
                needed = std::max(needed.value_or(0), seconds);
            }
        }
    }
    return needed;
}

std::optional<std::string> EditorSession::relinkMismatch(const LibraryAsset& asset, const std::filesystem::path& url,
                                                          const MediaFacts& facts) const {
    const std::string file = inQuotes(url.filename().string());
    if (auto needed = clipSourceSecondsNeeded(asset.id)) {
        // Half a frame of slack at the timeline's rate absorbs the rounding of container lengths.
        const double slack = 0.5 / static_cast<double>(std::max<int64_t>(activeTimeline().fps, 1));
        if (facts.durationSeconds + slack < *needed)
            return "Can't relink " + inQuotes(asset.name) + ". " + file + " is shorter than the clips that use it.";
    }
    if (asset.type == MediaKind::video && asset.sourceFPS && facts.fps && std::isfinite(*asset.sourceFPS) &&
        std::isfinite(*facts.fps) && std::fabs(*asset.sourceFPS - *facts.fps) > kFrameRateTolerance) {
        return "Can't relink " + inQuotes(asset.name) + ". " + file + " runs at " + rateText(*facts.fps) +
               " fps, the media it replaces at " + rateText(*asset.sourceFPS) + " fps.";
    }
    return std::nullopt;
}

void EditorSession::probeRelinkCandidate(const std::filesystem::path& url, MediaKind kind,
                                         std::function<void(std::optional<MediaFacts>)> done) {
    const MediaFactsProbe probe = mediaFactsProbe ? mediaFactsProbe : mediaFileFacts();
    auto deliver = [done](std::optional<std::optional<MediaFacts>> result, std::exception_ptr) {
        done(result ? *result : std::nullopt);
    };
    auto read = [probe, url, kind]() -> std::optional<MediaFacts> {
        if (kind == MediaKind::retiredAnimation) return std::nullopt;
        return probe(url, kind);
    };
    if (!runLibraryWork<std::optional<MediaFacts>>(read, deliver)) deliver(read(), nullptr);
}

int64_t EditorSession::raiseRelinkGeneration(const std::string& assetId) { return ++relinkGeneration[assetId]; }

int64_t EditorSession::currentRelinkGeneration(const std::string& assetId) const {
    auto it = relinkGeneration.find(assetId);
    return it == relinkGeneration.end() ? 0 : it->second;
}

std::shared_ptr<LibraryAsset> EditorSession::libraryAsset(const std::string& assetId) const {
    auto it = mediaAssetsById().find(assetId);
    return it == mediaAssetsById().end() ? nullptr : it->second;
}

void EditorSession::relinkLibraryAsset(const std::string& assetId, const std::filesystem::path& url) {
    auto asset = libraryAsset(assetId);
    if (!asset) return;
    if (asset->type == MediaKind::retiredAnimation) {
        showMediaPanelToast("Can't relink this asset. " + inQuotes(asset->name) +
                            ". Klavora no longer opens this kind of file.");
        return;
    }
    if (auto kind = mediaKindOfFile(url); kind && *kind != asset->type) {
        showMediaPanelToast("Can't relink this asset. " + inQuotes(url.filename().string()) + " is " +
                            mediaKindLabel(*kind) + ", not " + mediaKindLabel(asset->type) + ".");
        return;
    }
    const int64_t generation = raiseRelinkGeneration(assetId);
    const std::string name = asset->name;
    std::weak_ptr<EditingSession*> alive = lifetime();
    probeRelinkCandidate(url, asset->type, [this, alive, assetId, url, generation, name](std::optional<MediaFacts> facts) {
        if (alive.expired() || currentRelinkGeneration(assetId) != generation) return;
        if (!facts) {
            showMediaPanelToast("Can't relink " + inQuotes(name) + ". " + inQuotes(url.filename().string()) +
                                " could not be read.");
            return;
        }
        auto current = libraryAsset(assetId);
        if (!current) return;
        if (auto refusal = relinkMismatch(*current, url, *facts)) {
            showMediaPanelToast(*refusal);
            return;
        }
        applyRelink(assetId, url);
        refreshPlaybackAfterEdit(true);
    });
}

SessionTaskRef<int64_t> EditorSession::relinkMissingMedia(const std::filesystem::path& folder) {
    auto task = makeSessionTask<int64_t>();
    std::vector<std::string> candidates;
    for (const auto& asset : libraryAssets()) {
        if (asset && isMediaUnavailable(asset->id)) candidates.push_back(asset->id);
    }
    if (candidates.empty()) {
        task->complete(0);
        return task;
    }
    struct Search {
        std::vector<std::pair<std::string, std::filesystem::path>> matches;
        std::size_t next = 0;
        int64_t relinked = 0;
    };
    std::weak_ptr<EditingSession*> alive = lifetime();
    auto start = [this, alive, candidates, task](std::map<std::string, std::filesystem::path> index) {
        if (alive.expired()) return;
        auto search = std::make_shared<Search>();
        for (const std::string& id : candidates) {
            auto asset = libraryAsset(id);
            if (!asset) continue;
            auto found = index.find(lowercased(asset->url.filename().string()));
            if (found != index.end()) search->matches.emplace_back(id, found->second);
        }
        // One probe after the other: each candidate waits for the one before it.
        auto step = std::make_shared<std::function<void()>>();
        *step = [this, alive, search, task, step] {
            if (alive.expired()) return;
            if (search->next >= search->matches.size()) {
                if (search->relinked > 0) refreshPlaybackAfterEdit(true);
                task->complete(search->relinked);
                *step = nullptr;  // lets the chain go
                return;
            }
            const auto [assetId, url] = search->matches[search->next++];
            auto asset = libraryAsset(assetId);
            if (!asset) {
                (*step)();
                return;
            }
            const int64_t generation = raiseRelinkGeneration(assetId);
            probeRelinkCandidate(url, asset->type, [this, alive, search, step, assetId, url, generation](
                                                         std::optional<MediaFacts> facts) {
                if (alive.expired()) return;
                auto current = libraryAsset(assetId);
                if (facts && current && currentRelinkGeneration(assetId) == generation &&
                    !relinkMismatch(*current, url, *facts)) {
                    applyRelink(assetId, url);
                    ++search->relinked;
                }
                (*step)();
            });
        };
        (*step)();
    };
    auto indexed = [start, task](std::optional<std::map<std::string, std::filesystem::path>> index, std::exception_ptr) {
        if (!index) {
            task->complete(0);
            return;
        }
        start(std::move(*index));
    };
    if (!runLibraryWork<std::map<std::string, std::filesystem::path>>([folder] { return fileIndexByName(folder); },
                                                                      indexed))
        indexed(fileIndexByName(folder), nullptr);
    return task;
}

void EditorSession::applyRelink(const std::string& assetId, const std::filesystem::path& url) {
    auto asset = libraryAsset(assetId);
    if (!asset) return;
    bumpMediaRenderRevision(assetId);
    if (asset->url != url) {
        ObservedMutation mutation(observation, "mediaAssets");
        asset->url = url;
    }
    editManifestEntry(assetId, [&](nlohmann::json& entry) { entry["source"] = manifestEntry(*asset, projectURL)["source"]; });
    if (onCheckpointWanted) onCheckpointWanted();
    EditorLog::write(EditorLog::Level::info, "package", "media relinked asset=" + assetId.substr(0, 8));
    const int64_t generation = currentRelinkGeneration(assetId);
    std::weak_ptr<EditingSession*> alive = lifetime();
    finalizeImportedAsset(asset, false)->whenDone([this, alive, asset, assetId, generation](bool) {
        if (alive.expired() || currentRelinkGeneration(assetId) == generation) return;
        finalizeImportedAsset(asset, false);  // a newer relink began meanwhile: read its file too
    });
}

} // namespace klavora::editor
