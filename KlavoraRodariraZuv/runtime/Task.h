#pragma once
// Cooperative tasks on the main actor (C++20 coroutines). A request runs as one top-level task;
// everything it awaits shares that task's context, so cancelling the request reaches whatever it is
// suspended in. Cancellation is cooperative: sleeps end early with `CancellationError`, and code
// tests for it at the points it chooses (`checkCancellation`).

#include "KlavoraRodariraZuv/runtime/Loop.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace rodarira::runtime {

// The error a cancelled task ends with.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "Operation cancelled. Observe before retrying."; }
};

// What a top-level task and everything it awaits share.
class TaskContext {
public:
    explicit TaskContext(Loop& loop) : loop_(&loop) {}
    Loop& loop() const { return *loop_; }
    bool cancelled() const { return cancelled_; }
    // Main thread. Runs the current suspension's canceller once.
    void cancel() {
        if (cancelled_) return;
        cancelled_ = true;
        if (auto fn = std::exchange(canceller_, nullptr)) fn();
    }
    void setCanceller(std::function<void()> fn) { canceller_ = std::move(fn); }
    void clearCanceller() { canceller_ = nullptr; }

private:
    Loop* loop_;
    bool cancelled_ = false;
    std::function<void()> canceller_;
};

template <class T>
class Task;

namespace detail {

struct PromiseBase {
    std::shared_ptr<TaskContext> context;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() {}
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        handle_.promise().context = parent.promise().context;
        handle_.promise().continuation = parent;
        return handle_;
    }
    T await_resume() {
        auto& p = handle_.promise();
        if (p.error) std::rethrow_exception(p.error);
        if constexpr (!std::is_void_v<T>) return std::move(*p.value);
    }

    Handle release() { return std::exchange(handle_, {}); }

private:
    Handle handle_{};
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// A spawned top-level task: cancellable, joinable.
class TaskHandle {
public:
    struct State {
        std::shared_ptr<TaskContext> context;
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;
    };
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}
    void cancel() const {
        if (state_) state_->context->cancel();
    }
    bool done() const { return !state_ || state_->done; }
    bool cancelled() const { return state_ && state_->context->cancelled(); }

    // Awaits the end of the task (its own errors stay inside it).
    struct JoinAwaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return !state || state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    JoinAwaiter join() const { return JoinAwaiter{state_}; }

private:
    std::shared_ptr<State> state_;
};

namespace detail {
struct Detached {
    struct promise_type {
        std::shared_ptr<TaskContext> context;
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
        template <class... A>
        promise_type(Loop&, std::shared_ptr<TaskHandle::State> state, A&&...) : context(state->context) {}
    };
};

struct PostToLoop {
    Loop& loop;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { loop.post([h] { h.resume(); }); }
    void await_resume() const noexcept {}
};

inline Detached runDetached(Loop& loop, std::shared_ptr<TaskHandle::State> state, Task<void> task) {
    co_await PostToLoop{loop};
    try {
        co_await std::move(task);
    } catch (...) {
        // A top-level task reports its own errors; what escapes is dropped.
    }
    state->done = true;
    for (auto h : std::exchange(state->waiters, {})) loop.post([h] { h.resume(); });
}
}  // namespace detail

// Starts `task` on the loop at its next turn (never inline).
inline TaskHandle spawn(Loop& loop, Task<void> task) {
    auto state = std::make_shared<TaskHandle::State>();
    state->context = std::make_shared<TaskContext>(loop);
    detail::runDetached(loop, state, std::move(task));
    return TaskHandle(state);
}

// --- Awaitables that read the awaiting task's context ---

// Reads the awaiting task's context without suspending it.
struct ContextAwaiter {
    std::shared_ptr<TaskContext> context;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        context = h.promise().context;
        return false;
    }
};

// The awaiting task's context.
struct CurrentContext : ContextAwaiter {
    std::shared_ptr<TaskContext> await_resume() const noexcept { return context; }
};
inline CurrentContext currentContext() { return {}; }

// Throws `CancellationError` when the awaiting task has been cancelled.
struct CancellationCheck : ContextAwaiter {
    void await_resume() const {
        if (context && context->cancelled()) throw CancellationError();
    }
};
inline CancellationCheck checkCancellation() { return {}; }

// Sleeps on the loop's continuous clock. A cancellable sleep ends at once with
// `CancellationError` when the task is (or becomes) cancelled; an uncancellable one always runs to
// its end (the pauses between the halves of an input).
struct SleepAwaiter {
    std::int64_t ns;
    bool cancellable;
    std::shared_ptr<TaskContext> context;
    std::uint64_t timer = 0;
    bool interrupted = false;

    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        context = h.promise().context;
        auto& loop = context->loop();
        if (cancellable && context->cancelled()) {
            interrupted = true;
            return false;
        }
        timer = loop.addTimer(loop.clock().monotonicNs() + ns, [h] { h.resume(); });
        if (cancellable) {
            context->setCanceller([this, h, &loop] {
                loop.cancelTimer(timer);
                interrupted = true;
                loop.post([h] { h.resume(); });
            });
        }
        return true;
    }
    void await_resume() {
        if (cancellable) context->clearCanceller();
        if (interrupted) throw CancellationError();
    }
};
inline SleepAwaiter sleepMs(double ms) {
    return SleepAwaiter{static_cast<std::int64_t>(ms * 1'000'000.0), true, nullptr};
}
inline SleepAwaiter pauseMs(double ms) {
    return SleepAwaiter{static_cast<std::int64_t>(ms * 1'000'000.0), false, nullptr};
}

// Lets other main-actor work run before the task goes on.
struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        h.promise().context->loop().post([h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
inline YieldAwaiter yieldNow() { return {}; }

// Runs `start` with a completion function that any thread may call once with the result (or an
// exception); the task resumes on the loop. Not cut short by cancellation.
template <class T>
struct CallbackAwaiter {
    using Complete = std::function<void(std::variant<T, std::exception_ptr>)>;
    std::function<void(Complete)> start;
    std::shared_ptr<std::optional<std::variant<T, std::exception_ptr>>> result =
        std::make_shared<std::optional<std::variant<T, std::exception_ptr>>>();

    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        Loop* loop = &h.promise().context->loop();
        auto slot = result;
        start([loop, slot, h](std::variant<T, std::exception_ptr> value) {
            loop->post([slot, h, value = std::move(value)]() mutable {
                *slot = std::move(value);
                h.resume();
            });
        });
    }
    T await_resume() {
        auto& v = **result;
        if (v.index() == 1) std::rethrow_exception(std::get<1>(v));
        return std::move(std::get<0>(v));
    }
};
template <class T>
CallbackAwaiter<T> awaitCallback(std::function<void(typename CallbackAwaiter<T>::Complete)> start) {
    return CallbackAwaiter<T>{std::move(start)};
}

}  // namespace rodarira::runtime
