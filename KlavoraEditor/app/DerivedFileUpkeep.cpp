#include "KlavoraEditor/app/DerivedFileUpkeep.h"

#include "KlavoraEditor/app/EditorShell.h"
#include "KlavoraEditor/app/MainThread.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/mediaservices/DerivedFileBudget.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/server/runtime/EditorLaunch.h"
#include "KlavoraEditor/server/runtime/EditorRuntimeStore.h"

#include <pthread.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace klavora::editor::DerivedFileUpkeep {

namespace {

using namespace std::chrono_literals;

std::jthread& upkeepThread() {
    static std::jthread thread;
    return thread;
}

// On the main thread: the media of every open project.
std::vector<DerivedFileBudget::Store> openProjectStores() {
    std::vector<std::string> identifiers;
    std::vector<std::filesystem::path> files;
    for (auto* document : EditorShell::shared().openDocuments()) {
        auto* session = dynamic_cast<EditorSession*>(&document->sessionModel());
        if (!session) continue;
        for (const auto& asset : session->libraryAssets()) {
            identifiers.push_back(asset->id);
            if (!asset->url.empty()) files.push_back(asset->url);
        }
    }
    return DerivedFileBudget::upkeepStores(identifiers, files);
}

// Runs `work` on the main thread and waits for it, unless the loop is told to stop meanwhile (at the
// end the main thread may no longer run queued work): then `fallback`.
template <class Work, class Result = std::invoke_result_t<Work>>
Result askMain(const std::stop_token& stop, Work work, Result fallback) {
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    onMainAsync([promise, work = std::move(work)]() mutable {
        try {
            promise->set_value(work());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    while (future.wait_for(50ms) != std::future_status::ready)
        if (stop.stop_requested()) return fallback;
    return future.get();
}

}  // namespace

void startAtLaunch(std::function<bool()> isTerminating) {
    if (upkeepThread().joinable()) return;
    const auto served = EditorRuntimeStore::shared().directory();
    const auto perUser = EditorRuntimeStore::runtimeDirectory({});
    if (!EditorRuntimeStore::sameLocation(served, perUser)) {
        EditorLog::write(EditorLog::Level::warning, "lifecycle",
                         "derived cache upkeep off: runtime " + served.string() +
                             " is not the per-user one, whose editor may have projects open over the same cache");
        return;
    }
    const DerivedFileBudget::UpkeepSchedule schedule{180s, 21600s, 600s, 1'000'000'000, 60s};
    upkeepThread() = std::jthread([isTerminating, schedule](std::stop_token stop) {
        DerivedFileBudget::UpkeepHooks hooks;
        hooks.stores = [&] { return askMain(stop, openProjectStores, std::vector<DerivedFileBudget::Store>{}); };
        hooks.isBusy = [&] {
            return askMain(stop, [isTerminating] {
                auto queue = DeliveryQueue::shared();
                return (queue && queue->ledger.hasUnfinishedJob()) || (isTerminating && isTerminating());
            }, true);
        };
        pthread_setname_np(pthread_self(), "klavora-upkeep");
        std::mutex mutex;
        std::condition_variable_any wake;
        auto sleep = [&](std::chrono::steady_clock::duration duration) {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, stop, duration, [] { return false; });
            return !stop.stop_requested();
        };
        try {
            DerivedFileBudget{10'000'000'000, 86400}.maintain(hooks, schedule, stop, sleep,
                                                            [] { return std::chrono::steady_clock::now(); });
        } catch (const std::exception& error) {
            EditorLog::error("lifecycle", std::string("derived cache upkeep ended: ") + error.what());
        }
    });
}

void stop() {
    auto& thread = upkeepThread();
    if (!thread.joinable()) return;
    thread.request_stop();
    thread.join();
}

}  // namespace klavora::editor::DerivedFileUpkeep
