#pragma once
// Runs work on the application's thread: at once when already there, otherwise queued, with the
// caller either waiting for the result or not.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <future>
#include <stdexcept>
#include <type_traits>

namespace klavora::editor {

inline bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

template <class Work>
void onMainAsync(Work work) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Blocks the calling (non-main) thread until the work has run on the main thread; exceptions
// travel back to the caller.
template <class Work>
auto onMain(Work work) -> std::invoke_result_t<Work> {
    if (onMainThread()) return work();
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    if (!QCoreApplication::instance()) throw std::runtime_error("The editor is shutting down.");
    onMainAsync([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future.get();
}

}  // namespace klavora::editor
