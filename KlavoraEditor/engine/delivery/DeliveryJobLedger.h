#pragma once
// Every delivery job of the editor, the one that runs and the order of those waiting. Only the
// ledger changes a job's status, and only through the transitions of DeliveryJobStatus. A plain
// value, owned and changed on the main thread by the delivery queue; nothing of it is saved.

#include "KlavoraEditor/engine/delivery/DeliveryJob.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace klavora::editor {

// The result of dismissing findings of a job's delivery check.
struct DeliveryCheckDismissal {
    enum class Kind { dismissed, unknownFindings, checkStopped, noCheck, checkNotFinished };
    DeliveryCheckDismissal(Kind kind = Kind::noCheck, int count = 0, std::vector<std::string> unknownIds = {})
        : kind(kind), count(count), unknownIds(std::move(unknownIds)) {}
    Kind kind;
    int count;                          // dismissed
    std::vector<std::string> unknownIds;  // unknownFindings, sorted
    bool operator==(const DeliveryCheckDismissal&) const = default;
};

struct DeliveryJobLedger {
    using Clock = DeliveryJob::Clock;

    std::vector<DeliveryJob> jobs;
    std::optional<std::string> activeJobID;
    std::vector<std::string> waitingOrder;
    std::size_t finishedRetentionLimit = 200;

    const DeliveryJob* job(const std::string& id) const;
    DeliveryJob* job(const std::string& id);
    // The jobs of one project, in ledger order.
    std::vector<DeliveryJob> jobsForProject(const std::string& projectID) const;
    bool hasUnfinishedJob() const;
    std::size_t unfinishedCount() const;
    // An unfinished job writes the same destination (by destination key).
    bool isDestinationBusy(const std::filesystem::path& output) const;

    // Appends a waiting job; refuses a destination an unfinished job writes, and more than `limit`
    // unfinished jobs. The ledger is unchanged when it throws.
    void record(DeliveryJob job, int limit = 16);
    // Makes the next waiting job that accepts `prepare` the active one; its id, none when a job runs
    // or none waits.
    std::optional<std::string> startNext(Clock::time_point now);
    // Applies the event by the status rule; false when refused or the job is unknown.
    bool apply(DeliveryJobEvent event, const std::string& id);
    // A waiting job is canceled at once, a running one becomes canceling; false for unknown and
    // finished jobs.
    bool cancel(const std::string& id);
    void setPhase(const std::string& id, bool exporting, Clock::time_point now);
    void setProgress(const std::string& id, double progress, Clock::time_point now);
    // A heartbeat of the running export that is not a progress value.
    void touch(const std::string& id, Clock::time_point now);
    // Applies the settlement's status, progress, error, reports and source outcome; false when the job
    // is unknown or refuses it.
    bool settle(const std::string& id, const DeliveryJobSettlement& settlement);
    // Stores a check state on a completed job whose check is absent, waiting or running.
    bool attachCheck(const DeliveryCheckState& state, const std::string& id);
    // Throws a cancellation when the job is gone or finished, and destinationInUse when another
    // unfinished job writes the same place.
    void checkDestination(const std::string& id) const;
    void pruneFinished();
    void removeFinished(const std::string& jobID);
    void removeFinishedOfProject(const std::string& projectID);
    DeliveryCheckDismissal dismissFindings(const std::optional<std::set<std::string>>& ids, const std::string& jobID);
};

}  // namespace klavora::editor
