#pragma once
// The result of session work that finishes later on the main thread (an import, a probe): callers
// ask to be told when it is done, or read it once it is. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace klavora::editor {

template <class T>
class SessionTask {
public:
    bool isDone() const { return value_.has_value(); }
    const T& value() const { return *value_; }

    // Runs `next` with the result: now when it is there, else when it arrives.
    void whenDone(std::function<void(const T&)> next) {
        if (value_) {
            next(*value_);
            return;
        }
        waiters_.push_back(std::move(next));
    }
    // Only the first result counts.
    void complete(T value) {
        if (value_) return;
        value_ = std::move(value);
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto& next : waiters) next(*value_);
    }

private:
    std::optional<T> value_;
    std::vector<std::function<void(const T&)>> waiters_;
};

template <class T>
using SessionTaskRef = std::shared_ptr<SessionTask<T>>;

template <class T>
SessionTaskRef<T> makeSessionTask() {
    return std::make_shared<SessionTask<T>>();
}

// A task that is done already.
template <class T>
SessionTaskRef<T> finishedSessionTask(T value) {
    auto task = makeSessionTask<T>();
    task->complete(std::move(value));
    return task;
}

} // namespace klavora::editor
