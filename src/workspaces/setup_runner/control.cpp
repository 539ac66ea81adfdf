#include "src/workspaces/setup_runner/control.h"

#include "src/base/error/error.h"
#include "src/base/uuid/uuid.h"

#include <fmt/format.h>

#include <map>

namespace klavora::setup_runner::control {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Control>> runs;
};

Registry& runs() {
    static Registry registry;
    return registry;
}

}  // namespace

void WatchedFlag::set() {
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        value_.store(true);
        listeners = listeners_;
    }
    cv_.notify_all();
    for (auto& listener : listeners) listener();
}

void WatchedFlag::wait() const {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return value_.load(); });
}

void WatchedFlag::on_set(std::function<void()> listener) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!value_.load()) {
            listeners_.push_back(std::move(listener));
            return;
        }
    }
    listener();
}

RunLease::RunLease(std::string workspace_id, std::shared_ptr<Control> control)
    : workspace_id_(std::move(workspace_id)), control_(std::move(control)) {}

RunLease::~RunLease() {
    if (!control_) return;  // moved from
    auto& r = runs();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.runs.find(workspace_id_);
    if (it != r.runs.end() && it->second->run_id == control_->run_id) r.runs.erase(it);
    control_->done.set();
}

void RunLease::fail(const std::string& message) {
    std::lock_guard<std::mutex> lock(control_->failure_mutex);
    control_->failure = message;
}

Reservation reserve_or_join(const std::string& workspace_id) {
    auto& r = runs();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (auto it = r.runs.find(workspace_id); it != r.runs.end()) return Joined{it->second->run_id};
    auto control = std::make_shared<Control>();
    control->run_id = uuid::v4();
    r.runs.emplace(workspace_id, control);
    return Started{control->run_id, std::make_unique<RunLease>(workspace_id, control)};
}

void stop(const std::string& workspace_id, const std::string& run_id) {
    std::shared_ptr<Control> control;
    {
        auto& r = runs();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.runs.find(workspace_id);
        if (it == r.runs.end() || it->second->run_id != run_id) return;
        control = it->second;
    }
    control->cancel.set();
    control->done.wait();
    std::lock_guard<std::mutex> lock(control->failure_mutex);
    if (control->failure) throw AppError::other(*control->failure);
}

std::optional<std::string> live_run(const std::string& workspace_id) {
    auto& r = runs();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.runs.find(workspace_id);
    if (it == r.runs.end()) return std::nullopt;
    return it->second->run_id;
}

void cancel_all() {
    std::vector<std::shared_ptr<Control>> live;
    {
        auto& r = runs();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto& [_, control] : r.runs) live.push_back(control);
    }
    for (auto& control : live) control->cancel.set();
}

}  // namespace klavora::setup_runner::control
