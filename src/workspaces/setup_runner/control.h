#pragma once
// The in-memory registry of live setup runs: at most one per workspace. A request for a
// workspace that has a live run joins it; the run's lease removes the entry when the run ends,
// carries the cancel flag a stop request raises, and keeps the failure message a stop returns.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace klavora::setup_runner::control {

// A boolean that waiters can watch: it only ever goes from false to true here. A subscriber
// that comes late sees the value already set.
class WatchedFlag {
public:
    bool get() const { return value_.load(); }
    void set();
    void wait() const;
    // Called (from the setting thread) when the flag is set; at once when it already is.
    void on_set(std::function<void()> listener);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::atomic<bool> value_{false};
    std::vector<std::function<void()>> listeners_;
};

struct Control {
    std::string run_id;
    WatchedFlag cancel;
    WatchedFlag done;
    std::mutex failure_mutex;
    std::optional<std::string> failure;
};

// Owned by the run; releasing it (destruction) removes the registry entry if it is still this
// run's and sets the done flag.
class RunLease {
public:
    RunLease(std::string workspace_id, std::shared_ptr<Control> control);
    RunLease(RunLease&&) noexcept = default;
    RunLease& operator=(RunLease&&) = delete;
    RunLease(const RunLease&) = delete;
    RunLease& operator=(const RunLease&) = delete;
    ~RunLease();

    const std::string& workspace_id() const { return workspace_id_; }
    const std::string& run_id() const { return control_->run_id; }
    Control& control() const { return *control_; }
    // The message a waiting stop request answers with; replaces an earlier one.
    void fail(const std::string& message);

private:
    std::string workspace_id_;
    std::shared_ptr<Control> control_;
};

struct Joined {
    std::string run_id;
};
struct Started {
    std::string run_id;
    std::unique_ptr<RunLease> lease;
};
using Reservation = std::variant<Joined, Started>;

// Joins the workspace's live run or reserves a new one (a fresh version-4 UUID).
Reservation reserve_or_join(const std::string& workspace_id);

// Asks the live run of the workspace with this run id to stop and waits until it has ended.
// Another run id, or no live run, succeeds at once. Throws AppError with the run's failure
// message when it recorded one.
void stop(const std::string& workspace_id, const std::string& run_id);

// The run id of the workspace's live run.
std::optional<std::string> live_run(const std::string& workspace_id);

// Raises the cancel flag of every live run (application shutdown).
void cancel_all();

}  // namespace klavora::setup_runner::control
