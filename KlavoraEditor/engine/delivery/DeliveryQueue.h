#pragma once
// The single entry point of every export: records each job in its ledger, runs one job at a time
// on a fresh DeliveryService, settles it with the outcome, tells the user about agent-started
// exports, hands completed videos to the check lane and starts the next waiting job. All of its
// state is read and changed on the main thread; job bodies that work elsewhere hand their end back
// through `post`.

#include "KlavoraEditor/engine/delivery/DeliveryCheckLane.h"
#include "KlavoraEditor/engine/delivery/DeliveryJobLedger.h"
#include "KlavoraEditor/engine/delivery/DeliveryService.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class DeliveryQueue : public std::enable_shared_from_this<DeliveryQueue> {
public:
    using Post = std::function<void(std::function<void()>)>;
    // The job's body: runs with the service and calls `finished` on the main thread when done.
    using Work = std::function<void(std::shared_ptr<DeliveryService> service, std::function<void()> finished)>;

    static constexpr int kQueueLimit = 16;

    // The process-wide queue, posting to the Qt event loop (or running in place without an application).
    static std::shared_ptr<DeliveryQueue> shared();
    static std::shared_ptr<DeliveryQueue> create(Post post);

    DeliveryJobLedger ledger;
    std::map<std::string, Work> operations;
    bool isDraining = false;
    std::shared_ptr<DeliveryCheckLane> checkLane;
    std::map<std::string, DeliveryCheckPlan> checkPlans;
    std::shared_ptr<DeliveryService> runningService() const { return runningService_; }

    struct Submission {
        std::string projectID;
        std::filesystem::path outputURL;
        DeliveryJobOrigin origin = DeliveryJobOrigin::manual;
        std::vector<std::string> warnings;
        std::optional<DeliveryMediaDetails> mediaDetails;
        bool rendersFrames = false;
        std::optional<DeliveryCheckPlan> checkPlan;  // video jobs only, already restricted to the range
        // Checks the request before anything is recorded (the range, sound to hear); throws to refuse.
        std::function<void()> preflight;
        Work work;
    };
    DeliverySubmission submit(Submission submission);
    // Records an already built job and its work (callers that prepare the job themselves).
    DeliverySubmission enqueue(DeliveryJob job, Work work);
    void startNextIfIdle();

    // Run just before a job's output is put in place; may be called from any thread. Runs the
    // job's own check first, then refuses when the job is gone or finished, or another active
    // job writes the same destination.
    std::function<void()> checkBeforePublish(const std::string& jobID, std::function<void()> ownCheck);

    // ---- Control (main thread)
    // A waiting job is canceled at once; a running one is asked to stop. False for unknown and
    // finished jobs and for a run whose output is already in place.
    bool cancel(const std::string& jobID);
    void dismiss(const std::string& jobID);
    void clearFinished(const std::string& projectID);
    DeliveryCheckDismissal dismissFindings(const std::string& jobID, const std::optional<std::set<std::string>>& ids);
    // Refuses new jobs, cancels the waiting and the running one and waits for the queue to settle,
    // pumping `pump` (the main thread's event processing) between looks. Throws shutdownTimedOut.
    void drain(std::chrono::milliseconds timeout, const std::function<void()>& pump);
    // The two ends of a drain for a caller that waits on another thread: refuse and cancel, then,
    // once settled or out of time, accept submissions again.
    void beginDrain();
    void endDrain() { isDraining = false; }
    bool exportsInProgress(DeliveryJob::Clock::time_point now) const;

    // Posts the finished/failed notification of agent-started jobs; installed by the program.
    struct Notifications {
        std::function<void(const std::string& filename, const std::string& message)> exportFailed;
        std::function<void(const std::string& filename, const std::filesystem::path& output,
                           std::optional<std::pair<double, double>> size, std::size_t warnings)>
            exportFinished;
    };
    Notifications notifications;

    void post(std::function<void()> work) const { post_(std::move(work)); }

private:
    explicit DeliveryQueue(Post post);
    DeliverySubmission receiptFor(const std::string& id) const;
    void run(const std::string& jobID);
    void settle(const std::string& jobID, DeliveryJobStatus status, const DeliveryService& service);
    void handOffCheck(const std::string& jobID, DeliveryJobStatus status, const DeliveryService& service);

    Post post_;
    std::shared_ptr<DeliveryService> runningService_;
};

}  // namespace klavora::editor
