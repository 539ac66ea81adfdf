#pragma once
// File work of the session that runs away from the main thread: the work gets only values, and
// its result comes back to the main thread, where it is used only while the session still exists.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace klavora::editor {

// Hands work to the main thread without touching the session afterwards (the test scheduler, or
// the Qt event loop).
std::function<void(std::function<void()>)> mainThreadPoster(const EditorSession& session);

// The job that runs `work` and posts its result (or error) to `done` while the session lives.
template <class R>
std::function<void()> sessionJob(std::function<R()> work, std::function<void(std::optional<R>, std::exception_ptr)> done,
                                 std::function<void(std::function<void()>)> post, std::weak_ptr<EditingSession*> alive) {
    return [work = std::move(work), done = std::move(done), post = std::move(post), alive]() mutable {
        std::optional<R> result;
        std::exception_ptr error;
        try {
            result = work();
        } catch (...) {
            error = std::current_exception();
        }
        post([done = std::move(done), result = std::move(result), error, alive]() mutable {
            if (!alive.expired()) done(std::move(result), error);
        });
    };
}

template <class R>
void runSessionWork(EditorSession& session, std::function<R()> work,
                    std::function<void(std::optional<R>, std::exception_ptr)> done) {
    std::thread(sessionJob<R>(std::move(work), std::move(done), mainThreadPoster(session), session.lifetime())).detach();
}

template <class R>
bool EditorSession::runLibraryWork(std::function<R()> work, std::function<void(std::optional<R>, std::exception_ptr)> done) {
    auto post = libraryPoster();
    if (!post) return false;
    queueLibraryWork(sessionJob<R>(std::move(work), std::move(done), std::move(post), lifetime()));
    return true;
}

} // namespace klavora::editor
