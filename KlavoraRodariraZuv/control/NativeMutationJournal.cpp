// Every act announces the change it is about to make in the user's shared mutation journal and
// records it when done, so observers in any process know which captures may be stale; and the
// "mutation_watermark" operation answers since when captures of the desktop or of one target are.

#include "KlavoraRodariraZuv/control/NativeController.h"

#include <iostream>

namespace rodarira {

constexpr std::uint64_t kJournalWaitNanoseconds = 2'000'000'000;

glimmet::DesktopMutationWatermarkStore& NativeController::watermarks() {
    if (!watermarks_) {
        glimmet::DesktopMutationWatermarkStore::Options options;
        options.directory = env_.coordinationFolder;
        watermarks_ = std::make_unique<glimmet::DesktopMutationWatermarkStore>(std::move(options));
    }
    return *watermarks_;
}

// The target's window when one was observed, else its process.
static glimmet::DesktopOperationScope targetScope(const NativeController::Target& target) {
    if (target.windowIdentity) return glimmet::DesktopOperationScope::window(*target.windowIdentity);
    return glimmet::DesktopOperationScope::process({target.app.pid, target.processGeneration});
}

runtime::Task<Json> NativeController::actAsMutation(const Json& args) {
    std::optional<glimmet::PendingMutation> mutation;
    if (auto targetID = argString(args, "targetId"))
        if (const auto* target = find(*targetID)) {
            // The journal informs observers; an unusable or long-held journal must not stop the work,
            // nor hold up the main loop for long.
            try {
                mutation = watermarks().beginMutationCancellable(glimmet::referenceDateSecondsNow(), targetScope(*target),
                                                                 kJournalWaitNanoseconds);
            } catch (const std::exception& e) {
                std::cerr << "The desktop mutation journal is unavailable: " << e.what() << "\n";
            }
        }
    auto finish = [&] {
        if (!mutation) return;
        try {
            watermarks().completeMutation(*mutation, glimmet::referenceDateSecondsNow());
        } catch (const std::exception& e) {
            std::cerr << "The desktop mutation journal could not record a change: " << e.what() << "\n";
        }
    };
    Json result;
    try {
        result = co_await act(args);
    } catch (...) {
        finish();  // a failed act may still have changed the desktop
        throw;
    }
    finish();
    co_return result;
}

Json NativeController::mutationWatermark(const Json& args) {
    auto scope = glimmet::DesktopOperationScope::global();
    std::string kind = "global";
    if (auto targetID = argString(args, "targetId")) {
        auto target = liveTarget(*targetID);
        scope = targetScope(target);
        kind = target.windowIdentity ? "window" : "process";
    }
    auto watermark = scope.isGlobal() ? watermarks().effectiveWatermark() : watermarks().effectiveWatermark(scope);
    Json out = {{"scope", kind}, {"watermark", nullptr}};
    // Seconds since 2001-01-01 00:00:00 UTC, as the journal stores them.
    if (watermark) out["watermark"] = *watermark;
    return out;
}

}  // namespace rodarira
