#pragma once
// The async runtime the application's work runs on: worker threads for tasks and a separate pool
// for blocking work (database, git, files, network), so a long job never holds a worker.

#include <cstddef>
#include <functional>
#include <memory>

namespace klavora::runtime {

class Runtime {
public:
    struct Options {
        std::size_t workers = 4;
        std::size_t blocking = 16;
    };

    Runtime();
    explicit Runtime(Options options);
    // Runs what was already started, then joins every thread.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Starts a detached task on a worker thread.
    void spawn(std::function<void()> task);
    // Runs a job on the blocking pool.
    void blocking(std::function<void()> job);
    // Waits for all queued and running work, then stops the threads. Idempotent.
    void shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace klavora::runtime
