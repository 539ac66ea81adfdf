#pragma once
// The sound of scrubbing: grains of 50 ms handed over from the main thread and played on a private
// serial thread ("klavora-scrub"), only the newest one, cutting off whatever grain was sounding. The
// hand-over is a one-slot mailbox under a lock with an epoch: halting or tearing down invalidates the
// mailbox first, so a grain submitted before never plays after. The sound output is made the first
// time a grain plays, stopped when scrubbing stops (kept for the next scrub) and discarded on teardown.

#include "platform/media/audio_output.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace klavora::editor {

struct ScrubGrain {
    std::vector<float> left;
    std::vector<float> right;
};

// The mailbox: the newest grain not yet taken, and the drain pass in flight.
template <class Grain>
struct ScrubGrainQueue {
    struct Ticket {
        std::uint64_t epoch = 0;
        bool operator==(const Ticket&) const = default;
    };
    std::uint64_t epoch = 0;
    std::optional<Ticket> draining;
    std::optional<Grain> newest;
};

class ScrubOutput {
public:
    enum class Phase { absent, built, runningIdle, runningPlaying };

    using SinkFactory = std::function<std::shared_ptr<platform::media::AudioSink>()>;
    ScrubOutput(double outputRate, SinkFactory makeSink);
    ~ScrubOutput();
    ScrubOutput(const ScrubOutput&) = delete;
    ScrubOutput& operator=(const ScrubOutput&) = delete;

    // Any thread.
    void submit(ScrubGrain grain);
    void halt();
    void teardown();

    // Waits until the output thread has done everything submitted so far (tests).
    void settle();
    Phase phase();

private:
    void enqueue(std::function<void()> work);
    void run();
    void invalidate();
    void drain(std::uint64_t ticket);
    bool ensureRunning();
    void haltNow();
    void teardownNow();

    double outputRate_;
    SinkFactory makeSink_;

    std::mutex mailboxLock_;
    ScrubGrainQueue<ScrubGrain> queued_;

    // Touched only on the output thread (and in the destructor after it ended).
    Phase phase_ = Phase::absent;
    std::shared_ptr<platform::media::AudioSink> sink_;

    std::mutex workLock_;
    std::condition_variable workReady_;
    std::condition_variable workDone_;
    std::deque<std::function<void()>> work_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace klavora::editor
