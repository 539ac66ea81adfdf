// What the delivery pipeline takes from the session: the check plan of an export and its library part,
// and the pause that frame loops take while anything plays or exports.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/persistence/store/CancellationToken.h"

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
