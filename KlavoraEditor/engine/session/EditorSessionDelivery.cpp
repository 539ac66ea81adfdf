// What the delivery pipeline takes from the session: the check plan of an export and its library part,
// the library's files and timelines an export run reads, and the pause that frame loops take while anything plays or exports.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/persistence/document/LibraryRestore.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace klavora::editor {

EditorSession::DeliveryCheckSources EditorSession::deliveryCheckSources() const {
    DeliveryCheckSources sources;
    for (const auto& asset : libraryAssets()) {
        sources.mediaNames[asset->id] = asset->name;
        if (asset->generationStatus == LibraryAsset::GenerationStage::failed) sources.missingMedia.insert(asset->id);
        if (asset->isGenerationInProgress()) sources.pendingMedia.insert(asset->id);
    }
    const auto& missing = missingMediaRefs;
    sources.missingMedia.insert(missing.begin(), missing.end());
    return sources;
}

DeliveryCheckPlan EditorSession::deliveryCheckPlan(const Timeline& timeline) const {
    auto sources = deliveryCheckSources();
    const auto& all = timelines;
    const DeliveryCheckPlan::Resolver resolver = [&all](const std::string& id) -> const Timeline* {
        const auto found = std::find_if(all.begin(), all.end(), [&](const Timeline& candidate) { return candidate.id == id; });
        return found == all.end() ? nullptr : &*found;
    };
    return DeliveryCheckPlan::make(timeline, resolver, std::move(sources.missingMedia), std::move(sources.pendingMedia),
                                   std::move(sources.mediaNames));
}

namespace {

template <typename Value>
std::optional<Value> optionalField(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || found->is_null()) return std::nullopt;
    try {
        return found->get<Value>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

AssetManifestEntry deliveryEntry(const nlohmann::json& entry, const std::optional<std::filesystem::path>& projectURL) {
    AssetManifestEntry out;
    out.id = entry.at("id").get<std::string>();
    out.name = optionalField<std::string>(entry, "name").value_or("");
    if (const auto type = optionalField<std::string>(entry, "type")) out.type = mediaKindFromString(*type).value_or(MediaKind::video);
    out.duration = optionalField<double>(entry, "duration").value_or(0);
    out.sourceWidth = optionalField<int64_t>(entry, "sourceWidth");
    out.sourceHeight = optionalField<int64_t>(entry, "sourceHeight");
    out.sourceFPS = optionalField<double>(entry, "sourceFPS");
    out.hasAudio = optionalField<bool>(entry, "hasAudio");
    out.url = LibraryRestore::entryFileURL(entry, projectURL);
    return out;
}

}  // namespace

EditorSession::DeliverySources EditorSession::deliverySources() const {
    DeliverySources sources;
    sources.resolver.packageRoot = projectURL;
    if (mediaManifest) {
        const auto entries = mediaManifest->find("entries");
        if (entries != mediaManifest->end() && entries->is_array()) {
            for (const auto& entry : *entries) {
                const auto id = entry.find("id");
                if (id == entry.end() || !id->is_string()) continue;
                sources.resolver.entries.push_back(deliveryEntry(entry, projectURL));
            }
        }
    }
    sources.resolveTimeline = [all = std::vector<Timeline>(timelines)](const std::string& id) -> std::optional<Timeline> {
        const auto found = std::find_if(all.begin(), all.end(), [&](const Timeline& candidate) { return candidate.id == id; });
        if (found == all.end()) return std::nullopt;
        return *found;
    };
    const auto& missing = missingMediaRefs;
    sources.missingMediaRefs = std::set<std::string>(missing.begin(), missing.end());
    return sources;
}

void EditorSession::waitWhileMediaBusy(const std::atomic<bool>& cancelled) {
    // Asks the main thread, where the session's state lives, whether anything plays or exports.
    auto askMain = [this] {
        auto answer = std::make_shared<std::promise<std::pair<bool, bool>>>();
        auto future = answer->get_future();
        std::weak_ptr<EditingSession*> alive = lifetime();
        postToMainThread([this, alive, answer] {
            if (alive.expired()) {
                answer->set_value({false, true});
                return;
            }
            const bool busy = isPlaying() || (mediaBusyElsewhere && mediaBusyElsewhere());
            answer->set_value({busy, previewSessionClosed});
        });
        return future;
    };
    for (;;) {
        if (cancelled) throw TaskCancelled();
        auto future = askMain();
        while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (cancelled) throw TaskCancelled();
        }
        const auto [busy, closed] = future.get();
        if (closed) throw TaskCancelled();
        if (!busy) {
            if (cancelled) throw TaskCancelled();
            return;
        }
        for (int slept = 0; slept < 3; ++slept) {
            if (cancelled) throw TaskCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

} // namespace klavora::editor
