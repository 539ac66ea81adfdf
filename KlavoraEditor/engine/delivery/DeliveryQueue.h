#pragma once
// The single entry point of every export: records each job in its ledger, runs one job at a time
// on a fresh DeliveryService, settles it with the outcome and starts the next waiting job. All of
// its state is read and changed on the main thread; job bodies that work elsewhere hand their end
// back through `post`.

#include "KlavoraEditor/engine/delivery/DeliveryJobLedger.h"
#include "KlavoraEditor/engine/delivery/DeliveryService.h"

#include <functional>
#include <map>
#include <memory>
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

    struct Submission {
        std::string projectID;
        std::filesystem::path outputURL;
        DeliveryJobOrigin origin = DeliveryJobOrigin::manual;
        std::vector<std::string> warnings;
        bool rendersFrames = false;
        Work work;
    };
    DeliverySubmission submit(Submission submission);
    // Records an already built job and its work (callers that prepare the job themselves).
    DeliverySubmission enqueue(DeliveryJob job, Work work);
    void startNextIfIdle();
    // Asks the running job to stop, or cancels a waiting one at once.
    void cancel(const std::string& jobID);

    // Run just before a job's output is put in place; may be called from any thread. Runs the
    // job's own check first, then refuses when the job is gone or finished, or another active
    // job writes the same destination.
    std::function<void()> checkBeforePublish(const std::string& jobID, std::function<void()> ownCheck);

    void post(std::function<void()> work) const { post_(std::move(work)); }

private:
    explicit DeliveryQueue(Post post) : post_(std::move(post)) {}
    void run(const std::string& jobID);
    void settle(const std::string& jobID, DeliveryJobStatus status, const DeliveryService& service);

    Post post_;
    std::shared_ptr<DeliveryService> runningService_;
};

}  // namespace klavora::editor
