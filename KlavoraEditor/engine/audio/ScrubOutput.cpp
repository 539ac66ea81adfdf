#include "KlavoraEditor/engine/audio/ScrubOutput.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <pthread.h>

#include <algorithm>
#include <future>

namespace klavora::editor {

ScrubOutput::ScrubOutput(double outputRate, SinkFactory makeSink)
    : outputRate_(outputRate), makeSink_(std::move(makeSink)), thread_([this] { run(); }) {}

ScrubOutput::~ScrubOutput() {
    invalidate();
    {
        std::lock_guard lock(workLock_);
        stopping_ = true;
    }
    workReady_.notify_all();
    thread_.join();
    if (sink_) sink_->stop();
}

void ScrubOutput::enqueue(std::function<void()> work) {
    {
        std::lock_guard lock(workLock_);
        work_.push_back(std::move(work));
    }
    workReady_.notify_all();
}

void ScrubOutput::run() {
    pthread_setname_np(pthread_self(), "klavora-scrub");
    std::unique_lock lock(workLock_);
    while (true) {
        workReady_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        if (work_.empty()) break;
        auto work = std::move(work_.front());
        work_.pop_front();
        busy_ = true;
        lock.unlock();
        work();
        lock.lock();
        busy_ = false;
        workDone_.notify_all();
    }
}

void ScrubOutput::settle() {
    std::unique_lock lock(workLock_);
    workDone_.wait(lock, [this] { return work_.empty() && !busy_; });
}

ScrubOutput::Phase ScrubOutput::phase() {
    auto result = std::make_shared<std::promise<Phase>>();
    auto future = result->get_future();
    enqueue([this, result] { result->set_value(phase_); });
    return future.get();
}

void ScrubOutput::submit(ScrubGrain grain) {
    std::optional<std::uint64_t> ticket;
    {
        std::lock_guard lock(mailboxLock_);
        queued_.newest = std::move(grain);
        if (!queued_.draining) {
            queued_.draining = ScrubGrainQueue<ScrubGrain>::Ticket{queued_.epoch};
            ticket = queued_.epoch;
        }
    }
    if (ticket) enqueue([this, epoch = *ticket] { drain(epoch); });
}

void ScrubOutput::invalidate() {
    std::lock_guard lock(mailboxLock_);
    ++queued_.epoch;
    queued_.newest.reset();
}

void ScrubOutput::halt() {
    invalidate();
    enqueue([this] { haltNow(); });
}

void ScrubOutput::teardown() {
    invalidate();
    enqueue([this] { teardownNow(); });
}

void ScrubOutput::drain(std::uint64_t ticket) {
    while (true) {
        std::optional<ScrubGrain> grain;
        {
            std::lock_guard lock(mailboxLock_);
            if (queued_.epoch != ticket) break;
            grain = std::move(queued_.newest);
            queued_.newest.reset();
        }
        if (!grain) break;
        {
            std::lock_guard lock(mailboxLock_);
            if (queued_.epoch != ticket) break;
        }
        if (!ensureRunning()) continue;
        const std::size_t frames = std::min(grain->left.size(), grain->right.size());
        if (frames == 0) continue;
        std::vector<float> interleaved(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            interleaved[2 * i] = grain->left[i];
            interleaved[2 * i + 1] = grain->right[i];
        }
        // The newest grain replaces whatever still sounds.
        sink_->flush();
        sink_->write(interleaved.data(), frames);
        phase_ = Phase::runningPlaying;
    }
    std::optional<std::uint64_t> next;
    {
        std::lock_guard lock(mailboxLock_);
        if (queued_.draining && queued_.draining->epoch == ticket) {
            queued_.draining.reset();
            if (queued_.newest) {
                queued_.draining = ScrubGrainQueue<ScrubGrain>::Ticket{queued_.epoch};
                next = queued_.epoch;
            }
        }
    }
    if (next) enqueue([this, epoch = *next] { drain(epoch); });
}

bool ScrubOutput::ensureRunning() {
    if (phase_ == Phase::absent) {
        sink_ = makeSink_ ? makeSink_() : nullptr;
        if (!sink_) return false;
        phase_ = Phase::built;
    }
    if (phase_ == Phase::built) {
        try {
            sink_->start(static_cast<int>(outputRate_), 2);
            phase_ = Phase::runningIdle;
        } catch (const std::exception& error) {
            EditorLog::error("stage", std::string("scrub audio engine would not start: ") + error.what());
            invalidate();
            teardownNow();
            return false;
        }
    }
    return true;
}

void ScrubOutput::haltNow() {
    if (sink_ && (phase_ == Phase::runningIdle || phase_ == Phase::runningPlaying)) {
        sink_->flush();
        sink_->stop();
    }
    if (phase_ != Phase::absent) phase_ = Phase::built;
}

void ScrubOutput::teardownNow() {
    if (sink_ && (phase_ == Phase::runningIdle || phase_ == Phase::runningPlaying)) {
        sink_->flush();
        sink_->stop();
    }
    sink_.reset();
    phase_ = Phase::absent;
}

}  // namespace klavora::editor
