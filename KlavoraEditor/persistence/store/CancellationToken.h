#pragma once
// A cancellation flag shared between the work and whoever may stop it. Work checks it at its
// cancellation points and stops with TaskCancelled.

#include <atomic>
#include <memory>
#include <stdexcept>

namespace klavora::editor {

class TaskCancelled : public std::runtime_error {
public:
    TaskCancelled() : std::runtime_error("The operation was cancelled.") {}
};

class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true); }
    bool isCancelled() const { return flag_->load(); }
    void check() const {
        if (isCancelled()) throw TaskCancelled();
    }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace klavora::editor
