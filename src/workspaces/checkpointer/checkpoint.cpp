#include "src/workspaces/checkpointer/checkpoint.h"

#include "src/workspaces/checkpointer/save.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

#include <condition_variable>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace klavora::checkpointer {

namespace {

constexpr std::string_view kLogTarget = "klavora::checkpointer";

struct SaveChannel {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<snapshot::SaveResult> result;
    bool done = false;
};

}  // namespace

std::string_view outcome_word(SaveOutcome outcome) {
    switch (outcome) {
    case SaveOutcome::Created: return "created";
    case SaveOutcome::GitBusy: return "git_busy";
    case SaveOutcome::UnresolvedConflicts: return "unresolved_conflicts";
    case SaveOutcome::Skipped: return "skipped";
    }
    return "skipped";
}

SaveOutcome save(const std::filesystem::path& workspace, const std::string& id, bool replace) {
    return save_within(workspace, id, replace, kSaveLimit, kSaveGrace);
}

SaveOutcome save_within(const std::filesystem::path& workspace, const std::string& id, bool replace,
                        std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
    const runner::GitBudget budget = runner::GitBudget::within(limit);
    auto channel = std::make_shared<SaveChannel>();
    try {
        // Not joined: after the limit the worker is cancelled and left to finish on its own.
        std::thread([workspace, id, replace, budget, channel] {
            ::pthread_setname_np(::pthread_self(), "checkpoint-save");
            std::optional<snapshot::SaveResult> result;
            try {
                result = snapshot::save(workspace, id, replace, budget);
            } catch (...) {
                // reported as a worker without a result
            }
            std::lock_guard lock(channel->mutex);
            channel->result = std::move(result);
            channel->done = true;
            channel->cv.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        throw AppError::other(fmt::format("spawn checkpoint save: {}", e.what()));
    }

    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    const auto over_time = [&] {
        logging::warn(kLogTarget, fmt::format("checkpointer save '{}' exceeded {}s; skipped", id, seconds));
        return SaveOutcome::Skipped;
    };
    std::unique_lock lock(channel->mutex);
    if (!channel->cv.wait_until(lock, *budget.deadline, [&] { return channel->done; })) {
        budget.cancel();
        channel->cv.wait_for(lock, grace, [&] { return channel->done; });
        return over_time();
    }
    if (!channel->result) {
        logging::warn(kLogTarget,
                      fmt::format("checkpointer save '{}' failed: {}", id, "save worker exited without a result"));
        return SaveOutcome::Skipped;
    }
    const snapshot::SaveResult& result = *channel->result;
    using Kind = snapshot::SaveResult::Kind;
    switch (result.kind) {
    case Kind::Saved: return SaveOutcome::Created;
    case Kind::Busy:
        logging::info(kLogTarget, fmt::format("checkpointer save '{}' skipped: {} in progress", id,
                                              snapshot::operation_word(result.operation)));
        return SaveOutcome::GitBusy;
    case Kind::Unmerged: return SaveOutcome::UnresolvedConflicts;
    case Kind::NotRepo: return SaveOutcome::Skipped;
    case Kind::Refused:
        logging::warn(kLogTarget, fmt::format("checkpointer save '{}' refused: {}", id, result.message));
        return SaveOutcome::Skipped;
    case Kind::TimedOut: return over_time();
    case Kind::Failed:
        logging::warn(kLogTarget, fmt::format("checkpointer save '{}' failed: {}", id, result.message));
        return SaveOutcome::Skipped;
    }
    return SaveOutcome::Skipped;
}

RestoreReport report(std::string_view action, std::string_view id, const snapshot::RestoreResult& result) {
    using Kind = snapshot::RestoreResult::Kind;
    switch (result.kind) {
    case Kind::Restored:
        if (result.text)
            logging::warn(kLogTarget, fmt::format("checkpoint {} '{}': kept files no checkpoint holds in {}", action, id,
                                                  *result.text));
        return {RestoreReport::Kind::Restored, result.text};
    case Kind::Busy:
        logging::info(kLogTarget, fmt::format("checkpoint {} '{}': {} in progress", action, id,
                                              snapshot::operation_word(result.operation)));
        return {RestoreReport::Kind::GitBusy};
    case Kind::RefNotFound: return {RestoreReport::Kind::RefNotFound};
    case Kind::NotRepo: return {RestoreReport::Kind::Skipped};
    case Kind::Skipped:
        logging::warn(kLogTarget,
                      fmt::format("checkpoint {} '{}' skipped: {}", action, id, result.text.value_or("")));
        return {RestoreReport::Kind::Skipped};
    case Kind::Failed:
        logging::warn(kLogTarget, fmt::format("checkpoint {} '{}' failed: {}", action, id, result.text.value_or("")));
        return {RestoreReport::Kind::Failed, result.text};
    }
    return {RestoreReport::Kind::Skipped};
}

}  // namespace klavora::checkpointer
